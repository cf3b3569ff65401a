/*
 * Drives the simulated HID stack through its hid* calls and checks what transfers, waits, cancels
 * and closes do to the event, the count, the buffer and the clock. A test sets up a SimUnit, adds
 * it with simAddUnit, opens a Channel on it and goes through write, wait and read. Time is
 * simulated and moves in waits and in simAdvanceMs, so the expected times are exact. The simulator
 * is one shared world, reset before each test and inside loops over cases. Where a test ends with
 * expectNothingLeft, its channels must be closed first. Several tests also count the recorded
 * calls, so an added call can change their numbers.
 */
#include "sim_leftovers.h"
#include "transport/platform/hid_platform.h"
#include "transport/platform/sim/sim_world.h"
#include "transport/platform/sim/simulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One unit's channel as the library holds it.
struct Channel {
    // A Channel that was never opened keeps the handle 0, which one test uses on purpose.
    PlatformHandle device = NO_HANDLE;
    // A transfer under way is known by the address of this field, so the Channel must stay where
    // it is until the transfer has ended.
    Overlapped ov{};
    // Byte 0 is the report ID and the data follows from byte 1. There is room for far more than
    // the usual nine bytes, for reads given a larger length.
    std::uint8_t buffer[200] = {};
    // Set when a transfer starts: the full length if it ends at once, 0 if it pends or fails. It
    // is not updated when a pending read ends.
    std::uint32_t count = 0;
};

// Holds the helpers that the tests share. They are static and keep nothing themselves, so what a
// test depends on is in its Channel and in the simulator.
class SimPlatform : public testing::Test {
protected:
    // Several tests compare simNowMs with absolute numbers and name units by index, so the clock
    // and the unit list have to start afresh.
    void SetUp() override { simReset(); }

    // Reports are nine bytes: the ID and eight of data. The eleven bytes of the reply therefore
    // need two reports, "ABCDEFGH" and then "IJ\r" filled up with zeros. Returns the index of the
    // unit.
    static int addUnit(std::uint16_t productId = 0x5161) {
        SimUnit unit = simUnitWith(0x0665, productId, 9, 9);
        addAnswer(&unit, "Q1\r", "ABCDEFGHIJ\r");
        return simAddUnit(unit);
    }
    // The event is made straight after the device is opened, which is the order that the event
    // fault depends on. The index must be that of an existing unit.
    static void open(Channel* channel, int unit) {
        channel->device = hidOpenDevice(simUnit(unit)->path.c_str(), true);
        channel->ov.event = hidCreateEvent();
    }
    // The device goes first, since closing it ends what is pending while the event still exists.
    // The old handle values stay in the Channel, and a second close would fail.
    static void close(Channel* channel) {
        hidCloseHandle(channel->device);
        hidCloseHandle(channel->ov.event);
    }
    // Puts the text after a zero report ID and leaves the rest zero; the text may be at most 199
    // bytes. True means that the write ended at once, so a pending write gives false just as a
    // failed one does. The length is passed on unchecked so that wrong ones can be tried.
    static bool write(Channel* channel, const std::string& text, std::uint32_t length = 9) {
        std::uint8_t report[200] = {};
        std::memcpy(report + 1, text.data(), text.size());
        return hidWriteReport(channel->device, report, length, &channel->count, &channel->ov);
    }
    // Writes and waits for the write to end, as the library does.
    static bool send(Channel* channel, const std::string& text) {
        // The result is not looked at, because false is normal for a write that pends. The wait
        // decides, and it moves the clock only as far as the end of the write, 2 ms for a unit
        // with the default latency.
        write(channel, text);
        return hidWaitEvent(channel->ov.event, 1000) == WAIT_SIGNALLED;
    }
    // Cancels and waits for the cancelled transfer to end, as the library does.
    static bool cancel(Channel* channel) {
        // The order matters: a cancel only asks, the wait lets the transfer end, and then its end
        // can be confirmed. With nothing pending this is true only if the event is still signalled
        // from before, as otherwise the wait times out.
        return hidCancelIo(channel->device, &channel->ov) && hidWaitEvent(channel->ov.event, 1000) == WAIT_SIGNALLED &&
               hidTransferEnded(channel->device, &channel->ov);
    }
    static bool read(Channel* channel) {
        // False covers both a read that pends and one that failed; a test tells them apart by the
        // wait or by hidTransferFailed.
        return hidReadReport(channel->device, channel->buffer, 9, &channel->count, &channel->ov);
    }
    static std::string data(const Channel& channel) {
        // Gives all eight data bytes, zeros included. A shorter expected text must therefore be
        // built with an explicit length of 8.
        return std::string(reinterpret_cast<const char*>(channel.buffer) + 1, 8);
    }
    static bool signalled(const Channel& channel) {
        // A wait of 0 ms only polls. It must not move the clock, or the check itself would let
        // pending transfers end, and it leaves the event signalled.
        std::uint64_t before = simNowMs();
        bool result = hidWaitEvent(channel.ov.event, 0) == WAIT_SIGNALLED;
        EXPECT_EQ(simNowMs(), before);
        return result;
    }
};

