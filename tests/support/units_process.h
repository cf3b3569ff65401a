// The uhid-units program as the guest's tests drive it: started on the
// fleet, told to unplug and plug units, and listened to for what it did.
#pragma once

#include <string>

#include "unit_player_link.h"

constexpr int MAX_GUEST_UNITS = 16;

// Starts uhid-units and waits until all of the fleet's units are there; the
// fleet is then the one played (fleet_labels.h).
bool startUnits(const char* program, const char* fleet);
void stopUnits();

// The hidraw node of unit `index` as last reported, e.g. "/dev/hidraw3".
const char* unitNode(int index);
