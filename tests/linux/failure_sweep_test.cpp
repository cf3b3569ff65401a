// The failure sweep (tests/support/failure_sweep.h) of the Linux build's OS
// calls: the library is linked with its system calls wrapped
// (hidraw_fakes.h), which play the units of tests/support/sweep.fleet as
// hidraw nodes and fail each call in turn; the same for hidupsctl's
// commands (ctl_sweep.h), linked with the tool's native session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl_sweep.h"
#include "failure_sweep.h"
#include "fleet/fleet_file.h"
#include "hidraw_fakes.h"
#include "linked_natives.h"

namespace {

// One output report may take the USB core's 5 s on Linux.
constexpr std::uint64_t WRITE_BOUND_MS = 5000;

// The hidraw platform's cancels end at once.
std::uint64_t noExtraBound(const char*, std::size_t) { return 0; }

const SweptSystem HIDRAW = {restartHidraw,      plugHidrawUnit,  hidrawNowMs,      letHidrawTimePass,
                            restartHidrawCalls, hidrawCallNames, hidrawOutcomesOf, failHidrawCall,
                            hidrawBroken,       hidrawHeld,      WRITE_BOUND_MS,   noExtraBound};

TEST(LinuxFailureSweep, EveryOsCallFailingInTurnLeavesNothingBehind) {
    std::vector<SimUnit> fleet;
    std::string error;
    ASSERT_TRUE(loadFleetFile(HIDUPS_SWEEP_FLEET, &fleet, &error)) << error;
    playHidraw(fleet);
    // Without a fault the scan finds every unit and its serial number.
    const std::vector<std::string> firsts = unfaultedResults(linkedNatives(), HIDRAW, fleet);
    ASSERT_FALSE(firsts.empty());
    EXPECT_NE(firsts[0].find("[0665:5161 GASV0001] [06DA:0004 GASV0002] [14F0:00C9 GASV0003] [06DA:0201 GASV0004]"),
              std::string::npos)
        << firsts[0];
    EXPECT_EQ(sweepFailures(linkedNatives(), HIDRAW, fleet), 0);
}

TEST(LinuxFailureSweep, EveryOsCallOfHidupsctlsCommandsFailingInTurn) {
    std::vector<SimUnit> fleet;
    std::string error;
    ASSERT_TRUE(loadFleetFile(HIDUPS_SWEEP_FLEET, &fleet, &error)) << error;
    playHidraw(fleet);
    EXPECT_EQ(sweepCtlFailures(HIDRAW, fleet, CommandBrackets{nullptr, nullptr}), 0);
}

}  // namespace