TEST_F(SimPlatform, EnumerationProbeAndCapabilities) {
    addUnit();
    // The lengths differ from each other and from the usual 9, so a mix-up of input and output
    // would show in the capabilities.
    SimUnit other = simUnitWith(0x1234, 0x0001, 200, 129);
    other.path = "custom";
    simAddUnit(other);
    addUnit();
    // The unplugged unit is the last one added, so the enumeration must stop after two although
    // three units exist.
    simUnplug(2);

    PlatformHandle set = hidOpenInterfaceSet();
    ASSERT_NE(set, INVALID_HANDLE);
    std::vector<std::string> paths;
    InterfaceData data;
    for (std::uint32_t i = 0; hidEnumInterface(set, i, &data); ++i) {
        std::uint32_t size = 0;
        // The record varies in size with its path, so the size is asked for first and the buffer
        // made to fit. One byte less than that size must be refused.
        ASSERT_TRUE(hidInterfaceDetailSize(set, &data, &size));
        std::vector<unsigned char> detail(size);
        auto* record = reinterpret_cast<InterfaceDetail*>(detail.data());
        EXPECT_FALSE(hidReadInterfaceDetail(set, &data, record, size - 1));
        ASSERT_TRUE(hidReadInterfaceDetail(set, &data, record, size));
        paths.push_back(hidDetailPath(record));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"sim-unit-0", "custom"}));
    hidCloseInterfaceSet(set);

    // False opens the device for queries, as the library's probe does; true opens a channel for
    // transfers.
    PlatformHandle probe = hidOpenDevice("custom", false);
    ASSERT_NE(probe, INVALID_HANDLE);
    HidAttributes attributes{};
    ASSERT_TRUE(hidGetAttributes(probe, &attributes));
    EXPECT_EQ(attributes.vendorId, 0x1234);
    EXPECT_EQ(attributes.productId, 0x0001);
    PreparsedData* preparsed = nullptr;
    ASSERT_TRUE(hidGetPreparsedData(probe, &preparsed));
    HidCaps caps{};
    // A positive status means success. The fault test below treats 0 and the negative status as
    // failures.
    EXPECT_GT(hidGetCaps(preparsed, &caps), 0);
    EXPECT_EQ(caps.inputReportByteLength, 200);
    EXPECT_EQ(caps.outputReportByteLength, 129);
    hidFreePreparsedData(preparsed);
    EXPECT_TRUE(hidCloseHandle(probe));

    EXPECT_EQ(hidOpenDevice("sim-unit-2", false), INVALID_HANDLE);  // unplugged
    EXPECT_EQ(hidOpenDevice("nowhere", true), INVALID_HANDLE);
    simSetInterfaceSetFails(true);
    EXPECT_EQ(hidOpenInterfaceSet(), INVALID_HANDLE);
    expectNothingLeft();
}

// Each case breaks one call and then makes the whole sequence, so it also shows that the other
// calls still work.
TEST_F(SimPlatform, FaultsBreakTheirCall) {
    // Names the call that a case is expected to break; the checks below compare against it.
    enum Call { DETAIL, PROBE, ATTRIBUTES, PREPARSED, CAPS, CHANNEL, EVENT };
    const struct {
        void (*set)(SimCallFaults*);
        Call broken;
        // The status expected from hidGetCaps, looked at only in the CAPS cases.
        std::int32_t caps;
    } cases[] = {
        {[](SimCallFaults* f) { f->detailUnreadable = true; }, DETAIL, 0},
        {[](SimCallFaults* f) { f->probeOpenFails = true; }, PROBE, 0},
        {[](SimCallFaults* f) { f->attributesFail = true; }, ATTRIBUTES, 0},
        {[](SimCallFaults* f) { f->preparsedFails = true; }, PREPARSED, 0},
        {[](SimCallFaults* f) { f->capsStatus = 0; }, CAPS, 0},
        {[](SimCallFaults* f) { f->capsStatus = HID_STATUS_INVALID_PREPARSED_DATA; }, CAPS,
         HID_STATUS_INVALID_PREPARSED_DATA},
        {[](SimCallFaults* f) { f->channelOpenFails = true; }, CHANNEL, 0},
        {[](SimCallFaults* f) { f->eventFails = true; }, EVENT, 0},
    };
    for (const auto& c : cases) {
        // The reset makes the new unit number 0 again, which the path "sim-unit-0" below relies
        // on.
        simReset();
        SimUnit unit = simUnitWith(1, 2, 9, 9);
        c.set(&unit.callFaults);
        simAddUnit(unit);
        PlatformHandle set = hidOpenInterfaceSet();
        InterfaceData data;
        ASSERT_TRUE(hidEnumInterface(set, 0, &data));
        std::uint32_t size = 0;
        // The size can be read in the DETAIL case as well; there it is the second call that fails.
        EXPECT_TRUE(hidInterfaceDetailSize(set, &data, &size));
        std::vector<unsigned char> detail(size);
        EXPECT_EQ(hidReadInterfaceDetail(set, &data, reinterpret_cast<InterfaceDetail*>(detail.data()), size),
                  c.broken != DETAIL);
        hidCloseInterfaceSet(set);

        PlatformHandle probe = hidOpenDevice("sim-unit-0", false);
        EXPECT_EQ(probe == INVALID_HANDLE, c.broken == PROBE);
        HidAttributes attributes;
        // When the probe could not be opened, the calls made with its invalid handle must fail
        // too, so two cases count here and for the preparsed data.
        EXPECT_EQ(hidGetAttributes(probe, &attributes), c.broken != PROBE && c.broken != ATTRIBUTES);
        PreparsedData* preparsed = nullptr;
        bool gotPreparsed = hidGetPreparsedData(probe, &preparsed);
        EXPECT_EQ(gotPreparsed, c.broken != PROBE && c.broken != PREPARSED);
        if (gotPreparsed) {
            HidCaps caps{};
            std::int32_t status = hidGetCaps(preparsed, &caps);
            if (c.broken == CAPS) {
                EXPECT_EQ(status, c.caps);
                // A failed call must leave the zeros in the caller's structure.
                EXPECT_EQ(caps.inputReportByteLength, 0);
            } else {
                EXPECT_GT(status, 0);
            }
            hidFreePreparsedData(preparsed);
        }
        hidCloseHandle(probe);

        PlatformHandle channel = hidOpenDevice("sim-unit-0", true);
        EXPECT_EQ(channel == INVALID_HANDLE, c.broken == CHANNEL);
        // The event fault hits the first event made after the channel was opened, so no other
        // event may be created in between. The second event below must succeed, which leaves one
        // failure in the record.
        PlatformHandle event = hidCreateEvent();
        EXPECT_EQ(event == NO_HANDLE, c.broken == EVENT);
        EXPECT_NE(hidCreateEvent(), NO_HANDLE) << "only the event right after the channel open fails";
        EXPECT_EQ(simCountCalls(SimOp::CREATE_EVENT, SimResult::FAILED), c.broken == EVENT ? 1u : 0u);
    }
}

