/*
 * Plays a unit's side of the conversation on the caller's clock, with all changing state in
 * UnitBehaviour and the SimUnit only read. hearOutputReport gathers bytes until a command is
 * complete, chooseAnswer picks the reply, and scheduleReply cuts it into reports on the outgoing
 * queue. scheduleOpenReports feeds the same queue when a channel opens. The caller drains it with
 * takeDueReport and learns from nextDueMs when to come back. Both look only at the front, so
 * additions must go to the back with due times that never step backwards.
 */
#include "fleet/unit_behaviour.h"

#include <algorithm>

namespace {

constexpr std::uint8_t CR = '\r';

// A unit sends one report after another, so what it sends next starts after
// the last report still waiting to go.
std::uint64_t nextSendMs(const UnitBehaviour& behaviour, std::uint64_t nowMs) {
    // With the last report due at 120, a reply asked for at 100 starts from 120, and one asked for
    // at 150 starts from 150.
    return behaviour.outgoing.empty() ? nowMs : std::max(nowMs, behaviour.outgoing.back().dueMs);
}

void scheduleReply(const SimUnit& unit, UnitBehaviour* behaviour, const SimAnswer& answer, std::uint64_t nowMs) {
    std::uint64_t dueMs = nextSendMs(*behaviour, nowMs);
    for (const SimSegment& segment : answer.reply) {
        // The pause is added once per segment, the delay once per report. From 100 with a delay of
        // 5, a segment of two reports is due at 105 and 110; a next one pausing 200 is due at 315.
        dueMs += segment.pauseMs;
        for (std::vector<std::uint8_t>& report : cutIntoReports(unit, segment.bytes)) {
            // At the bound the rest of the reply is dropped, while its reports already queued
            // still go out.
            if (behaviour->outgoing.size() >= SIM_MAX_SCHEDULED_REPORTS) return;
            dueMs += unit.delayMs;
            behaviour->outgoing.push_back(SimScheduledReport{dueMs, report.size(), withoutPadding(report)});
        }
    }
}

}  // namespace

// Also clears the use counts, so repeated answers start again from the first.
void resetBehaviour(UnitBehaviour* behaviour) { *behaviour = UnitBehaviour{}; }

bool takesOutputReport(const SimUnit& unit, const std::uint8_t* report, std::size_t length) {
    return length > 0 && report[0] == unit.reportId;
}

bool hearOutputReport(const SimUnit& unit, UnitBehaviour* behaviour, const std::uint8_t* report, std::size_t length,
                      std::uint64_t nowMs) {
    if (length == 0) return false;
    bool heldNul = false;
    std::uint8_t last = 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (report[i] == 0) {
            heldNul = true;
            break;
        }
        last = report[i];
        // Bytes beyond the bound are dropped, but last still follows them, so a CR ends even an
        // overlong command.
        if (behaviour->heard.size() < SIM_MAX_COMMAND) behaviour->heard.push_back(static_cast<char>(last));
    }
    // A report with no data bytes at all cannot be full either.
    if (length == 1) heldNul = true;
    // With 8 data bytes per report, 1234567 and a CR fill it and the CR completes the command;
    // 12345678 leaves it open and the next report continues it.
    if (!heldNul && last != CR) return false;

    std::string command;
    // Empties heard before any return below, so the next command starts clean even when the unit
    // is silent.
    command.swap(behaviour->heard);
    if (unit.silent) return true;
    const SimAnswer* answer = chooseAnswer(unit, behaviour, command);
    if (answer != nullptr) scheduleReply(unit, behaviour, *answer, nowMs);
    return true;
}

