# The Windows build: hidups.dll from the core, the native methods and the
# Win32 HID platform; its tests (tests/CMakeLists.txt) check its PE tables
# and run under wine.

# JNI types come from the JDK 17 jni.h and our own jni_md.h. A newer jni.h
# defines JNICALL itself, which would silently drop __stdcall.
set(HIDUPS_JNI_INCLUDE_DIR "${HIDUPS_JDK}/include" CACHE PATH "Folder of the JDK 17 jni.h")
if(NOT EXISTS ${HIDUPS_JNI_INCLUDE_DIR}/jni.h)
  message(FATAL_ERROR "No jni.h in HIDUPS_JNI_INCLUDE_DIR (${HIDUPS_JNI_INCLUDE_DIR}): install openjdk-17-jdk-headless")
endif()
file(STRINGS ${HIDUPS_JNI_INCLUDE_DIR}/jni.h jni_defines_jnicall REGEX "^#define JNICALL")
if(jni_defines_jnicall)
  message(FATAL_ERROR "${HIDUPS_JNI_INCLUDE_DIR}/jni.h defines JNICALL itself; use the JDK 17 one")
endif()

# 32-bit: the JVM looks up _name@N; 64-bit: the plain JNI names.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(HIDUPS_WINDOWS_BITS 32)
else()
  set(HIDUPS_WINDOWS_BITS 64)
endif()
set(HIDUPS_DEF_FILE ${PROJECT_SOURCE_DIR}/src/jni/hidups${HIDUPS_WINDOWS_BITS}.def)

# Our jni_md.h must come before anything else that could provide one.
set(HIDUPS_WINDOWS_JNI_INCLUDES ${PROJECT_SOURCE_DIR}/src/jni/windows ${HIDUPS_JNI_INCLUDE_DIR})

# Static runtimes: a program or DLL of this build needs nothing beside it but Windows itself.
function(hidups_windows_static target)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
endfunction()

# One hidups.dll per platform, each a drop-in in its own folder (FOLDER
# under the build, or its top).
function(hidups_windows_jni target platform folder description)
  cmake_parse_arguments(PARSE_ARGV 4 arg "SIMULATED" "" "")
  add_library(${target} SHARED ${HIDUPS_JNI_SOURCES} ${HIDUPS_DEF_FILE})
  target_include_directories(${target} PRIVATE ${HIDUPS_WINDOWS_JNI_INCLUDES})
  target_link_libraries(${target} PRIVATE hidups_core_${platform})
  hidups_windows_static(${target})
  # Its import library goes beside it, so that the two do not meet.
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME hidups
                                             RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder}
                                             ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder})
  set(simulated "")
  if(arg_SIMULATED)
    set(simulated SIMULATED)
  endif()
  hidups_version_resource(${target} "${description}" ${simulated})
endfunction()
hidups_windows_jni(hidups windows "" "hidups: ${HIDUPS_NATIVE_DESCRIPTION}")
# The simulated units of a fleet file (HIDUPS_SIMULATION), for a host's tests.
hidups_windows_jni(hidups_sim sim sim "hidups: ${HIDUPS_SIM_DESCRIPTION}" SIMULATED)

# hidupsctl.exe, from the same sources as on Linux.
include(cmake/tools.cmake)

if(HIDUPS_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()

include(cmake/bench.cmake)
include(cmake/packaging.cmake)
