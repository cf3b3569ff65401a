// A long run on a simulated fleet: 1,000 scans and 100,000 exchanges, with
// searches, closes, unplugs and replugs among them. Every reply stays right,
// what the simulator holds open follows the table, and the heap is as large
// at the end as after the first rounds. HIDUPS_SOAK_SCALE (e.g. 0.05) shrinks
// the run for the sanitizer and valgrind builds.
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "discovery/full_scan.h"
#include "discovery/serial_search.h"
#include "library_fixture.h"
#include "transport/device_channel.h"
#include "transport/report_exchange.h"

// Given by the sanitizer runtimes, whose allocator mallinfo2 does not see.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using Soak = LibraryTest;

constexpr long FULL_SCANS = 1000;
constexpr long MIN_SCANS = 40;
constexpr long EXCHANGES_PER_SCAN = 100;
constexpr long WARM_UP_SCANS = 20;
constexpr long SEARCH_EVERY = 5;
constexpr long CLOSE_ALL_EVERY = 3;
constexpr long UNPLUG_EVERY = 10;
constexpr std::size_t HEAP_SLACK = std::size_t{16} * 1024;

double soakScale() {
    const char* text = std::getenv("HIDUPS_SOAK_SCALE");
    const double scale = text != nullptr ? std::strtod(text, nullptr) : 1.0;
    return scale > 0 ? scale : 1.0;
}

std::size_t heapInUse() {
    if (__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// One unit of the fleet and the command it is soaked with.
struct SoakUnit {
    SimUnit unit;
    const char* serial;  // what the scan reads; nullptr: not a supported model
    const char* command;
    std::int32_t expected;
    const char* reply;
};

std::vector<SoakUnit> soakFleet() {
    std::vector<SoakUnit> fleet;
    SimUnit stopping = upsUnit(0x0665, 0x5161, "GASV0001\r");
    addAnswer(&stopping, "Q1\r", "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r");
    fleet.push_back({stopping, "GASV0001", "Q1\r", 47, "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r"});

    SimUnit dropping = upsUnit(0x06DA, 0x0003, "NAK\r");
    addAnswer(&dropping, "SASV07?\r", "GASV0002\r");
    addAnswer(&dropping, "Q1\r", "(230.0\r");
    dropping.queued = {"OLD\r"};
    fleet.push_back({dropping, "GASV0002", "Q1\r", 7, "(230.0\r"});

    SimUnit wide = simUnitWith(0x03F0, 0x001F, 33, 9);
    addAnswer(&wide, nullptr, "ANY\r");
    fleet.push_back({wide, "ANY", "F\r", 4, "ANY\r"});

    SimUnit narrow = simUnitWith(0x14F0, 0x00C9, 2, 2);
    addAnswer(&narrow, "SASV07?\r", "GASV0004\r");
    addAnswer(&narrow, "Q1\r", "(1\r");
    fleet.push_back({narrow, "GASV0004", "Q1\r", 3, "(1\r"});

    fleet.push_back({upsUnit(0x845E, 0x0001, "MOUSE\r"), nullptr, nullptr, 0, nullptr});

    SimUnit silent = upsUnit(0x06DA, 0x0201);
    silent.silent = true;
    fleet.push_back({silent, "", "Q1\r", 28, ""});
    return fleet;
}

TEST_F(Soak, ThousandsOfExchangesAndScansLeaveNothingBehind) {
    const long scans = std::max(MIN_SCANS, std::lround(FULL_SCANS * soakScale()));
    const std::vector<SoakUnit> fleet = soakFleet();
    for (const SoakUnit& entry : fleet) simAddUnit(entry.unit);
    const int unplugged = 2;
    const int searched = 3;

    std::size_t heapAfterWarmUp = 0;
    long exchanges = 0;
    for (long round = 0; round < scans; ++round) {
        simClearCalls();
        const bool unplugRound = round % UNPLUG_EVERY == UNPLUG_EVERY - 1;
        if (unplugRound) simUnplug(unplugged);

        // The units the scan must list, in order.
        std::vector<const SoakUnit*> placed;
        for (std::size_t i = 0; i < fleet.size(); ++i) {
            if (fleet[i].serial != nullptr && !(unplugRound && i == unplugged)) placed.push_back(&fleet[i]);
        }
        const std::int32_t found = scanAllDevices();
        ASSERT_EQ(found, static_cast<std::int32_t>(placed.size())) << "round " << round;
        for (std::int32_t i = 0; i < found; ++i)
            ASSERT_STREQ(slotAt(i)->serialNum, placed[i]->serial) << "round " << round;

        int channels = found;
        if (round % SEARCH_EVERY == 0) {
            ASSERT_EQ(findDeviceBySerial("GASV0004", 0x00C9, 0x14F0, 20), 1) << "round " << round;
            placed.push_back(&fleet[searched]);
            ++channels;
        }
        ASSERT_EQ(simOpenHandleCount(), channels) << "round " << round;
        ASSERT_EQ(simOpenEventCount(), channels) << "round " << round;

        for (long i = 0; i < EXCHANGES_PER_SCAN; ++i, ++exchanges) {
            const std::size_t pick = static_cast<std::size_t>(i) % placed.size();
            const SoakUnit& unit = *placed[pick];
            DeviceSlot* slot = slotAt(pick < static_cast<std::size_t>(found) ? static_cast<std::int32_t>(pick) : 20);
            ASSERT_STREQ(exchange(unit.command, unit.expected, slot), unit.reply)
                << "round " << round << ", exchange " << i;
        }
        ASSERT_EQ(simPendingCount(), 0);

        // Every third round the host closes its channels itself; otherwise
        // the next scan's release of the table does.
        if (round % CLOSE_ALL_EVERY == 0) {
            for (int i = 0; i < MAX_SLOTS; ++i) closeSlot(slotAt(i));
            ASSERT_EQ(simOpenHandleCount(), 0);
        }
        if (unplugRound) simReplug(unplugged);
        if (round == WARM_UP_SCANS - 1) heapAfterWarmUp = heapInUse();
    }
    EXPECT_EQ(exchanges, scans * EXCHANGES_PER_SCAN);

    closeChannelsAndFreeSlotTable();
    EXPECT_EQ(simOpenHandleCount(), 0);
    EXPECT_EQ(simOpenEventCount(), 0);
    simClearCalls();
    const std::size_t heapAtEnd = heapInUse();
    EXPECT_LE(heapAtEnd, heapAfterWarmUp + HEAP_SLACK)
        << "the heap grew by " << heapAtEnd - heapAfterWarmUp << " bytes over " << scans - WARM_UP_SCANS << " rounds";
}

}  // namespace
