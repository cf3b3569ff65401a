// The ports of the kernel's virtual host controller, vhci-hcd, through its
// sysfs files: a device is attached by handing the kernel one end of a
// stream socket, over which the kernel then speaks USB/IP to it; closing the
// other end detaches it.
#pragma once

#include <cstdint>

// Low and full speed, as attach takes them (the kernel's enum usb_device_speed).
constexpr std::uint32_t USB_SPEED_LOW_ID = 1;
constexpr std::uint32_t USB_SPEED_FULL_ID = 2;

// A free port of a USB 2 hub of vhci-hcd, or -1 when every one is taken (or
// there is no vhci-hcd; errno ENOENT).
int freeVhciPort();

// Attaches a device of `speed` to `port` over `socket`, the kernel's end.
// False with errno set.
bool attachToVhci(int port, int socket, std::uint32_t devid, std::uint32_t speed);
