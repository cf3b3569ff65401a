// hidups.dll through its exports under wine, on uhid units in the wine guest,
// against a raw loop of the same Win32 calls on the same units:
//
//   hidups_dll_bench COMMANDS_FILE LOG_FILE
//
// The units are bench/fleets/wine-bench.fleet's, played by uhid-units
// (unit_player_files.h): eight that answer at once and one that paces its
// reports as a unit does. The DLL is called as the guest tests call it
// (dll_guest_tests.cpp), through a JNIEnv of the program's own. In turn:
//   1. all nine units: OrderUPS Q1 one call at a time on the paced unit, the
//      median and 99th percentile of a call against the unit's pacing;
//   2. the paced unit unplugged: full scans of the eight others;
//   3. seven more unplugged: full scans of one unit, then OrderUPS Q1 on it.
// Library and raw rounds alternate, and each closes its channels before the
// other opens its own, so that wine hands the reports to one reader only.
// Every reply and serial number of either side is checked; a wrong one ends
// the program without its row. After the rounds of 2 and 3, a pass with the
// Windows calls timed (import_timer.h) tells where a call's time goes.
// Prints rows for bench/run (bench_rows.h).
#include <windows.h>

extern "C" {
#include <hidsdi.h>
}

#include <jni.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_rows.h"
#include "fake_jni_env.h"
#include "hid_devices.h"
#include "import_timer.h"
#include "native_methods.h"
#include "q1_exchange.h"
#include "round_stats.h"
#include "unit_player_files.h"
#include "win32_raw_loops.h"

namespace {

// The fleet's units: 0 to 7 answer at once; 8 is another model that sends
// each report PACED_DELAY_MS after the one before; 9 to 16 are slow units of
// a third model, whose identity queries' reads wait out their time-outs.
constexpr std::size_t FLEET_UNITS = 17;
constexpr int FIRST_SLOW_UNIT = 9;
constexpr std::size_t SLOW_UNITS = 8;
constexpr int SLOW_SCANS = 3;
constexpr std::size_t INSTANT_UNITS = 8;
constexpr USHORT INSTANT_VENDOR = 0x0665;
constexpr USHORT INSTANT_PRODUCT = 0x5161;
constexpr USHORT PACED_VENDOR = 0x03F0;
constexpr int PACED_UNIT = 8;  // its index in the fleet
constexpr double PACED_DELAY_MS = 5;
constexpr char SERIAL[] = "GASV0001";
constexpr char PACED_SERIAL[] = "GASV0009";
// Q1's 47 bytes in 9-byte input reports: six reads.
constexpr int Q1_READS = 6;

constexpr ULONGLONG ARRIVAL_LIMIT_MS = 120000;
constexpr int PLAYER_LIMIT_MS = 10000;

constexpr int EXCHANGE_ROUNDS = 15;
constexpr int EXCHANGES_PER_ROUND = 40;
constexpr int SCAN_ROUNDS = 11;
constexpr int SCANS_PER_ROUND = 5;
constexpr int PACED_ROUNDS = 12;
constexpr int PACED_CALLS_PER_ROUND = 20;
constexpr double PACED_PERCENTILE = 99;
constexpr int DESCRIBED_CALLS = 40;
constexpr int SLOWEST_IMPORTS = 3;
constexpr int CLOCK_READS = 1000;
constexpr double US_PER_MS = 1000;

Natives natives{};
std::vector<HidDevice> units;

const char* width() { return IS_32_BIT ? "32-bit" : "64-bit"; }

// Every class reference handed in; the methods never read it.
jclass hostClass() {
    static int marker;
    return reinterpret_cast<jclass>(&marker);
}

JNIEnv* env() { return fakeJniEnv(); }

std::vector<jlong> libScan() {
    std::vector<jlong> handles;
    fakeListValues(natives.findAllUSB(env(), hostClass()), &handles);
    return handles;
}

void libCloseAll(const std::vector<jlong>& handles) {
    for (const jlong handle : handles) natives.closeUSB(env(), hostClass(), handle);
    natives.freeList(env(), hostClass());
}

// The slot handle of the scanned unit with this vendor id; 0 when none.
jlong libHandleOf(const std::vector<jlong>& handles, USHORT vendorId) {
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (natives.getVendorIdByIndex(env(), hostClass(), static_cast<jint>(i)) == vendorId) return handles[i];
    }
    return 0;
}

