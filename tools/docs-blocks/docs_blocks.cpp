// docs-blocks NAME: prints the generated block NAME, a fact the docs and the
// packaging repeat, from the code's own tables and constants. scripts/docs-blocks
// writes each block between its markers and checks that the committed ones
// are current (the ctest docs_generated_blocks).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "discovery/full_scan.h"
#include "discovery/identity.h"
#include "fleet/fleet_file.h"
#include "fleet/fleet_settings.h"
#include "fleet/unit_behaviour.h"
#include "fleet/unit_model.h"
#include "registry/device_slot.h"
#include "registry/model_list.h"
#include "registry/slot_table.h"
#include "transport/platform/linux/kernel_limits.h"
#include "transport/platform/sim/sim_world.h"
#include "transport/platform/sim/simulator.h"
#include "transport/report_exchange.h"

namespace {

// The base of the time units: duration() picks its unit by dividing milliseconds by this, and
// MS_PER_S / 10 gives it the tenths.
constexpr std::uint64_t MS_PER_S = 1000;
constexpr std::uint64_t S_PER_MIN = 60;

// The status query the docs' examples use, and its 47-byte reply.
constexpr const char* Q1_COMMAND = "Q1\r";
// Its strlen, CR included, serves both as the expected length of the Q1 examples and as the reply
// size printed beside them, so changing this text moves every Q1 figure in the bounds tables.
constexpr const char* Q1_REPLY = "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r";
// The identity reply of the docs' examples.
constexpr const char* EXAMPLE_SERIAL_REPLY = "GASV0001\r";
// The refusal the docs' units answer with.
constexpr const char* NAK_REPLY = "NAK\r";
// A too generous expected length for Q1, as the docs show its cost.
constexpr std::int32_t GENEROUS_LENGTH = 64;
// Scans of this many units in the scan-times table.
constexpr std::int32_t SCAN_SIZES[] = {1, 8, MAX_SLOTS};

// Adding b - 1 before the integer division rounds any remainder up: 47 bytes in pieces of 8 give
// 54 / 8 = 6. A zero `a` gives 0; `b` must not be zero, and a + b - 1 must stay within 32 bits.
std::uint32_t ceilDiv(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

// Pads to four digits, so 0x665 becomes "0665". The buffer holds four digits and the terminator;
// snprintf would cut a value above 0xFFFF to its first four digits. Callers choose the case, since
// the udev matches depend on it.
std::string hex4(unsigned value, bool upper) {
    char text[5];
    std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value);
    return text;
}

// "7 s", "10.5 s", "7006 ms", "8 min"; whole minutes from two minutes on.
std::string duration(std::uint64_t ms) {
    const auto whole = [](std::uint64_t value, const char* unit) { return std::to_string(value) + " " + unit; };
    // Under two minutes, or with seconds left over, the value falls through to seconds: 60000 ms
    // gives "60 s", 120000 gives "2 min" and 150000 gives "150 s".
    if (ms >= 2 * S_PER_MIN * MS_PER_S && ms % (S_PER_MIN * MS_PER_S) == 0) {
        return whole(ms / (S_PER_MIN * MS_PER_S), "min");
    }
    // Zero ends here too, as "0 s"; a caller that wants other words for no wait has to test for it
    // first.
    if (ms % MS_PER_S == 0) return whole(ms / MS_PER_S, "s");
    constexpr std::uint64_t MS_PER_TENTH = MS_PER_S / 10;
    // One decimal is used when it is exact: 10500 ms is 10 whole seconds and 500 / 100 = 5 tenths,
    // "10.5 s". Nothing is rounded, so the tables stay equal to the constants they come from.
    if (ms % MS_PER_TENTH == 0) {
        return std::to_string(ms / MS_PER_S) + "." + std::to_string(ms % MS_PER_S / MS_PER_TENTH) + " s";
    }
    return whole(ms, "ms");
}

// The reports of a command of `length` bytes in output reports of `outputLength`.
std::uint32_t writesFor(std::uint32_t length, std::uint32_t outputLength) {
    // One byte of each report is its ID, hence outputLength - 1 command bytes per report. The
    // length must be at least 2, as 1 would divide by zero. With 9-byte reports the 3 bytes of
    // "Q1\r" take (3 + 7) / 8 = 1 report.
    const std::uint32_t writes = ceilDiv(length, outputLength - 1);
    // An empty command still costs one report, the max(1, ...) of the formula that printBounds
    // prints.
    return writes > 0 ? writes : 1;
}

// Unlike writesFor this has no minimum of one: an expected length of 0 means no reads, which is
// the "E ≤ 0: W × T" case of the bounds table. With 9-byte reports 47 bytes take 6 reads.
// inputLength must be at least 2.
std::uint32_t readsFor(std::uint32_t expected, std::uint32_t inputLength) { return ceilDiv(expected, inputLength - 1); }

// The fleet's default report lengths, which the docs' examples use.
std::uint32_t exampleInput() { return SimUnit{}.inputLength; }
// Taken from a default-constructed SimUnit, so a changed fleet default changes the printed
// examples with no edit here.
std::uint32_t exampleOutput() { return SimUnit{}.outputLength; }

// One row per entry of SUPPORTED_MODELS, in the table's order, so a new model reaches the docs
// and, through printUdevRules, the packaging from the same entry.
void printModels() {
    std::puts("| USB ids | Class | Reply read until |");
    std::puts("|---|---|---|");
    for (const SupportedModel& model : SUPPORTED_MODELS) {
        std::printf("| %s:%s | %d | %s |\n", hex4(model.vendorId, true).c_str(), hex4(model.productId, true).c_str(),
                    model.modelClass, model.stopsAtCr ? "the report with its CR" : "the expected length");
    }
}

// One line for each model's USB device, then one for each model's virtual HID
// device, whose name (bus:vendor:product.instance) carries the ids.
void printUdevRules() {
    // Shared by both loops so that real and virtual units get the same access. The raw string
    // keeps the quotes that udev's syntax needs without escapes.
    const char* const access = R"(MODE="0660", GROUP="plugdev", TAG+="uaccess")";
    std::puts("# Units on USB, by the ids of their USB device.");
    for (const SupportedModel& model : SUPPORTED_MODELS) {
        // The ids are in lower case because sysfs shows idVendor and idProduct that way and udev
        // compares text exactly. ATTRS looks up through the parent devices, which is needed as the
        // hidraw node itself does not carry these attributes.
        std::printf("SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%s\", ATTRS{idProduct}==\"%s\", %s\n",
                    hex4(model.vendorId, false).c_str(), hex4(model.productId, false).c_str(), access);
    }
    std::puts("");
    std::puts("# Virtual units (uhid-units) have no USB device; the name of their HID device,");
    std::puts("# bus:vendor:product.instance, carries the ids.");
    for (const SupportedModel& model : SUPPORTED_MODELS) {
        // Here the ids are in upper case, as the kernel writes them in a HID device's name; lower
        // case would miss ids with letters. The ".*" takes any instance number, which changes each
        // time a device is created.
        std::printf("SUBSYSTEM==\"hidraw\", KERNELS==\"0003:%s:%s.*\", %s\n", hex4(model.vendorId, true).c_str(),
                    hex4(model.productId, true).c_str(), access);
    }
}

// The usage as a Markdown code block.
void printUsage() {
    const std::string text = usageText("hidupsctl");
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        // Four leading spaces make the line part of a Markdown code block. Empty lines get none,
        // so the block has no trailing blanks.
        std::printf("%s%s\n", line.empty() ? "" : "    ", line.c_str());
        at = end + 1;
    }
}

