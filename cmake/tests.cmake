# C++ tests on the simulated platform, JVM tests on the simulated library,
# and the export check.
add_executable(core_tests
  tests/unit/registry_test.cpp
  tests/unit/device_channel_test.cpp
  tests/unit/report_exchange_test.cpp
  tests/unit/full_scan_test.cpp
  tests/unit/serial_search_test.cpp
  tests/unit/java_text_test.cpp
  src/jni/java_text.cpp
)
target_link_libraries(core_tests PRIVATE hidups_core hidups_platform_sim hidups_sim_model GTest::gtest_main)
gtest_discover_tests(core_tests)

# The shared libraries and the JVM tests run without sanitizers: the JVM
# does not load a sanitized library.
if(HIDUPS_SANITIZE)
  return()
endif()

add_test(NAME linux_exports_sim
  COMMAND ${PROJECT_SOURCE_DIR}/tests/exports/check_linux_exports.sh $<TARGET_FILE:hidups_sim>)
add_test(NAME linux_exports_native
  COMMAND ${PROJECT_SOURCE_DIR}/tests/exports/check_linux_exports.sh $<TARGET_FILE:hidups_native>)

# JUnit 5 on the JDK, one JVM per test class, each on the fleet file named after it.
set(JUNIT_JAR /usr/share/java/junit-platform-console-standalone.jar)
set(JAVA_TEST_CLASSES ${CMAKE_BINARY_DIR}/java-tests)
file(GLOB JAVA_TEST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/java/monitor1/*Test.java)
hidups_javac(java_tests ${JAVA_TEST_CLASSES} CLASSPATH ${JUNIT_JAR} COMMENT "Compiling the Java tests"
  SOURCES ${PROJECT_SOURCE_DIR}/java/monitor1/WindowsUSB.java ${JAVA_TEST_SOURCES})

foreach(source ${JAVA_TEST_SOURCES})
  get_filename_component(class ${source} NAME_WE)
  add_test(NAME java_${class}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/java/run-junit.sh ${Java_JAVA_EXECUTABLE} ${JUNIT_JAR} ${JAVA_TEST_CLASSES}
            $<TARGET_FILE_DIR:hidups_sim> monitor1.${class})
  set(fleet ${PROJECT_SOURCE_DIR}/tests/java/fleets/${class}.fleet)
  if(EXISTS ${fleet})
    set_tests_properties(java_${class} PROPERTIES ENVIRONMENT "HIDUPS_SIMULATION=${fleet}")
  endif()
endforeach()
