/*
 * Adapts the Win32 verifier to the table of functions a failure sweep drives, and starts a sweep
 * program. The adapters restart the played system, name the calls a run has made, make one
 * numbered call end in one of its ways, and read back the broken rules and what is still held.
 * Calls are numbered from 1, and an outcome's number is its index in outcomesOf for the call's
 * name.
 */
#include "swept_verifier.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "fleet/fleet_file.h"
#include "transport/report_exchange.h"
#include "win32_verifier.h"

namespace {

// The played clock and the call count are left as they are; restartCallCount is an entry of its
// own in the table.
void restart() {
    forgetLeftovers();
    restartPlayedUnits();
    clearViolations();
}

std::vector<const char*> names() { return callNames(); }

std::vector<std::string> outcomeNames(const char* call) {
    std::vector<std::string> ways;
    for (Outcome outcome : outcomesOf(call)) ways.push_back(outcomeName(outcome));
    return ways;
}

// Call 0 turns the fault off: no call has that number, so the outcome is not looked up and the
// name does not matter.
void failNumbered(int call, const char* name, std::size_t outcome) {
    failCall(call, call == 0 ? Outcome::NO_MEMORY : outcomesOf(name)[outcome]);
}

std::vector<std::string> broken() { return violations(); }

// Empty when nothing is held. What was set aside after an ignored cancel is not counted here.
std::string held() {
    const HeldByLibrary held = heldByLibrary();
    if (held.channels + held.probes + held.events + held.sets + held.preparsed + held.blocks + held.pending == 0)
        return "";
    return std::to_string(held.channels) + " channels, " + std::to_string(held.probes) + " probe handles, " +
           std::to_string(held.events) + " events, " + std::to_string(held.sets) + " sets, " +
           std::to_string(held.preparsed) + " preparsed blocks, " + std::to_string(held.blocks) + " heap blocks, " +
           std::to_string(held.pending) + " pending transfers";
}

// A transfer that ignores its cancel is waited for CANCEL_WAIT_MS, then set aside.
std::uint64_t cancelWait(const char* name, std::size_t outcome) {
    const Outcome way = outcomesOf(name)[outcome];
    const bool ignored = way == Outcome::PENDS_IGNORING_CANCEL_5S || way == Outcome::PENDS_IGNORING_CANCEL_FOR_EVER;
    return ignored ? CANCEL_WAIT_MS : 0;
}

constexpr std::uint64_t WRITE_BOUND_MS = 1000;

LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception) {
    std::printf("FAIL a case crashed (exception %08lX)\n",
                static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
    // Flushed by hand, because the filter's return value ends the process without the usual exit.
    std::fflush(stdout);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

const SweptSystem VERIFIER = {restart,          plugPlayedUnit, playedNowMs,    letPlayedTimePass,
                              restartCallCount, names,          outcomeNames,   failNumbered,
                              broken,           held,           WRITE_BOUND_MS, cancelWait};

bool startSweepProgram(const char* program, int argc, char** argv, std::vector<SimUnit>* fleet) {
    if (argc != 2) {
        std::printf("usage: %s FLEET\n", program);
        return false;
    }
    std::string error;
    if (!loadFleetFile(argv[1], fleet, &error)) {
        std::printf("FAIL %s\n", error.c_str());
        return false;
    }
    SetUnhandledExceptionFilter(reportCrash);
    return true;
}
