// What the system shows of its HID devices and of this process's handles,
// seen beside the library by the Windows test programs.
#pragma once

#include <windows.h>

#include <vector>

// The vendor id of wine's own virtual mouse and keyboard.
constexpr USHORT WINE_VIRTUAL_VENDOR = 0x845E;

struct HidDevice {
    USHORT vendorId;
    USHORT productId;
    USHORT inputLength;
    USHORT outputLength;
};

// The HID devices that open for reading and writing and report their
// capabilities, in enumeration order: what the library's search can place.
// With `describe`, prints a line for each.
std::vector<HidDevice> usableHidDevices(bool describe);

// The number of open handles of this process, found by asking each possible
// handle value for its flags: wine's GetProcessHandleCount always says 0.
DWORD handleCount();