// The result points into unit.answers, so it holds only while that vector is unchanged.
const SimAnswer* chooseAnswer(const SimUnit& unit, UnitBehaviour* behaviour, const std::string& command) {
    std::vector<const SimAnswer*> exact;
    std::vector<const SimAnswer*> wildcard;
    for (const SimAnswer& answer : unit.answers) {
        if (answer.anyCommand) {
            wildcard.push_back(&answer);
        } else if (answer.command == command) {
            exact.push_back(&answer);
        }
    }
    std::uint32_t* uses = &behaviour->anyUses;
    std::vector<const SimAnswer*>* candidates = &wildcard;
    if (!exact.empty()) {
        // The entry is made only for a command with an exact answer, so unknown commands do not
        // grow the map. Wildcard uses share one count, whatever the command was.
        uses = &behaviour->uses[command];
        candidates = &exact;
    }
    if (candidates->empty()) return nullptr;
    // With two candidates, uses of 0, 1, 2 and 3 pick the first, then the second each time.
    std::size_t turn = std::min<std::size_t>(*uses, candidates->size() - 1);
    // Stops at the maximum, since wrapping to 0 would bring back the first answer.
    if (*uses < UINT32_MAX) ++*uses;
    return (*candidates)[turn];
}

std::vector<std::vector<std::uint8_t>> cutIntoReports(const SimUnit& unit, const std::string& bytes) {
    std::vector<std::vector<std::uint8_t>> reports;
    // With a length of 1, perReport would be 0 and the loop would never advance; with 0 there is
    // no byte for the report ID.
    if (unit.inputLength < 2) return reports;
    const std::size_t perReport = unit.inputLength - 1u;
    std::size_t offset = 0;
    // Runs once even for empty bytes. With an inputLength of 9, 20 bytes give reports of 8, 8 and
    // 4 data bytes.
    do {
        std::vector<std::uint8_t> report(unit.inputLength, 0);
        report[0] = unit.reportId;
        std::size_t n = std::min(perReport, bytes.size() - offset);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, report.begin() + 1);
        offset += n;
        reports.push_back(std::move(report));
    } while (offset < bytes.size());
    return reports;
}

std::vector<std::vector<std::uint8_t>> queuedReports(const SimUnit& unit) {
    std::vector<std::vector<std::uint8_t>> reports;
    for (const std::string& text : unit.queued) {
        for (std::vector<std::uint8_t>& report : cutIntoReports(unit, text)) {
            reports.push_back(std::move(report));
        }
    }
    return reports;
}

void scheduleOpenReports(const SimUnit& unit, UnitBehaviour* behaviour, std::uint64_t nowMs) {
    // Taken once before the loop, so the queued reports share one due time, with no delayMs
    // between them.
    const std::uint64_t dueMs = nextSendMs(*behaviour, nowMs);
    // One string at a time: the full reports of all of them may be large.
    for (const std::string& text : unit.queued) {
        for (std::vector<std::uint8_t>& report : cutIntoReports(unit, text)) {
            if (behaviour->outgoing.size() >= SIM_MAX_SCHEDULED_REPORTS) return;
            behaviour->outgoing.push_back(SimScheduledReport{dueMs, report.size(), withoutPadding(report)});
        }
    }
}

// Zeros that end the data go too, and an all-zero report becomes empty; the length stored beside
// the bytes lets takeDueReport restore them.
std::vector<std::uint8_t> withoutPadding(const std::vector<std::uint8_t>& report) {
    std::size_t length = report.size();
    while (length > 0 && report[length - 1] == 0) --length;
    // A copy of its own size: shrink_to_fit does nothing in a build without exceptions.
    return {report.begin(), report.begin() + static_cast<std::ptrdiff_t>(length)};
}

bool takeDueReport(UnitBehaviour* behaviour, std::uint64_t nowMs, std::vector<std::uint8_t>* report) {
    // A report due exactly now counts. One is given per call, so several due together take several
    // calls.
    if (behaviour->outgoing.empty() || behaviour->outgoing.front().dueMs > nowMs) return false;
    *report = std::move(behaviour->outgoing.front().bytes);
    // The stored length must be read before pop_front destroys the entry.
    report->resize(behaviour->outgoing.front().length, 0);
    behaviour->outgoing.pop_front();
    return true;
}

bool nextDueMs(const UnitBehaviour& behaviour, std::uint64_t* dueMs) {
    if (behaviour.outgoing.empty()) return false;
    *dueMs = behaviour.outgoing.front().dueMs;
    return true;
}