// Whether every scanned unit has its serial number: the paced unit its own.
bool libSerialsRight(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto slot = static_cast<jint>(i);
        const char* serial =
            natives.getVendorIdByIndex(env(), hostClass(), slot) == PACED_VENDOR ? PACED_SERIAL : SERIAL;
        const char* text = fakeStringText(natives.getSeviralNumByIndex(env(), hostClass(), slot));
        if (text == nullptr || std::strcmp(text, serial) != 0) return false;
    }
    return true;
}

// The device path of the first unit with this vendor id, and its report lengths.
bool unitPath(USHORT vendorId, std::string* path, HidDevice* lengths) {
    forEachHidInterface([&](const char* candidate) {
        if (!path->empty()) return;
        HANDLE probe = CreateFileA(candidate, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE) return;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (HidD_GetAttributes(probe, &attributes) && attributes.VendorID == vendorId) *path = candidate;
        CloseHandle(probe);
    });
    for (const HidDevice& device : units) {
        if (device.vendorId == vendorId) *lengths = device;
    }
    return !path->empty();
}

// OrderUPS calls on one slot, each timed; false when a reply is wrong.
bool libCalls(jlong handle, int calls, std::vector<double>* callMs) {
    const jstring command = fakeString(Q1_COMMAND);
    std::vector<jstring> replies;
    replies.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const double start = nowMs();
        replies.push_back(natives.OrderUPS(env(), hostClass(), command, static_cast<jint>(Q1_REPLY_LENGTH), handle));
        callMs->push_back(nowMs() - start);
    }
    for (const jstring reply : replies) {
        const char* text = fakeStringText(reply);
        if (text == nullptr || std::strcmp(text, Q1_REPLY) != 0) return false;
    }
    return true;
}

// Raw exchanges on a channel of the unit, each timed; false when a reply is wrong.
bool rawCalls(const std::string& path, const HidDevice& lengths, int calls, std::vector<double>* callMs) {
    RawChannel channel{};
    if (!rawOpen(path.c_str(), lengths.inputLength, lengths.outputLength, &channel)) {
        rawClose(&channel);
        return false;
    }
    bool right = true;
    for (int i = 0; i < calls; ++i) {
        char reply[Q1_REPLY_LENGTH];
        int reads = 0;
        const double start = nowMs();
        const std::uint32_t got = rawExchange(&channel, Q1_COMMAND, reply, Q1_REPLY_LENGTH, &reads);
        callMs->push_back(nowMs() - start);
        right =
            right && got == Q1_REPLY_LENGTH && reads == Q1_READS && std::memcmp(reply, Q1_REPLY, Q1_REPLY_LENGTH) == 0;
    }
    rawClose(&channel);
    return right;
}

// How the rounds went, for a figure's text.
struct RoundsText {
    char text[80];
};

RoundsText roundsText(int rounds, int perRound, const std::vector<double>& library, const std::vector<double>& raw) {
    const RatioSpread spread = ratioSpread(library, raw);
    RoundsText made{};
    std::snprintf(made.text, sizeof made.text, "%d alternating rounds of %d, round ratios %.2f to %.2f", rounds,
                  perRound, spread.least, spread.most);
    return made;
}

constexpr std::size_t FIGURE_SIZE = 320;
constexpr std::size_t NOTE_SIZE = 640;

// What one read of the clock costs, in milliseconds.
double clockReadMs() {
    const double start = nowMs();
    for (int i = 1; i < CLOCK_READS; ++i) nowMs();
    return (nowMs() - start) / CLOCK_READS;
}

// How a call's time splits: into the Windows calls made from `module`
// (import_timer.h) and the rest, the caller's own code.
struct CallSplit {
    double windowsMs;
    double windowsCalls;
    double ownUs;
    char slowest[FIGURE_SIZE];  // the Windows calls that took the most, per call
};

// The imports that took the most time, in ms per call of the caller.
void describeSlowest(int calls, char* text, std::size_t size) {
    int used = 0;
    const char* name = nullptr;
    double ms = 0;
    for (int rank = 0; rank < SLOWEST_IMPORTS && rankedImport(rank, &name, &ms); ++rank) {
        used += std::snprintf(text + used, size - static_cast<std::size_t>(used), "%s%s %.2f", rank == 0 ? "" : ", ",
                              name, ms / calls);
    }
}

