#include "usb_scenarios.h"

#include "fleet/unit_behaviour.h"
#include "fleet_labels.h"
#include "guest_harness.h"
#include "library_scenarios.h"
#include "transport/platform/linux/kernel_limits.h"
#include "transport/report_exchange.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::vector<SimUnit> playedShapes;

// The unit's answer to `command`, its segments joined.
std::string answerTo(const SimUnit& unit, const char* command) {
    UnitBehaviour behaviour;
    const SimAnswer* answer = chooseAnswer(unit, &behaviour, command);
    return answer != nullptr ? replyText(*answer) : "";
}

std::string serialOf(const SimUnit& unit) {
    const std::string identity = answerTo(unit, "SASV07?\r");
    return identity.substr(0, identity.find('\r'));
}

// What the kernel's cancel of a timed-out write adds (about 0.2 s in the
// guest), with room for two loaded cores.
constexpr std::int64_t KERNEL_CANCEL_MS = 1000;
// How much earlier than a wait's end it may be seen on the guest's clock.
constexpr std::int64_t CLOCK_SLACK_MS = 100;
// The reads an identity reply of 28 bytes takes, in reports of 8 data bytes.
constexpr std::int64_t IDENTITY_READS = 4;

// What the units that NAK their writes hold them for.
constexpr std::int64_t NAK_MS = 2000;
// When the held write's unit is unplugged, after the write started.
constexpr int UNPLUG_AFTER_MS = 1000;

// What an exchange with a unit that never takes its command costs: the write
// held to usbhid's time-out and the kernel's cancel, then every read's wait.
void expectRefusedExchange(std::int64_t took, std::int64_t reads) {
    const std::int64_t waits = KERNEL_USB_WRITE_TIMEOUT_MS + reads * std::int64_t{IO_TIMEOUT_MS};
    CHECK(took >= waits - CLOCK_SLACK_MS && took < waits + KERNEL_CANCEL_MS);
}

// A search that places the unit with these ids in slot 0, whatever it answers.
void placeInSlot0(std::int32_t vendorId, std::int32_t productId) {
    libFreeList();
    CHECK(libSearch("", productId, vendorId, 0) == 1);
}

// The plain unit still answers at once: the fault left nothing behind.
void plainUnitAnswers() {
    CHECK(libSearch(PLAIN_SERIAL, 0x001F, 0x03F0, 1) == 1);
    std::int64_t start = guestNowMs();
    CHECK_TEXT(libOrder(1, "Q1\r", Q1_LENGTH).c_str(), Q1_REPLY);
    CHECK(guestNowMs() - start < NO_TIMEOUT_MS);
}

// Every write is NAKed past usbhid's time-out: each write fails after
// KERNEL_USB_WRITE_TIMEOUT_MS and the kernel's cancel, each read then waits
// its IO_TIMEOUT_MS, and the exchange ends with nothing, within the host
// guide's bound W x KERNEL_USB_WRITE_TIMEOUT_MS + R x IO_TIMEOUT_MS.
void nakPastTheWriteTimeOut() {
    std::int64_t start = guestNowMs();
    placeInSlot0(0x1001, 0x5161);
    std::int64_t took = guestNowMs() - start;
    std::printf("  the search (one identity query) took %lld ms\n", static_cast<long long>(took));
    expectRefusedExchange(took, IDENTITY_READS);
    CHECK_TEXT(libSerial(0).c_str(), "");
    start = guestNowMs();
    CHECK_TEXT(libOrder(0, "Q1\r", Q1_LENGTH).c_str(), "");
    took = guestNowMs() - start;
    std::printf("  Q1 took %lld ms\n", static_cast<long long>(took));
    expectRefusedExchange(took, Q1_READS);
    libClose(0);
    plainUnitAnswers();
    libFreeList();
    CHECK(libOpenChannels() == 0);
}

// A write NAKed for 2 s returns when the unit takes the report, and the
// reply follows as usual.
void nakWithinTheWriteTimeOut() {
    std::int64_t start = guestNowMs();
    placeInSlot0(0x1002, 0x5161);
    CHECK(guestNowMs() - start >= NAK_MS);
    CHECK_TEXT(libSerial(0).c_str(), "GASV0031");
    start = guestNowMs();
    CHECK_TEXT(libOrder(0, "Q1\r", Q1_LENGTH).c_str(), Q1_REPLY);
    std::int64_t took = guestNowMs() - start;
    std::printf("  Q1 took %lld ms\n", static_cast<long long>(took));
    CHECK(took >= NAK_MS && took < NAK_MS + NO_TIMEOUT_MS);
    libFreeList();
    CHECK(libOpenChannels() == 0);
}

// A stalled write fails at once; the read waits its second for a reply
// that never comes.
void stalledWrite() {
    placeInSlot0(0x1003, 0x5161);
    std::int64_t start = guestNowMs();
    CHECK_TEXT(libOrder(0, "Q1\r", 8).c_str(), "");
    std::int64_t took = guestNowMs() - start;
    CHECK(took >= IO_TIMEOUT_MS - CLOCK_SLACK_MS && took < IO_TIMEOUT_MS + NO_TIMEOUT_MS);
    libClose(0);
    plainUnitAnswers();
    libFreeList();
    CHECK(libOpenChannels() == 0);
}

// A scan finds both supported units of the fleet, and both answer it.
bool bothSupportedUnitsAnswer() {
    if (libScan() != 2) return false;
    const std::string first = libSerial(0);
    const std::string second = libSerial(1);
    return std::min(first, second) == HELD_WRITE_SERIAL && std::max(first, second) == PLAIN_SERIAL;
}