// An exchange's bound on a stack whose writes wait at most `writeMs` each.
std::uint64_t exchangeBound(std::uint32_t writes, std::uint32_t reads, std::uint32_t writeMs) {
    // Reads are charged IO_TIMEOUT_MS whatever the stack, since the stacks differ in how long a
    // write waits. Each count is widened before it is multiplied, to keep the product in 64 bits.
    // One write and six reads with writeMs equal to IO_TIMEOUT_MS give seven time-outs.
    return std::uint64_t{writes} * writeMs + std::uint64_t{reads} * IO_TIMEOUT_MS;
}

// Works out the report counts for the two example exchanges, Q1 and the identity query, then turns
// them into times through exchangeBound and duration. The prose spells out the same formulas, so a
// change to either has to be made in both.
void printBounds() {
    const std::uint32_t in = exampleInput();
    const std::uint32_t out = exampleOutput();
    const std::uint32_t q1Writes = writesFor(std::strlen(Q1_COMMAND), out);
    const std::uint32_t q1Reads = readsFor(std::strlen(Q1_REPLY), in);
    const std::uint32_t idWrites = writesFor(std::strlen(IDENTITY_QUERY), out);
    const std::uint32_t idReads = readsFor(IDENTITY_REPLY_LENGTH, in);
    const std::uint64_t idBound = exchangeBound(idWrites, idReads, IO_TIMEOUT_MS);
    // The same query as idBound, with the kernel's write time-out in place of IO_TIMEOUT_MS for
    // its writes; its reads cost the same.
    const std::uint64_t linuxIdBound = exchangeBound(idWrites, idReads, KERNEL_USB_WRITE_TIMEOUT_MS);
    // The input length alone is printed as the size "both ways", so this sentence relies on the
    // fleet's default input and output lengths being equal.
    std::printf(
        "T = `IO_TIMEOUT_MS`, %u ms: every report written and every report read is waited for at most\n"
        "T, then cancelled, and a unit that sends nothing costs T per read. For a command of L bytes\n"
        "and E = min(expected length, `MAX_EXPECTED_LENGTH`) = min(E, %d), on a unit of O-byte output\n"
        "and I-byte input reports (both counting the report ID; `hidupsctl list` shows them), an\n"
        "exchange writes W = max(1, ⌈L / (O − 1)⌉) and reads R = ⌈E / (I − 1)⌉ reports. The last column\n"
        "takes %u-byte reports both ways (a fleet unit's default).\n\n",
        IO_TIMEOUT_MS, MAX_EXPECTED_LENGTH, in);
    std::puts("| Call | At most | With these reports |");
    std::puts("|---|---|---|");
    std::puts("| readers | no wait | |");
    std::puts(
        "| `closeUSB`, `freeList` | no wait of their own; on Linux each close waits while a unit holds a write "
        "([below](#on-linux-a-write-waits-for-the-unit)) | |");
    std::printf("| `OrderUPS` | (W + R) × T; E ≤ 0: W × T | `OrderUPS(\"Q1\\r\", %zu)`: %s |\n", std::strlen(Q1_REPLY),
                duration(exchangeBound(q1Writes, q1Reads, IO_TIMEOUT_MS)).c_str());
    std::printf(
        "| the identity query of one unit (`IDENTITY_QUERY` \"SASV07?\\r\", `IDENTITY_REPLY_LENGTH` %d) "
        "| (W + ⌈%d / (I − 1)⌉) × T | %s |\n",
        IDENTITY_REPLY_LENGTH, IDENTITY_REPLY_LENGTH, duration(idBound).c_str());
    std::printf(
        "| `findUSBDevices` | one identity query for each unit with the wanted ids, up to the one that "
        "matches | %s per unit |\n",
        duration(idBound).c_str());
    // The time is attempts times one query's bound, with no factor for the number of units,
    // because they are asked side by side.
    std::printf(
        "| `findAllUSB` | `IDENTITY_ATTEMPTS` (%d) identity queries of its slowest supported unit, while it "
        "answers \"NAK\" or nothing: up to `MAX_SLOTS` (%d) units are asked side by side ([A scan asks its "
        "units side by side](#a-scan-asks-its-units-side-by-side)) | %s, for one unit as for %d silent ones |\n",
        IDENTITY_ATTEMPTS, MAX_SLOTS, duration(IDENTITY_ATTEMPTS * idBound).c_str(), MAX_SLOTS);
    // The two waits follow one another, the transfer's own time-out and then the wait for its
    // cancel to end, so they are added.
    std::printf(
        "| a report whose transfer a driver does not end when it is cancelled | T + `CANCEL_WAIT_MS` (%u ms); "
        "then its channel is set aside and the slot's calls give \"\" at once ([A unit whose cancelled "
        "transfers never end](#a-unit-whose-cancelled-transfers-never-end)) | %s |\n\n",
        CANCEL_WAIT_MS, duration(std::uint64_t{IO_TIMEOUT_MS} + CANCEL_WAIT_MS).c_str());
    std::printf(
        "Per stack only a write's wait differs; every read waits at most T everywhere. K =\n"
        "`KERNEL_USB_WRITE_TIMEOUT_MS`, %u ms, the USB core's wait for a unit to take an output report,\n"
        "which hidraw's `write()` cannot shorten\n"
        "([On Linux a write waits for the unit](#on-linux-a-write-waits-for-the-unit)).\n\n",
        KERNEL_USB_WRITE_TIMEOUT_MS);
    std::printf(
        "| Stack | A write waits at most | `OrderUPS` at most | `OrderUPS(\"Q1\\r\", %zu)` | the identity "
        "query | `findAllUSB`, its slowest unit |\n",
        std::strlen(Q1_REPLY));
    std::puts("|---|---|---|---|---|---|");
    // Windows cancels a write after the same T as a read, so these cells repeat the figures of the
    // first table.
    std::printf("| Windows | T, then cancelled | (W + R) × T | %s | %s | %s |\n",
                duration(exchangeBound(q1Writes, q1Reads, IO_TIMEOUT_MS)).c_str(), duration(idBound).c_str(),
                duration(IDENTITY_ATTEMPTS * idBound).c_str());
    std::printf(
        "| simulator | T, then cancelled; the cancel ends `SIM_CANCEL_END_MS` (%u ms) later | "
        "(W + R) × (T + `SIM_CANCEL_END_MS`) | %s | %s | %s |\n",
        SIM_CANCEL_END_MS, duration(exchangeBound(q1Writes, q1Reads, IO_TIMEOUT_MS + SIM_CANCEL_END_MS)).c_str(),
        duration(exchangeBound(idWrites, idReads, IO_TIMEOUT_MS + SIM_CANCEL_END_MS)).c_str(),
        duration(IDENTITY_ATTEMPTS * exchangeBound(idWrites, idReads, IO_TIMEOUT_MS + SIM_CANCEL_END_MS)).c_str());
    // The last figure is multiplied by MAX_SLOTS: writes that block in the kernel hold up the scan
    // one unit after another, so the gain of asking side by side is lost.
    std::printf(
        "| Linux (hidraw), and the Windows build under wine on Linux | K, plus the kernel's cancel | "
        "W × K + R × T | %s | %s | %s; %s for %d units that never take a write |\n",
        duration(exchangeBound(q1Writes, q1Reads, KERNEL_USB_WRITE_TIMEOUT_MS)).c_str(), duration(linuxIdBound).c_str(),
        duration(IDENTITY_ATTEMPTS * linuxIdBound).c_str(),
        duration(std::uint64_t{MAX_SLOTS} * IDENTITY_ATTEMPTS * linuxIdBound).c_str(), MAX_SLOTS);
    // The reads a too generous length adds. With 9-byte reports, 64 bytes take 8 reads and the
    // 47-byte reply 6, so 2 reads time out. The subtraction is unsigned: GENEROUS_LENGTH must not
    // drop below the reply's length.
    const std::uint32_t generousExtra = readsFor(GENEROUS_LENGTH, in) - q1Reads;
    std::printf(
        "\nA unit that answers costs its own reports, plus T for each report of R that its reply does not\n"
        "fill; replies of `CR_STOP_PRODUCT_ID` (0x%04X) are read only up to the report with the CR, so a\n"
        "generous E costs nothing there. On every other model `OrderUPS(\"Q1\\r\", %d)` with its\n"
        "%zu-byte reply waits %s more than with E = %zu: pass each command's exact reply length.\n",
        CR_STOP_PRODUCT_ID, GENEROUS_LENGTH, std::strlen(Q1_REPLY),
        duration(std::uint64_t{generousExtra} * IO_TIMEOUT_MS).c_str(), std::strlen(Q1_REPLY));
}

