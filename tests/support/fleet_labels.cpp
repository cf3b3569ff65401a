/*
 * Keeps its own copy of the fleet, so usePlayedFleet must run before a label is looked up; the
 * first unit with the label gives the number, counted from 0.
 */
#include "fleet_labels.h"

#include "guest_harness.h"

#include <cstdio>

namespace {

std::vector<SimUnit> played;

}  // namespace

void usePlayedFleet(const std::vector<SimUnit>& units) { played = units; }

const std::vector<SimUnit>& playedFleet() { return played; }

int unitIndex(const char* label) {
    for (std::size_t i = 0; i < played.size(); ++i) {
        if (played[i].label == label) return static_cast<int>(i);
    }
    std::printf("  no unit labelled \"%s\" in the fleet played\n", label);
    CHECK(!"a unit with the label");
    return -1;
}

std::string unitLine(const char* word, const char* label) {
    return std::string(word) + " " + std::to_string(unitIndex(label));
}
