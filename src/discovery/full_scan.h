// Finding every supported unit attached and reading its serial number.
#pragma once

#include <cstdint>

// Replaces the slot table, fills slots 0..n-1 with the supported units in
// enumeration order, opens each one's channel and asks its serial number.
// Returns n, 0..MAX_SLOTS.
std::int32_t scanAllDevices();