// What a scan waits for, by the units' replies, with d a unit's time to send one report.
void printScanTimes() {
    const std::uint32_t in = exampleInput();
    const std::uint32_t dataBytes = in - 1;
    const std::uint32_t idReads = readsFor(IDENTITY_REPLY_LENGTH, in);
    const std::uint32_t serialReports = readsFor(std::strlen(EXAMPLE_SERIAL_REPLY), in);
    // The reads left over once the example serial has arrived, each of which costs a full time-out
    // on a model that is read to the expected length. Unsigned, so the identity length must not be
    // shorter than the example reply.
    const std::uint32_t unfilled = idReads - serialReports;
    const std::uint32_t delayMs = SimUnit{}.delayMs;
    std::printf(
        "Every report written and every report read is waited for at most T = `IO_TIMEOUT_MS`, %u ms;\n"
        "a read that gets nothing costs exactly that. With I-byte input reports a unit's report carries\n"
        "I − 1 reply bytes. Let d be a unit's time to send one report (a fleet unit's `delay`, by\n"
        "default %u ms).\n\n",
        IO_TIMEOUT_MS, delayMs);
    // The "one output report" is fixed text, not computed: the 8 bytes of the query fit one report
    // when output reports have 9 bytes or more. The single-read size is the reply length plus 1,
    // for the report ID.
    std::printf(
        "**The identity query of a scan** (\"SASV07?\\r\", expected length %d) takes one output report\n"
        "and ⌈%d / (I − 1)⌉ reads: %u with %u-byte reports, 1 with input reports of %d bytes or more. A\n"
        "unit is asked up to `IDENTITY_ATTEMPTS` (%d) times while its reply is empty or holds \"NAK\".\n\n",
        IDENTITY_REPLY_LENGTH, IDENTITY_REPLY_LENGTH, idReads, in, IDENTITY_REPLY_LENGTH + 1, IDENTITY_ATTEMPTS);
    // "%ud" is the conversion %u followed by a plain letter d, the symbol for a unit's time per
    // report: two reports print as "2d".
    std::printf(
        "- Replies of `CR_STOP_PRODUCT_ID` (0x%04X) are read only up to the report with the CR, so an\n"
        "  answering unit costs its own reports: %ud for \"GASV0001\\r\".\n",
        CR_STOP_PRODUCT_ID, serialReports);
    std::printf(
        "- Every other model is read for all %d bytes, so each report its reply does not fill is a\n"
        "  time-out. With %u-byte reports a reply of",
        IDENTITY_REPLY_LENGTH, in);
    // Each turn covers the reply lengths that fill exactly `reports` reports. With 8 data bytes
    // per report the second turn runs from (2 - 1) * 8 + 1 = 9 to 16. The last range is capped at
    // IDENTITY_REPLY_LENGTH, as the final report may be filled in part.
    for (std::uint32_t reports = 1; reports <= idReads; ++reports) {
        const std::uint32_t first = (reports - 1) * dataBytes + 1;
        const std::uint32_t last = reports * dataBytes < static_cast<std::uint32_t>(IDENTITY_REPLY_LENGTH)
                                       ? reports * dataBytes
                                       : IDENTITY_REPLY_LENGTH;
        const std::uint32_t waits = idReads - reports;
        // The separators build one sentence: none before the first range, "and of" before the
        // last, "of" between. Testing for the first range first keeps a single range free of an
        // "and". No waits gets its own words, where duration(0) would say "0 s".
        std::printf("%s %u to %u bytes costs %s", reports == 1 ? "" : (reports == idReads ? ",\n  and of" : ",\n  of"),
                    first, last,
                    waits == 0 ? "nothing beyond its reports" : duration(std::uint64_t{waits} * IO_TIMEOUT_MS).c_str());
    }
    std::printf(".\n");
    // A "NAK\r" costs its own report and a time-out for each further read, once per attempt. The
    // count of d for the CR-stopping product assumes one report per answer, which holds while the
    // 4 bytes fit, that is with reports of 5 bytes or more.
    std::printf(
        "- A unit that answers \"NAK\\r\" every time: %u × d on 0x%04X, %s for the others.\n", IDENTITY_ATTEMPTS,
        CR_STOP_PRODUCT_ID,
        duration(std::uint64_t{IDENTITY_ATTEMPTS} * (idReads - readsFor(std::strlen(NAK_REPLY), in)) * IO_TIMEOUT_MS)
            .c_str());
    // Counts reads alone, as a silent unit still takes the query. This is why the figure is lower
    // than the `findAllUSB` bound of printBounds, which also charges a time-out for each write.
    std::printf("- A silent unit of any model: %u reads × T × %d attempts = %s.\n\n", idReads, IDENTITY_ATTEMPTS,
                duration(std::uint64_t{idReads} * IO_TIMEOUT_MS * IDENTITY_ATTEMPTS).c_str());
    std::printf(
        "A scan asks its units side by side, so it takes the time of its slowest unit, plus each unit's\n"
        "first write, which is waited for before the next unit is placed (a fleet unit's\n"
        "`write-latency`, by default %u ms). With %u-byte reports and the reply \"GASV0001\\r\":\n\n",
        SimUnit{}.writeLatencyMs, in);
    std::printf("| Units | all 0x%04X | all other models | all silent |\n", CR_STOP_PRODUCT_ID);
    std::puts("|---:|---:|---:|---:|");
    const std::string reports = std::to_string(serialReports) + "d";
    // `units` appears in the first column and in none of the times: the rows are alike on purpose,
    // to show that a scan costs the time of its slowest unit and not the sum of them.
    for (std::int32_t units : SCAN_SIZES) {
        std::printf("| %d | %s (%s) | %s + %s | %s |\n", units, reports.c_str(),
                    duration(std::uint64_t{serialReports} * delayMs).c_str(),
                    duration(std::uint64_t{unfilled} * IO_TIMEOUT_MS).c_str(), reports.c_str(),
                    duration(std::uint64_t{idReads} * IO_TIMEOUT_MS * IDENTITY_ATTEMPTS).c_str());
    }
}

