// What the system shows of its HID devices and of this process's handles,
// seen beside the library by the Windows test programs.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <vector>

// The vendor id of wine's own virtual mouse and keyboard.
constexpr USHORT WINE_VIRTUAL_VENDOR = 0x845E;

struct HidDevice {
    USHORT vendorId;
    USHORT productId;
    USHORT inputLength;
    USHORT outputLength;
};

// Calls `visit` with the device path of each HID interface present, in
// enumeration order.
void forEachHidInterface(const std::function<void(const char* path)>& visit);

// The HID devices that open for reading and writing and report their
// capabilities, in enumeration order: what the library's search can place.
// With `describe`, prints a line for each.
std::vector<HidDevice> usableHidDevices(bool describe);

// wine's HID bus adds and removes units some seconds after their hidraw
// nodes: waits at most `limitMs` until exactly `count` units of a fleet are
// there, which it leaves in `units`, in enumeration order.
bool awaitFleetUnits(std::size_t count, ULONGLONG limitMs, std::vector<HidDevice>* units);
