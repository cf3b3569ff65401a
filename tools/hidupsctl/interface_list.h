// list: every HID interface the platform enumerates, supported or not, and
// the slot and serial number a full scan gives each supported unit; and the
// same enumeration for send, watch and record (the units out of reach, the
// interface behind a slot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "command_line.h"
#include "transport/platform/hid_platform.h"

int runList(const CliOptions& options);

// The supported units present that cannot be opened, one line each with the
// reason, for send, watch and record to name when they find no unit; empty
// when there are none.
std::string unopenedUnits();

// For a scan that found no supported unit: the supported models' ids, from
// the model table, and what to check on this platform.
std::string noUnitHelp();

// "1 HID interface", "2 HID interfaces"
std::string countOf(std::size_t count, const char* thing);

struct UnitInterface {
    std::string path;
    HidAttributes attributes;
    HidCaps caps;
};

// The supported interface that a full scan puts in slot `index` (they are
// placed in enumeration order); false when there is none.
bool supportedInterface(std::int32_t index, UnitInterface* unit);