// Two lines of a real run's call record: a read's wait that times out, and a
// report that comes after a pause longer than the time-out.
void printTrace() {
    // One and a half time-outs, so that a read gives up before the late report comes. The division
    // is done first: for 1000 ms, 500 * 3 = 1500.
    constexpr std::uint32_t LATE_PAUSE_MS = IO_TIMEOUT_MS / 2 * 3;
    simReset();
    // With the CR-stopping product id the exchange ends at the report holding the CR of "XY\r",
    // although it asks for MAX_EXPECTED_LENGTH bytes.
    SimUnit unit = simUnitWith(0x0665, CR_STOP_PRODUCT_ID, exampleInput(), exampleOutput());
    addAnswer(&unit, IDENTITY_QUERY, EXAMPLE_SERIAL_REPLY);
    // `late` refers to the answer inside `unit`, so its second segment has to be added before the
    // unit is handed to the simulator.
    SimAnswer& late = addAnswer(&unit, "Q2\r", "PQRSTUVW");
    addSegment(&late, LATE_PAUSE_MS, "XY\r");
    simAddUnit(unit);
    // The scan comes first because the exchange needs the unit in slot 0. The call record is then
    // cleared, so that time-outs of the scan cannot be taken for those of the exchange.
    scanAllDevices();
    simClearCalls();
    // The reply is dropped; what matters here is the calls that the exchange leaves in the
    // simulator's record.
    exchange("Q2\r", MAX_EXPECTED_LENGTH, slotAt(0));
    bool waitShown = false;
    for (const SimCall& call : simCalls()) {
        const bool timedOut = call.op == SimOp::WAIT && call.result == SimResult::TIMED_OUT;
        // Byte 0 of a report is its ID, so byte 1 is the first character of the text. 'X' marks
        // the late segment and must not begin any other report of this exchange. The size test
        // guards the index.
        const bool lateReport = call.op == SimOp::TRANSFER_END && call.bytes.size() > 1 && call.bytes[1] == 'X';
        if ((timedOut && !waitShown) || lateReport) std::printf("    %s\n", formatCall(call).c_str());
        // Set after the print, so the first time-out is shown and later ones are skipped.
        waitShown = waitShown || timedOut;
    }
}