TEST_F(SimPlatform, QueuedReadEndsAtOncePendingReadWaitsOnTheClock) {
    SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
    // With this delay the times are easy to follow: the write starts at 0 and ends at 2, and the
    // two reports of the reply fall due at 20 and 40.
    unit.delayMs = 20;
    unit.queued = {"OLD\r"};
    addAnswer(&unit, "Q1\r", "ABCDEFGHIJ\r");
    simAddUnit(unit);
    Channel channel;
    open(&channel, 0);
    // A new event starts out signalled, so an unsignalled one later on shows that the start of a
    // transfer has reset it.
    EXPECT_TRUE(signalled(channel));

    // The unit sent its queued report as the channel opened: the read ends at
    // once with the full length.
    EXPECT_TRUE(read(&channel));
    EXPECT_EQ(channel.count, 9u);
    EXPECT_TRUE(signalled(channel));
    // The four bytes that were sent are filled up with zeros to the eight of a report.
    EXPECT_EQ(data(channel), std::string("OLD\r\0\0\0\0", 8));

    // A write pends for the unit's latency; the unit hears it at its start.
    EXPECT_FALSE(write(&channel, "Q1\r"));
    EXPECT_EQ(channel.count, 0u);
    EXPECT_FALSE(signalled(channel));
    EXPECT_EQ(hidWaitEvent(channel.ov.event, 1000), WAIT_SIGNALLED);
    // 2 ms is the default write latency, and the wait stops there instead of using its 1000 ms.
    EXPECT_EQ(simNowMs(), 2u);

    // The reply is not there yet: pending, count 0, event reset.
    EXPECT_FALSE(read(&channel));
    EXPECT_EQ(channel.count, 0u);
    EXPECT_FALSE(signalled(channel));
    EXPECT_EQ(simPendingCount(), 1);
    EXPECT_EQ(hidWaitEvent(channel.ov.event, 1000), WAIT_SIGNALLED);
    // The delay of 20 ms runs from the start of the write at 0, not from its end at 2.
    EXPECT_EQ(simNowMs(), 20u);
    EXPECT_EQ(data(channel), "ABCDEFGH");
    EXPECT_EQ(channel.count, 0u) << "a pending read's count is not written later";
    EXPECT_EQ(simPendingCount(), 0);

    // The second report falls due 20 ms after the first; a short wait times out
    // and lets exactly its time pass.
    EXPECT_FALSE(read(&channel));
    EXPECT_EQ(hidWaitEvent(channel.ov.event, 15), WAIT_TIMED_OUT);
    // The clock goes from 20 to 35. The next wait needs only 5 of its 15 ms and stops at 40.
    EXPECT_EQ(simNowMs(), 35u);
    EXPECT_EQ(hidWaitEvent(channel.ov.event, 15), WAIT_SIGNALLED);
    EXPECT_EQ(simNowMs(), 40u);
    EXPECT_EQ(data(channel), std::string("IJ\r\0\0\0\0\0", 8));

    // Nothing more comes: the full time-out passes, and the cancelled read
    // ends a moment after the cancel.
    EXPECT_FALSE(read(&channel));
    EXPECT_EQ(hidWaitEvent(channel.ov.event, 1000), WAIT_TIMED_OUT);
    EXPECT_EQ(simNowMs(), 1040u);
    EXPECT_TRUE(hidCancelIo(channel.device, &channel.ov));
    EXPECT_FALSE(hidTransferEnded(channel.device, &channel.ov)) << "a cancel returns at once";
    // This cancels a second time before the first has taken effect; the end still comes
    // SIM_CANCEL_END_MS after the first cancel, as no time has passed between the two.
    EXPECT_TRUE(cancel(&channel));
    EXPECT_EQ(simNowMs(), 1040u + SIM_CANCEL_END_MS);
    EXPECT_TRUE(signalled(channel));
    EXPECT_EQ(data(channel), std::string("IJ\r\0\0\0\0\0", 8)) << "a cancelled read leaves the buffer alone";
    EXPECT_EQ(simPendingCount(), 0);
    // True because the event is still signalled from the end of the cancelled read.
    EXPECT_TRUE(cancel(&channel)) << "nothing pending";

    // A report that fell due before the read starts is queued.
    EXPECT_TRUE(send(&channel, "Q1\r"));
    // The write took 2 ms, so this reaches 22 ms after its start, past the 20 at which the first
    // report falls due.
    simAdvanceMs(20);
    EXPECT_TRUE(read(&channel));
    EXPECT_EQ(channel.count, 9u);

    close(&channel);
    expectNothingLeft();
    // The first and the fifth read ended at once and the other three pended. A read that ends at
    // once adds no TRANSFER_END, so the four that are DONE are both writes and the second and
    // third read.
    EXPECT_EQ(simCountCalls(SimOp::READ), 5u);
    EXPECT_EQ(simCountCalls(SimOp::READ, SimResult::PENDING), 3u);
    EXPECT_EQ(simCountCalls(SimOp::TRANSFER_END, SimResult::DONE), 4u) << "two writes, two reads";
    EXPECT_EQ(simCountCalls(SimOp::TRANSFER_END, SimResult::CANCELLED), 1u);
}

