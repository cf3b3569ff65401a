#include "transport/device_channel.h"
#include "library_fixture.h"
#include "transport/platform/hid_platform.h"

namespace {

class DeviceChannel : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The base SetUp releases any table, so the allocation has to follow it.
        allocateSlotTable();
    }
};

TEST_F(DeviceChannel, CapsResultsFollowThePlatform) {
    struct Case {
        const char* name;
        bool preparsedFails;
        std::int32_t status;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"success", false, HID_STATUS_SUCCESS, HID_STATUS_SUCCESS},
        {"no preparsed data", true, HID_STATUS_SUCCESS, -1},
        {"status 0", false, 0, -2},
        {"parser error", false, HID_STATUS_INVALID_PREPARSED_DATA, HID_STATUS_INVALID_PREPARSED_DATA},
    };
    for (const Case& c : cases) {
        simReset();
        SimUnit unit = simUnitWith(0x0665, 0x5161, 33, 17);
        unit.callFaults.preparsedFails = c.preparsedFails;
        unit.callFaults.capsStatus = c.status;
        simAddUnit(unit);
        DeviceSlot* slot = slotAt(1);
        slot->caps = HidCaps{1, 2, 3, 4, 5, 6};
        const PlatformHandle probe = hidOpenDevice("sim-unit-0", false);
        EXPECT_EQ(queryCaps(probe, 1), c.expected) << c.name;
        hidCloseHandle(probe);
        if (c.expected > 0) {
            EXPECT_EQ(slot->caps.inputReportByteLength, 33) << c.name;
            EXPECT_EQ(slot->caps.outputReportByteLength, 17) << c.name;
        }
        if (c.preparsedFails) {
            EXPECT_EQ(slot->caps.inputReportByteLength, 3) << "caps touched";
        }
    }
}

TEST_F(DeviceChannel, ReopeningClosesTheOldChannelFirstInOrder) {
    simAddUnit(upsUnit(0x0665, 0x5161));
    ASSERT_GT(placeAndOpen(0, 0), 0);
    DeviceSlot* slot = slotAt(0);
    const PlatformHandle oldDevice = slot->deviceHandle;
    const PlatformHandle oldEvent = ioEventOf(slot);
    ASSERT_NE(oldDevice, NO_HANDLE);
    ASSERT_NE(oldEvent, NO_HANDLE);
    EXPECT_EQ(slot->overlapped.offset, 0u);
    EXPECT_EQ(slot->overlapped.offsetHigh, 0u);
    // The new event starts signalled: waiting on it costs no time.
    EXPECT_EQ(hidWaitEvent(oldEvent, 1000), WAIT_SIGNALLED);
    EXPECT_EQ(simNowMs(), 0u);

    // From here the record holds just the second placement and what follows it.
    simClearCalls();
    ASSERT_GT(placeAndOpen(0, 0), 0);
    const std::vector<std::string> steps = channelLifecycle();
    // Probe open and close, then: old device closed, new device opened, old event closed, new event made.
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[1], "close " + std::to_string(callsOf(SimOp::OPEN_PROBE).at(0).handle));
    EXPECT_EQ(steps[2], "close " + std::to_string(oldDevice));
    // rfind with position 0 tests for a prefix; the new handle's number is not known beforehand,
    // so only the operation is compared.
    EXPECT_EQ(steps[3].rfind(simOpName(SimOp::OPEN_CHANNEL), 0), 0u);
    EXPECT_EQ(steps[4], "close " + std::to_string(oldEvent));
    EXPECT_EQ(steps[5].rfind(simOpName(SimOp::CREATE_EVENT), 0), 0u);
    EXPECT_EQ(simOpenHandleCount(), 1);
    EXPECT_EQ(simOpenEventCount(), 1);

    closeSlot(slot);
    EXPECT_EQ(slot->deviceHandle, NO_HANDLE);
    EXPECT_EQ(ioEventOf(slot), NO_HANDLE);
    // The record was last cleared before the reopen, so this is one reset over the reopen and this
    // close together.
    EXPECT_EQ(countCalls(SimOp::RESET_EVENT), 1u);
    const std::size_t callsAfterClose = simCalls().size();
    closeSlot(slot);
    EXPECT_EQ(simCalls().size(), callsAfterClose) << "a second close did something";
}

TEST_F(DeviceChannel, FailedOpenKeepsInvalidHandleThroughCloseAndReopens) {
    SimUnit unit = upsUnit(0x0665, 0x5161);
    unit.callFaults.channelOpenFails = true;
    simAddUnit(unit);
    ASSERT_GT(placeAndOpen(0, 0), 0);
    DeviceSlot* slot = slotAt(0);
    EXPECT_EQ(slot->deviceHandle, INVALID_HANDLE);
    EXPECT_NE(ioEventOf(slot), NO_HANDLE) << "the event is made whether or not the device opened";

    closeSlot(slot);
    EXPECT_EQ(slot->deviceHandle, INVALID_HANDLE);
    EXPECT_EQ(ioEventOf(slot), NO_HANDLE);
    EXPECT_EQ(simOpenEventCount(), 0);

    simUnit(0)->callFaults.channelOpenFails = false;
    ASSERT_GT(placeAndOpen(0, 0), 0);
    EXPECT_NE(slot->deviceHandle, INVALID_HANDLE);
    EXPECT_NE(slot->deviceHandle, NO_HANDLE);
    closeSlot(slot);
}

TEST_F(DeviceChannel, CloseOnNewTableSlotDoesNothing) {
    closeSlot(slotAt(5));
    EXPECT_TRUE(simCalls().empty());
}

TEST_F(DeviceChannel, ReleasingTheTableClosesChannelsLeftOpen) {
    for (int i = 0; i < 3; ++i) simAddUnit(upsUnit(0x0665, 0x5161));
    for (int i = 0; i < 3; ++i) ASSERT_GT(placeAndOpen(i, static_cast<std::uint32_t>(i)), 0);
    EXPECT_EQ(simOpenHandleCount(), 3);
    EXPECT_EQ(simOpenEventCount(), 3);
    closeChannelsAndFreeSlotTable();
    EXPECT_EQ(simOpenHandleCount(), 0);
    EXPECT_EQ(simOpenEventCount(), 0);
}

}  // namespace
