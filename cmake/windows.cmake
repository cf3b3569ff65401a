# The Windows build: hidups.dll from the core, the native methods and the
# Win32 HID platform; the check of its PE tables; its tests under wine.

# JNI types come from the JDK 17 jni.h and our own jni_md.h. A newer jni.h
# defines JNICALL itself, which would silently drop __stdcall.
set(HIDUPS_JNI_INCLUDE_DIR "$ENV{JAVA_HOME}/include" CACHE PATH "Folder of the JDK 17 jni.h")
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

add_library(hidups_platform_windows OBJECT src/transport/platform_windows.cpp)
target_include_directories(hidups_platform_windows PUBLIC ${PROJECT_SOURCE_DIR}/src)

add_library(hidups SHARED ${HIDUPS_JNI_SOURCES} ${HIDUPS_DEF_FILE})
target_include_directories(hidups PRIVATE ${HIDUPS_WINDOWS_JNI_INCLUDES} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(hidups PRIVATE hidups_core hidups_platform_windows setupapi hid)
# Static runtimes: the DLL needs nothing beside it but Windows itself.
target_link_options(hidups PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(hidups PROPERTIES PREFIX "" OUTPUT_NAME hidups)

if(NOT HIDUPS_TESTS)
  return()
endif()
enable_testing()

find_program(HIDUPS_OBJDUMP NAMES ${CMAKE_OBJDUMP} ${HIDUPS_MINGW_TRIPLE}-objdump objdump)
add_test(NAME windows_pe_tables
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${HIDUPS_OBJDUMP} -DDLL=$<TARGET_FILE:hidups>
          -DBITS=${HIDUPS_WINDOWS_BITS} -P ${PROJECT_SOURCE_DIR}/tests/windows/check_pe_tables.cmake)

# Test programs that run under wine: the DLL through the Windows loader, and
# the platform on wine's own HID devices.
add_executable(hidups_loader_test tests/windows/loader_test.cpp tests/windows/fake_jni_env.cpp tests/windows/hid_devices.cpp)
target_include_directories(hidups_loader_test PRIVATE ${HIDUPS_WINDOWS_JNI_INCLUDES})
target_link_libraries(hidups_loader_test PRIVATE setupapi hid)
add_executable(hidups_platform_test tests/windows/platform_test.cpp)
target_link_libraries(hidups_platform_test PRIVATE hidups_platform_windows setupapi hid)
foreach(program hidups_loader_test hidups_platform_test)
  target_link_options(${program} PRIVATE -static -static-libgcc -static-libstdc++)
endforeach()
# The loader test finds hidups.dll beside itself.
add_dependencies(hidups_loader_test hidups)
include(${PROJECT_SOURCE_DIR}/cmake/wine_guest.cmake)

find_program(HIDUPS_WINE wine)
if(NOT HIDUPS_WINE)
  message(STATUS "wine not found: the Windows programs are built but not run")
  return()
endif()
foreach(program hidups_loader_test hidups_platform_test)
  set_target_properties(${program} PROPERTIES CROSSCOMPILING_EMULATOR ${HIDUPS_WINE})
  add_test(NAME windows_${program} COMMAND ${program})
  # Headless and quiet; wine's own default or the caller's WINEPREFIX holds the prefix.
  set_tests_properties(windows_${program} PROPERTIES
    TIMEOUT 180
    ENVIRONMENT "WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml="
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
endforeach()
