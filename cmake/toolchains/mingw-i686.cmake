# Cross build for 32-bit Windows with Debian's MinGW-w64 (its win32 thread model: no threading DLL to ship).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(HIDUPS_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${HIDUPS_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${HIDUPS_MINGW_TRIPLE}-g++-win32)
set(CMAKE_OBJDUMP ${HIDUPS_MINGW_TRIPLE}-objdump)

# Headers and libraries come from the MinGW-w64 sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${HIDUPS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
