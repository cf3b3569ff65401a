// The simulated HID platform as tests drive it: units on a virtual bus, one
// virtual millisecond clock, and the record of every platform call.
//
// The platform procedures of transport/platform/hid_platform.h run on this
// state. A test calls simReset() first; a host without that (a Java program
// loading the simulated library) gets its units from the fleet file named by
// the environment variable HIDUPS_SIMULATION at its first platform call, and
// its call record as text in the file named by HIDUPS_SIMULATION_TRACE.
#pragma once

#include "fleet/unit_model.h"
#include "transport/platform/sim/call_record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How long a cancelled transfer takes to end after the cancel, unless the
// unit is told otherwise (simSetCancelEnd).
constexpr std::uint32_t SIM_CANCEL_END_MS = 1;
// A cancel the unit's driver never honours: the transfer stays under way.
constexpr std::int64_t SIM_CANCEL_NEVER = -1;

// No units, empty record, clock at 0, nothing open. Handle values keep growing
// across resets, so a handle from before is never valid again. From now on the
// environment is not read.
void simReset();

// Plugs in a unit after those already there; returns its index (0, 1, ...).
// An empty path becomes "sim-unit-<index>".
int simAddUnit(const SimUnit& unit);
// Adds the units of a fleet file; false with a message in `error` when it is malformed.
bool simLoadFleet(const char* path, std::string* error);
int simUnitCount();
// The unit's settings, to change its behaviour mid-test; nullptr for a bad
// index. Stays valid until simReset().
SimUnit* simUnit(int index);

// Unplugging fails the unit's pending transfers and every later transfer on a
// channel opened before; the unit leaves the interface sets made afterwards.
// Replugging makes it present again for new opens only, as a fresh device.
bool simUnplug(int index);
bool simReplug(int index);
bool simIsPresent(int index);

// How long the unit's cancelled transfers take to end from now on:
// SIM_CANCEL_END_MS by default, any number of ms, or SIM_CANCEL_NEVER (not
// even closing the channel or unplugging the unit ends them then).
bool simSetCancelEnd(int index, std::int64_t ms);
// Ends now the unit's cancelled transfers that would never end by themselves,
// as a driver that finally completes them; how many.
int simEndStuckTransfers(int index);

// Every wait fails at once from now on (or works again), transfers under way
// or not: a wait on a handle gone bad.
void simSetWaitsFail(bool fail);

// The whole enumeration fails from now on (or works again).
void simSetInterfaceSetFails(bool fails);

std::uint64_t simNowMs();
// Lets virtual time pass: reports falling due meanwhile reach their channels.
void simAdvanceMs(std::uint32_t ms);

const std::vector<SimCall>& simCalls();
void simClearCalls();
// How many recorded calls have this operation (and result).
std::size_t simCountCalls(SimOp op, SimResult result = SimResult::ANY);
// Also writes every call from now on as a text line to `path` (appending).
bool simTraceTo(const char* path);

// What is left open: probe and channel handles, events, interface sets,
// transfers under way, preparsed data not freed.
int simOpenHandleCount();
int simOpenEventCount();
int simOpenSetCount();
int simPendingCount();
int simPreparsedCount();
// Transfers refused at their start because their Overlapped still held a
// transfer under way: a use the HID stack does not survive.
int simBusyStartCount();
// Channels closed while a cancelled transfer that had not ended was still
// pending on them: the HID stack would still write into its buffer.
int simStuckCloseCount();