// The timeline is a first report at 5 ms, a read that gives up after 1000 ms of the pause, and a
// last read that gets the second report at 1510 ms. The time-out must lose nothing and delay
// nothing.
TEST_F(SimPlatform, ScriptedGapMakesOneReadTimeOut) {
    SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
    SimAnswer& answer = addAnswer(&unit, "Q2\r", "PQRSTUVW");
    addSegment(&answer, 1500, "XY\r");
    simAddUnit(unit);
    Channel channel;
    open(&channel, 0);
    send(&channel, "Q2\r");
    std::vector<std::uint32_t> waits;
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        read(&channel);
        std::uint32_t result = hidWaitEvent(channel.ov.event, 1000);
        // Without the cancel the next read would start on an Overlapped that is still in use, and
        // be refused.
        if (result == WAIT_TIMED_OUT) cancel(&channel);
        waits.push_back(result);
        seen.push_back(data(channel));
    }
    EXPECT_EQ(waits, (std::vector<std::uint32_t>{WAIT_SIGNALLED, WAIT_TIMED_OUT, WAIT_SIGNALLED}));
    // The second entry repeats the first because a cancelled read leaves the buffer as it was.
    EXPECT_EQ(seen, (std::vector<std::string>{"PQRSTUVW", "PQRSTUVW", std::string("XY\r\0\0\0\0\0", 8)}));
    // 5 ms to the first report, then the pause of 1500 and another 5. The default delay thus
    // applies again before the second string.
    EXPECT_EQ(simNowMs(), 5u + 5u + 1500u);
    close(&channel);
    expectNothingLeft();
}

TEST_F(SimPlatform, HandleZeroEventZeroAndStaleHandles) {
    addUnit();
    Channel channel;
    open(&channel, 0);
    Channel none;
    // The unopened Channel borrows the event of the open one, so that a stray reset or signal
    // could be seen there.
    none.ov.event = channel.ov.event;
    // A value other than 0 makes it visible that the failed write sets the count to 0.
    none.count = 77;
    EXPECT_FALSE(write(&none, "Q1\r"));
    EXPECT_EQ(none.count, 0u);
    EXPECT_FALSE(read(&none));
    EXPECT_TRUE(signalled(channel)) << "a transfer on the handle 0 touches no event";
    EXPECT_EQ(simPendingCount(), 0);

    EXPECT_EQ(hidWaitEvent(NO_HANDLE, 1000), WAIT_ERROR);
    EXPECT_EQ(hidWaitEvent(channel.device, 1000), WAIT_ERROR) << "not an event";
    // A wait that is refused returns at once, so none of the 1000 ms has passed.
    EXPECT_EQ(simNowMs(), 0u);
    EXPECT_FALSE(hidCloseHandle(NO_HANDLE));
    // The two special values differ: closing INVALID_HANDLE reports success, closing the handle 0
    // reports failure.
    EXPECT_TRUE(hidCloseHandle(INVALID_HANDLE));
    EXPECT_FALSE(hidResetEvent(NO_HANDLE));

    // The values are kept apart because the next open overwrites those in the Channel.
    PlatformHandle oldDevice = channel.device;
    PlatformHandle oldEvent = channel.ov.event;
    close(&channel);
    EXPECT_FALSE(hidCloseHandle(oldDevice)) << "closed twice";
    EXPECT_EQ(hidWaitEvent(oldEvent, 10), WAIT_ERROR);
    // Handle values must not start over with a reset, or a handle left from before could match a
    // new object by chance.
    simReset();
    addUnit();
    open(&channel, 0);
    EXPECT_NE(channel.device, oldDevice);
    EXPECT_NE(channel.ov.event, oldEvent);
    EXPECT_NE(channel.device, INVALID_HANDLE);
    // Devices and events do not share values, which is how a wait on a device handle can be told
    // to be an error.
    EXPECT_NE(channel.device, channel.ov.event);
    close(&channel);
    expectNothingLeft();
}

TEST_F(SimPlatform, UnplugFailsPendingAndLaterTransfers) {
    addUnit();
    Channel channel;
    open(&channel, 0);
    EXPECT_FALSE(read(&channel));
    char reason[64] = "";
    // A read that merely waits must not be taken for a failed one, though both returned false at
    // the start.
    EXPECT_FALSE(hidTransferFailed(channel.device, &channel.ov, reason, sizeof reason)) << "under way";
    simUnplug(0);
    // An unplug signals the event of a transfer that was under way, unlike the failures at the
    // start further down, so a waiting caller wakes at once.
    EXPECT_TRUE(signalled(channel)) << "the pending read ended, failed";
    EXPECT_EQ(simPendingCount(), 0);
    // The failed read has put nothing into the buffer.
    EXPECT_EQ(data(channel), std::string(8, '\0'));
    EXPECT_EQ(simCountCalls(SimOp::TRANSFER_END, SimResult::FAILED), 1u);
    EXPECT_TRUE(hidTransferFailed(channel.device, &channel.ov, reason, sizeof reason));
    EXPECT_STREQ(reason, "the unit is gone");

    // Later transfers fail at their start and leave the event unsignalled, so
    // a wait times out.
    for (bool isWrite : {true, false}) {
        EXPECT_FALSE(isWrite ? write(&channel, "Q1\r") : read(&channel));
        // Nine bytes hold the eight characters of "the unit" and the closing NUL, so the reason is
        // cut but still ended.
        EXPECT_TRUE(hidTransferFailed(channel.device, &channel.ov, reason, 9)) << "failed at its start";
        EXPECT_STREQ(reason, "the unit") << "cut to the size given";
        EXPECT_FALSE(signalled(channel));
        EXPECT_EQ(hidWaitEvent(channel.ov.event, 1000), WAIT_TIMED_OUT);
        EXPECT_EQ(simPendingCount(), 0);
    }
    // Two waits of 1000 ms each; the unplug and the failed starts took no time.
    EXPECT_EQ(simNowMs(), 2000u);
    PlatformHandle set = hidOpenInterfaceSet();
    InterfaceData data;
    EXPECT_FALSE(hidEnumInterface(set, 0, &data));
    hidCloseInterfaceSet(set);

    // Replugged, the unit opens again; the old channel stays dead.
    simReplug(0);
    // The channel belongs to the device that went, so a replug does not revive it and a new open
    // is needed.
    EXPECT_FALSE(write(&channel, "Q1\r"));
    Channel fresh;
    open(&fresh, 0);
    EXPECT_TRUE(send(&fresh, "Q1\r"));
    EXPECT_FALSE(read(&fresh));
    EXPECT_EQ(hidWaitEvent(fresh.ov.event, 1000), WAIT_SIGNALLED);
    // The local InterfaceData named `data` hides the helper of that name, hence the `this->`.
    EXPECT_EQ(this->data(fresh), "ABCDEFGH");
    EXPECT_FALSE(hidTransferFailed(fresh.device, &fresh.ov, reason, sizeof reason)) << "done";
    close(&channel);
    close(&fresh);
    expectNothingLeft();
}

