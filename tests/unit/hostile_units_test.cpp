// Units that misbehave on purpose: report lengths at and beyond the edges of
// the report buffers, and units that flood reports without end. Each call
// returns within its reports' time-outs, texts stay inside their fields, and
// the well-behaved units beside them are served as usual.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "discovery/full_scan.h"
#include "library_fixture.h"
#include "transport/report_exchange.h"

namespace {

using HostileUnits = LibraryTest;

TEST_F(HostileUnits, ReportLengthsAtAndBeyondTheBuffersInAScan) {
    struct Case {
        std::uint16_t inputLength;
        std::uint16_t outputLength;
        const char* serial;
        std::size_t transfers;  // of the odd unit
    };
    const Case cases[] = {
        {2, 9, "GASV0002", 1 + 28},     // one reply byte per report, read to E = 28
        {9, 2, "GASV0002", 8 + 4},      // one command byte per report
        {200, 129, "GASV0002", 1 + 1},  // the largest reports: one of each
        // Reports that carry nothing or do not fit the buffers: the unit is
        // placed, but nothing is written to it or read from it.
        {0, 9, "", 0},
        {1, 9, "", 0},
        {201, 9, "", 0},
        {4096, 9, "", 0},
        {9, 0, "", 0},
        {9, 1, "", 0},
        {9, 130, "", 0},
        {9, 65535, "", 0},
    };
    for (const Case& c : cases) {
        const std::string what =
            "input " + std::to_string(c.inputLength) + ", output " + std::to_string(c.outputLength);
        restartMachine();
        simAddUnit(upsUnit(0x0665, 0x5161, "GASV0001\r"));
        SimUnit odd = simUnitWith(0x03F0, 0x001F, c.inputLength, c.outputLength);
        addAnswer(&odd, "SASV07?\r", "GASV0002\r");
        simAddUnit(odd);
        simAddUnit(upsUnit(0x06DA, 0x0005, "GASV0003\r"));

        const std::uint64_t start = simNowMs();
        ASSERT_EQ(scanAllDevices(), 3) << what;
        expectWithinTimeBound(start, what);
        EXPECT_STREQ(slotAt(0)->serialNum, "GASV0001") << what;
        EXPECT_STREQ(slotAt(1)->serialNum, c.serial) << what;
        EXPECT_STREQ(slotAt(2)->serialNum, "GASV0003") << what;
        // An odd unit that is refused is asked three times, each time for nothing.
        EXPECT_EQ(transfersOf(1), c.transfers) << what;
        simClearCalls();
        const std::string text = exchange("SASV07?\r", INT32_MAX, slotAt(1));
        EXPECT_EQ(text, c.transfers == 0 ? "" : "GASV0002\r") << what;
    }
}

TEST_F(HostileUnits, FloodingUnitsCannotHoldTheCaller) {
    struct Model {
        std::uint16_t vendorId;
        std::uint16_t productId;
        std::size_t serialLength;
    };
    // Read to the expected length, stop at CR, and drop what is queued: the
    // last drops the whole flood, which is queued before any of it is read.
    const Model models[] = {{0x03F0, 0x001F, 27}, {0x0665, 0x5161, 27}, {0x14F0, 0x00C9, 0}};
    const std::int32_t expectedLengths[] = {28, 199, INT32_MAX};
    for (const Model& model : models) {
        restartMachine();
        // Every command is answered at once with more reports than a channel
        // holds, and a channel opens with its buffers full.
        SimUnit flood = simUnitWith(model.vendorId, model.productId, 9, 9);
        flood.delayMs = 0;
        addAnswer(&flood, nullptr, std::string(4096, 'A'));
        flood.queued.assign(40, std::string(8, 'Q'));
        simAddUnit(flood);
        ASSERT_EQ(scanAllDevices(), 1);
        EXPECT_EQ(std::strlen(slotAt(0)->serialNum), model.serialLength) << model.productId;
        for (std::int32_t expected : expectedLengths) {
            const std::string what = std::to_string(model.productId) + ", E " + std::to_string(expected);
            simClearCalls();
            const std::uint64_t start = simNowMs();
            const std::string text = exchange("Q1\r", expected, slotAt(0));
            const std::size_t wanted = static_cast<std::size_t>(std::min(expected, MAX_EXPECTED_LENGTH));
            EXPECT_LE(text.size(), wanted) << what;
            EXPECT_LE(countCalls(SimOp::READ), (wanted + 7) / 8 + MAX_DROPPED_REPORTS) << what;
            expectWithinTimeBound(start, what);
        }
    }
}

}  // namespace
