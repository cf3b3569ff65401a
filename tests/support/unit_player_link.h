// The unit player (uhid-units) as the guest's test programs talk to it: on
// Linux through its standard input and output (units_process.cpp), under
// wine through the two files the wine guest gives it
// (tests/support/unit_player_files.cpp).
#pragma once

// What a unit's node takes to come or go once the player is told: a USB
// unit's attach on a loaded machine included.
constexpr int PLAYER_MS = 10000;

// Sends one command line ("unplug 3").
void tellUnits(const char* command);
// Sends a command after `delayMs`, while the caller goes on.
void tellUnitsLater(const char* command, int delayMs);
// Waits for a line from the player that starts with `prefix`, passing over
// the lines before it; false after `timeoutMs`.
bool awaitUnitsLine(const char* prefix, int timeoutMs);