// The unit goes while a write to it is held: the write fails at the unplug,
// before the unit would have taken it, the old handle gives "" and closes,
// and the unit, plugged in again on a new node, is found by the next scan.
void unplugDuringAWrite() {
    libFreeList();
    CHECK(libScan() == 2);  // the two supported units
    const int slot = libSerial(0) == HELD_WRITE_SERIAL ? 0 : 1;
    CHECK_TEXT(libSerial(slot).c_str(), HELD_WRITE_SERIAL);
    tellUnitsLater(unitLine("unplug", HELD_WRITE_UNIT).c_str(), UNPLUG_AFTER_MS);
    std::int64_t start = guestNowMs();
    CHECK_TEXT(libOrder(slot, "Q1\r", Q1_LENGTH).c_str(), "");
    std::int64_t took = guestNowMs() - start;
    std::printf("  Q1 took %lld ms\n", static_cast<long long>(took));
    CHECK(took >= UNPLUG_AFTER_MS - CLOCK_SLACK_MS &&
          took < std::max(HELD_WRITE_MS, UNPLUG_AFTER_MS + deadChannelMs(Q1_READS)));
    CHECK(awaitUnitsLine(unitLine("unplugged", HELD_WRITE_UNIT).c_str(), PLAYER_MS));
    start = guestNowMs();
    CHECK_TEXT(libOrder(slot, "Q1\r", Q1_LENGTH).c_str(), "");
    CHECK(guestNowMs() - start < deadChannelMs(1 + Q1_READS));
    libClose(slot);
    CHECK(libOpenChannels() == 1);  // the other unit's
    tellUnits(unitLine("plug", HELD_WRITE_UNIT).c_str());
    CHECK(awaitUnitsLine((unitLine("unit", HELD_WRITE_UNIT) + " ").c_str(), PLAYER_MS));
    CHECK(eventually("both units answer a scan", bothSupportedUnitsAnswer));
    libFreeList();
    CHECK(libOpenChannels() == 0);
}

bool plainUnitFound() { return libSearch(PLAIN_SERIAL, 0x001F, 0x03F0, 0) == 1; }

// The unit drops off the bus and comes back with the same serial number
// between two exchanges: the old handle gives "" and closes, and a search
// finds the unit again.
void reEnumerationBetweenExchanges() {
    libFreeList();
    CHECK(plainUnitFound());
    CHECK_TEXT(libOrder(0, "Q1\r", Q1_LENGTH).c_str(), Q1_REPLY);
    tellUnits((unitLine("unplug", PLAIN_UNIT) + "\n" + unitLine("plug", PLAIN_UNIT)).c_str());
    CHECK(awaitUnitsLine((unitLine("unit", PLAIN_UNIT) + " ").c_str(), PLAYER_MS));
    std::int64_t start = guestNowMs();
    CHECK_TEXT(libOrder(0, "Q1\r", Q1_LENGTH).c_str(), "");
    CHECK(guestNowMs() - start < deadChannelMs(1 + Q1_READS));
    libClose(0);
    CHECK(eventually("the unit found again", plainUnitFound));
    CHECK_TEXT(libOrder(0, "Q1\r", Q1_LENGTH).c_str(), Q1_REPLY);
    libFreeList();
    CHECK(libOpenChannels() == 0);
}

const struct {
    const char* name;
    GuestTest run;
} USB_FAULTS[] = {
    {"USB: a unit that NAKs its writes past the kernel's write time-out", nakPastTheWriteTimeOut},
    {"USB: a unit that NAKs its writes for 2 s", nakWithinTheWriteTimeOut},
    {"USB: a unit that stalls its writes", stalledWrite},
    {"USB: an unplug during a write, and the unit back", unplugDuringAWrite},
    {"USB: a unit that re-enumerates between two exchanges", reEnumerationBetweenExchanges},
};

}  // namespace

void useShapeUnits(const std::vector<SimUnit>& units) { playedShapes = units; }

const std::vector<SimUnit>& shapeUnits() { return playedShapes; }

void bridgeShapesOnUsb() {
    const int before = libOpenChannels();
    const int found = libScan();
    CHECK(found == static_cast<int>(playedShapes.size()));
    for (const SimUnit& unit : playedShapes) {
        const std::string serial = serialOf(unit);
        std::printf("  unit %s, %s speed%s\n", serial.c_str(), unit.usb.speed == UsbSpeed::LOW ? "low" : "full",
                    unit.usb.outEndpoint ? ", OUT endpoint" : "");
        // The platforms list the units each in an order of their own.
        int slot = 0;
        while (slot < found && libSerial(slot) != serial) ++slot;
        CHECK(slot < found);
        CHECK(libVendorId(slot) == unit.vendorId && libProductId(slot) == unit.productId);
        std::uint16_t input = 0;
        std::uint16_t output = 0;
        CHECK(libReportLengths(slot, &input, &output));
        CHECK(input == unit.inputLength && output == unit.outputLength);
        UnitBehaviour scratch;
        const SimAnswer* q1 = chooseAnswer(unit, &scratch, "Q1\r");
        CHECK(q1 != nullptr);
        const std::int64_t firstReportMs = unit.delayMs + (q1 != nullptr ? q1->reply[0].pauseMs : 0);
        std::int64_t start = guestNowMs();
        CHECK_TEXT(libOrder(slot, "Q1\r", Q1_LENGTH).c_str(), answerTo(unit, "Q1\r").c_str());
        std::int64_t took = guestNowMs() - start;
        CHECK(took >= firstReportMs && took < firstReportMs + NO_TIMEOUT_MS);
    }
    libFreeList();
    CHECK(libOpenChannels() == before);
}

void runUsbFaultScenarios(unsigned limitSeconds) {
    for (const auto& fault : USB_FAULTS) {
        runGuestTest(fault.name, fault.run, limitSeconds);
    }
}
