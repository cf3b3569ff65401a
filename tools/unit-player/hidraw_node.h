// Where the kernel put a played unit's hidraw node.
#pragma once

#include <cstddef>

// Finds /dev/hidrawN of the HID device whose uniq (HID_UNIQ in its uevent)
// is `uniq`; false while it is not there.
bool findHidrawNode(const char* uniq, char* path, std::size_t size);