// The medians over `calls` calls; false when the imports could not be timed.
bool splitCalls(HMODULE module, int calls, const std::function<void()>& call, CallSplit* split) {
    if (!startTimingImports(module)) {
        std::printf("bench: the imports of a module could not be timed\n");
        return false;
    }
    std::vector<double> windowsMs;
    std::vector<double> windowsCalls;
    std::vector<double> ownUs;
    for (int i = 0; i < calls; ++i) {
        const double importsBefore = importMs();
        const int callsBefore = importCalls();
        const double start = nowMs();
        call();
        const double total = nowMs() - start;
        const double imports = importMs() - importsBefore;
        windowsMs.push_back(imports);
        windowsCalls.push_back(importCalls() - callsBefore);
        ownUs.push_back((total - imports) * US_PER_MS);
    }
    stopTimingImports();
    *split = {median(windowsMs), median(windowsCalls), median(ownUs), {}};
    describeSlowest(calls, split->slowest, sizeof split->slowest);
    return true;
}

// Where the time of a call into the DLL goes, beside the raw loop's doing the
// same: a note row. `between` runs after the library's calls and before the
// raw loop's, to close the library's channels and open the raw loop's.
bool describeCalls(const char* what, int calls, const std::function<void()>& libraryCall,
                   const std::function<bool()>& between, const std::function<void()>& rawCall, const char* jniShare) {
    CallSplit library{};
    CallSplit raw{};
    if (!splitCalls(GetModuleHandleA("hidups.dll"), calls, libraryCall, &library) || !between() ||
        !splitCalls(GetModuleHandleA(nullptr), calls, rawCall, &raw)) {
        return false;
    }
    char figure[FIGURE_SIZE];
    std::snprintf(figure, sizeof figure, "hidups.dll (%s) under wine: where the time of %s goes", width(), what);
    char note[NOTE_SIZE];
    std::snprintf(note, sizeof note,
                  "medians of %d: the DLL %.2f ms in its %.0f Windows calls (means, most in %s ms) and %.0f µs in "
                  "its own code and the JNIEnv%s; the raw loop %.2f ms in its %.0f (%s ms) and %.0f µs outside them "
                  "(each Windows call timed by 2 clock reads of %.1f µs)",
                  calls, library.windowsMs, library.windowsCalls, library.slowest, library.ownUs, jniShare,
                  raw.windowsMs, raw.windowsCalls, raw.slowest, raw.ownUs, clockReadMs() * US_PER_MS);
    printNoteRow(figure, note);
    return true;
}

// Phase 1: single calls on the paced unit, whose pacing is the floor.
bool benchPacedUnit() {
    const std::vector<jlong> handles = libScan();
    const jlong handle = libHandleOf(handles, PACED_VENDOR);
    std::string path;
    HidDevice lengths{};
    if (handle == 0 || !unitPath(PACED_VENDOR, &path, &lengths)) {
        std::printf("bench: the paced unit was not found\n");
        return false;
    }
    const double pacingMs = PACED_DELAY_MS * Q1_READS;
    std::vector<double> libraryAll;
    std::vector<double> rawAll;
    std::vector<double> libraryRounds;
    std::vector<double> rawRounds;
    bool right = true;
    // The library's channel stays open through its rounds: OrderUPS is timed, not the scan.
    std::vector<jlong> open = handles;
    for (int round = 0; round < PACED_ROUNDS && right; ++round) {
        if (round > 0) open = libScan();
        std::vector<double> calls;
        right = libCalls(libHandleOf(open, PACED_VENDOR), PACED_CALLS_PER_ROUND, &calls);
        libCloseAll(open);
        libraryRounds.push_back(median(calls));
        libraryAll.insert(libraryAll.end(), calls.begin(), calls.end());
        calls.clear();
        right = right && rawCalls(path, lengths, PACED_CALLS_PER_ROUND, &calls);
        rawRounds.push_back(median(calls));
        rawAll.insert(rawAll.end(), calls.begin(), calls.end());
    }
    if (!right) {
        std::printf("bench: a Q1 reply of the paced unit was wrong\n");
        return false;
    }
    const RoundsText rounds = roundsText(PACED_ROUNDS, PACED_CALLS_PER_ROUND, libraryRounds, rawRounds);
    const double libraryMedian = median(libraryAll);
    const double libraryTail = percentile(libraryAll, PACED_PERCENTILE);
    char rawTail[FIGURE_SIZE];
    std::snprintf(rawTail, sizeof rawTail, "%s; the raw loop's: %.2f ms", rounds.text,
                  percentile(rawAll, PACED_PERCENTILE));
    const struct {
        const char* what;
        double library;
        double baseline;
        const char* detail;
    } rows[] = {
        {"median vs the raw loop's", libraryMedian, median(rawAll), rounds.text},
        {"median vs the unit's pacing", libraryMedian, pacingMs, rounds.text},
        {"99th percentile vs the unit's pacing", libraryTail, pacingMs, rawTail},
    };
    for (const auto& row : rows) {
        char figure[FIGURE_SIZE];
        std::snprintf(figure, sizeof figure,
                      "hidups.dll (%s) under wine: OrderUPS Q1 on a uhid unit pacing %d reports %.0f ms apart, one "
                      "call: %s (%s)",
                      width(), Q1_READS, PACED_DELAY_MS, row.what, row.detail);
        printPairRow(figure, row.library, row.baseline, "ms");
    }
    return true;
}

