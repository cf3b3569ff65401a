// Checks that the simulator holds nothing open: no handle, event, interface
// set, pending transfer or preparsed data, and no transfer was started on an
// Overlapped whose transfer was still under way.
#pragma once

#include <gtest/gtest.h>

#include "transport/platform/sim/simulator.h"

inline void expectNothingLeft() {
    EXPECT_EQ(simOpenHandleCount(), 0) << "device handles left open";
    EXPECT_EQ(simOpenEventCount(), 0) << "events left open";
    EXPECT_EQ(simOpenSetCount(), 0) << "interface sets left open";
    EXPECT_EQ(simPendingCount(), 0) << "transfers left pending";
    EXPECT_EQ(simBusyStartCount(), 0) << "transfers started on an Overlapped still under way";
    EXPECT_EQ(simPreparsedCount(), 0) << "preparsed data not freed";
    EXPECT_EQ(simStuckCloseCount(), 0) << "channels closed while the stack still held a transfer";
}
