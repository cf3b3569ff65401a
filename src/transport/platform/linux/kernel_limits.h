// What the Linux kernel's HID stack takes that no caller can shorten.
#pragma once

#include <cstdint>

// hidraw's write() returns only once the device has taken the output report;
// on USB the USB core waits this long for that (USB_CTRL_SET_TIMEOUT, for
// SET_REPORT and for an interrupt OUT endpoint alike), then cancels the
// transfer and waits for the cancel before write() returns. So on Linux a
// report write may take this instead of the library's IO_TIMEOUT_MS.
constexpr std::uint32_t KERNEL_USB_WRITE_TIMEOUT_MS = 5000;