// Full scans of `count` units: findAllUSB against rawScan.
bool benchScans(std::size_t count) {
    std::vector<double> libraryRounds;
    std::vector<double> rawRounds;
    RawScan scan{};
    bool right = true;
    for (int round = 0; round < SCAN_ROUNDS && right; ++round) {
        std::vector<jlong> handles;
        std::vector<double> scans;
        for (int i = 0; i < SCANS_PER_ROUND && right; ++i) {
            const double start = nowMs();
            handles = libScan();
            scans.push_back(nowMs() - start);
            right = handles.size() == count;
        }
        libraryRounds.push_back(median(scans));
        right = right && libSerialsRight(count);
        libCloseAll(handles);
        scans.clear();
        for (int i = 0; i < SCANS_PER_ROUND && right; ++i) {
            const double start = nowMs();
            right = rawScan(&scan, INSTANT_VENDOR, INSTANT_PRODUCT) == static_cast<int>(count);
            scans.push_back(nowMs() - start);
        }
        rawRounds.push_back(median(scans));
        for (int i = 0; i < scan.count && right; ++i) right = std::strcmp(scan.serials[i], SERIAL) == 0;
        rawCloseAll(&scan);
    }
    if (!right) {
        std::printf("bench: a scan of %zu units did not find them all with their serial numbers\n", count);
        return false;
    }
    char figure[FIGURE_SIZE];
    std::snprintf(
        figure, sizeof figure,
        "hidups.dll (%s) under wine: findAllUSB of %zu uhid unit%s vs a raw SetupDi/HidD/CreateFile scan (%s)", width(),
        count, count == 1 ? "" : "s", roundsText(SCAN_ROUNDS, SCANS_PER_ROUND, libraryRounds, rawRounds).text);
    printPairRow(figure, median(libraryRounds), median(rawRounds), "ms");
    std::snprintf(figure, sizeof figure, "a findAllUSB of %zu uhid unit%s", count, count == 1 ? "" : "s");
    std::vector<jlong> handles;
    const bool described = describeCalls(
        figure, SCANS_PER_ROUND, [&] { handles = libScan(); },
        [&] {
            libCloseAll(handles);
            return true;
        },
        [&] { rawScan(&scan, INSTANT_VENDOR, INSTANT_PRODUCT); }, "");
    rawCloseAll(&scan);
    return described;
}

