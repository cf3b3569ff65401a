// The uhid-units program as the guest's tests drive it: started on the
// fleet, told to unplug and plug units, and listened to for what it did.
#pragma once

#include <string>

constexpr int MAX_GUEST_UNITS = 16;

// Starts uhid-units and waits until all of the fleet's units are there.
bool startUnits(const char* program, const char* fleet);
void stopUnits();

// Sends one command line ("unplug 3"); the newline is added.
void tellUnits(const char* command);
// Sends a command after `delayMs`, from a process of its own.
void tellUnitsLater(const char* command, int delayMs);
// Waits for a line that starts with `prefix`; false after `timeoutMs`.
bool awaitUnitsLine(const char* prefix, int timeoutMs);

// The hidraw node of unit `index` as last reported, e.g. "/dev/hidraw3".
const char* unitNode(int index);
