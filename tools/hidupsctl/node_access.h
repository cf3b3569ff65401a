// Why a HID interface cannot be opened, told without opening it, and what to
// check when no supported unit is found. On Linux (node_access_linux.cpp)
// from sysfs and the node's owner and mode, on Windows
// (node_access_windows.cpp) from the device path and the system's error; the
// simulator has nothing to add (node_access_none.cpp).
#pragma once

#include <string>

#include "transport/platform/hid_platform.h"

// The interface's vendor and product ids as the system knows them, without
// opening its node; false, *ids untouched, when it does not tell.
bool readNodeIds(const std::string& path, HidAttributes* ids);

// Why the node at `path` cannot be opened, as "Permission denied (owner root,
// group root, mode 0600)"; *permission says whether access rights are the cause.
std::string whyNotOpened(const std::string& path, bool* permission);

// What a user does when the nodes are not theirs to open: lines of text.
std::string accessAdvice();

// Empty when the HID interfaces can be listed here; else why there can be none.
std::string platformMissing();

// What to check when a scan finds no supported unit: lines of text.
std::string unitChecks();