// Where a raw exchange's time goes under wine: the median time of each of
// its transfers, from its start to the end of its wait, as a note row.
bool describeRawTransfers(const std::string& path, const HidDevice& lengths) {
    RawChannel channel{};
    bool right = rawOpen(path.c_str(), lengths.inputLength, lengths.outputLength, &channel);
    std::vector<std::vector<double>> transfers(1 + Q1_READS);
    for (int i = 0; i < EXCHANGES_PER_ROUND && right; ++i) {
        char reply[Q1_REPLY_LENGTH];
        int reads = 0;
        TransferTimes times{};
        rawExchange(&channel, Q1_COMMAND, reply, Q1_REPLY_LENGTH, &reads, &times);
        right = times.count == 1 + Q1_READS;
        for (int t = 0; t < times.count && right; ++t) transfers[static_cast<std::size_t>(t)].push_back(times.ms[t]);
    }
    rawClose(&channel);
    if (!right) return false;
    char figure[FIGURE_SIZE];
    std::snprintf(figure, sizeof figure,
                  "raw Q1 exchange (%s) under wine on a uhid unit answering at once: where its time goes", width());
    char note[FIGURE_SIZE];
    int used = std::snprintf(note, sizeof note, "median of %d: write %.2f ms; reads", EXCHANGES_PER_ROUND,
                             median(transfers[0]));
    for (std::size_t t = 1; t < transfers.size(); ++t) {
        used += std::snprintf(note + used, sizeof note - static_cast<std::size_t>(used), "%s %.2f", t == 1 ? "" : ",",
                              median(transfers[t]));
    }
    std::snprintf(note + used, sizeof note - static_cast<std::size_t>(used), " ms");
    printNoteRow(figure, note);
    return true;
}

struct JniShare {
    char text[64];
};

// What the JNIEnv's part of an OrderUPS costs: the command's bytes got and
// given back, and the reply made into a String; for a note's text.
JniShare jniShare(jstring command) {
    std::vector<double> us;
    for (int i = 0; i < DESCRIBED_CALLS; ++i) {
        const double start = nowMs();
        const char* bytes = env()->GetStringUTFChars(command, nullptr);
        env()->NewStringUTF(Q1_REPLY);
        env()->ReleaseStringUTFChars(command, bytes);
        us.push_back((nowMs() - start) * US_PER_MS);
    }
    JniShare share{};
    std::snprintf(share.text, sizeof share.text, " (of which the JNIEnv's 3 calls %.0f µs)", median(us));
    return share;
}

// OrderUPS Q1 on the one unit left, which answers at once.
bool benchExchanges() {
    std::string path;
    HidDevice lengths{};
    if (!unitPath(INSTANT_VENDOR, &path, &lengths)) return false;
    std::vector<double> libraryRounds;
    std::vector<double> rawRounds;
    bool right = true;
    for (int round = 0; round < EXCHANGE_ROUNDS && right; ++round) {
        const std::vector<jlong> handles = libScan();
        std::vector<double> calls;
        right = handles.size() == 1 && libCalls(handles[0], EXCHANGES_PER_ROUND, &calls);
        libCloseAll(handles);
        libraryRounds.push_back(median(calls));
        calls.clear();
        right = right && rawCalls(path, lengths, EXCHANGES_PER_ROUND, &calls);
        rawRounds.push_back(median(calls));
    }
    if (!right) {
        std::printf("bench: a Q1 reply was wrong\n");
        return false;
    }
    char figure[FIGURE_SIZE];
    std::snprintf(figure, sizeof figure,
                  "hidups.dll (%s) under wine: OrderUPS Q1 on a uhid unit answering at once vs a raw "
                  "WriteFile/ReadFile/wait loop (%s)",
                  width(), roundsText(EXCHANGE_ROUNDS, EXCHANGES_PER_ROUND, libraryRounds, rawRounds).text);
    printPairRow(figure, median(libraryRounds), median(rawRounds), "ms");
    const std::vector<jlong> handles = libScan();
    const jstring command = fakeString(Q1_COMMAND);
    RawChannel channel{};
    int wrongReplies = 0;
    const bool described = describeCalls(
        "an OrderUPS Q1 on a uhid unit answering at once", DESCRIBED_CALLS,
        [&] {
            const char* text = fakeStringText(
                natives.OrderUPS(env(), hostClass(), command, static_cast<jint>(Q1_REPLY_LENGTH), handles[0]));
            if (text == nullptr || std::strcmp(text, Q1_REPLY) != 0) ++wrongReplies;
        },
        [&] {
            libCloseAll(handles);
            return rawOpen(path.c_str(), lengths.inputLength, lengths.outputLength, &channel);
        },
        [&] {
            char reply[Q1_REPLY_LENGTH];
            int reads = 0;
            rawExchange(&channel, Q1_COMMAND, reply, Q1_REPLY_LENGTH, &reads);
            if (reads != Q1_READS || std::memcmp(reply, Q1_REPLY, Q1_REPLY_LENGTH) != 0) ++wrongReplies;
        },
        jniShare(command).text);
    rawClose(&channel);
    if (wrongReplies != 0) {
        std::printf("bench: %d Q1 replies were wrong while their calls were timed\n", wrongReplies);
        return false;
    }
    return described && describeRawTransfers(path, lengths);
}

