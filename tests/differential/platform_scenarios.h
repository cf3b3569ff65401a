// The platform scenarios that are run on the simulated platform and on the
// Windows platform over uhid units playing the same fleet
// (tests/differential/platform.fleet), each step printed as one line so that
// the two runs can be compared as text.
#pragma once

#include <cstdint>

// What a run does to the units and the clock outside the platform calls.
struct UnitControl {
    void (*unplug)(int unit);
    void (*plug)(int unit);
    // The unit sends its queued reports, as it does right after a channel
    // opens (the simulator does that by itself; a kernel node shows one open).
    void (*sendQueued)(int unit);
    // Lets `ms` pass, so that what the units send meanwhile reaches the handles.
    void (*settle)(std::uint32_t ms);
    // Runs `work(arg)` on a thread of its own and returns once it has ended.
    void (*onOtherThread)(void (*work)(void*), void* arg);
};

// Runs every scenario in order and prints its steps on standard output.
// Returns the number of steps whose call could not even be tried (a unit not
// found), 0 otherwise; the comparison of the lines is the test.
int runPlatformScenarios(const UnitControl& control);
