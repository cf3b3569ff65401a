// What hidupsctl needs of the operating system beside its HID platform: the
// wall clock, sleeping, Ctrl-C and whether stdout is a terminal. The first
// three procedures come from one source per OS (host_posix.cpp,
// host_windows.cpp), picked by the build; both builds of the tool on Linux
// share the POSIX one, so the simulator's units are watched in wall time too.
#pragma once

#include <cstdint>

// Milliseconds on a clock that never goes back.
std::uint64_t hostNowMs();
// Sleeps up to `ms`; may end early.
void hostNap(std::uint32_t ms);
bool stdoutIsTerminal();
bool stderrIsTerminal();

// From now on Ctrl-C (and SIGTERM) only asks the program to stop; hostStopAsked tells.
void catchInterrupt();
bool hostStopAsked();

// Sleeps `ms` or until a stop is asked, whichever comes first.
void hostSleepMs(std::uint64_t ms);
