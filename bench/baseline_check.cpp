/*
 * Runs one Q1 exchange and one repeated scan through the library and through the hand-written
 * loops on the simulator, then compares replies, serial numbers and recorded platform calls. Each
 * side's calls are recorded on their own, and the channels are closed before anything is compared.
 * The exchange is checked first; if it fails, the scan check does not run.
 */
#include "baseline_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_machines.h"
#include "discovery/full_scan.h"
#include "raw_platform_loops.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"
#include "transport/platform/sim/simulator.h"
#include "transport/report_exchange.h"

namespace {

constexpr int CHECKED_SCAN_UNITS = 3;

// The platform operations `work` makes, in order.
template <typename Work>
std::vector<SimOp> platformOpsOf(Work work) {
    // Drops the calls that set-up left in the record, so that the copy below holds only those of
    // `work`.
    simClearCalls();
    work();
    std::vector<SimOp> ops;
    for (const SimCall& call : simCalls()) ops.push_back(call.op);
    simClearCalls();
    return ops;
}

bool fail(const char* what) {
    std::fprintf(stderr, "bench: the baseline does not match the library: %s\n", what);
    return false;
}

bool exchangeMatches() {
    ExchangePair pair;
    if (!setUpExchangePair(&pair)) return fail("the exchange units were not found");
    const char* reply = nullptr;
    char raw[MAX_EXPECTED_LENGTH] = {};
    std::uint32_t got = 0;
    const std::vector<SimOp> library =
        platformOpsOf([&] { reply = exchange(Q1_COMMAND, Q1_REPLY_LENGTH, pair.librarySlot); });
    const std::vector<SimOp> baseline =
        platformOpsOf([&] { got = rawExchange(&pair.baseline, Q1_COMMAND, raw, Q1_REPLY_LENGTH); });
    closeChannelsAndFreeSlotTable();
    if (std::strcmp(reply, Q1_REPLY) != 0) return fail("the library's Q1 reply");
    // The length is tested first, so a reply cut to 8 bytes fails even though those bytes match
    // the start of Q1_REPLY.
    if (got != static_cast<std::uint32_t>(Q1_REPLY_LENGTH) || std::memcmp(raw, Q1_REPLY, got) != 0) {
        return fail("the baseline's Q1 reply");
    }
    if (library != baseline) return fail("the platform calls of an exchange");
    return true;
}

// Compares second scans, which also close the first scan's channels. The
// library asks the units side by side and the baseline one after another, so
// the same calls come in another order: they are compared as counts.
bool scanMatches() {
    setUpInstantUnits(CHECKED_SCAN_UNITS);
    scanAllDevices();
    std::vector<SimOp> library = platformOpsOf([] { scanAllDevices(); });
    bool serials = true;
    for (int i = 0; i < CHECKED_SCAN_UNITS; ++i)
        serials = serials && std::strcmp(slotAt(i)->serialNum, IDENTITY_SERIAL) == 0;
    closeChannelsAndFreeSlotTable();

    // A fresh machine gives the baseline the same starting state the library had.
    setUpInstantUnits(CHECKED_SCAN_UNITS);
    // The zeroed count makes the first rawScan close nothing.
    RawScan scan{};
    rawScan(&scan);
    std::vector<SimOp> baseline = platformOpsOf([&] { rawScan(&scan); });
    for (int i = 0; i < CHECKED_SCAN_UNITS; ++i)
        serials = serials && std::strcmp(scan.serials[i], IDENTITY_SERIAL) == 0;
    rawCloseAll(&scan);

    if (!serials) return fail("the serial numbers of a scan");
    // Sorting groups equal operations, so write, read, write, read and write, write, read, read
    // compare equal, while one extra or missing call still shows.
    std::sort(library.begin(), library.end());
    std::sort(baseline.begin(), baseline.end());
    if (library != baseline) return fail("the platform calls of a scan");
    return true;
}

}  // namespace

bool baselinesMatch() { return exchangeMatches() && scanMatches(); }
