# Cross build for 64-bit ARM Linux (aarch64).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(HIDUPS_LINUX_TRIPLE aarch64-linux-gnu)
set(HIDUPS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
