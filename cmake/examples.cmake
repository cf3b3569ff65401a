# The example UPS monitor (examples/java), compiled against the host's
# declaration into build/<preset>/examples; scripts/demo runs it.
set(EXAMPLE_CLASSES ${CMAKE_BINARY_DIR}/examples)
hidups_javac(example_monitor ${EXAMPLE_CLASSES} COMMENT "Compiling the example UPS monitor"
  SOURCES ${PROJECT_SOURCE_DIR}/java/monitor1/WindowsUSB.java ${PROJECT_SOURCE_DIR}/examples/java/UpsStatusMonitor.java)

# The demo's run, checked: the JVM does not load a sanitized library.
if(HIDUPS_TESTS AND NOT HIDUPS_SANITIZE)
  add_test(NAME example_monitor_demo
    COMMAND ${PROJECT_SOURCE_DIR}/tests/cli/example_demo_test.sh ${Java_JAVA_EXECUTABLE} ${EXAMPLE_CLASSES}
            $<TARGET_FILE_DIR:hidups_sim> ${PROJECT_SOURCE_DIR}/examples/fleets/demo.fleet)
endif()
