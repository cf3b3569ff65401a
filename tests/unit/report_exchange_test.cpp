#include <algorithm>
#include <cstring>

#include "library_fixture.h"
#include "transport/report_exchange.h"

namespace {

class ReportExchange : public LibraryTest {
protected:
    // Plugs in `unit`, opens it in slot 0 and starts the record afresh.
    DeviceSlot* open(const SimUnit& unit) {
        allocateSlotTable();
        simAddUnit(unit);
        EXPECT_GT(placeAndOpen(0, 0), 0);
        // Cleared only after the open, so that the calls made by opening are not counted; the
        // clock for elapsed() starts at the same point.
        simClearCalls();
        start = simNowMs();
        return slotAt(0);
    }
    std::uint64_t elapsed() const { return simNowMs() - start; }
    std::uint64_t start = 0;
};

// Builds the expected bytes of one output report: byte 0 stays zero for the report ID, the data
// follows from byte 1 and zeros fill the rest. The data must fit in length - 1 bytes, as a longer
// string would make the result grow past `length`.
std::string report(std::size_t length, const std::string& data) {
    std::string bytes(length, '\0');
    bytes.replace(1, data.size(), data);
    return bytes;
}

TEST_F(ReportExchange, CommandsAreCutIntoFullOutputReports) {
    struct Case {
        std::uint16_t outputLength;
        std::string command;
        std::vector<std::string> reports;
    };
    // A 9-byte report carries 8 data bytes, so 16 characters fill two reports with no empty third
    // one, and a 17th opens a third. An empty command still costs one all-zero report, and a
    // 2-byte report carries a single character.
    const Case cases[] = {
        {9, "SASV07?\r", {report(9, "SASV07?\r")}},
        {9, "", {report(9, "")}},
        {9, "ABCDEFGHIJKLMNOP", {report(9, "ABCDEFGH"), report(9, "IJKLMNOP")}},
        {9, "ABCDEFGHIJKLMNOPQ", {report(9, "ABCDEFGH"), report(9, "IJKLMNOP"), report(9, "Q")}},
        {2, "Q1\r", {report(2, "Q"), report(2, "1"), report(2, "\r")}},
        {129, std::string(130, 'x'), {report(129, std::string(128, 'x')), report(129, "xx")}},
    };
    for (const Case& c : cases) {
        restartMachine();
        SimUnit unit = simUnitWith(0x0665, 0x5161, 9, c.outputLength);
        unit.silent = true;
        DeviceSlot* slot = open(unit);
        EXPECT_TRUE(writeCommand(c.command.c_str(), slot));
        EXPECT_EQ(writtenReports(), c.reports) << c.command;
    }
}

TEST_F(ReportExchange, NumberedUnitsGetTheirReportIdInFrontOfEveryOutputReport) {
    for (std::uint8_t id : {0, 5, 255}) {
        restartMachine();
        SimUnit unit = simUnitWith(0x06DA, 0x0003, 9, 9);
        unit.reportId = id;
        // Eleven characters need two output reports, which shows that the ID is repeated in the
        // second and not only set in the first. ID 0 stands for the unit without numbered reports,
        // whose byte 0 stays zero.
        addAnswer(&unit, "ABCDEFGHIJ\r", "OK\r");
        DeviceSlot* slot = open(unit);
        EXPECT_EQ(slot->caps.outputReportId, id);
        EXPECT_STREQ(exchange("ABCDEFGHIJ\r", 8, slot), "OK\r") << int{id};
        std::string first = report(9, "ABCDEFGH");
        std::string second = report(9, "IJ\r");
        first[0] = static_cast<char>(id);
        second[0] = static_cast<char>(id);
        EXPECT_EQ(writtenReports(), (std::vector<std::string>{first, second}));
        EXPECT_EQ(simCountCalls(SimOp::WRITE, SimResult::FAILED), 0u);
    }
}

TEST_F(ReportExchange, ReplyTextEndsAfterFirstCrWithinExpectedLength) {
    struct Case {
        const char* name;
        std::string reply;
        std::int32_t expected;
        std::string text;
    };
    const Case cases[] = {
        {"CR within E", "GASV0001\rJUNK", 28, "GASV0001\r"},
        {"no CR: last byte gives way", "ABCDEFGHIJKLMNOP", 10, "ABCDEFGHI\r"},
        {"CR beyond E is cut", "ABCDEFGH\r", 8, "ABCDEFG\r"},
        {"NUL before CR", std::string("AB\0CD\r", 6), 28, "AB"},
        {"E of 1", "XYZ\r", 1, "\r"},
        {"E above 199 gathers 199", std::string(300, 'a'), 500, std::string(198, 'a') + "\r"},
    };
    for (const Case& c : cases) {
        restartMachine();
        SimUnit unit = simUnitWith(0x06DA, 0x0003, 9, 9);
        unit.callFaults = SimCallFaults{};
        addAnswer(&unit, "Q1\r", c.reply);
        DeviceSlot* slot = open(unit);
        EXPECT_EQ(std::string(exchange("Q1\r", c.expected, slot)), c.text) << c.name;
        EXPECT_EQ(std::strlen(slot->response), c.text.size()) << c.name;
    }
}

TEST_F(ReportExchange, CrStopEndsReadingOnlyForItsProductId) {
    // Ten letters and a CR in two 8-byte reports, E = 28.
    SimUnit stopping = simUnitWith(0x0665, 0x5161, 9, 9);
    // The CR is in the second report, so this unit is left after two reads although E = 28 would
    // allow four.
    addAnswer(&stopping, "Q1\r", "ABCDEFGHIJ\r");
    DeviceSlot* slot = open(stopping);
    EXPECT_STREQ(exchange("Q1\r", 28, slot), "ABCDEFGHIJ\r");
    EXPECT_EQ(countCalls(SimOp::READ), 2u);
    EXPECT_EQ(countCalls(SimOp::WAIT, SimResult::TIMED_OUT), 0u);
    restartMachine();
    // This unit is read until all 28 bytes are accounted for, which takes four 8-byte reports. The
    // last two never come, so each costs a time-out and a cancel even though the CR has already
    // arrived.
    SimUnit draining = simUnitWith(0x03F0, 0x001F, 9, 9);
    addAnswer(&draining, "Q1\r", "ABCDEFGHIJ\r");
    slot = open(draining);
    EXPECT_STREQ(exchange("Q1\r", 28, slot), "ABCDEFGHIJ\r");
    EXPECT_EQ(countCalls(SimOp::READ), 4u);
    EXPECT_EQ(countCalls(SimOp::WAIT, SimResult::TIMED_OUT), 2u);
    EXPECT_EQ(countCalls(SimOp::CANCEL), 2u);
    EXPECT_GE(elapsed(), 2 * IO_TIMEOUT_MS);
    // The 100 ms of slack leave room for the write and for the cancelled reads to end, but not for
    // a third time-out.
    EXPECT_LT(elapsed(), 2 * IO_TIMEOUT_MS + 100);
}

TEST_F(ReportExchange, CrStopLooksOnlyAtTheBytesStillWanted) {
    SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
    addAnswer(&unit, "Q1\r", "\rABCDEFG");
    DeviceSlot* slot = open(unit);
    EXPECT_STREQ(exchange("Q1\r", 28, slot), "\r");
    EXPECT_EQ(countCalls(SimOp::READ), 1u);

    // With E = 3 the CR in the report's fifth data byte is not wanted.
    simUnit(0)->answers.clear();
    // Three bytes fit in one report, so one read is enough; the CR in the text takes the place of
    // C and is not the one the unit sent.
    addAnswer(simUnit(0), "Q2\r", "ABCD\rXYZ");
    simClearCalls();
    EXPECT_STREQ(exchange("Q2\r", 3, slot), "AB\r");
    EXPECT_EQ(countCalls(SimOp::READ), 1u);
}

TEST_F(ReportExchange, TimeOutMidReplyContributesZerosNotTheLastReport) {
    SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
    SimAnswer& answer = addAnswer(&unit, "Q1\r", "PQRSTUVW");
    // The pause outlasts one time-out but not two: the second read gets nothing and the third gets
    // XY. E = 20 allows just these three reads.
    addSegment(&answer, 1500, "XY\r");
    DeviceSlot* slot = open(unit);
    EXPECT_STREQ(exchange("Q1\r", 20, slot), "PQRSTUVW");
    EXPECT_EQ(countCalls(SimOp::READ), 3u);
    EXPECT_EQ(countCalls(SimOp::WAIT, SimResult::TIMED_OUT), 1u);
    // The bytes after the gap are gathered but lie beyond the text's end.
    EXPECT_EQ(std::memcmp(slot->response + 16, "XY\r", 3), 0);
}

TEST_F(ReportExchange, QueuedReportsAreDroppedAboveClassEightOnly) {
    struct Case {
        std::uint16_t vendorId;
        std::uint16_t productId;
        const char* text;
        std::size_t reads;
    };
    // Two leftover reports are queued when the reading starts; the reply is E = 8 bytes.
    const Case cases[] = {
        {0x06DA, 0x0003, "REPLY01\r", 3},  // class 64: both dropped
        {0x06DA, 0x0201, "REPLY01\r", 3},  // class 128
        {0x14F0, 0x00C9, "REPLY01\r", 3},  // class 80
        {0x03F0, 0x001F, "OLD0001\r", 1},  // class 8: the leftover begins the reply
    };
    for (const Case& c : cases) {
        restartMachine();
        SimUnit unit = simUnitWith(c.vendorId, c.productId, 9, 9);
        unit.queued = {"OLD0001\r", "OLD0002\r"};
        addAnswer(&unit, "Q1\r", "REPLY01\r");
        DeviceSlot* slot = open(unit);
        EXPECT_STREQ(exchange("Q1\r", 8, slot), c.text) << std::hex << c.productId;
        EXPECT_EQ(countCalls(SimOp::READ), c.reads) << std::hex << c.productId;
    }
}

// A unit that answers before the write has ended (its delay within the write
// latency) has its reply's first report queued when the reading starts: the
// models that drop queued reports lose it.
TEST_F(ReportExchange, QuickReplyIsTakenAsQueuedByTheModelsThatDropThem) {
    struct Case {
        std::uint16_t vendorId;
        std::uint16_t productId;
        std::uint32_t delayMs;
        const char* text;
    };
    const Case cases[] = {
        {0x06DA, 0x0003, 1, ""},           // class 64: both reports come before the write ends
        {0x06DA, 0x0003, 2, "REPLY02\r"},  // the first one does
        {0x06DA, 0x0003, 3, "REPLY01\r"},
        {0x03F0, 0x001F, 1, "REPLY01\r"},  // class 8 keeps it
    };
    for (const Case& c : cases) {
        restartMachine();
        SimUnit unit = simUnitWith(c.vendorId, c.productId, 9, 9);
        // Reports leave one delay apart: with a delay of 1 they are due 1 and 2 ms after the
        // command, with a delay of 2 after 2 and 4 ms. In the second case only the first report is
        // there when the write ends, so REPLY02 becomes the reply.
        unit.delayMs = c.delayMs;
        addAnswer(&unit, "Q1\r", "REPLY01\r");
        addSegment(&unit.answers.back(), 0, "REPLY02\r");
        DeviceSlot* slot = open(unit);
        EXPECT_STREQ(exchange("Q1\r", 8, slot), c.text) << std::hex << c.productId << " delay " << c.delayMs;
    }
}

TEST_F(ReportExchange, SilentUnitCostsOneTimeOutPerReportAndLeavesEmptyText) {
    SimUnit unit = simUnitWith(0x06DA, 0x0005, 9, 9);
    unit.silent = true;
    DeviceSlot* slot = open(unit);
    EXPECT_STREQ(exchange("SASV07?\r", 28, slot), "");
    EXPECT_EQ(countCalls(SimOp::READ), 4u);
    EXPECT_EQ(countCalls(SimOp::WAIT, SimResult::TIMED_OUT), 4u);
    // E = 28 takes four reports, and each adds a full time-out plus the time its cancelled read
    // needs to end.
    EXPECT_EQ(elapsed(), unit.writeLatencyMs + 4 * (IO_TIMEOUT_MS + SIM_CANCEL_END_MS));

    simClearCalls();
    // With E = 1 the only byte is the one that gives way to the CR, so even a silent unit yields a
    // CR. At E = 28 zeros come before that byte and the text is empty.
    EXPECT_STREQ(exchange("Q1\r", 1, slot), "\r");
    EXPECT_STREQ(exchange("Q1\r", 0, slot), "");
    EXPECT_STREQ(exchange("Q1\r", -5, slot), "");
    // An E of zero or below still sends the command but reads nothing, hence three writes and one
    // read.
    EXPECT_EQ(countCalls(SimOp::WRITE), 3u);
    EXPECT_EQ(countCalls(SimOp::READ), 1u);
}

TEST_F(ReportExchange, StalledWriteIsCancelledAndAwaitedBeforeTheRead) {
    SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
    unit.callFaults.writesStall = true;
    DeviceSlot* slot = open(unit);
    EXPECT_STREQ(exchange("ABCDEFGHIJ\r", 8, slot), "");
    EXPECT_EQ(countCalls(SimOp::WRITE), 2u);
    EXPECT_EQ(countCalls(SimOp::CANCEL), 3u);
    EXPECT_EQ(countCalls(SimOp::TRANSFER_END, SimResult::CANCELLED), 3u);
    EXPECT_EQ(simPendingCount(), 0);
}

// A write is waited for up to the whole time-out before it is cancelled: on
// Windows a unit that takes its report late (a USB unit NAKing it) hears no
// command at all when the write is cancelled first.
TEST_F(ReportExchange, SlowWriteIsWaitedForUpToTheTimeOut) {
    struct Case {
        std::uint32_t latencyMs;
        std::size_t cancels;
    };
    const Case cases[] = {{0, 0}, {2, 0}, {IO_TIMEOUT_MS / 2, 0}, {IO_TIMEOUT_MS - 1, 0}, {IO_TIMEOUT_MS + 1, 1}};
    for (const Case& c : cases) {
        restartMachine();
        SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
        unit.writeLatencyMs = c.latencyMs;
        unit.silent = true;
        DeviceSlot* slot = open(unit);
        EXPECT_TRUE(writeCommand("Q1\r", slot));
        EXPECT_EQ(countCalls(SimOp::CANCEL), c.cancels) << c.latencyMs;
        EXPECT_EQ(countCalls(SimOp::TRANSFER_END, SimResult::CANCELLED), c.cancels) << c.latencyMs;
        EXPECT_GE(elapsed(), std::min(c.latencyMs, IO_TIMEOUT_MS)) << c.latencyMs;
        EXPECT_EQ(simPendingCount(), 0);
    }
}

TEST_F(ReportExchange, RefusedChannelsWriteAndReadNothing) {
    struct Case {
        const char* name;
        std::uint16_t inputLength;
        std::uint16_t outputLength;
        bool openFails;
        bool eventFails;
    };
    const Case cases[] = {
        {"open failed", 9, 9, true, false},  {"no event", 9, 9, false, true},
        {"output of 1", 9, 1, false, false}, {"output of 130", 9, 130, false, false},
        {"input of 1", 1, 9, false, false},  {"input of 201", 201, 9, false, false},
    };
    for (const Case& c : cases) {
        restartMachine();
        SimUnit unit = simUnitWith(0x0665, 0x5161, c.inputLength, c.outputLength);
        unit.callFaults.channelOpenFails = c.openFails;
        unit.callFaults.eventFails = c.eventFails;
        addAnswer(&unit, nullptr, "ANSWER\r");
        DeviceSlot* slot = open(unit);
        EXPECT_FALSE(writeCommand("Q1\r", slot)) << c.name;
        EXPECT_EQ(readResponse(28, slot), nullptr) << c.name;
        EXPECT_STREQ(exchange("Q1\r", 1, slot), "") << c.name;
        EXPECT_EQ(countCalls(SimOp::WRITE) + countCalls(SimOp::READ) + countCalls(SimOp::WAIT), 0u) << c.name;
    }
}

TEST_F(ReportExchange, ClosedChannelFailsAtOnceWithoutWaiting) {
    SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
    addAnswer(&unit, nullptr, "ANSWER\r");
    DeviceSlot* slot = open(unit);
    closeSlot(slot);
    simClearCalls();
    EXPECT_STREQ(exchange("Q1\r", 28, slot), "");
    // Unlike a refused channel, a closed one still goes through the exchange, so E = 1 yields the
    // CR.
    EXPECT_STREQ(exchange("Q1\r", 1, slot), "\r");
    EXPECT_EQ(countCalls(SimOp::WRITE, SimResult::FAILED), 2u);
    // Comparing the two counts requires every wait to fail, however many there are. None may run
    // into a time-out, which is why the clock must not move.
    EXPECT_EQ(countCalls(SimOp::WAIT, SimResult::WAIT_FAILED), countCalls(SimOp::WAIT));
    EXPECT_EQ(countCalls(SimOp::CANCEL), 0u);
    EXPECT_EQ(elapsed(), 0u);
}

TEST_F(ReportExchange, UnplugMidReplyEndsWithinTheTimeBound) {
    SimUnit unit = simUnitWith(0x03F0, 0x001F, 9, 9);
    addAnswer(&unit, "Q1\r", "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r");
    unit.plugging.unplugAfter = 3;  // the write and two reads
    DeviceSlot* slot = open(unit);
    // Zeros follow the gap, so the text ends there without a CR.
    EXPECT_STREQ(exchange("Q1\r", 47, slot), "(230.0 230.0 230");
    // Four more reads fail at their start and each wait runs out.
    EXPECT_EQ(countCalls(SimOp::READ), 6u);
    EXPECT_LE(elapsed(), 6 * IO_TIMEOUT_MS);
    EXPECT_EQ(simPendingCount(), 0);
}

}  // namespace

