// The failure sweep of the library's OS calls, in the manner of SQLite's
// allocation-failure tests, for any platform whose calls a test can stand
// between (the Windows DLL's through the Win32 verifier, the Linux build's
// through link-time wrapping). For each scenario of one table (a scan of a
// unit of each shape, a search by serial number, an exchange with a reply,
// closeUSB, freeList, a rescan after an unplug), the scenario runs once to
// count its calls to the OS and the heap; then, for k = 1..N, again with the
// k-th call ending in each way that call can fail. Each case must
//   - break no rule of the stand-in for the system;
//   - give what the host guide documents for a failure (an empty list or a
//     unit left out, 0, an empty or shorter reply, a serial number a reply
//     can hold);
//   - leave nothing open, pending or allocated once closeUSB and freeList have run;
//   - keep within the host guide's bound for the call;
//   - and leave the library so that the same scenario without a fault gives
//     what it gave at first.
// The units are those of a fleet that the stand-in plays; the scenarios'
// ids and serial numbers are those of tests/support/sweep.fleet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fleet/unit_model.h"
#include "native_table.h"

// sweep.fleet's first unit, which a scan puts in slot 0: its serial number,
// a command it answers and the length of its reply.
constexpr const char* SWEEP_FIRST_SERIAL = "GASV0001";
constexpr const char* SWEEP_ORDER = "Q1\r";
constexpr std::int32_t SWEEP_ORDER_LENGTH = 47;

// What the sweep needs of the stand-in for the system.
struct SweptSystem {
    // Units plugged in and as at the start; what the library left open closed
    // and forgotten; the broken rules cleared.
    void (*restart)();
    void (*plug)(std::size_t unit, bool plugged);
    // The played clock, and a wait on nothing (a sleep) that moves it on.
    std::uint64_t (*nowMs)();
    void (*letTimePass)(std::uint32_t ms);
    // Counting calls from 1 again, and the names of the calls counted since.
    void (*restartCalls)();
    std::vector<const char*> (*callNames)();
    // The ways the call named `call` can fail, by name.
    std::vector<std::string> (*outcomesOf)(const char* call);
    // Fails call number `call` (0: none), named `name`, in its outcome `outcome`.
    void (*failCall)(int call, const char* name, std::size_t outcome);
    // The rules broken since the restart, and what the library still holds ("" for nothing).
    std::vector<std::string> (*broken)();
    std::string (*held)();
    // How long one output report may take: 1 s on Windows, 5 s on Linux.
    std::uint64_t writeBoundMs;
    // What the host guide adds to a call's bound when the call named `name`
    // ends in `outcome`: the wait for a cancel that a transfer ignores.
    std::uint64_t (*extraBoundMs)(const char* name, std::size_t outcome);
};

// The loop of a sweep over one scenario, whatever the scenario runs:
// `runCase(k, name, outcome)` runs it with call k failing (0: none, the first
// run, which counts the calls) and returns its faults; `nextDiffers()` runs it
// again without a fault and says how that differs from the first run ("" for
// not at all). Prints a FAIL line for each faulty case, with its faults, and
// the SWEPT line (calls, outcomes, faulty cases). Returns the failing cases.
using SweepCase = std::function<std::vector<std::string>(int call, const char* name, std::size_t outcome)>;
int sweepScenario(const SweptSystem& system, const char* scenario, const SweepCase& runCase,
                  const std::function<std::string()>& nextDiffers);

// The faults every case is checked for, into `faults`: each rule the
// stand-in says was broken since the restart, once, in the order met; then,
// through addBoundAndHeld, a run over `boundMs` (with what the failed call's
// outcome adds) and what the library still holds `when` it is asked.
void addBrokenRules(const SweptSystem& system, std::vector<std::string>* faults);
void addBoundAndHeld(const SweptSystem& system, int call, const char* name, std::size_t outcome, std::uint64_t boundMs,
                     std::uint64_t elapsedMs, const char* when, std::vector<std::string>* faults);

// Sweeps every scenario; prints a SWEPT line for each (its calls, outcomes
// and faulty cases) and a FAIL line for each faulty case, with its faults.
// Returns the number of failing cases.
int sweepFailures(const Natives& natives, const SweptSystem& system, const std::vector<SimUnit>& fleet);

// Each scenario's result without a fault, and the rules it broke, as one text
// each: what must not change when the system takes another way it may take.
std::vector<std::string> unfaultedResults(const Natives& natives, const SweptSystem& system,
                                          const std::vector<SimUnit>& fleet);

// The host guide's bounds, in the system's terms: one identity query of
// `unit`; a scan of the fleet's supported units, but `unplugged` (-1 for
// none); an exchange of a command of `commandLength` bytes for a reply of
// `expectedLength` with `unit`.
std::uint64_t identityBoundMs(const SweptSystem& system, const SimUnit& unit);
std::uint64_t scanBoundMs(const SweptSystem& system, const std::vector<SimUnit>& fleet, int unplugged);
std::uint64_t exchangeBoundMs(const SweptSystem& system, const SimUnit& unit, std::size_t commandLength,
                              std::int32_t expectedLength);