// The settings of a fleet unit, from FLEET_SETTINGS.
// The fleet reader's bounds and the simulated unit's, beside their constants' names.
void printFleetBounds() {
    // `most` is 64 bits wide to take limits of different integer types in one table.
    struct Bound {
        const char* what;
        std::uint64_t most;
        const char* constant;
    };
    const Bound bounds[] = {
        {"units in a file", FLEET_MAX_UNITS, "FLEET_MAX_UNITS"},
        {"bytes of a file", FLEET_MAX_FILE, "FLEET_MAX_FILE"},
        {"bytes of a string, its escapes read", FLEET_MAX_TEXT, "FLEET_MAX_TEXT"},
        {"answers of a unit", FLEET_MAX_ANSWERS, "FLEET_MAX_ANSWERS"},
        {"strings in one reply", FLEET_MAX_SEGMENTS, "FLEET_MAX_SEGMENTS"},
        {"queued strings of a unit", FLEET_MAX_QUEUED, "FLEET_MAX_QUEUED"},
        {"ms of a delay, a pause or a fault's time", FLEET_MAX_MS, "FLEET_MAX_MS"},
        {"bytes of a report (`input`, `output`)", UINT16_MAX, "a 16-bit field, as in the HID capabilities"},
        {"reports a unit has waiting to be sent; the rest of a reply is dropped", SIM_MAX_SCHEDULED_REPORTS,
         "SIM_MAX_SCHEDULED_REPORTS"},
        {"input reports a channel keeps unread; the oldest is lost, as the HID stack loses it", SIM_CHANNEL_BUFFERS,
         "SIM_CHANNEL_BUFFERS"},
    };
    std::puts("| Bound | At most | Constant |");
    std::puts("|---|---|---|");
    for (const Bound& bound : bounds) {
        // A constant's name has no space, while the 16-bit field row holds a phrase. The space
        // decides whether the cell gets code quotes, so a new row's text must keep to this.
        const bool named = std::strchr(bound.constant, ' ') == nullptr;
        std::printf("| %s | %llu | %s%s%s |\n", bound.what, static_cast<unsigned long long>(bound.most),
                    named ? "`" : "", bound.constant, named ? "`" : "");
    }
}

