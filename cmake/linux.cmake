# This machine's build: the simulated library, the native hidraw library,
# the tools, the examples, the benchmarks, the fuzz targets and the tests.
find_package(JNI REQUIRED COMPONENTS JVM)
find_package(Java 17 REQUIRED COMPONENTS Development)

# ThreadSanitizer serves one test, which links the native methods itself.
if(HIDUPS_TSAN)
  enable_testing()
  add_subdirectory(tests)
  return()
endif()

# One JNI library per platform, each a drop-in libhidups.so in its own folder.
function(hidups_jni_library target platform folder)
  add_library(${target} SHARED ${HIDUPS_JNI_SOURCES})
  target_include_directories(${target} PRIVATE ${JNI_INCLUDE_DIRS})
  target_link_libraries(${target} PRIVATE hidups_core_${platform})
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

# The programs that also run from the kernel guest's bare initramfs are linked
# statically; the sanitizers cannot be, so those builds link them as usual.
function(hidups_static_program target)
  if(NOT HIDUPS_SANITIZE)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

hidups_jni_library(hidups_sim sim sim)
hidups_jni_library(hidups_native linux native)

foreach(part tools examples bench fuzz packaging)
  include(cmake/${part}.cmake)
endforeach()

if(HIDUPS_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
