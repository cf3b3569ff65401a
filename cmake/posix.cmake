# A POSIX build (this machine's, or a cross build for Linux): the simulated
# library, the native library on HIDUPS_PLATFORM, the tools, the examples, the
# benchmarks, the fuzz targets and the tests. What only one system or C++
# library needs is chosen here by that system or library, not by the platform.
# A cross build compiles against this machine's JDK headers: jni.h and the
# Linux jni_md.h hold no width or byte order of their own, so they serve
# aarch64 and armhf as well (jint is int, jlong long or long long, which are
# 32 and 64 bits on every Linux target). Its libjvm is of no use there: the
# library does not link it.
if(CMAKE_CROSSCOMPILING)
  set(JNI_INCLUDE_DIRS ${HIDUPS_JDK}/include ${HIDUPS_JDK}/include/linux)
else()
  find_package(JNI REQUIRED COMPONENTS JVM)
endif()
find_package(Java 17 REQUIRED COMPONENTS Development)

# GCC's C++ library, which the libraries can carry inside them (below).
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("#include <cstddef>
#ifndef __GLIBCXX__
#error not libstdc++
#endif
int main() { return 0; }" HIDUPS_LIBSTDCXX)

# ThreadSanitizer serves one test, which links the native methods itself.
if(HIDUPS_TSAN)
  enable_testing()
  add_subdirectory(tests)
  return()
endif()

# One JNI library per platform, each a drop-in libhidups.so in its own folder,
# which says in a line of its own what it is ("hidups VERSION: DESCRIPTION").
function(hidups_jni_library target platform folder description)
  add_library(${target} SHARED ${HIDUPS_JNI_SOURCES} ${PROJECT_SOURCE_DIR}/src/jni/posix/library_ident.cpp)
  target_compile_definitions(${target} PRIVATE "HIDUPS_LIBRARY_IDENT=\"hidups ${PROJECT_VERSION}: ${description}\"")
  target_include_directories(${target} PRIVATE ${JNI_INCLUDE_DIRS})
  target_link_libraries(${target} PRIVATE hidups_core_${platform})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME hidups
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder})
  # Only the nine native methods leave the library.
  target_link_options(${target} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/jni/exports.map)
  # A sanitized library takes its runtime from the program that loads it.
  # Otherwise, with libstdc++, the C++ runtime is linked in (and hidden by the
  # version script), so the library needs no libstdc++ at all, and on Linux
  # only old glibc symbols: the runtime's error paths are our own, and of the
  # runtime's objects only the sections in use are kept (one of them would
  # need arc4random, glibc 2.36). tests/exports/check_symbol_baseline.sh
  # checks it on Linux.
  if(NOT HIDUPS_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--gc-sections)
    if(HIDUPS_LIBSTDCXX)
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/jni/libstdcxx/runtime_errors.cpp)
      target_link_options(${target} PRIVATE -static-libstdc++)
    endif()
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
    COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -Xlint:all -Werror -d ${classes} ${classpath} ${arg_SOURCES}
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

hidups_jni_library(hidups_sim sim sim "${HIDUPS_SIM_DESCRIPTION}")
hidups_jni_library(hidups_native ${HIDUPS_PLATFORM} native "${HIDUPS_NATIVE_DESCRIPTION}")

foreach(part tools examples)
  include(cmake/${part}.cmake)
endforeach()

if(HIDUPS_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()

# After the tests: the benchmarks use the kernel guest when the tests built it.
foreach(part bench fuzz packaging)
  include(cmake/${part}.cmake)
endforeach()
