# The simulated HID platform.

# Units as data and their behaviour: shared with anything that plays units
# from a fleet file, so it holds no handles and no clock of its own.
add_library(hidups_sim_model OBJECT
  ${PROJECT_SOURCE_DIR}/src/sim/unit_model.cpp
  ${PROJECT_SOURCE_DIR}/src/sim/fleet_file.cpp
  ${PROJECT_SOURCE_DIR}/src/sim/unit_behaviour.cpp
)
target_include_directories(hidups_sim_model PUBLIC ${PROJECT_SOURCE_DIR}/src)

# The platform procedures on virtual devices and a virtual clock. Link
# hidups_sim_model beside it.
add_library(hidups_platform_sim OBJECT
  ${PROJECT_SOURCE_DIR}/src/sim/call_record.cpp
  ${PROJECT_SOURCE_DIR}/src/sim/simulator.cpp
  ${PROJECT_SOURCE_DIR}/src/transport/platform_sim.cpp
)
target_include_directories(hidups_platform_sim PUBLIC ${PROJECT_SOURCE_DIR}/src)

if(HIDUPS_TESTS)
  file(GLOB HIDUPS_SIM_TEST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/sim_*_test.cpp)
  add_executable(sim_tests ${HIDUPS_SIM_TEST_SOURCES})
  target_link_libraries(sim_tests PRIVATE hidups_platform_sim hidups_sim_model GTest::gtest_main)
  target_compile_definitions(sim_tests PRIVATE HIDUPS_EXAMPLE_FLEETS="${PROJECT_SOURCE_DIR}/examples/fleets")
  gtest_discover_tests(sim_tests)
endif()
