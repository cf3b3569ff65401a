#include "library_scenarios.h"

#include "fleet_labels.h"
#include "guest_harness.h"
#include "transport/report_exchange.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Every transfer on a dead channel fails at once: the whole exchange within this.
constexpr std::int64_t DEAD_CHANNEL_MS = 100;
// The pause of reply-with-gap between the two parts of its GAP reply (scenarios.fleet): longer
// than one report time-out and shorter than two, so that exactly one read
// between the parts times out.
constexpr std::int64_t GAP_PAUSE_MS = 1500;
static_assert(GAP_PAUSE_MS > IO_TIMEOUT_MS && GAP_PAUSE_MS < 2 * std::int64_t{IO_TIMEOUT_MS});
// How much earlier than its pause the gap's second part may be seen on the guest's clock.
constexpr std::int64_t CLOCK_SLACK_MS = 100;
// What a platform may take to show a unit's coming or going after its node's.
constexpr int ARRIVAL_MS = 15000;
// What a loaded guest may add to a wait for the library's report time-out.
constexpr std::int64_t LOADED_GUEST_MS = 1500;

// Whether `took` is one report time-out waited out, as the guest's clock shows it.
bool oneTimeOut(std::int64_t took) {
    return took >= IO_TIMEOUT_MS - CLOCK_SLACK_MS && took < IO_TIMEOUT_MS + LOADED_GUEST_MS;
}

struct ScannedUnit {
    std::int32_t vendorId;
    std::int32_t productId;
    const char* serial;
    std::uint16_t inputLength;
    std::uint16_t outputLength;
};

// What a scan finds: the fleet's supported units, in fleet order.
const ScannedUnit SCANNED[] = {
    {0x0665, 0x5161, "GASV0001", 9, 9},    // ends-at-cr
    {0x06DA, 0x0003, "GASV0002", 33, 9},   // numbered-reports
    {0x03F0, 0x001F, "GASV0004", 33, 9},   // nak-first, after one NAK
    {0x0665, 0x5161, "GASV0006", 9, 9},    // reply-with-gap
    {0x03F0, 0x001F, "GASV0008", 33, 9},   // slow-second-part
    {0x06DA, 0x0005, "GASV0010", 65, 33},  // class-80
    {0x06DA, 0x0201, "GASV0011", 17, 17},  // class-128
};
constexpr int SCANNED_COUNT = sizeof SCANNED / sizeof SCANNED[0];
const ScannedUnit& NUMBERED = SCANNED[1];

// The slot whose serial number is `serial` after a scan, or -1.
int slotOf(const char* serial) {
    for (int slot = 0; slot < SCANNED_COUNT; ++slot) {
        if (libSerial(slot) == serial) {
            return slot;
        }
    }
    return -1;
}

void expectNoChannel() { CHECK(libOpenChannels() == 0); }

// The slot of `unit`, checked to hold its ids and report lengths.
int expectPlaced(const ScannedUnit& unit) {
    int slot = slotOf(unit.serial);
    CHECK(slot >= 0);
    if (slot < 0) {
        // What the scan did place, so that a failure says which unit went astray.
        std::printf("  no slot holds %s; the slots hold:", unit.serial);
        for (int other = 0; other < SCANNED_COUNT; ++other) {
            std::printf(" [%04X:%04X '%s']", static_cast<unsigned>(libVendorId(other)),
                        static_cast<unsigned>(libProductId(other)), libSerial(other).c_str());
        }
        std::printf("\n");
        return 0;
    }
    CHECK(libVendorId(slot) == unit.vendorId);
    CHECK(libProductId(slot) == unit.productId);
    std::uint16_t input = 0;
    std::uint16_t output = 0;
    CHECK(libReportLengths(slot, &input, &output));
    CHECK(input == unit.inputLength);
    CHECK(output == unit.outputLength);
    return slot;
}

void scanFindsTheSupportedUnits() {
    CHECK(libScan() == SCANNED_COUNT);
    for (const ScannedUnit& unit : SCANNED) {
        expectPlaced(unit);
    }
    CHECK(libVendorId(SCANNED_COUNT) == 0);
    CHECK(libSerial(SCANNED_COUNT).empty());
    CHECK(libOpenChannels() == SCANNED_COUNT);  // one channel per unit
    libFreeList();
    expectNoChannel();
}

// The numbered unit alone: a platform that refuses the library's output
// reports to it fails here and nowhere else.
void numberedUnitAnswers() {
    CHECK(libScan() == SCANNED_COUNT);
    int slot = expectPlaced(NUMBERED);
    CHECK_TEXT(libOrder(slot, "B\r", 28).c_str(), "B-OK\r");
    // Model class 64: one report of three read, the two left are dropped.
    CHECK_TEXT(libOrder(slot, "LONG\r", 10).c_str(), "aaaaaaaaa\r");
    sleepMs(200);
    CHECK_TEXT(libOrder(slot, "B\r", 28).c_str(), "B-OK\r");
    libFreeList();
    expectNoChannel();
}

