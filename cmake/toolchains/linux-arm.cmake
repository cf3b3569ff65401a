# Cross build for 32-bit ARM Linux with hardware floating point (armhf,
# ARMv7: the Raspberry Pi OS and Debian armhf userland).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(HIDUPS_LINUX_TRIPLE arm-linux-gnueabihf)
set(HIDUPS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
# GCC notes every std::vector of records that GCC 7.1 passed differently; all
# of this build is compiled by one GCC, so the note says nothing here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
