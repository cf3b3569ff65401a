#include <cstring>

#include "discovery/full_scan.h"
#include "discovery/identity.h"
#include "library_fixture.h"
#include "transport/device_channel.h"

namespace {

using FullScan = LibraryTest;

// Identity queries the unit at `unit` received.
std::size_t identityQueries(int unit) {
    std::size_t count = 0;
    for (const SimCall& call : callsOf(SimOp::WRITE)) {
        if (call.unit == unit && std::memcmp(call.bytes.data() + 1, "SASV07?\r", 8) == 0) ++count;
    }
    return count;
}

TEST(ReplyTextLength, CountsUpToTheFirstCr) {
    EXPECT_EQ(replyTextLength(""), 0u);
    EXPECT_EQ(replyTextLength("AB\r"), 2u);
    EXPECT_EQ(replyTextLength("ABC"), 3u);
    EXPECT_EQ(replyTextLength("\rAB\r"), 0u);
}

TEST_F(FullScan, KeepsSupportedUnitsInOrderAndSkipsTheRest) {
    simAddUnit(upsUnit(0x0665, 0x5161, "GASV0001\r"));
    simAddUnit(upsUnit(0x845E, 0x0001, "MOUSE\r"));  // not a supported model
    SimUnit noProbe = upsUnit(0x06DA, 0x0003, "X\r");
    noProbe.callFaults.probeOpenFails = true;
    simAddUnit(noProbe);
    SimUnit noDetail = upsUnit(0x06DA, 0x0003, "X\r");
    noDetail.callFaults.detailUnreadable = true;
    simAddUnit(noDetail);
    SimUnit noAttributes = upsUnit(0x06DA, 0x0003, "X\r");
    noAttributes.callFaults.attributesFail = true;
    simAddUnit(noAttributes);
    simAddUnit(upsUnit(0x06DA, 0x0201, "GASV0002\r"));
    SimUnit deaf = upsUnit(0x14F0, 0x00C9);
    deaf.callFaults.channelOpenFails = true;
    simAddUnit(deaf);

    ASSERT_EQ(scanAllDevices(), 3);
    const DeviceSlot* first = slotAt(0);
    EXPECT_EQ(first->vendorId, 0x0665);
    EXPECT_EQ(first->productId, 0x5161);
    EXPECT_EQ(first->modelClass, 8);
    EXPECT_STREQ(first->serialNum, "GASV0001");
    EXPECT_EQ(first->caps.inputReportByteLength, 9);
    EXPECT_STREQ(slotAt(1)->serialNum, "GASV0002");
    EXPECT_EQ(slotAt(1)->modelClass, 128);
    EXPECT_STREQ(slotAt(2)->serialNum, "");
    EXPECT_EQ(slotAt(2)->deviceHandle, INVALID_HANDLE);
    EXPECT_EQ(slotAt(3)->vendorId, 0);
    EXPECT_EQ(identityQueries(1), 0u) << "the foreign device was queried";
    // The probe of every supported unit is closed before its channel opens.
    EXPECT_EQ(simOpenHandleCount(), 2);
}

TEST_F(FullScan, AsksAgainOnlyWhileTheReplyIsEmptyOrRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;  // in turn; the last repeats
        bool silent;
        std::size_t queries;
        const char* serial;
    };
    const Case cases[] = {
        {"answers at once", {"GASV0001\r"}, false, 1, "GASV0001"},
        {"NAK, then the serial", {"NAK\r", "AB123\r"}, false, 2, "AB123"},
        {"NAK three times", {"NAK\r"}, false, 3, "NAK"},
        {"NAK inside a reply", {"xxNAKxx\r", "", "S9\r"}, false, 3, "S9"},
        {"never answers", {}, true, 3, ""},
        {"no CR in 28 bytes", {std::string(40, 'Z')}, false, 1, "ZZZZZZZZZZZZZZZZZZZZZZZZZZZ"},
    };
    for (const Case& c : cases) {
        simReset();
        SimUnit unit = simUnitWith(0x03F0, 0x001F, 9, 9);
        unit.silent = c.silent;
        for (const std::string& reply : c.replies) addAnswer(&unit, "SASV07?\r", reply);
        simAddUnit(unit);
        ASSERT_EQ(scanAllDevices(), 1) << c.name;
        EXPECT_EQ(identityQueries(0), c.queries) << c.name;
        EXPECT_STREQ(slotAt(0)->serialNum, c.serial) << c.name;
        closeChannelsAndFreeSlotTable();
    }
}

TEST_F(FullScan, StopsAtThirtyTwoUnits) {
    for (int i = 0; i < 33; ++i) {
        simAddUnit(upsUnit(0x06DA, 0x0004, "U" + std::to_string(i) + "\r"));
    }
    ASSERT_EQ(scanAllDevices(), 32);
    EXPECT_STREQ(slotAt(31)->serialNum, "U31");
    for (const SimCall& call : simCalls()) {
        EXPECT_FALSE(call.unit == 32 && (call.op == SimOp::OPEN_CHANNEL || call.op == SimOp::WRITE))
            << "the 33rd unit was opened or queried";
    }
}

TEST_F(FullScan, CapabilityFailureEndsTheScan) {
    simAddUnit(upsUnit(0x0665, 0x5161, "A\r"));
    SimUnit broken = upsUnit(0x06DA, 0x0005, "B\r");
    broken.callFaults.capsStatus = HID_STATUS_INVALID_PREPARSED_DATA;
    simAddUnit(broken);
    simAddUnit(upsUnit(0x0665, 0x5161, "C\r"));

    ASSERT_EQ(scanAllDevices(), 1);
    EXPECT_STREQ(slotAt(0)->serialNum, "A");
    const DeviceSlot* failed = slotAt(1);
    EXPECT_EQ(failed->vendorId, 0x06DA);
    EXPECT_EQ(failed->productId, 0x0005);
    EXPECT_EQ(failed->modelClass, 80);
    EXPECT_EQ(failed->deviceHandle, NO_HANDLE);
    EXPECT_STREQ(failed->serialNum, "");
    for (const SimCall& call : simCalls()) EXPECT_NE(call.unit, 2) << "C was looked at: " << formatCall(call);
}

TEST_F(FullScan, RescanReplacesTheTableAndClosesTheOldChannels) {
    simAddUnit(upsUnit(0x0665, 0x5161, "A\r"));
    simAddUnit(upsUnit(0x0665, 0x5161, "B\r"));
    ASSERT_EQ(scanAllDevices(), 2);
    for (int scan = 0; scan < 5; ++scan) ASSERT_EQ(scanAllDevices(), 2);
    EXPECT_EQ(simOpenHandleCount(), 2);
    EXPECT_EQ(simOpenEventCount(), 2);

    simUnplug(0);
    simUnplug(1);
    EXPECT_EQ(scanAllDevices(), 0);
    EXPECT_TRUE(hasSlotTable());
    EXPECT_EQ(slotAt(0)->vendorId, 0);
    EXPECT_EQ(simOpenHandleCount(), 0);

    simSetInterfaceSetFails(true);
    EXPECT_EQ(scanAllDevices(), 0);
    EXPECT_TRUE(hasSlotTable());
}

}  // namespace