TEST_F(SimPlatform, UnplugAfterTransfers) {
    SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
    // Write, read and write are the three transfers that still work; the last of them even ends
    // normally before the unit is found gone.
    unit.plugging.unplugAfter = 3;
    addAnswer(&unit, "Q1\r", "A\r");
    simAddUnit(unit);
    Channel channel;
    open(&channel, 0);
    EXPECT_TRUE(send(&channel, "Q1\r"));
    EXPECT_FALSE(read(&channel));
    EXPECT_EQ(hidWaitEvent(channel.ov.event, 1000), WAIT_SIGNALLED);
    EXPECT_TRUE(send(&channel, "Q1\r"));
    EXPECT_FALSE(read(&channel)) << "the fourth transfer finds the unit gone";
    EXPECT_FALSE(simIsPresent(0));
    EXPECT_EQ(simCountCalls(SimOp::READ, SimResult::FAILED), 1u);
    close(&channel);
    expectNothingLeft();
}

// The unit that went comes back when its time has come, to the first
// enumeration after it, as a new device: the old channel stays dead, and
// its answers start again from the first.
TEST_F(SimPlatform, ReplugAfterTheUnplug) {
    SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
    // The first write uses up the one transfer allowed, and the read after it finds the unit gone.
    unit.plugging.unplugAfter = 1;
    unit.plugging.replugAfterMs = 3000;
    addAnswer(&unit, "Q1\r", "FIRST\r");
    addAnswer(&unit, "Q1\r", "LATER\r");
    simAddUnit(unit);
    // Opens a new interface set for each look, because it is an enumeration that brings the unit
    // back.
    auto listed = [] {
        PlatformHandle set = hidOpenInterfaceSet();
        InterfaceData data;
        bool found = hidEnumInterface(set, 0, &data);
        hidCloseInterfaceSet(set);
        return found;
    };
    Channel old;
    open(&old, 0);
    EXPECT_TRUE(send(&old, "Q1\r"));
    EXPECT_FALSE(read(&old)) << "the second transfer finds the unit gone";
    EXPECT_FALSE(listed());
    // The 3000 ms run from the clock time 2, when the write had ended and the read found the unit
    // gone. At 3001 the unit is still away, at 3002 it is listed.
    simAdvanceMs(2999);
    EXPECT_FALSE(listed());
    simAdvanceMs(1);
    EXPECT_TRUE(listed());
    EXPECT_TRUE(simIsPresent(0));
    EXPECT_FALSE(read(&old));
    // One failed read when the unit went and one just now on the old channel.
    EXPECT_EQ(simCountCalls(SimOp::READ, SimResult::FAILED), 2u);

    Channel fresh;
    open(&fresh, 0);
    // This write and the read after it both succeed although unplugAfter is 1, so the unit does
    // not go a second time.
    EXPECT_TRUE(send(&fresh, "Q1\r"));
    EXPECT_FALSE(read(&fresh));
    EXPECT_EQ(hidWaitEvent(fresh.ov.event, 1000), WAIT_SIGNALLED);
    // "FIRST" shows the restart: the same command had been sent once before, so a unit that kept
    // its place would send "LATER".
    EXPECT_EQ(data(fresh), std::string("FIRST\r\0\0", 8));
    close(&old);
    close(&fresh);
    expectNothingLeft();
}

TEST_F(SimPlatform, StalledWriteEndsOnlyByCancel) {
    SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
    unit.callFaults.writesStall = true;
    addAnswer(&unit, "Q1\r", "A\r");
    simAddUnit(unit);
    Channel channel;
    open(&channel, 0);
    EXPECT_FALSE(write(&channel, "Q1\r"));
    EXPECT_EQ(channel.count, 0u);
    EXPECT_EQ(simPendingCount(), 1);
    // No wait ends a stalled write, so the whole time-out passes.
    EXPECT_EQ(hidWaitEvent(channel.ov.event, 1000), WAIT_TIMED_OUT);
    EXPECT_TRUE(cancel(&channel));
    EXPECT_TRUE(signalled(channel));
    EXPECT_EQ(simPendingCount(), 0);
    // The unit never heard the command.
    EXPECT_FALSE(read(&channel));
    // A cancelled write must not reach the unit. Had it been heard, "A\r" would have arrived well
    // within this second.
    EXPECT_EQ(hidWaitEvent(channel.ov.event, 1000), WAIT_TIMED_OUT);
    cancel(&channel);

    // Closing a channel ends what is pending on it.
    EXPECT_FALSE(write(&channel, "Q1\r"));
    // Here the write is left pending on purpose, so the close has to end it.
    close(&channel);
    // The first write and the read were cancelled by the test, the second write by the close.
    EXPECT_EQ(simCountCalls(SimOp::TRANSFER_END, SimResult::CANCELLED), 3u);
    expectNothingLeft();
}

