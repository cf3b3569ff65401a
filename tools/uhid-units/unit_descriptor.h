// The report descriptor a virtual unit shows the kernel: one application
// collection on a vendor-defined page holding one input and one output report
// of the unit's lengths, numbered with the unit's report ID when it has one.
#pragma once

#include "fleet/unit_model.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t UNIT_DESCRIPTOR_MAX = 64;

// Writes the descriptor into `out` (UNIT_DESCRIPTOR_MAX bytes) and returns its
// size. A length below 2 gives no report of that kind: it could carry no data.
std::size_t buildUnitDescriptor(const SimUnit& unit, std::uint8_t* out);