namespace {

// A unit that never answers, so that every read waits out its time-out and is
// cancelled; its writes take 2 ms.
SimUnit deafUnit() {
    SimUnit unit = simUnitWith(0x03F0, 0x001F, 9, 9);
    unit.silent = true;
    return unit;
}

}  // namespace

// A cancelled transfer is waited for up to CANCEL_WAIT_MS; one that ends in
// that time leaves nothing under way, as ever.
TEST_F(ReportExchange, CancelThatEndsLateIsWaitedFor) {
    DeviceSlot* slot = open(deafUnit());
    ASSERT_TRUE(simSetCancelEnd(0, CANCEL_WAIT_MS - 1));
    EXPECT_STREQ(exchange("Q1\r", 10, slot), "");
    EXPECT_EQ(countCalls(SimOp::READ), 2u) << "both reads of the reply, each after its cancel ended";
    EXPECT_EQ(elapsed(), 2 + 2 * (IO_TIMEOUT_MS + CANCEL_WAIT_MS - 1));
    EXPECT_EQ(simPendingCount(), 0);
    EXPECT_EQ(asideChannelCount(), 0);
}

// Past CANCEL_WAIT_MS the channel is set aside: its transfer's memory, device
// and event stay the stack's, its exchanges give the empty reply at once, and
// once the stack lets the transfer go the channel works again.
TEST_F(ReportExchange, CancelThatEndsTooLateSetsTheChannelAside) {
    SimUnit unit = deafUnit();
    addAnswer(&unit, "Q1\r", "OK\r");
    unit.silent = false;
    DeviceSlot* slot = open(unit);
    ASSERT_TRUE(simSetCancelEnd(0, CANCEL_WAIT_MS + 2000));
    // Nothing asked of it, so the read waits for nothing.
    EXPECT_STREQ(exchange("Z\r", 5, slot), "");
    EXPECT_EQ(elapsed(), 2 + IO_TIMEOUT_MS + CANCEL_WAIT_MS);
    EXPECT_EQ(asideChannelCount(), 1);
    EXPECT_EQ(simPendingCount(), 1);
    simClearCalls();
    const std::uint64_t before = simNowMs();
    EXPECT_STREQ(exchange("Q1\r", 5, slot), "");
    EXPECT_EQ(simNowMs(), before) << "a channel set aside answers at once";
    EXPECT_EQ(transfers(), 0u);

    simAdvanceMs(2000);
    EXPECT_STREQ(exchange("Q1\r", 5, slot), "OK\r") << "the transfer has ended: the channel is back";
    EXPECT_EQ(asideChannelCount(), 0);
}