TEST_F(SimPlatform, OnlyWholeReportsAreTransferred) {
    addUnit();
    Channel channel;
    open(&channel, 0);
    // The unit takes reports of nine bytes, so this tries none, one too few and one too many.
    for (std::uint32_t length : {0u, 8u, 10u}) {
        EXPECT_FALSE(write(&channel, "Q1\r", length)) << length;
        // The event was signalled when it was made, so even a refused write has reset it.
        EXPECT_FALSE(signalled(channel));
    }
    // A read buffer shorter than a report is refused, while a longer one is accepted below.
    EXPECT_FALSE(hidReadReport(channel.device, channel.buffer, 8, &channel.count, &channel.ov));
    EXPECT_EQ(simPendingCount(), 0);
    EXPECT_EQ(simCountCalls(SimOp::WRITE, SimResult::FAILED), 3u);
    // A longer read buffer is fine: the report keeps its length.
    send(&channel, "Q1\r");
    // The reply is due 5 ms after the start of the write. Its 2 ms and these 5 go past that, so
    // the read finds the report queued.
    simAdvanceMs(5);
    EXPECT_TRUE(hidReadReport(channel.device, channel.buffer, 200, &channel.count, &channel.ov));
    EXPECT_EQ(channel.count, 9u);
    close(&channel);
}

// As Windows does, the stack takes an output report only when its first byte
// is the ID of the unit's output reports, or 0 on a unit whose reports carry none.
TEST_F(SimPlatform, OutputReportsMustBeLedByTheirReportId) {
    // The refused cases are an ID sent to a unit without one, a missing ID and a wrong ID.
    const struct {
        std::uint8_t unitId;
        std::uint8_t lead;
        bool taken;
    } cases[] = {{0, 0, true}, {0, 5, false}, {5, 5, true}, {5, 0, false}, {5, 6, false}};
    for (const auto& c : cases) {
        simReset();
        SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
        unit.reportId = c.unitId;
        addAnswer(&unit, "Q1\r", "ABCDEFGH");
        simAddUnit(unit);
        PlatformHandle probe = hidOpenDevice("sim-unit-0", false);
        PreparsedData* preparsed = nullptr;
        ASSERT_TRUE(hidGetPreparsedData(probe, &preparsed));
        HidCaps caps{};
        EXPECT_GT(hidGetCaps(preparsed, &caps), 0);
        // The caller learns the ID it has to send from the capabilities.
        EXPECT_EQ(caps.outputReportId, c.unitId);
        hidFreePreparsedData(preparsed);
        hidCloseHandle(probe);

        Channel channel;
        open(&channel, 0);
        // The report is built by hand because the write helper puts 0 into the first byte. The
        // five bytes not listed are zero.
        std::uint8_t report[9] = {c.lead, 'Q', '1', '\r'};
        hidWriteReport(channel.device, report, 9, &channel.count, &channel.ov);
        // A report taken ends after the write latency; a refused one fails at its start and signals nothing.
        EXPECT_EQ(simCountCalls(SimOp::WRITE, SimResult::FAILED), c.taken ? 0u : 1u) << int{c.lead};
        // After a refused write the event stays unsignalled, so the 100 ms run out.
        EXPECT_EQ(hidWaitEvent(channel.ov.event, 100) == WAIT_SIGNALLED, c.taken) << int{c.lead};
        // Only a report taken is heard and answered.
        read(&channel);
        // For a refused report nothing was heard, so this read pends until the time-out and is
        // ended by the close.
        EXPECT_EQ(hidWaitEvent(channel.ov.event, 100) == WAIT_SIGNALLED, c.taken);
        EXPECT_EQ(data(channel), c.taken ? "ABCDEFGH" : std::string(8, '\0'));
        // A reply carries the ID of its unit in byte 0. Where none came, the byte still has the
        // zero it started with.
        EXPECT_EQ(channel.buffer[0], c.taken ? c.unitId : 0);
        close(&channel);
    }
}

TEST_F(SimPlatform, EveryChannelOfAUnitGetsItsReports) {
    addUnit();
    Channel first;
    Channel second;
    open(&first, 0);
    open(&second, 0);
    send(&first, "Q1\r");
    EXPECT_FALSE(read(&first));
    EXPECT_EQ(hidWaitEvent(first.ov.event, 1000), WAIT_SIGNALLED);
    // The second channel wrote nothing, but the report was put into its queue as well, so its read
    // ends at once.
    EXPECT_TRUE(read(&second));
    EXPECT_EQ(data(second), "ABCDEFGH");
    close(&first);
    close(&second);
    expectNothingLeft();
}

// A unit that answers within the write's latency has its reply's first report
// queued when the read starts; a slower one is waited for.
TEST_F(SimPlatform, WriteEndsAfterItsLatencyAndAQuickReplyIsQueuedByThen) {
    // The reply counts as queued when the delay is not longer than the latency. With 2 and 2 both
    // fall on the same moment and the read ends at once; with 2 and 5 the read starts at 2 and
    // waits until 5.
    const struct {
        std::uint32_t latencyMs;
        std::uint32_t delayMs;
        bool writeEndsAtOnce;
        bool replyQueued;
    } cases[] = {
        {2, 5, false, false}, {2, 2, false, true}, {2, 0, false, true}, {0, 0, true, true}, {0, 1, true, false},
    };
    for (const auto& c : cases) {
        simReset();
        SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
        unit.writeLatencyMs = c.latencyMs;
        unit.delayMs = c.delayMs;
        addAnswer(&unit, "Q1\r", "A\r");
        simAddUnit(unit);
        Channel channel;
        open(&channel, 0);
        const std::string what = std::to_string(c.latencyMs) + "/" + std::to_string(c.delayMs);
        EXPECT_EQ(write(&channel, "Q1\r"), c.writeEndsAtOnce) << what;
        EXPECT_EQ(channel.count, c.writeEndsAtOnce ? 9u : 0u) << what;
        EXPECT_EQ(signalled(channel), c.writeEndsAtOnce) << what;
        EXPECT_EQ(hidWaitEvent(channel.ov.event, 1000), WAIT_SIGNALLED) << what;
        // The write started at 0 and nothing else took time, so the clock shows just the latency,
        // 0 included.
        EXPECT_EQ(simNowMs(), c.latencyMs) << what;
        EXPECT_EQ(read(&channel), c.replyQueued) << what;
        EXPECT_EQ(channel.count, c.replyQueued ? 9u : 0u) << what;
        // A read that ended at once has signalled its event as well, so the same wait serves both
        // kinds.
        EXPECT_EQ(hidWaitEvent(channel.ov.event, 1000), WAIT_SIGNALLED) << what;
        EXPECT_EQ(data(channel), std::string("A\r\0\0\0\0\0\0", 8)) << what;
        close(&channel);
        expectNothingLeft();
    }
}

