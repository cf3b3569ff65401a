// The failure sweep (tests/support/failure_sweep.h) of the Linux build's OS
// calls: the library is linked with its system calls wrapped
// (hidraw_fakes.h), which play the units of tests/support/sweep.fleet as
// hidraw nodes and fail each call in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure_sweep.h"
#include "fleet/fleet_file.h"
#include "hidraw_fakes.h"
#include "linked_natives.h"

namespace {

// One output report may take the USB core's 5 s on Linux.
constexpr std::uint64_t WRITE_BOUND_MS = 5000;

const SweptSystem HIDRAW = {restartHidraw,    plugHidrawUnit, hidrawNowMs,  restartHidrawCalls, hidrawCallNames,
                            hidrawOutcomesOf, failHidrawCall, hidrawBroken, hidrawHeld,         WRITE_BOUND_MS};

// Faults the sweep finds on Linux that are being mended elsewhere.
const std::vector<KnownFault> KNOWN_LINUX_FAULTS = {};

TEST(LinuxFailureSweep, EveryOsCallFailingInTurnLeavesNothingBehind) {
    std::vector<SimUnit> fleet;
    std::string error;
    ASSERT_TRUE(loadFleetFile(HIDUPS_SWEEP_FLEET, &fleet, &error)) << error;
    playHidraw(fleet);
    EXPECT_EQ(sweepFailures(linkedNatives(), HIDRAW, fleet, KNOWN_LINUX_FAULTS), 0);
}

}  // namespace
