# What the Linux cross builds share; the toolchain file of each sets
# CMAKE_SYSTEM_PROCESSOR, HIDUPS_LINUX_TRIPLE and HIDUPS_QEMU, then includes
# this. Debian's cross compilers, with the target's C library in
# /usr/<triple>; the tests run under qemu-user on that C library.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${HIDUPS_LINUX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${HIDUPS_LINUX_TRIPLE}-g++)
set(CMAKE_NM ${HIDUPS_LINUX_TRIPLE}-nm)
set(CMAKE_OBJDUMP ${HIDUPS_LINUX_TRIPLE}-objdump)
set(CMAKE_CROSSCOMPILING_EMULATOR ${HIDUPS_QEMU} -L /usr/${HIDUPS_LINUX_TRIPLE})

# Headers and libraries come from the target's root only; programs (javac,
# the JDK's headers through JAVA_HOME) from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${HIDUPS_LINUX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
