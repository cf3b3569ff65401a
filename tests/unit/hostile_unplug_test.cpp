// Units unplugged before, during and after exchanges, scans and searches:
// every call returns within its reports' time-outs, later scans find what is
// still there, and nothing is left open (the fixture checks at the end).
#include <string>

#include "discovery/full_scan.h"
#include "discovery/serial_search.h"
#include "library_fixture.h"
#include "transport/report_exchange.h"

namespace {

using Unplug = LibraryTest;

// 47 bytes: six input reports of 8 data bytes.
const std::string STATUS = "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r";

TEST_F(Unplug, AtAnyTransferOfAnExchangeTheCallEndsInTimeAndARescanRecovers) {
    struct Model {
        std::uint16_t vendorId;
        std::uint16_t productId;
    };
    // Stop at CR, read to the expected length, drop queued reports.
    const Model models[] = {{0x0665, 0x5161}, {0x03F0, 0x001F}, {0x06DA, 0x0003}};
    for (const Model& model : models) {
        // Transfer k + 1 finds the unit gone: the write is transfer 1, the six
        // reads 2 to 7; with k = 7 the unit goes right after the exchange.
        for (std::int64_t k = 0; k <= 7; ++k) {
            const std::string what = std::to_string(model.productId) + " unplugged after " + std::to_string(k);
            restartMachine();
            SimUnit unit = upsUnit(model.vendorId, model.productId, "GASV0001\r");
            addAnswer(&unit, "Q1\r", STATUS);
            unit.plugging.unplugAfter = k < 7 ? k : -1;
            allocateSlotTable();
            simAddUnit(unit);
            ASSERT_GT(placeAndOpen(0, 0), 0);
            simClearCalls();
            const std::uint64_t start = simNowMs();

            // The reports read before the unit went are kept; the failed reads
            // after them add zeros, which end the text without a CR.
            const std::string text = exchange("Q1\r", 47, slotAt(0));
            const std::size_t kept = k < 2 ? 0 : static_cast<std::size_t>(8 * (k - 1));
            EXPECT_EQ(text, kept >= STATUS.size() ? STATUS : STATUS.substr(0, kept)) << what;
            EXPECT_EQ(transfers(), 7u) << what;
            expectWithinTimeBound(start, what);
            if (k == 7) simUnplug(0);

            simClearCalls();
            const std::uint64_t again = simNowMs();
            EXPECT_EQ(exchange("Q1\r", 47, slotAt(0)), std::string()) << what << ": the dead channel answers nothing";
            expectWithinTimeBound(again, what);
            EXPECT_EQ(scanAllDevices(), 0) << what;
            simReplug(0);
            ASSERT_EQ(scanAllDevices(), 1) << what;
            EXPECT_STREQ(slotAt(0)->serialNum, "GASV0001") << what;
            EXPECT_EQ(exchange("Q1\r", 47, slotAt(0)), STATUS) << what << ": the replugged unit answers afresh";
        }
    }
}

TEST_F(Unplug, DuringAScanTheUnitIsPlacedWithWhatItSaidAndTheNextScanSkipsIt) {
    struct Case {
        std::int64_t after;  // transfers B takes before it goes
        const char* serial;
        std::size_t transfers;  // B's, over all identity queries
    };
    // B's identity query is one write and four reads (class 64, E = 28, 9-byte reports).
    const Case cases[] = {
        {0, "", 15},         // the write fails; empty three times
        {1, "", 15},         // the first read fails
        {2, "GASV0002", 5},  // half a reply without its CR: not empty, so asked once
        {3, "GASV0002", 5},  // the whole reply
        {5, "GASV0002", 5},  // goes at its first transfer in the next scan
    };
    for (const Case& c : cases) {
        const std::string what = "B unplugged after " + std::to_string(c.after);
        restartMachine();
        simAddUnit(upsUnit(0x0665, 0x5161, "GASV0001\r"));
        SimUnit b = upsUnit(0x06DA, 0x0003, "GASV0002\r");
        b.plugging.unplugAfter = c.after;
        simAddUnit(b);
        simAddUnit(upsUnit(0x03F0, 0x001F, "GASV0003\r"));

        const std::uint64_t start = simNowMs();
        ASSERT_EQ(scanAllDevices(), 3) << what;
        expectWithinTimeBound(start, what);
        EXPECT_STREQ(slotAt(1)->serialNum, c.serial) << what;
        EXPECT_EQ(transfersOf(1), c.transfers) << what;
        EXPECT_STREQ(slotAt(2)->serialNum, "GASV0003") << what << ": the unit after it is still found";

        // Gone before the next scan, it is not listed; going during it, it
        // is listed without a serial number.
        const bool gone = c.after < 5;
        ASSERT_EQ(scanAllDevices(), gone ? 2 : 3) << what;
        EXPECT_STREQ(slotAt(1)->serialNum, gone ? "GASV0003" : "") << what;
        EXPECT_EQ(simOpenHandleCount(), gone ? 2 : 3) << what << ": the old table's channels were closed";
        simReplug(1);
        ASSERT_EQ(scanAllDevices(), 3) << what;
        EXPECT_STREQ(slotAt(1)->serialNum, "GASV0002") << what;
    }
}

TEST_F(Unplug, BetweenScansEachScanFindsExactlyWhatIsPresent) {
    const char* const serials[] = {"GASV0001", "GASV0002", "GASV0003", "GASV0004"};
    for (const char* serial : serials) simAddUnit(upsUnit(0x06DA, 0x0004, std::string(serial) + "\r"));
    struct Change {
        int unit;
        bool plugged;
    };
    const Change changes[] = {{1, false}, {3, false}, {0, false}, {1, true},
                              {2, false}, {3, true},  {0, true},  {2, true}};
    bool present[] = {true, true, true, true};
    for (const Change& change : changes) {
        const std::string what = "unit " + std::to_string(change.unit) + (change.plugged ? " replugged" : " unplugged");
        if (change.plugged) {
            simReplug(change.unit);
        } else {
            simUnplug(change.unit);
        }
        present[change.unit] = change.plugged;
        std::vector<std::string> expected;
        for (int i = 0; i < 4; ++i) {
            if (present[i]) expected.emplace_back(serials[i]);
        }
        const std::int32_t found = scanAllDevices();
        std::vector<std::string> listed;
        listed.reserve(static_cast<std::size_t>(found));
        for (std::int32_t i = 0; i < found; ++i) listed.emplace_back(slotAt(i)->serialNum);
        EXPECT_EQ(listed, expected) << what;
        EXPECT_EQ(simOpenHandleCount(), found) << what;
        EXPECT_EQ(simOpenEventCount(), found) << what;
    }
}

TEST_F(Unplug, DuringASearchTheNextCandidateIsStillTried) {
    // Two units with the same ids; the first goes in the middle of its identity reply.
    SimUnit first = upsUnit(0x0665, 0x5161, "GASV0001\r");
    first.plugging.unplugAfter = 2;
    simAddUnit(first);
    simAddUnit(upsUnit(0x0665, 0x5161, "GASV0002\r"));

    std::uint64_t start = simNowMs();
    EXPECT_EQ(findDeviceBySerial("GASV0002", 0x5161, 0x0665, 7), 1);
    expectWithinTimeBound(start, "search");
    EXPECT_STREQ(slotAt(7)->serialNum, "GASV0002");
    EXPECT_EQ(simOpenHandleCount(), 1) << "the first candidate's channel was closed for the second";

    simClearCalls();
    start = simNowMs();
    EXPECT_EQ(findDeviceBySerial("GASV0001", 0x5161, 0x0665, 7), 0) << "the first unit is gone";
    expectWithinTimeBound(start, "second search");
    EXPECT_EQ(simOpenHandleCount(), 1) << "the rejected second unit's channel stays in the slot";

    simReplug(0);
    EXPECT_EQ(findDeviceBySerial("GASV0001", 0x5161, 0x0665, 7), 1);
    EXPECT_EQ(simOpenHandleCount(), 1);
}

TEST_F(Unplug, WhileAWriteStallsTheExchangeStillEndsInTime) {
    // The stalled write is cancelled; then the unit goes at the first read.
    SimUnit unit = upsUnit(0x0665, 0x5161);
    unit.callFaults.writesStall = true;
    unit.plugging.unplugAfter = 2;
    allocateSlotTable();
    simAddUnit(unit);
    ASSERT_GT(placeAndOpen(0, 0), 0);
    simClearCalls();
    const std::uint64_t start = simNowMs();
    EXPECT_STREQ(exchange("ABCDEFGHIJ\r", 28, slotAt(0)), "");
    EXPECT_EQ(transfers(), 6u);
    expectWithinTimeBound(start, "stalled then unplugged");
    EXPECT_EQ(countCalls(SimOp::TRANSFER_END, SimResult::CANCELLED), 2u);
}

}  // namespace