// Turns each row of FLEET_SETTINGS into a table line and gathers on the way the settings that may
// be repeated, for the sentence after the table.
void printFleetSettings() {
    // An untouched unit, from which row.get reads the defaults, so the docs show what the code
    // really starts with.
    const SimUnit fresh;
    std::puts("| Setting | Value | Default |");
    std::puts("|---|---|---|");
    std::vector<std::string> repeatable;
    for (const FleetSetting& row : FLEET_SETTINGS) {
        std::string value = row.meaning;
        if (row.kind == FleetSettingKind::NUMBER) {
            value += ", " + std::to_string(row.low) + ".." + std::to_string(row.high);
        }
        std::string byDefault;
        // A row's own text wins over the value read from the unit. A row without it goes through
        // row.get, so that must be usable on a default unit.
        if (row.defaultText != nullptr) {
            byDefault = row.defaultText;
        } else if (row.kind == FleetSettingKind::FLAG) {
            byDefault = row.get(fresh) != 0 ? "on" : "off";
        } else {
            // Room for 15 characters; snprintf cuts a longer default instead of overrunning.
            char text[16];
            std::snprintf(text, sizeof text, row.hex ? "0x%04llX" : "%lld", static_cast<long long>(row.get(fresh)));
            byDefault = text;
        }
        std::printf("| `%s` | %s | %s |\n", row.syntax, value.c_str(), byDefault.c_str());
        // Answers, queued strings and faults add up in a unit, so they may be given again. A new
        // kind counts as given once unless it is added to this test.
        const bool once = row.kind != FleetSettingKind::ANSWER && row.kind != FleetSettingKind::QUEUED &&
                          row.kind != FleetSettingKind::FAULT;
        if (!once) repeatable.push_back(std::string("`") + row.word + "`");
    }
    std::string many;
    for (std::size_t i = 0; i < repeatable.size(); ++i) {
        // Joins the names as prose: two give "a and b", three give "a, b and c". A single name
        // gets no separator, since the first position is tested before the last.
        many += (i == 0 ? "" : i + 1 == repeatable.size() ? " and " : ", ") + repeatable[i];
    }
    std::printf("\nNumbers are decimal or `0x` hexadecimal. Each setting but %s may be given once per unit.\n",
                many.c_str());
}

