// The units of the fleet being played, named by the label the fleet gives
// each (`label NAME`): the unit players number the units by their place in
// the fleet, in their commands ("unplug 3") and in what they tell ("unit 3
// ..."), and the tests find that number here, so that a fleet's units can be
// added or moved without a test naming the wrong one.
#pragma once

#include <string>
#include <vector>

#include "fleet/unit_model.h"

// The fleet now played, as loaded: each unit in its place.
void usePlayedFleet(const std::vector<SimUnit>& units);
const std::vector<SimUnit>& playedFleet();
// The place of the unit labelled `label` in the played fleet; -1, and a
// failed check, when no unit has it.
int unitIndex(const char* label);
// "WORD N", N the place of the unit labelled `label`: a command to the unit
// player, as unitLine("unplug", "held-write"), or a line it tells.
std::string unitLine(const char* word, const char* label);
