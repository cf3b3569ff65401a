// A fleet unit played on the kernel through /dev/uhid: plugged in, heard,
// answered as its fleet entry says, and unplugged.
#pragma once

#include "fleet/unit_behaviour.h"
#include "fleet/unit_model.h"

#include <cstdint>

struct UnitPlayer {
    SimUnit unit;
    int index = 0;
    int fd = -1;          // the uhid device; -1 while unplugged
    bool opened = false;  // the hidraw node is held open by someone
    char uniq[64] = {};   // tells the device apart in sysfs
    char node[64] = {};   // its /dev/hidrawN once the kernel has made it
    std::uint64_t outputsHeard = 0;
    UnitBehaviour behaviour;
};

enum class PlayerResult { OK, UNPLUGGED, FAILED };

// Creates the unit's device afresh: a replugged unit remembers nothing.
bool playerPlug(UnitPlayer* player, int pid);
void playerUnplug(UnitPlayer* player);
// True once the kernel has made the unit's hidraw node; fills `node`.
bool playerFindNode(UnitPlayer* player);

// Handles the kernel's events waiting for the unit. UNPLUGGED when an output
// report it heard unplugged it (its unplug-after fault), FAILED when the
// device cannot be read any more.
PlayerResult playerHandleEvents(UnitPlayer* player, std::uint64_t nowMs);

// Sends the reply reports that are due by `nowMs`.
void playerSendDue(UnitPlayer* player, std::uint64_t nowMs);
bool playerNextDue(const UnitPlayer& player, std::uint64_t* dueMs);
