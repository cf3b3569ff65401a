// A fresh simulated machine for each test, and short readings of the
// simulator's call record.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/candidate.h"
#include "fleet/unit_model.h"
#include "registry/slot_table.h"
#include "sim_leftovers.h"
#include "transport/device_channel.h"
#include "transport/platform/sim/simulator.h"
#include "transport/report_exchange.h"

// Releases the slot table (closing its channels) and empties the simulator:
// a machine as at the start of a test.
inline void restartMachine() {
    closeChannelsAndFreeSlotTable();
    simReset();
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { restartMachine(); }
    void TearDown() override {
        closeChannelsAndFreeSlotTable();
        expectNothingLeft();
        EXPECT_EQ(asideChannelCount(), 0) << "channels still set aside";
    }
};

// A unit with 9-byte reports that answers the identity query with `serialReply`
// (nothing when it is empty).
inline SimUnit upsUnit(std::uint16_t vendorId, std::uint16_t productId, const std::string& serialReply = "") {
    SimUnit unit = simUnitWith(vendorId, productId, 9, 9);
    if (!serialReply.empty()) addAnswer(&unit, "SASV07?\r", serialReply);
    return unit;
}

inline std::size_t countCalls(SimOp op, SimResult result = SimResult::ANY) { return simCountCalls(op, result); }

// Reports written and read by every unit, or by unit `unit`.
inline std::size_t transfers() { return countCalls(SimOp::WRITE) + countCalls(SimOp::READ); }
inline std::size_t transfersOf(int unit) {
    std::size_t count = 0;
    for (const SimCall& call : simCalls()) {
        count += call.unit == unit && (call.op == SimOp::WRITE || call.op == SimOp::READ) ? 1 : 0;
    }
    return count;
}

// Virtual time since `start` is within the time-out of each report written or
// read since the record was cleared, and the end of its cancel, and nothing is
// left under way.
inline void expectWithinTimeBound(std::uint64_t start, const std::string& what) {
    EXPECT_LE(simNowMs() - start, (IO_TIMEOUT_MS + SIM_CANCEL_END_MS) * transfers()) << what;
    EXPECT_EQ(simPendingCount(), 0) << what;
}

// The calls of one kind, in order.
inline std::vector<SimCall> callsOf(SimOp op) {
    std::vector<SimCall> found;
    for (const SimCall& call : simCalls()) {
        if (call.op == op) found.push_back(call);
    }
    return found;
}

// Every report written, as bytes.
inline std::vector<std::string> writtenReports() {
    std::vector<std::string> reports;
    for (const SimCall& call : callsOf(SimOp::WRITE)) reports.emplace_back(call.bytes.begin(), call.bytes.end());
    return reports;
}

// The calls that opened (OPEN_CHANNEL, CREATE_EVENT) or closed (CLOSE) a
// channel's handles, as "op handle" words in order.
inline std::vector<std::string> channelLifecycle() {
    std::vector<std::string> steps;
    for (const SimCall& call : simCalls()) {
        if (call.op == SimOp::OPEN_CHANNEL || call.op == SimOp::CREATE_EVENT || call.op == SimOp::CLOSE ||
            call.op == SimOp::OPEN_PROBE) {
            steps.push_back(std::string(simOpName(call.op)) + " " + std::to_string(call.handle));
        }
    }
    return steps;
}

// Places the interface enumerated at `member` in slot `slotIndex` and opens
// its channel, as discovery does. The result of the capability query.
inline std::int32_t placeAndOpen(std::int32_t slotIndex, std::uint32_t member) {
    const PlatformHandle set = hidOpenInterfaceSet();
    Candidate candidate;
    std::int32_t caps = -100;
    if (probeCandidate(set, member, &candidate) == CANDIDATE_READY) {
        caps = placeAndOpenCandidate(&candidate, slotIndex);
    }
    hidCloseInterfaceSet(set);
    return caps;
}
