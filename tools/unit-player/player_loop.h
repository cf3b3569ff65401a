// The unit players' command line and command loop, the same for every kind
// of device:
//
//   TOOL FLEET_FILE
//
// Prints "unit I VVVV:PPPP /dev/hidrawN" as each unit appears, in fleet order,
// then "ready"; "unplugged I" when a unit goes. Reads commands from standard
// input: "unplug I", "plug I", "queued I" (unit I sends its queued reports
// now, as right after a channel open, which a kernel's node shows only once),
// "quit". Stops on quit, SIGINT or SIGTERM, and the units go with it.
#pragma once

#include "fleet/unit_model.h"

#include <vector>

struct PlayerTool {
    const char* name;   // in messages
    const char* usage;  // for --help and wrong arguments
    // Refuses a unit the tool cannot play, saying why on standard error;
    // warns about what it will leave out.
    bool (*checkUnit)(const SimUnit& unit, int index);
    // Then refuses a fleet whose units the tool cannot play together, saying
    // why; null where any fleet of playable units will do.
    bool (*checkFleet)(const std::vector<SimUnit>& units);
};

// main() of a tool; its exit status.
int runPlayerTool(const PlayerTool& playerTool, int argc, char** argv);