// A cancel that never ends: the call still returns within the bound, and
// neither closeUSB nor freeList nor a later scan closes or frees what the
// stack holds; it is released once the stack lets go.
TEST_F(ReportExchange, CancelThatNeverEndsHoldsNoCallAndFreesNothingTheStackHolds) {
    DeviceSlot* slot = open(deafUnit());
    ASSERT_TRUE(simSetCancelEnd(0, SIM_CANCEL_NEVER));
    EXPECT_STREQ(exchange("Q1\r", 28, slot), "");
    EXPECT_EQ(elapsed(), 2 + IO_TIMEOUT_MS + CANCEL_WAIT_MS);
    EXPECT_EQ(asideChannelCount(), 1);

    closeSlot(slot);
    EXPECT_EQ(slot->deviceHandle, NO_HANDLE);
    EXPECT_EQ(simOpenHandleCount(), 1) << "the device stays open for the transfer";
    EXPECT_EQ(simOpenEventCount(), 1);
    closeChannelsAndFreeSlotTable();
    EXPECT_EQ(asideChannelCount(), 1);
    allocateSlotTable();
    EXPECT_GT(placeAndOpen(0, 0), 0) << "the unit is reached again on a new channel";
    simSetCancelEnd(0, SIM_CANCEL_END_MS);
    EXPECT_STREQ(exchange("Q1\r", 1, slotAt(0)), "\r");

    EXPECT_EQ(simEndStuckTransfers(0), 1);
    closeChannelsAndFreeSlotTable();
    EXPECT_EQ(asideChannelCount(), 0);
    EXPECT_EQ(simStuckCloseCount(), 0);
}

// A wait that fails while a transfer is under way: the transfer is cancelled
// and, as it does not end there and then, the channel is set aside rather
// than its record reused.
TEST_F(ReportExchange, WaitThatFailsWithATransferUnderWaySetsTheChannelAside) {
    SimUnit unit = simUnitWith(0x03F0, 0x001F, 9, 9);
    addAnswer(&unit, "Q1\r", "OK\r");
    DeviceSlot* slot = open(unit);
    simSetWaitsFail(true);
    EXPECT_STREQ(exchange("Q1\r", 3, slot), "");
    EXPECT_EQ(countCalls(SimOp::CANCEL), 1u);
    EXPECT_EQ(asideChannelCount(), 1);
    EXPECT_EQ(simBusyStartCount(), 0);
    simSetWaitsFail(false);
    simAdvanceMs(SIM_CANCEL_END_MS);
    EXPECT_STREQ(exchange("Q1\r", 3, slot), "OK\r");
}
