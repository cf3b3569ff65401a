// What only USB units show, through the library as each side reaches it
// (library_scenarios.h), run by the Linux guest tests on hidraw and by the wine
// guest's Windows test program through hidups.dll on wine's HID stack, which
// reads and writes the same hidraw nodes: the descriptor shapes of real
// bridges played as USB devices in the shapes bridges come in, and the faults
// only a USB pipe shows, on the units of usb-faults.fleet. A unit that does
// not take an output report holds the write for up to usbhid's control
// time-out on both; the bounds are the host guide's.
#pragma once

#include "fleet/unit_model.h"

#include <cstdint>
#include <vector>

// What usb-faults.fleet's units are, by their labels there and their answers.
constexpr const char* HELD_WRITE_UNIT = "held-write";  // takes each output report after 3 s
constexpr std::int64_t HELD_WRITE_MS = 3000;
constexpr const char* HELD_WRITE_SERIAL = "GASV0033";
constexpr const char* PLAIN_UNIT = "plain";  // answers at once, on an OUT endpoint
constexpr const char* PLAIN_SERIAL = "GASV0034";
constexpr const char* QUEUED_UNIT = "queued-at-open";  // a report waits whenever its node is opened
constexpr const char* Q1_REPLY = "(230.0 229.0 230.0 012 50.0 2.27 25.0 00001001\r";
constexpr std::int32_t Q1_LENGTH = 47;
// Reports of 8 data bytes: the reads a Q1 reply of 47 bytes takes.
constexpr std::int64_t Q1_READS = 6;

// The units being played for bridgeShapesOnUsb, in any order.
void useShapeUnits(const std::vector<SimUnit>& units);
const std::vector<SimUnit>& shapeUnits();
// A scan finds each of them with its ids, report lengths and serial number,
// and its 47-byte Q1 reply, paced as a real bridge's, comes back whole with
// no time-out waited.
void bridgeShapesOnUsb();

// Runs every fault scenario on the units of usb-faults.fleet, already
// played, each within `limitSeconds`.
void runUsbFaultScenarios(unsigned limitSeconds);