// Queued reports are what the unit sends right after a channel opens: a new
// channel starts empty, and every channel then open gets them.
TEST_F(SimPlatform, QueuedReportsAreSentRightAfterEachChannelOpen) {
    SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
    unit.queued = {"ST\r"};
    simAddUnit(unit);
    Channel first;
    Channel second;
    open(&first, 0);
    EXPECT_TRUE(read(&first));
    EXPECT_EQ(data(first), std::string("ST\r\0\0\0\0\0", 8));
    // The one report has been read and the channel is still the same open, so this read has to
    // pend.
    EXPECT_FALSE(read(&first)) << "sent once per open";
    EXPECT_EQ(hidWaitEvent(first.ov.event, 10), WAIT_TIMED_OUT);
    EXPECT_TRUE(cancel(&first));

    open(&second, 0);
    // The reopened queue is not private to the new channel: the open of the second one makes the
    // unit send again, to both.
    EXPECT_TRUE(read(&first)) << "the report sent for the second open reaches the first channel too";
    EXPECT_TRUE(read(&second));
    EXPECT_EQ(data(second), std::string("ST\r\0\0\0\0\0", 8));

    // Sent while no channel is open, the report is lost.
    close(&first);
    close(&second);
    // This changes the unit inside the simulator, so the next open sends nothing. The read that
    // then pends shows that nothing is held over from the earlier opens.
    simUnit(0)->queued.clear();
    open(&first, 0);
    EXPECT_FALSE(read(&first));
    EXPECT_TRUE(cancel(&first));
    close(&first);
    expectNothingLeft();
}

// CancelIo reaches only the calling thread's transfers and returns at once; a
// cancelled transfer ends a moment later, and an Overlapped reused before that
// is refused.
TEST_F(SimPlatform, CancelReachesTheCallersTransfersWhichEndALittleLater) {
    addUnit();
    Channel channel;
    open(&channel, 0);
    EXPECT_FALSE(read(&channel));

    bool cancelled = false;
    // The join comes before the next step, so the two threads do not use the simulator at the same
    // time and the flag can be read without a lock.
    std::thread([&] { cancelled = hidCancelIo(channel.device, &channel.ov); }).join();
    EXPECT_TRUE(cancelled);
    // The cancel reported success but reached nothing. Had it reached the read, the event would
    // have been signalled after SIM_CANCEL_END_MS.
    EXPECT_EQ(hidWaitEvent(channel.ov.event, 1000), WAIT_TIMED_OUT) << "another thread's cancel leaves the read alone";
    EXPECT_FALSE(hidTransferEnded(channel.device, &channel.ov));

    // Cancelled on its own thread, the read has not ended when CancelIo returns.
    const std::uint64_t cancelledAt = simNowMs();
    EXPECT_TRUE(hidCancelIo(channel.device, &channel.ov));
    EXPECT_FALSE(hidTransferEnded(channel.device, &channel.ov));
    EXPECT_FALSE(signalled(channel));
    EXPECT_FALSE(read(&channel)) << "its Overlapped is still the transfer's";
    // The refused start is counted and leaves the cancelled transfer to end normally.
    EXPECT_EQ(simBusyStartCount(), 1);
    EXPECT_EQ(hidWaitEvent(channel.ov.event, 1000), WAIT_SIGNALLED);
    EXPECT_TRUE(hidTransferEnded(channel.device, &channel.ov));
    EXPECT_EQ(simNowMs(), cancelledAt + SIM_CANCEL_END_MS);
    EXPECT_EQ(simCountCalls(SimOp::TRANSFER_END, SimResult::CANCELLED), 1u);
    close(&channel);
    // The count of busy starts is 1 by now and expectNothingLeft wants 0, so the reset has to come
    // first.
    simReset();
    expectNothingLeft();
}

// A unit can be told how long its cancelled transfers take to end, or that
// they never do: then neither a close nor an unplug ends them, and only
// simEndStuckTransfers lets them go.
TEST_F(SimPlatform, CancelsThatEndLateOrNever) {
    addUnit();
    Channel channel;
    open(&channel, 0);
    // Cancelled transfers of unit 0 now take 7000 ms to end. The first wait of 5000 times out, and
    // the second ends 2000 ms in.
    ASSERT_TRUE(simSetCancelEnd(0, 7000));
    EXPECT_FALSE(read(&channel));
    EXPECT_TRUE(hidCancelIo(channel.device, &channel.ov));
    EXPECT_EQ(hidWaitEvent(channel.ov.event, 5000), WAIT_TIMED_OUT);
    EXPECT_EQ(hidWaitEvent(channel.ov.event, 5000), WAIT_SIGNALLED);
    EXPECT_EQ(simNowMs(), 7000u);

    // The setting is changed only once the earlier transfer has ended.
    ASSERT_TRUE(simSetCancelEnd(0, SIM_CANCEL_NEVER));
    EXPECT_FALSE(read(&channel));
    EXPECT_TRUE(hidCancelIo(channel.device, &channel.ov));
    EXPECT_EQ(hidWaitEvent(channel.ov.event, 60000), WAIT_TIMED_OUT);
    simUnplug(0);
    EXPECT_FALSE(hidTransferEnded(channel.device, &channel.ov)) << "an unplug does not end it";
    close(&channel);
    // Closing a channel with such a transfer is counted. expectNothingLeft would want 0 here, so
    // this test checks its counts one by one.
    EXPECT_EQ(simStuckCloseCount(), 1);
    EXPECT_EQ(simPendingCount(), 1) << "nor does a close";
    // Returns how many transfers it let go.
    EXPECT_EQ(simEndStuckTransfers(0), 1);
    EXPECT_EQ(simPendingCount(), 0);
    // There is no unit 5, so the setting is refused.
    EXPECT_FALSE(simSetCancelEnd(5, 0));
}

