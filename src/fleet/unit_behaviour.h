// How a simulated unit reacts to the output reports it receives: it gathers
// the command text, picks its answer and schedules the input reports of the
// reply on a millisecond clock that the caller supplies.
#pragma once

#include "fleet/unit_model.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// Bounds that keep a misbehaving host from growing a unit without end.
constexpr std::size_t SIM_MAX_COMMAND = 4096;           // bytes kept of one command
constexpr std::size_t SIM_MAX_SCHEDULED_REPORTS = 256;  // reports waiting to be sent

// A report waiting to be sent keeps its bytes up to the last that is not
// zero: a unit of long reports that sends many short ones holds little.
struct SimScheduledReport {
    std::uint64_t dueMs;
    std::size_t length;               // the full input report's
    std::vector<std::uint8_t> bytes;  // report ID first, its zero padding left out
};

struct UnitBehaviour {
    std::string heard;                          // command text gathered so far
    std::map<std::string, std::uint32_t> uses;  // times each exact command was answered
    std::uint32_t anyUses = 0;                  // times the wildcard answers were used
    std::deque<SimScheduledReport> outgoing;    // in due order
};

void resetBehaviour(UnitBehaviour* behaviour);

// Whether the unit's HID stack takes an output report: one led by the ID of
// the unit's output reports, or by 0 when they carry none. Windows fails any
// other write at its start.
bool takesOutputReport(const SimUnit& unit, const std::uint8_t* report, std::size_t length);

// The unit receives one output report of `length` bytes at `nowMs`. Data bytes
// are those after the report-ID byte up to the first NUL; the command is complete
// when the gathered text ends with CR or the report held a NUL (an all-zero
// report is the empty command). A complete command is answered: its reply is
// scheduled after whatever the unit is still sending. Returns true when the
// report completed a command.
bool hearOutputReport(const SimUnit& unit, UnitBehaviour* behaviour, const std::uint8_t* report, std::size_t length,
                      std::uint64_t nowMs);

// The answer `unit` gives to `command`, counting the use; nullptr when it has none.
const SimAnswer* chooseAnswer(const SimUnit& unit, UnitBehaviour* behaviour, const std::string& command);

// Cuts bytes into full input reports: byte 0 the unit's report ID, then up to
// inputLength - 1 data bytes, zero-padded. Empty bytes give one report with no
// data; a unit with inputLength below 2 can carry nothing and gives no report.
std::vector<std::vector<std::uint8_t>> cutIntoReports(const SimUnit& unit, const std::string& bytes);

// The reports of the unit's `queued` segments, in order.
std::vector<std::vector<std::uint8_t>> queuedReports(const SimUnit& unit);

// A channel was opened at `nowMs`: the unit sends its queued reports at once,
// after whatever it is still sending.
void scheduleOpenReports(const SimUnit& unit, UnitBehaviour* behaviour, std::uint64_t nowMs);

// The report without its trailing zeros.
std::vector<std::uint8_t> withoutPadding(const std::vector<std::uint8_t>& report);

// Removes and gives the first scheduled report that is due at `nowMs`, in full.
bool takeDueReport(UnitBehaviour* behaviour, std::uint64_t nowMs, std::vector<std::uint8_t>* report);
// The due time of the next scheduled report; false when nothing is scheduled.
bool nextDueMs(const UnitBehaviour& behaviour, std::uint64_t* dueMs);
