// The nine native methods called from several threads at once on the
// simulator (the units of tests/java/fleets/ThreadedCallsTest.fleet). Run
// under ThreadSanitizer by the tsan preset, which sees any access the
// methods' lock leaves unguarded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../jni/threaded_calls.h"
#include "fleet/fleet_file.h"
#include "sim_leftovers.h"

TEST(ThreadedCalls, GiveFleetRepliesAndLeaveNothingOpen) {
    simReset();
    std::string error;
    ASSERT_TRUE(simLoadFleet(HIDUPS_THREADED_FLEET, &error)) << error;
    std::vector<SimUnit> units;
    ASSERT_TRUE(loadFleetFile(HIDUPS_THREADED_FLEET, &units, &error)) << error;

    // Lengths that read each reply whole, lengths above 199, lengths that read nothing.
    const std::vector<jint> lengths = {47, 64, 199, 1000, INT32_MAX, 0, -1};
    const std::vector<std::string> wrong = runThreadedCalls(answersOf(units), lengths, 4, 400);
    EXPECT_EQ(wrong, std::vector<std::string>());
    closeEverything();
    expectNothingLeft();
}
