// What the two builds of hidupsctl do differently: where the units come
// from, how time passes and how reports are traced. hidupsctl links
// session_native.cpp beside the OS's HID platform (Linux or Windows),
// hidupsctl-sim session_sim.cpp beside the simulator.
#pragma once

#include <cstdint>
#include <string>

#include "command_line.h"

extern const char* const PROGRAM_NAME;

// Readies the platform for the checked options, before any device call.
// EXIT_OK, or EXIT_BAD_ARGUMENTS with the reason in *error.
int startSession(const CliOptions& options, std::string* error);

// Milliseconds since the session started (virtual in hidupsctl-sim).
std::uint64_t sessionNowMs();
// The tool has slept `ms` in wall time; the simulator's clock moves on as far.
void sessionTimePassed(std::uint64_t ms);

// With --trace, shows the reports written and read since the last call that
// are not shown yet.
void flushTrace();
