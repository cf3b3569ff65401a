// A fleet unit played on the running kernel as a HID device, by uhid-units
// (through /dev/uhid) or usb-units (as a USB device on vhci-hcd): plugged in,
// heard, answered as its fleet entry says, and unplugged. The command loop
// (player_loop.h) and the unit's side of it are shared; each tool defines the
// procedures of its own kind of device below.
#pragma once

#include "fleet/unit_behaviour.h"
#include "fleet/unit_model.h"

#include <cstddef>
#include <cstdint>

// The tool's own record of a plugged device, beyond its descriptor.
struct PlayerDevice;

struct UnitPlayer {
    SimUnit unit;
    int index = 0;
    int fd = -1;          // what the kernel's requests come on; -1 while unplugged
    bool opened = false;  // the hidraw node is held open by someone
    char uniq[64] = {};   // tells the device apart in sysfs (its HID_UNIQ)
    char node[64] = {};   // its /dev/hidrawN once the kernel has made it
    std::uint64_t outputsHeard = 0;
    UnitBehaviour behaviour;
    PlayerDevice* device = nullptr;
};

enum class PlayerResult { OK, UNPLUGGED, FAILED };

// --- each tool's device ----------------------------------------------------

// Creates the unit's device afresh (a replugged unit remembers nothing); on
// failure says why on standard error and returns false.
bool playerPlug(UnitPlayer* player, int pid);
void playerUnplug(UnitPlayer* player);

// Handles the kernel's requests waiting for the unit. UNPLUGGED when an
// output report it heard unplugged it (its unplug-after fault), FAILED when
// the device cannot be read any more.
PlayerResult playerHandleEvents(UnitPlayer* player, std::uint64_t nowMs);

// Does what is due by `nowMs`: the reply reports, and the device's own timers.
void playerSendDue(UnitPlayer* player, std::uint64_t nowMs);
bool playerNextDue(const UnitPlayer& player, std::uint64_t* dueMs);

// --- shared by both --------------------------------------------------------

// True once the kernel has made the unit's hidraw node, the one whose
// HID_UNIQ is the unit's `uniq`; fills `node`.
bool playerFindNode(UnitPlayer* player);

// Clears what a plugged-in unit learns, for a fresh plug.
void playerReset(UnitPlayer* player);

// Input sent while nobody holds the node open is lost in the kernel, so the
// unit keeps quiet while closed and forgets what it was saying.
void playerClosed(UnitPlayer* player);

// The unit receives one output report, report-ID byte first as hidraw's
// writer gave it. False when the unit's unplug-after fault says it goes now.
bool playerHearOutput(UnitPlayer* player, const std::uint8_t* report, std::size_t size, std::uint64_t nowMs);

// Where a report of the fleet model (its ID byte always in front) starts on
// the wire: a unit without report IDs sends it without that byte.
std::size_t wireOffset(const SimUnit& unit);
