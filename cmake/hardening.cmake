# Hardening tests on the simulator: hostile units, units unplugged mid-call,
# and the soak run that looks for leaks. The sanitizer build runs the soak at
# a twentieth of its length under LeakSanitizer; where valgrind is installed,
# the plain build runs it so under valgrind as well, which also sees reads of
# memory that was never written.
if(NOT HIDUPS_TESTS)
  return()
endif()

add_executable(hardening_tests
  tests/unit/hostile_units_test.cpp
  tests/unit/hostile_unplug_test.cpp
  tests/unit/soak_test.cpp
)
target_link_libraries(hardening_tests PRIVATE hidups_core hidups_platform_sim hidups_sim_model GTest::gtest_main)
set(hardening_environment "")
if(HIDUPS_SANITIZE)
  set(hardening_environment "HIDUPS_SOAK_SCALE=0.05")
endif()
gtest_discover_tests(hardening_tests PROPERTIES ENVIRONMENT "${hardening_environment}")

find_program(HIDUPS_VALGRIND valgrind)
if(HIDUPS_VALGRIND AND NOT HIDUPS_SANITIZE)
  add_test(NAME soak_valgrind
    COMMAND ${HIDUPS_VALGRIND} -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect
            $<TARGET_FILE:hardening_tests> --gtest_filter=Soak.*)
  set_tests_properties(soak_valgrind PROPERTIES ENVIRONMENT "HIDUPS_SOAK_SCALE=0.05")
endif()