// Unplugs the units from `first` to `last`, one at a time, each once wine has
// let go of the one before: removals in quick succession are sometimes lost
// on their way to wine's HID bus.
bool unplug(int first, int last) {
    for (int unit = first; unit <= last; ++unit) {
        const std::size_t remaining = units.size() - 1;
        char line[32];
        std::snprintf(line, sizeof line, "unplug %d", unit);
        tellUnits(line);
        std::snprintf(line, sizeof line, "unplugged %d", unit);
        if (!awaitUnitsLine(line, PLAYER_LIMIT_MS) || !awaitFleetUnits(remaining, ARRIVAL_LIMIT_MS, &units)) {
            std::printf("bench: unit %d was unplugged, but wine still shows %zu units\n", unit, units.size());
            return false;
        }
    }
    return true;
}

// Phase 0: scans with the 8 slow units, then with one of them. The library
// asks the units side by side, so the 8 cost about the time of one; the
// other units are there both times.
bool benchSlowScans() {
    std::vector<double> many;
    std::vector<double> one;
    for (std::vector<double>* scans : {&many, &one}) {
        const std::size_t present = scans == &many ? FLEET_UNITS : FLEET_UNITS - SLOW_UNITS + 1;
        for (int i = 0; i < SLOW_SCANS; ++i) {
            const double start = nowMs();
            const std::vector<jlong> handles = libScan();
            scans->push_back(nowMs() - start);
            const bool right = handles.size() == present && libSerialsRight(present);
            libCloseAll(handles);
            if (!right) {
                std::printf("bench: a scan with the slow units found %zu of %zu units, or not their serials\n",
                            handles.size(), present);
                return false;
            }
        }
        if (scans == &many && !unplug(FIRST_SLOW_UNIT + 1, FIRST_SLOW_UNIT + static_cast<int>(SLOW_UNITS) - 1)) {
            return false;
        }
    }
    char figure[FIGURE_SIZE];
    std::snprintf(figure, sizeof figure,
                  "hidups.dll (%s) under wine: findAllUSB with %zu uhid units of 06da:0004 (reports after 80 ms) "
                  "vs with one of them, beside %zu quick units (medians of %d)",
                  width(), SLOW_UNITS, FLEET_UNITS - SLOW_UNITS, SLOW_SCANS);
    printPairRow(figure, median(many), median(one), "ms");
    return unplug(FIRST_SLOW_UNIT, FIRST_SLOW_UNIT);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 3) {
        std::printf("usage: hidups_dll_bench COMMANDS_FILE LOG_FILE\n");
        return 2;
    }
    useUnitPlayerFiles(argv[1], argv[2]);
    if (!loadNativesBesideThisProgram(&natives)) return 1;
    if (!awaitFleetUnits(FLEET_UNITS, ARRIVAL_LIMIT_MS, &units)) {
        std::printf("bench: %zu of the %zu units came\n", units.size(), FLEET_UNITS);
        return 1;
    }
    const std::vector<jlong> handles = libScan();
    const bool found = handles.size() == FLEET_UNITS && libSerialsRight(FLEET_UNITS);
    libCloseAll(handles);
    if (!found) {
        std::printf("bench: the first scan did not find the fleet's units with their serial numbers\n");
        return 1;
    }
    bool done = benchSlowScans() && benchPacedUnit();
    done = done && unplug(PACED_UNIT, PACED_UNIT) && benchScans(INSTANT_UNITS);
    done = done && unplug(1, static_cast<int>(INSTANT_UNITS) - 1) && benchScans(1) && benchExchanges();
    if (fakeJniMisuses() != 0 || fakeOpenUtfChars() != 0) {
        std::printf("bench: the JNIEnv was misused\n");
        return 1;
    }
    return done ? 0 : 1;
}