void everyModelClassExchanges() {
    const struct {
        const char* serial;
        const char* command;
        std::int32_t expectedLength;
        const char* reply;
    } cases[] = {
        // Stops at the CR of a reply over six reports, waits for nothing.
        {"GASV0001", "Q1\r", 100, "(230.0 229.0 230.0 012 50.0 2.27 25.0 00001001\r"},
        {"GASV0004", "B\r", 28, "B-OK\r"},  // class 8: one report of 32 data bytes
        {"GASV0010", "B\r", 28, "B-OK\r"},  // class 80: one of 64
        {"GASV0011", "B\r", 16, "B-OK\r"},  // class 128: one of 16, output reports of 17
        {"GASV0011", "", 16, ""},           // an empty command: one report of zeros, no answer
    };
    CHECK(libScan() == SCANNED_COUNT);
    for (const auto& c : cases) {
        int slot = slotOf(c.serial);
        CHECK(slot >= 0);
        std::int64_t start = guestNowMs();
        std::string reply = libOrder(slot, c.command, c.expectedLength);
        std::int64_t took = guestNowMs() - start;
        CHECK_TEXT(reply.c_str(), c.reply);
        if (*c.reply != '\0') {
            CHECK(took < NO_TIMEOUT_MS);
        }
    }
    libFreeList();
    expectNoChannel();
}

void queuedReportsMeetTheNextExchange() {
    const struct {
        const char* serial;
        std::int32_t expectedLength;
        const char* reply;
    } cases[] = {
        {"GASV0004", 28, "bbbbbbbbbbbbbbbbbbbbbbbbbbb\r"},  // class 8 takes what was queued
        {"GASV0010", 28, "B-OK\r"},                         // class 80 drops it
        {"GASV0011", 16, "B-OK\r"},                         // class 128 drops it
    };
    CHECK(libScan() == SCANNED_COUNT);
    for (const auto& c : cases) {
        int slot = slotOf(c.serial);
        // One report read of the three of the reply; two stay queued.
        CHECK_TEXT(libOrder(slot, "LONG\r", 10).c_str(), "aaaaaaaaa\r");
    }
    sleepMs(200);
    for (const auto& c : cases) {
        CHECK_TEXT(libOrder(slotOf(c.serial), "B\r", c.expectedLength).c_str(), c.reply);
    }
    libFreeList();
    expectNoChannel();
}

void aReplyWithAGap() {
    libFreeList();
    CHECK(libSearch("GASV0006", 0x5161, 0x0665, 0) == 1);
    // The reply's second part comes GAP_PAUSE_MS after the first: the read
    // between them times out, gives zeros, and the text ends at them.
    std::int64_t start = guestNowMs();
    CHECK_TEXT(libOrder(0, "GAP\r", 20).c_str(), "PQRSTUVW");
    std::int64_t took = guestNowMs() - start;
    CHECK(took >= GAP_PAUSE_MS - CLOCK_SLACK_MS && took < GAP_PAUSE_MS + NO_TIMEOUT_MS);
    // The part after the gap was read and ended the reading: nothing is left.
    CHECK_TEXT(libOrder(0, "SASV07?\r", 28).c_str(), "GASV0006\r");
    libFreeList();
    expectNoChannel();
}

void searchPicksTheUnitBySerial() {
    libFreeList();
    CHECK(libSearch("GASV0006", 0x5161, 0x0665, 3) == 1);
    CHECK_TEXT(libSerial(3).c_str(), "GASV0006");
    CHECK(libVendorId(0) == 0);
    // A rejected candidate's channel, if any came first, was closed when the next one's opened.
    CHECK(libOpenChannels() == 1);
    CHECK(libSearch("GASV0009", 0x5161, 0x0665, 3) == 0);
    CHECK(libOpenChannels() == 1);  // the last one rejected stays open
    CHECK_TEXT(libSerial(3).c_str(), "");
    libClose(3);
    expectNoChannel();
    libFreeList();
}

void silentUnitCostsOneTimeOutPerRead() {
    libFreeList();
    std::int64_t start = guestNowMs();
    CHECK(libSearch("", 0x8001, 0xFEED, 0) == 1);
    std::int64_t took = guestNowMs() - start;
    CHECK(oneTimeOut(took));
    CHECK(libVendorId(0) == 0xFEED && libProductId(0) == 0x8001);
    CHECK_TEXT(libSerial(0).c_str(), "");
    start = guestNowMs();
    CHECK_TEXT(libOrder(0, "Q1\r", 10).c_str(), "");
    took = guestNowMs() - start;
    CHECK(oneTimeOut(took));
    libClose(0);
    libFreeList();
    expectNoChannel();
}

