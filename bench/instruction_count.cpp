// Instructions of an exchange and of full scans through the library beside
// the hand-written loops making the same platform calls, counted by
// valgrind's callgrind over the measured loops only. Run as
//   valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=OUT instruction_count OUT
// Each measured loop ends in a dump, which callgrind writes as OUT.1, OUT.2, ...;
// the program reads each one's instruction total back from it.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "baseline_check.h"
#include "bench_machines.h"
#include "bench_rows.h"
#include "discovery/full_scan.h"
#include "raw_platform_loops.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"
#include "transport/platform/sim/simulator.h"
#include "transport/report_exchange.h"

namespace {

constexpr int EXCHANGES = 2000;
constexpr int EXCHANGES_PER_CLEAR = 64;
constexpr int WARM_UP_EXCHANGES = 2 * EXCHANGES_PER_CLEAR;
constexpr int SCAN_SIZES[] = {1, 8, 32};
constexpr int SCANNED_UNITS = 640;  // per measured loop, so every size scans as many units
constexpr int WARM_UP_SCANS = 2;

const char* dumpBase = nullptr;
int dumps = 0;

// The instruction total of the next dump file, or -1.
double readDumpTotal() {
    const std::string path = std::string(dumpBase) + "." + std::to_string(++dumps);
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return -1;
    char line[512];
    double total = -1;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "summary:", 8) == 0) total = std::strtod(line + 8, nullptr);
    }
    std::fclose(file);
    return total;
}

// Instructions per run of `work` over `runs` runs, the simulator's record
// cleared outside the count every `runsPerClear` runs.
template <typename Work>
double instructionsPer(int runs, int runsPerClear, Work work) {
    simClearCalls();
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 1; i <= runs; ++i) {
        work();
        if (i % runsPerClear == 0) {
            CALLGRIND_TOGGLE_COLLECT;
            simClearCalls();
            CALLGRIND_TOGGLE_COLLECT;
        }
    }
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS;
    return readDumpTotal() / runs;
}

void exchangeRow() {
    ExchangePair pair;
    setUpExchangePair(&pair);
    char reply[MAX_EXPECTED_LENGTH];
    auto library = [&] { exchange(Q1_COMMAND, Q1_REPLY_LENGTH, pair.librarySlot); };
    auto baseline = [&] { rawExchange(&pair.baseline, Q1_COMMAND, reply, Q1_REPLY_LENGTH); };
    for (int i = 0; i < WARM_UP_EXCHANGES; ++i) {
        library();
        baseline();
    }
    const double lib = instructionsPer(EXCHANGES, EXCHANGES_PER_CLEAR, library);
    const double base = instructionsPer(EXCHANGES, EXCHANGES_PER_CLEAR, baseline);
    closeChannelsAndFreeSlotTable();
    printPairRow("exchange Q1: instructions", lib, base, "instructions");
}

// Instructions per unit of a scan of `units` units, library and baseline.
void scanRow(int units, double* lib, double* base) {
    const int scans = SCANNED_UNITS / units;
    setUpInstantUnits(units);
    for (int i = 0; i < WARM_UP_SCANS; ++i) scanAllDevices();
    *lib = instructionsPer(scans, 1, [] { scanAllDevices(); }) / units;
    closeChannelsAndFreeSlotTable();

    setUpInstantUnits(units);
    RawScan scan{};
    for (int i = 0; i < WARM_UP_SCANS; ++i) rawScan(&scan);
    *base = instructionsPer(scans, 1, [&] { rawScan(&scan); }) / units;
    rawCloseAll(&scan);

    const std::string figure = "full scan of " + std::to_string(units) + " instant unit" + (units > 1 ? "s" : "");
    printPairRow((figure + ": instructions per unit").c_str(), *lib, *base, "instructions");
}

}  // namespace

int main(int argc, char** argv) {
    if (!RUNNING_ON_VALGRIND || argc != 2) {
        std::fprintf(stderr, "usage: valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=OUT %s OUT\n",
                     argv[0]);
        return 2;
    }
    dumpBase = argv[1];
    if (!baselinesMatch()) return 1;
    exchangeRow();
    double lib[3], base[3];
    for (int i = 0; i < 3; ++i) scanRow(SCAN_SIZES[i], &lib[i], &base[i]);
    // The library's added instructions per scan, and what each further unit
    // adds to them: the same from 1 to 8 as from 8 to 32 when they grow linearly.
    double added[3];
    for (int i = 0; i < 3; ++i) added[i] = (lib[i] - base[i]) * SCAN_SIZES[i];
    const double upTo8 = (added[1] - added[0]) / (SCAN_SIZES[1] - SCAN_SIZES[0]);
    const double upTo32 = (added[2] - added[1]) / (SCAN_SIZES[2] - SCAN_SIZES[1]);
    char note[200];
    std::snprintf(note, sizeof note, "%.0f per unit from 1 to 8 units, %.0f from 8 to 32, and %.0f once per scan",
                  upTo8, upTo32, added[0] - upTo8);
    printNoteRow("full scan: instructions the library adds", note);
    return 0;
}