// A wait on several events ends with the first that is signalled, the lowest
// index when several are; any event that is not one fails it at once.
TEST_F(SimPlatform, WaitForTheFirstOfSeveralEvents) {
    // The first send takes 2 ms, so the slow reply is due at 300 and the quick one, whose write
    // starts at 2, at 102. The slow unit has the lower index, so that order in time and order by
    // index disagree.
    SimUnit slow = simUnitWith(0x0665, 0x5161, 9, 9);
    slow.delayMs = 300;
    addAnswer(&slow, "Q1\r", "SLOW\r");
    simAddUnit(slow);
    SimUnit quick = simUnitWith(0x0665, 0x5161, 9, 9);
    quick.delayMs = 100;
    addAnswer(&quick, "Q1\r", "QUICK\r");
    simAddUnit(quick);
    Channel channels[2];
    for (int i = 0; i < 2; ++i) {
        open(&channels[i], i);
        send(&channels[i], "Q1\r");
        EXPECT_FALSE(read(&channels[i]));
    }
    const PlatformHandle events[] = {channels[0].ov.event, channels[1].ov.event};
    // Both writes are over at 4 ms, so this wait ends at 54 with neither reply there.
    EXPECT_EQ(hidWaitEvents(events, 2, 50), WAIT_TIMED_OUT);
    // The result is WAIT_SIGNALLED plus the index of the event, here 1 for the quick unit.
    EXPECT_EQ(hidWaitEvents(events, 2, 1000), WAIT_SIGNALLED + 1);
    EXPECT_LT(simNowMs(), 300u);
    EXPECT_EQ(data(channels[1]).substr(0, 6), "QUICK\r");
    // A wait does not reset the event it ends with, so the same answer comes again at once.
    EXPECT_EQ(hidWaitEvents(events, 2, 1000), WAIT_SIGNALLED + 1) << "still signalled";
    // With a count of 1 the signalled second event is left out, and the clock runs on to the slow
    // reply.
    EXPECT_EQ(hidWaitEvents(events, 1, 1000), WAIT_SIGNALLED);
    EXPECT_GE(simNowMs(), 300u);
    EXPECT_EQ(hidWaitEvents(events, 2, 1000), WAIT_SIGNALLED) << "the lowest index";
    const std::uint64_t now = simNowMs();
    const PlatformHandle withNull[] = {channels[0].ov.event, NO_HANDLE};
    // The first event is signalled, yet the wait fails: the bad handle counts before the signalled
    // one. A count of 0 is an error too.
    EXPECT_EQ(hidWaitEvents(withNull, 2, 1000), WAIT_ERROR);
    EXPECT_EQ(hidWaitEvents(events, 0, 1000), WAIT_ERROR);
    EXPECT_EQ(simNowMs(), now);
    // hidClockMs must follow the simulated time, or time-outs worked out from it would not fit the
    // waits.
    EXPECT_EQ(hidClockMs(), now);
    for (Channel& channel : channels) close(&channel);
    expectNothingLeft();
}

TEST_F(SimPlatform, RecordAndTrace) {
    addUnit();
    std::string path = testing::TempDir() + "sim_platform_trace.txt";
    // The lines are compared one to one with the record, so nothing from an earlier run may be
    // left in the file.
    std::remove(path.c_str());
    ASSERT_TRUE(simTraceTo(path.c_str()));
    // A host that starts programs does not hand them the trace file.
    EXPECT_NE(fcntl(fileno(simWorld().trace), F_GETFD) & FD_CLOEXEC, 0) << "closed on exec";
    Channel channel;
    open(&channel, 0);
    send(&channel, "Q1\r");
    read(&channel);
    hidWaitEvent(channel.ov.event, 1000);
    close(&channel);

    const std::vector<SimCall>& calls = simCalls();
    // The ten are the device open, the event, the write and its end, a wait, the read and its end,
    // a wait, and two closes. The end of a transfer is recorded before the wait that it ends,
    // which fixes the indexes below.
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[2].op, SimOp::WRITE);
    EXPECT_EQ(calls[2].unit, 0);
    EXPECT_EQ(calls[2].bytes, (std::vector<std::uint8_t>{0, 'Q', '1', '\r', 0, 0, 0, 0, 0}));
    EXPECT_EQ(calls[3].op, SimOp::TRANSFER_END);
    EXPECT_EQ(calls[3].value, 0u) << "the write";
    EXPECT_EQ(calls[3].timeMs, 2u);
    EXPECT_EQ(calls[6].op, SimOp::TRANSFER_END);
    EXPECT_EQ(calls[6].result, SimResult::DONE);
    EXPECT_EQ(calls[6].timeMs, 5u);
    EXPECT_EQ(calls[7].op, SimOp::WAIT);
    EXPECT_EQ(calls[7].result, SimResult::SIGNALLED);

    // The trace is still in use here, so its lines must have reached the file without a close.
    std::ifstream trace(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(trace, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), calls.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], formatCall(calls[i]));
    // The handle number after the 'h' is not fixed, so the line is checked in two parts around it.
    // The bytes are the zero ID, then 51 31 0d for "Q1\r", then zeros.
    EXPECT_EQ(lines[2].substr(0, 9), "0 write h");
    EXPECT_NE(lines[2].find(" unit=0 pending v=9 00 51 31 0d 00 00 00 00 00"), std::string::npos) << lines[2];

    simClearCalls();
    EXPECT_TRUE(simCalls().empty());
    simReset();
    std::remove(path.c_str());
}

}  // namespace
