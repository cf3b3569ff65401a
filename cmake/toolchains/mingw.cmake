# What both Windows cross builds share; the toolchain file of each sets
# CMAKE_SYSTEM_PROCESSOR and HIDUPS_MINGW_TRIPLE, then includes this.
# Debian's MinGW-w64 with its win32 thread model: no threading DLL to ship.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${HIDUPS_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${HIDUPS_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${HIDUPS_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${HIDUPS_MINGW_TRIPLE}-objdump)

# Headers and libraries come from the MinGW-w64 sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${HIDUPS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
