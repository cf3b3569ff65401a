// The report descriptor a virtual unit shows the kernel, in the shape its
// fleet entry names: one application collection holding one input and one
// output report of the unit's lengths, numbered with the unit's report ID when
// it has one, and for some shapes feature reports of their own IDs.
#pragma once

#include "fleet/unit_model.h"

#include <cstddef>
#include <cstdint>

// The longest descriptor a kernel takes (HID_MAX_DESCRIPTOR_SIZE), which is
// also what one uhid creation event carries.
constexpr std::size_t UNIT_DESCRIPTOR_MAX = 4096;

// Writes the descriptor into `out` (UNIT_DESCRIPTOR_MAX bytes) and returns its
// size. A length below 2 gives no report of that kind: it could carry no data.
std::size_t buildUnitDescriptor(const SimUnit& unit, std::uint8_t* out);
