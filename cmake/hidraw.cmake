# The Linux platform on hidraw, its report descriptor parser, the virtual
# units that stand in for UPS units through /dev/uhid, and the program that
# tests the library against them on a real kernel.

add_library(hidups_platform_linux OBJECT
  ${PROJECT_SOURCE_DIR}/src/transport/platform_linux.cpp
  ${PROJECT_SOURCE_DIR}/src/transport/report_descriptor.cpp
)
target_include_directories(hidups_platform_linux PUBLIC ${PROJECT_SOURCE_DIR}/src)

set(UHID_UNITS_DIR ${PROJECT_SOURCE_DIR}/tools/uhid-units)

# Both programs also run from a bare initramfs, so they are linked statically;
# the sanitizers cannot be, so those builds link them as usual.
function(hidups_static_program target)
  if(NOT HIDUPS_SANITIZE)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

add_executable(uhid-units
  ${UHID_UNITS_DIR}/main.cpp
  ${UHID_UNITS_DIR}/unit_player.cpp
  ${UHID_UNITS_DIR}/uhid_device.cpp
  ${UHID_UNITS_DIR}/unit_descriptor.cpp
)
target_link_libraries(uhid-units PRIVATE hidups_sim_model)
hidups_static_program(uhid-units)

if(HIDUPS_TESTS)
  add_executable(report_descriptor_tests
    ${PROJECT_SOURCE_DIR}/tests/unit/report_descriptor_test.cpp
    ${PROJECT_SOURCE_DIR}/src/transport/report_descriptor.cpp
    ${UHID_UNITS_DIR}/unit_descriptor.cpp
  )
  target_include_directories(report_descriptor_tests PRIVATE ${PROJECT_SOURCE_DIR}/src ${UHID_UNITS_DIR})
  target_link_libraries(report_descriptor_tests PRIVATE hidups_sim_model GTest::gtest_main)
  gtest_discover_tests(report_descriptor_tests)
endif()

# Runs inside the test guest (scripts/test-kernel.sh), not under ctest: this
# machine's kernel has no uhid.
if(HIDUPS_TESTS AND NOT HIDUPS_SANITIZE)
  add_executable(hidups_guest_tests
    ${PROJECT_SOURCE_DIR}/tests/kernel/guest_tests.cpp
    ${PROJECT_SOURCE_DIR}/tests/kernel/guest_scenarios.cpp
    ${PROJECT_SOURCE_DIR}/tests/kernel/guest_harness.cpp
    ${PROJECT_SOURCE_DIR}/tests/kernel/guest_harness_posix.cpp
    ${PROJECT_SOURCE_DIR}/tests/kernel/units_process.cpp
  )
  target_link_libraries(hidups_guest_tests PRIVATE hidups_core hidups_platform_linux)
  hidups_static_program(hidups_guest_tests)
endif()
