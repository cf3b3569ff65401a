# This machine's build: the simulated library, the native hidraw library,
# the tests and the tools.
find_package(JNI REQUIRED COMPONENTS JVM)
find_package(Java 17 REQUIRED COMPONENTS Development)
if(HIDUPS_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

include(cmake/sim.cmake)
include(cmake/hidraw.cmake)

# One JNI library per platform, each a drop-in libhidups.so in its own folder.
function(hidups_jni_library target platform folder)
  add_library(${target} SHARED ${HIDUPS_JNI_SOURCES})
  target_include_directories(${target} PRIVATE ${JNI_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE hidups_core ${platform} ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME hidups
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder})
  # Only the nine native methods leave the library.
  target_link_options(${target} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/jni/exports.map)
  # A sanitized library takes its runtime from the program that loads it.
  if(NOT HIDUPS_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/jni/exports.map)
endfunction()

# Compiles Java SOURCES into the folder CLASSES, warnings as errors, as part
# of every build (target TARGET).
function(hidups_javac target classes)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "CLASSPATH;COMMENT" "SOURCES")
  set(classpath "")
  if(arg_CLASSPATH)
    set(classpath -cp ${arg_CLASSPATH})
  endif()
  add_custom_command(
    OUTPUT ${classes}/.built
    COMMAND ${CMAKE_COMMAND} -E make_directory ${classes}
    COMMAND ${Java_JAVAC_EXECUTABLE} -Xlint:all -Werror -d ${classes} ${classpath} ${arg_SOURCES}
    COMMAND ${CMAKE_COMMAND} -E touch ${classes}/.built
    DEPENDS ${arg_SOURCES}
    COMMENT "${arg_COMMENT}")
  add_custom_target(${target} ALL DEPENDS ${classes}/.built)
endfunction()

hidups_jni_library(hidups_sim hidups_platform_sim sim hidups_sim_model)
hidups_jni_library(hidups_native hidups_platform_linux native)

if(HIDUPS_TESTS)
  include(cmake/tests.cmake)
endif()

foreach(part hardening tools examples bench fuzz packaging)
  include(cmake/${part}.cmake)
endforeach()
