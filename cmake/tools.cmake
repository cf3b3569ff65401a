# hidupsctl, the command line on the library's core: `hidupsctl` on this
# machine's HID platform, `hidupsctl-sim` on the simulator.

set(HIDUPSCTL_DIR ${PROJECT_SOURCE_DIR}/tools/hidupsctl)

# The command line and byte texts: pure, and what the tests link.
add_library(hidupsctl_text OBJECT
  ${HIDUPSCTL_DIR}/command_line.cpp
  ${HIDUPSCTL_DIR}/byte_text.cpp
)
target_include_directories(hidupsctl_text PUBLIC ${PROJECT_SOURCE_DIR}/src ${HIDUPSCTL_DIR})

# Everything but the session, the same in both builds. (Objects of an object
# library reach only the targets that link it directly, so both are named below.)
add_library(hidupsctl_common OBJECT
  ${HIDUPSCTL_DIR}/trace_line.cpp
  ${HIDUPSCTL_DIR}/interface_list.cpp
  ${HIDUPSCTL_DIR}/unit_command.cpp
  ${HIDUPSCTL_DIR}/main.cpp
)
target_include_directories(hidupsctl_common PUBLIC ${PROJECT_SOURCE_DIR}/src ${HIDUPSCTL_DIR})

add_executable(hidupsctl ${HIDUPSCTL_DIR}/session_native.cpp)
target_link_libraries(hidupsctl PRIVATE hidupsctl_common hidupsctl_text hidups_core hidups_platform_linux)
# --trace sees the core's report transfers through these platform procedures;
# session_native.cpp defines their __wrap_ counterparts.
foreach(symbol
    _Z13hidOpenDevicePKcb
    _Z14hidWriteReportlPKhjPjP10Overlapped
    _Z13hidReadReportlPhjPjP10Overlapped
    _Z12hidWaitEventlj
    _Z11hidCancelIolP10Overlapped)
  target_link_options(hidupsctl PRIVATE -Wl,--wrap=${symbol})
endforeach()

add_executable(hidupsctl-sim ${HIDUPSCTL_DIR}/session_sim.cpp)
target_link_libraries(hidupsctl-sim PRIVATE hidupsctl_common hidupsctl_text hidups_core hidups_platform_sim hidups_sim_model)

if(HIDUPS_TESTS)
  add_executable(cli_tests
    ${PROJECT_SOURCE_DIR}/tests/cli/command_line_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/cli/byte_text_test.cpp
  )
  target_link_libraries(cli_tests PRIVATE hidupsctl_text GTest::gtest_main)
  gtest_discover_tests(cli_tests)

  add_test(NAME cli_end_to_end
    COMMAND ${PROJECT_SOURCE_DIR}/tests/cli/end_to_end.sh $<TARGET_FILE:hidupsctl-sim> $<TARGET_FILE:hidupsctl>
            ${PROJECT_SOURCE_DIR}/tests/cli/cli.fleet)
endif()
