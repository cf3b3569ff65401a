// Writing units out as fleet text that parseFleet reads back as the same
// units: one writer for hidupsctl record and for the fuzz target's round trip,
// so a setting the reader learns is written for both or for neither.
#pragma once

#include <cstddef>
#include <string>

#include "fleet/unit_model.h"

// The bytes with every one outside printable ASCII made visible as \r, \n, \t
// or \xNN, and the backslash as \\: how hidupsctl shows bytes, and how a fleet
// string holds them.
std::string visibleText(const char* bytes, std::size_t length);
inline std::string visibleText(const std::string& bytes) { return visibleText(bytes.data(), bytes.size()); }

// The bytes as a quoted fleet string.
std::string fleetString(const std::string& bytes);

// The unit as one block, "unit" to "end", with its ids, report lengths and
// delay, and every other setting that differs from a new unit's. The version
// is written only when `versionKnown`: hidraw does not tell it, and a replay
// then keeps the simulator's own.
std::string fleetUnitText(const SimUnit& unit, bool versionKnown);
