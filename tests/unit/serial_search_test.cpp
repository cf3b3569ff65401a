/*
 * Checks the search for a unit by ids and serial text, and what it leaves in the slot table.
 * Simulated units are plugged in, findDeviceBySerial queries candidates with matching ids in turn,
 * and the slot, recorded calls and open handles are then inspected. Its arguments put the product
 * id before the vendor id, unlike simUnitWith and upsUnit.
 */
#include <cstring>

#include "discovery/full_scan.h"
#include "discovery/serial_search.h"
#include "library_fixture.h"

namespace {

using SerialSearch = LibraryTest;

TEST_F(SerialSearch, MatchRuleDecidesAndTakesTheSerial) {
    struct Case {
        const char* wanted;
        const char* reply;
        bool accepted;
        const char* serial;  // in the slot afterwards
    };
    // In these rows a wanted text of up to four characters accepts any reply, even none, while a
    // longer one needs the same serial, though text after its CR does not hinder a match.
    // Acceptance stores the reply without its CR.
    const Case cases[] = {
        {"", "ANYTHING\r", true, "ANYTHING"},
        {"ABC", "XYZ\r", true, "XYZ"},
        {"0001", "GASV0001\r", true, "GASV0001"},
        {"GASV0001", "GASV0001\r", true, "GASV0001"},
        {"GASV0001", "GASV0002\r", false, ""},
        {"GASV0001", "XYZ\r", false, ""},
        {"GASV00012", "GASV0001\r", false, ""},
        {"GASV0001\rX", "GASV0001\r", true, "GASV0001"},
        {"ABC", "NAK\r", true, "NAK"},
        {"GASV0001", "", false, ""},
        {"ABC", "", true, ""},
    };
    for (const Case& c : cases) {
        restartMachine();
        SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
        // An empty reply string would still go out as one report of zeros, so a unit that gives no
        // answer has to be made silent.
        if (c.reply[0] != '\0') {
            addAnswer(&unit, "SASV07?\r", c.reply);
        } else {
            unit.silent = true;
        }
        simAddUnit(unit);
        EXPECT_EQ(serialMatches(c.reply, c.wanted), c.accepted) << c.wanted << " / " << c.reply;
        EXPECT_EQ(findDeviceBySerial(c.wanted, 0x5161, 0x0665, 4), c.accepted ? 1 : 0) << c.wanted;
        EXPECT_STREQ(slotAt(4)->serialNum, c.serial) << c.wanted;
        EXPECT_EQ(countCalls(SimOp::WRITE), 1u) << "one identity query per candidate";
        // Accepted or rejected, the candidate's channel stays open in the slot.
        EXPECT_GT(slotAt(4)->deviceHandle, 0);
    }
}

// The plugged unit would satisfy the empty serial, so the zero can come only from the index, which
// must be checked before a table is made or a device touched.
TEST_F(SerialSearch, OutOfRangeSlotDoesNothingAtAll) {
    simAddUnit(upsUnit(0x0665, 0x5161, "GASV0001\r"));
    for (std::int32_t index : {-1, MAX_SLOTS, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(findDeviceBySerial("", 0x5161, 0x0665, index), 0);
    }
    EXPECT_FALSE(hasSlotTable());
    EXPECT_TRUE(simCalls().empty());
}

TEST_F(SerialSearch, WorksInTheScannedTableChangingOneSlot) {
    for (const char* serial : {"GASV0001\r", "GASV0002\r", "GASV0003\r", "GASV0004\r"}) {
        simAddUnit(upsUnit(0x06DA, 0x0003, serial));
    }
    ASSERT_EQ(scanAllDevices(), 4);
    DeviceSlot before[MAX_SLOTS];
    std::memcpy(before, slotAt(0), sizeof before);
    const PlatformHandle oldChannel = slotAt(2)->deviceHandle;

    // The first candidate with the ids is rejected, yet slot 2's channel was
    // already given up for it.
    simClearCalls();
    ASSERT_EQ(findDeviceBySerial("GASV0004", 0x0003, 0x06DA, 2), 1);
    EXPECT_EQ(callsOf(SimOp::CLOSE).at(1).handle, oldChannel);
    EXPECT_STREQ(slotAt(2)->serialNum, "GASV0004");
    for (int i = 0; i < MAX_SLOTS; ++i) {
        if (i == 2) continue;
        // Byte for byte: the table is calloc'ed and copied whole, so its padding is zero on both sides.
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        EXPECT_EQ(std::memcmp(slotAt(i), &before[i], sizeof(DeviceSlot)), 0) << "slot " << i << " changed";
    }
    // Three rejected candidates' channels were closed as each next one opened.
    EXPECT_EQ(countCalls(SimOp::OPEN_CHANNEL), 4u);
    // Four handles were open after the scan; slot 2's was closed, four were opened and three of
    // those closed: 4 - 1 + 4 - 3 = 4.
    EXPECT_EQ(simOpenHandleCount(), 4);
}

TEST_F(SerialSearch, WithoutTableMakesOneAndLastRejectionStays) {
    simAddUnit(upsUnit(0x0665, 0x5161, "GASV0001\r"));
    simAddUnit(upsUnit(0x0665, 0x5161, "GASV0002\r"));
    EXPECT_EQ(findDeviceBySerial("GASV0009", 0x5161, 0x0665, 7), 0);
    ASSERT_TRUE(hasSlotTable());
    for (int i = 0; i < MAX_SLOTS; ++i) {
        EXPECT_EQ(slotAt(i)->vendorId, i == 7 ? 0x0665 : 0);
    }
    const DeviceSlot* slot = slotAt(7);
    EXPECT_STREQ(slot->serialNum, "");
    EXPECT_STREQ(slot->response, "GASV0002\r");
    EXPECT_EQ(simOpenHandleCount(), 1) << "only the last rejected channel stays open";

    // The low 16 bits of 0x10665 are 0x0665 and GASV0001 is plugged in, so an id cut to 16 bits
    // would be found here.
    EXPECT_EQ(findDeviceBySerial("GASV0001", 0x5161, 0x10665, 7), 0);
    EXPECT_EQ(findDeviceBySerial("GASV0001", -1, 0x0665, 7), 0);
}

TEST_F(SerialSearch, CapabilityFailureEndsWithTheOldChannelKept) {
    simAddUnit(upsUnit(0x0665, 0x5161, "GASV0001\r"));
    ASSERT_EQ(findDeviceBySerial("GASV0001", 0x5161, 0x0665, 0), 1);
    const PlatformHandle channel = slotAt(0)->deviceHandle;

    simReplug(0);
    SimUnit broken = upsUnit(0x06DA, 0x0005, "GASV0005\r");
    broken.callFaults.capsStatus = 0;
    simAddUnit(broken);
    simAddUnit(upsUnit(0x06DA, 0x0005, "GASV0006\r"));
    // The empty serial would accept the second, healthy unit, so zero shows that failing
    // capabilities end the search instead of skipping the candidate. The slot by then has the
    // candidate's ids and class, but still the earlier channel and serial.
    EXPECT_EQ(findDeviceBySerial("", 0x0005, 0x06DA, 0), 0);
    const DeviceSlot* slot = slotAt(0);
    EXPECT_EQ(slot->productId, 0x0005);
    EXPECT_EQ(slot->modelClass, 80);
    EXPECT_EQ(slot->deviceHandle, channel);
    EXPECT_STREQ(slot->serialNum, "GASV0001");
}

TEST_F(SerialSearch, FindsUnitsOffTheModelList) {
    simAddUnit(upsUnit(0x845E, 0x0001, "MOUSE\r"));
    ASSERT_EQ(findDeviceBySerial("", 0x0001, 0x845E, 0), 1);
    EXPECT_EQ(slotAt(0)->modelClass, 8);
    EXPECT_STREQ(slotAt(0)->serialNum, "MOUSE");
}

}  // namespace
