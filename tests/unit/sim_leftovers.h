// Checks that the simulator holds nothing open: no handle, event, interface
// set, pending transfer or preparsed data.
#pragma once

#include <gtest/gtest.h>

#include "transport/platform/sim/simulator.h"

inline void expectNothingLeft() {
    EXPECT_EQ(simOpenHandleCount(), 0) << "device handles left open";
    EXPECT_EQ(simOpenEventCount(), 0) << "events left open";
    EXPECT_EQ(simOpenSetCount(), 0) << "interface sets left open";
    EXPECT_EQ(simPendingCount(), 0) << "transfers left pending";
    EXPECT_EQ(simPreparsedCount(), 0) << "preparsed data not freed";
}