// The faults of a fleet unit, from FLEET_FAULTS.
void printFleetFaults() {
    std::puts("| Fault | Effect | Held in |");
    std::puts("|---|---|---|");
    for (const FleetFault& fault : FLEET_FAULTS) {
        // Whatever is neither CALL nor PLUGGING is shown as `SimUsb`, so a further record kind
        // needs its own case here.
        const char* record = fault.record == FleetFaultRecord::CALL       ? "`SimCallFaults`"
                             : fault.record == FleetFaultRecord::PLUGGING ? "`SimPlugging`"
                                                                          : "`SimUsb`";
        std::printf("| `%s%s` | %s | %s |\n", fault.name, fault.takesNumber ? " N" : "", fault.effect, record);
    }
}

// Pairs the name given on the command line with a printer that takes no arguments and writes its
// block to standard output.
struct Block {
    const char* name;
    void (*print)();
};

// The one list behind both the lookup and the usage line in main: a block added here is at once
// found and named. Names must differ, as the first match wins.
constexpr Block BLOCKS[] = {
    {"models", printModels},
    {"udev-rules", printUdevRules},
    {"usage", printUsage},
    {"bounds", printBounds},
    {"scan-times", printScanTimes},
    {"trace", printTrace},
    {"fleet-settings", printFleetSettings},
    {"fleet-bounds", printFleetBounds},
    {"fleet-faults", printFleetFaults},
};

}  // namespace

int main(int argc, char** argv) {
    // A wrong number of arguments and an unknown name both fall through to the usage below.
    if (argc == 2) {
        for (const Block& block : BLOCKS) {
            if (std::strcmp(argv[1], block.name) == 0) {
                block.print();
                return 0;
            }
        }
    }
    // Goes to standard error, so standard output carries nothing but a block's text. Status 2
    // tells a calling script that no block was printed.
    std::fprintf(stderr, "usage: docs-blocks NAME, NAME one of:");
    for (const Block& block : BLOCKS) std::fprintf(stderr, " %s", block.name);
    std::fprintf(stderr, "\n");
    return 2;
}
