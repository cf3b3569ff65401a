#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "discovery/full_scan.h"
#include "discovery/identity.h"
#include "library_fixture.h"
#include "registry/model_list.h"
#include "transport/device_channel.h"

namespace {

using FullScan = LibraryTest;

// Identity queries the unit at `unit` received.
std::size_t identityQueries(int unit) {
    std::size_t count = 0;
    for (const SimCall& call : callsOf(SimOp::WRITE)) {
        // Byte 0 of a report is the report id, so the command starts at byte 1. The comparison
        // needs reports of at least nine bytes, which the units in these tests have.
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
    // Unit 32 is the 33rd, counting from 0. Other calls on it are allowed; opening its channel or
    // writing to it is not.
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
    // Six scans of two units would leave 12 handles open if a rescan did not close the old table's
    // channels; two are expected.
    for (int scan = 0; scan < 5; ++scan) ASSERT_EQ(scanAllDevices(), 2);
    EXPECT_EQ(simOpenHandleCount(), 2);
    EXPECT_EQ(simOpenEventCount(), 2);

    simUnplug(0);
    simUnplug(1);
    EXPECT_EQ(scanAllDevices(), 0);
    // A scan that finds nothing still leaves a new, empty table, so slotAt(0) can be read. The
    // same holds below when the interface set cannot be opened.
    EXPECT_TRUE(hasSlotTable());
    EXPECT_EQ(slotAt(0)->vendorId, 0);
    EXPECT_EQ(simOpenHandleCount(), 0);

    simSetInterfaceSetFails(true);
    EXPECT_EQ(scanAllDevices(), 0);
    EXPECT_TRUE(hasSlotTable());
}

}  // namespace

// --- The identity queries side by side ---------------------------------------

namespace {

// The scan as it was when it asked one unit after another: each unit placed,
// then asked until it answers, before the next candidate is looked at.
std::int32_t scanOneAtATime() {
    closeChannelsAndFreeSlotTable();
    allocateSlotTable();
    std::int32_t count = 0;
    const PlatformHandle set = hidOpenInterfaceSet();
    Candidate candidate;
    for (std::uint32_t member = 0; count < MAX_SLOTS; ++member) {
        const CandidateResult found = probeCandidate(set, member, &candidate);
        if (found == CANDIDATE_END) break;
        if (found == CANDIDATE_SKIPPED) continue;
        if (!isSupportedModel(candidate.attributes.vendorId, candidate.attributes.productId)) {
            releaseCandidate(&candidate);
            continue;
        }
        if (placeAndOpenCandidate(&candidate, count) < 0) break;
        DeviceSlot* slot = slotAt(count);
        const char* reply = exchange(IDENTITY_QUERY, IDENTITY_REPLY_LENGTH, slot);
        for (int attempt = 1; attempt < IDENTITY_ATTEMPTS; ++attempt) {
            if (!replyIsEmpty(reply) && !textContains(reply, NAK_MARK)) break;
            reply = exchange(IDENTITY_QUERY, IDENTITY_REPLY_LENGTH, slot);
        }
        takeSerialNumber(slot, reply);
        ++count;
    }
    if (set != INVALID_HANDLE) hidCloseInterfaceSet(set);
    return count;
}

// What a scan leaves, as text: the count, each slot's record, and each unit's
// own calls with their times counted from its channel's opening (waits left
// out: side by side one wait serves several units).
std::string scanOutcome(std::int32_t count) {
    std::string text = "count " + std::to_string(count) + "\n";
    for (int i = 0; i < MAX_SLOTS; ++i) {
        const DeviceSlot* slot = slotAt(i);
        text += "slot " + std::to_string(i) + " " + std::to_string(slot->vendorId) + ":" +
                std::to_string(slot->productId) + " class " + std::to_string(slot->modelClass) + " serial '" +
                slot->serialNum + "' response '" + slot->response + "' channel " +
                (slot->deviceHandle == NO_HANDLE        ? "none"
                 : slot->deviceHandle == INVALID_HANDLE ? "failed"
                                                        : "open") +
                "\n";
    }
    std::map<int, std::uint64_t> openedAt;
    std::map<int, std::string> units;
    for (const SimCall& call : simCalls()) {
        if (call.unit < 0 || call.op == SimOp::WAIT) continue;
        if (call.op == SimOp::OPEN_CHANNEL) openedAt[call.unit] = call.timeMs;
        const auto opened = openedAt.find(call.unit);
        const std::uint64_t at = opened != openedAt.end() ? call.timeMs - opened->second : 0;
        SimCall relative = call;
        relative.timeMs = at;
        relative.handle = 0;
        units[call.unit] += formatCall(relative) + "\n";
    }
    for (const auto& [unit, calls] : units) text += "unit " + std::to_string(unit) + "\n" + calls;
    return text;
}

// How long the scan may take side by side: the longest time any unit took
// alone from its channel's opening to its last call, and, as each unit's first
// command is written before the next candidate is placed, the time from each
// unit's opening to its first read.
std::uint64_t sideBySideBoundMs() {
    std::map<int, std::uint64_t> openedAt;
    std::map<int, std::uint64_t> firstReadAfter;
    std::uint64_t slowest = 0;
    for (const SimCall& call : simCalls()) {
        if (call.unit < 0) continue;
        if (call.op == SimOp::OPEN_CHANNEL) openedAt[call.unit] = call.timeMs;
        const auto opened = openedAt.find(call.unit);
        if (opened == openedAt.end()) continue;
        slowest = std::max(slowest, call.timeMs - opened->second);
        if (call.op == SimOp::READ) firstReadAfter.emplace(call.unit, call.timeMs - opened->second);
    }
    for (const auto& [unit, ms] : firstReadAfter) slowest += ms;
    return slowest;
}

// The scan's outcome on a machine with these units, and the one-at-a-time
// scan's, and the time bound of the scan side by side.
template <typename Plug>
void expectSameAsOneAtATime(const std::string& what, Plug plug) {
    restartMachine();
    plug();
    const std::string alone = scanOutcome(scanOneAtATime());
    const std::uint64_t bound = sideBySideBoundMs();
    restartMachine();
    plug();
    const std::uint64_t start = simNowMs();
    const std::string together = scanOutcome(scanAllDevices());
    EXPECT_EQ(together, alone) << what;
    EXPECT_EQ(simPendingCount(), 0) << what;
    EXPECT_LE(simNowMs() - start, bound) << what << ": slower than its slowest unit and the first writes";
}

void plugFleet(const std::string& path) {
    std::string error;
    ASSERT_TRUE(simLoadFleet(path.c_str(), &error)) << path << ": " << error;
}

}  // namespace

TEST_F(FullScan, SideBySideGivesWhatOneAtATimeGaveOnEveryFleet) {
    const std::string source = HIDUPS_SOURCE_DIR;
    std::vector<std::string> fleets;
    for (const char* folder : {"/examples/fleets", "/tests/scenarios", "/tests/cli", "/tests/java/fleets",
                               "/tests/kernel", "/tests/differential", "/bench/fleets"}) {
        for (const auto& entry : std::filesystem::directory_iterator(source + folder)) {
            if (entry.path().extension() == ".fleet") fleets.push_back(entry.path().string());
        }
    }
    ASSERT_GE(fleets.size(), 20u);
    for (const std::string& fleet : fleets) expectSameAsOneAtATime(fleet, [&] { plugFleet(fleet); });
}

namespace {

// A unit that answers "NAK" twice before its serial number, beside one that
// never answers.
std::pair<SimUnit, SimUnit> plugNaksBesideSilent() {
    SimUnit naks = upsUnit(0x06DA, 0x0003);
    addAnswer(&naks, "SASV07?\r", "NAK\r");
    addAnswer(&naks, "SASV07?\r", "NAK\r");
    addAnswer(&naks, "SASV07?\r", "GASV9\r");
    simAddUnit(naks);
    SimUnit silent = upsUnit(0x0665, 0x5161);
    silent.silent = true;
    simAddUnit(silent);
    return {naks, silent};
}

}  // namespace

TEST_F(FullScan, SideBySideGivesWhatOneAtATimeGaveAtTheEdges) {
    expectSameAsOneAtATime("33 units", [] {
        for (int i = 0; i < 33; ++i) simAddUnit(upsUnit(0x06DA, 0x0004, "U" + std::to_string(i) + "\r"));
    });
    expectSameAsOneAtATime("capability failure", [] {
        simAddUnit(upsUnit(0x0665, 0x5161, "A\r"));
        SimUnit broken = upsUnit(0x06DA, 0x0005, "B\r");
        broken.callFaults.capsStatus = HID_STATUS_INVALID_PREPARSED_DATA;
        simAddUnit(broken);
        simAddUnit(upsUnit(0x0665, 0x5161, "C\r"));
    });
    // Unplugged after its write and first read, while the others are asked.
    expectSameAsOneAtATime("unplugged mid-query", [] {
        simAddUnit(upsUnit(0x06DA, 0x0004, "GASV1\r"));
        SimUnit leaving = upsUnit(0x06DA, 0x0004, "GASV2\r");
        leaving.delayMs = 400;
        leaving.plugging.unplugAfter = 2;
        simAddUnit(leaving);
        simAddUnit(upsUnit(0x0665, 0x5161, "GASV3\r"));
    });
    expectSameAsOneAtATime("NAKs twice beside a silent unit", [] { plugNaksBesideSilent(); });
}

TEST_F(FullScan, UnitsAreAskedSideBySide) {
    const auto [naks, silent] = plugNaksBesideSilent();
    ASSERT_EQ(scanAllDevices(), 2);
    EXPECT_STREQ(slotAt(0)->serialNum, "GASV9");
    EXPECT_EQ(identityQueries(0), 3u);
    EXPECT_STREQ(slotAt(1)->serialNum, "");
    EXPECT_EQ(identityQueries(1), 3u);
    // The silent unit's three queries set the time, each a write and four
    // reads that time out and are cancelled, after the other unit's first
    // write; the other unit's queries come within it.
    EXPECT_EQ(simNowMs(), naks.writeLatencyMs + 3 * (silent.writeLatencyMs + 4 * (IO_TIMEOUT_MS + SIM_CANCEL_END_MS)));
}
