# The example UPS monitor (examples/java), compiled against the host's
# declaration into build/<preset>/examples; scripts/demo runs it.
find_package(Java 17 REQUIRED COMPONENTS Development)

set(EXAMPLE_CLASSES ${CMAKE_BINARY_DIR}/examples)
set(EXAMPLE_SOURCES
  ${PROJECT_SOURCE_DIR}/java/monitor1/WindowsUSB.java
  ${PROJECT_SOURCE_DIR}/examples/java/UpsStatusMonitor.java
)
add_custom_command(
  OUTPUT ${EXAMPLE_CLASSES}/UpsStatusMonitor.class
  COMMAND ${CMAKE_COMMAND} -E make_directory ${EXAMPLE_CLASSES}
  COMMAND ${Java_JAVAC_EXECUTABLE} -Xlint:all -Werror -d ${EXAMPLE_CLASSES} ${EXAMPLE_SOURCES}
  DEPENDS ${EXAMPLE_SOURCES}
  COMMENT "Compiling the example UPS monitor")
add_custom_target(example_monitor ALL DEPENDS ${EXAMPLE_CLASSES}/UpsStatusMonitor.class)

# The demo's run, checked: the JVM does not load a sanitized library.
if(HIDUPS_TESTS AND NOT HIDUPS_SANITIZE)
  add_test(NAME example_monitor_demo
    COMMAND ${PROJECT_SOURCE_DIR}/tests/cli/example_demo_test.sh ${Java_JAVA_EXECUTABLE} ${EXAMPLE_CLASSES}
            $<TARGET_FILE_DIR:hidups_sim> ${PROJECT_SOURCE_DIR}/examples/fleets/demo.fleet)
endif()