void unplugAtACommandFailsFast() {
    const char* const unit = "unplugs-at-a-command";
    libFreeList();
    CHECK(libSearch("", 0x0006, 0x06DA, 0) == 1);
    CHECK_TEXT(libSerial(0).c_str(), "GASV0007");
    // Its second output report unplugs it while the reply is awaited.
    std::int64_t start = guestNowMs();
    CHECK_TEXT(libOrder(0, "B\r", 28).c_str(), "");
    CHECK(guestNowMs() - start < deadChannelMs(1));
    CHECK(awaitUnitsLine(unitLine("unplugged", unit).c_str(), PLAYER_MS));
    // On the dead channel every transfer fails: one write, one read.
    start = guestNowMs();
    CHECK_TEXT(libOrder(0, "B\r", 28).c_str(), "");
    std::int64_t took = guestNowMs() - start;
    std::printf("  an exchange on the dead channel took %lld ms\n", static_cast<long long>(took));
    CHECK(took < deadChannelMs(2));
    libClose(0);
    libFreeList();
    expectNoChannel();

    // Gone, and back when plugged in again.
    CHECK(eventually("the unit gone", [] { return libSearch("", 0x0006, 0x06DA, 0) == 0; }));
    tellUnits(unitLine("plug", unit).c_str());
    CHECK(awaitUnitsLine((unitLine("unit", unit) + " ").c_str(), PLAYER_MS));
    CHECK(eventually("the unit back", [] { return libSearch("", 0x0006, 0x06DA, 0) == 1; }));
    CHECK_TEXT(libSerial(0).c_str(), "GASV0007");
    libFreeList();
    expectNoChannel();
}

void unplugInTheMiddleOfAReply() {
    const char* const unit = "slow-second-part";
    libFreeList();
    CHECK(libSearch("GASV0008", 0x001F, 0x03F0, 0) == 1);
    // The reply's first report comes at once, its second only after 3 s;
    // the unit is unplugged in between.
    tellUnitsLater(unitLine("unplug", unit).c_str(), 300);
    std::int64_t start = guestNowMs();
    CHECK_TEXT(libOrder(0, "SLOW\r", 60).c_str(), "ABCDEFGH");
    std::int64_t took = guestNowMs() - start;
    CHECK(took >= 250 && took < 300 + NO_TIMEOUT_MS);
    CHECK(awaitUnitsLine(unitLine("unplugged", unit).c_str(), PLAYER_MS));
    start = guestNowMs();
    CHECK_TEXT(libOrder(0, "SLOW\r", 60).c_str(), "");
    CHECK(guestNowMs() - start < deadChannelMs(3));  // one write, two reads
    libClose(0);
    libFreeList();
    expectNoChannel();
    tellUnits(unitLine("plug", unit).c_str());
    CHECK(awaitUnitsLine((unitLine("unit", unit) + " ").c_str(), PLAYER_MS));
    CHECK(eventually("the unit back", [] { return libScan() == SCANNED_COUNT; }));
    CHECK(slotOf("GASV0008") >= 0);
    libFreeList();
    expectNoChannel();
}

void closeAndRescanLeaveNoChannel() {
    CHECK(libScan() == SCANNED_COUNT);
    for (int slot = 0; slot < SCANNED_COUNT; ++slot) {
        libClose(slot);
        CHECK(libOpenChannels() == SCANNED_COUNT - 1 - slot);
    }
    libClose(0);  // closed already: nothing more
    CHECK(libOpenChannels() == 0);
    std::int64_t start = guestNowMs();
    CHECK_TEXT(libOrder(0, "Q1\r", 28).c_str(), "");
    CHECK(guestNowMs() - start < DEAD_CHANNEL_MS);
    // A scan over a table with open channels closes them with the table.
    CHECK(libScan() == SCANNED_COUNT);
    CHECK(libScan() == SCANNED_COUNT);
    CHECK(libOpenChannels() == SCANNED_COUNT);
    libFreeList();
    libFreeList();
    expectNoChannel();
}

const struct {
    const char* name;
    GuestTest run;
} SCENARIOS[] = {
    {"scan finds the supported units", scanFindsTheSupportedUnits},
    {"a unit with numbered reports answers", numberedUnitAnswers},
    {"every model class exchanges", everyModelClassExchanges},
    {"queued reports meet the next exchange", queuedReportsMeetTheNextExchange},
    {"a reply with a gap", aReplyWithAGap},
    {"search picks the unit by serial", searchPicksTheUnitBySerial},
    {"silent unit costs one time-out per read", silentUnitCostsOneTimeOutPerRead},
    {"closeUSB and rescans leave no channel open", closeAndRescanLeaveNoChannel},
    {"unplug at a command fails fast", unplugAtACommandFailsFast},
    {"unplug in the middle of a reply", unplugInTheMiddleOfAReply},
};

}  // namespace

bool eventually(const char* what, bool (*condition)()) {
    std::int64_t start = guestNowMs();
    while (!condition()) {
        if (guestNowMs() - start > ARRIVAL_MS) {
            std::printf("  %s: not within %d ms\n", what, ARRIVAL_MS);
            return false;
        }
        sleepMs(100);
    }
    std::printf("  %s: after %lld ms\n", what, static_cast<long long>(guestNowMs() - start));
    return true;
}

std::int64_t deadChannelMs(int transfers) {
    return libDeadTransfersFailAtOnce() ? DEAD_CHANNEL_MS : transfers * std::int64_t{IO_TIMEOUT_MS} + NO_TIMEOUT_MS;
}

void runLibraryScenarios(unsigned limitSeconds) {
    for (const auto& scenario : SCENARIOS) {
        runGuestTest(scenario.name, scenario.run, limitSeconds);
    }
}
