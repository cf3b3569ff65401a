// The fleet file: a hand-written text describing simulated units, one block
// per unit. docs/simulation.md gives the format.
#pragma once

#include "fleet/fleet_settings.h"
#include "fleet/unit_model.h"

#include <cstddef>
#include <string>
#include <vector>

constexpr std::size_t FLEET_MAX_UNITS = 64;
constexpr std::size_t FLEET_MAX_TEXT = 4096;                      // bytes of one string, after escapes
constexpr std::size_t FLEET_MAX_ANSWERS = 256;                    // per unit
constexpr std::size_t FLEET_MAX_SEGMENTS = 64;                    // strings in one reply
constexpr std::size_t FLEET_MAX_QUEUED = 64;                      // strings queued in one unit
constexpr std::size_t FLEET_MAX_FILE = std::size_t{1024} * 1024;  // bytes of a fleet file

// The descriptor shapes, by their names in a fleet file: one table for the
// reader and for anything that writes fleets.
struct FleetDescriptorShape {
    const char* name;
    DescriptorShape shape;
};
constexpr FleetDescriptorShape FLEET_DESCRIPTOR_SHAPES[] = {
    {"vendor", DescriptorShape::VENDOR},
    {"bridge", DescriptorShape::BRIDGE},
    {"power-device", DescriptorShape::POWER_DEVICE},
    {"feature-ids", DescriptorShape::FEATURE_IDS},
    {"full-size", DescriptorShape::FULL_SIZE},
};

// Parses `length` bytes of fleet text. On success fills `units` in file order
// and returns true; otherwise leaves `units` empty, puts one line
// "<fileName>:<line>: <what is wrong>" in `error` and returns false.
bool parseFleet(const char* text, std::size_t length, const char* fileName, std::vector<SimUnit>* units,
                std::string* error);

// Reads and parses the fleet file at `path`, with the same results.
bool loadFleetFile(const char* path, std::vector<SimUnit>* units, std::string* error);
