// hidupsctl-sim: the units of a fleet file on the simulator's virtual clock;
// --trace shows the simulator's record of the transfers. The progress of a
// scan sees the core's channel opens and waits (platform_wrap.h).
#include "session.h"

#include <cstdlib>

#include "exit_codes.h"
#include "platform_wrap.h"
#include "progress.h"
#include "trace_line.h"
#include "transport/platform/sim/simulator.h"

decltype(hidOpenDevice) platformOpenDevice PLATFORM_OWN(hidOpenDevice);
decltype(hidWaitEvent) platformWaitEvent PLATFORM_OWN(hidWaitEvent);
decltype(hidOpenDevice) watchedOpenDevice WRAPPED(hidOpenDevice);
decltype(hidWaitEvent) watchedWaitEvent WRAPPED(hidWaitEvent);

const char* const PROGRAM_NAME = "hidupsctl-sim";

namespace {

bool tracing = false;

std::string unitPath(int unit) {
    const SimUnit* model = simUnit(unit);
    return model != nullptr ? model->path : "?";
}

// How a transfer started: "read", "read waits" or "read failed" (or write).
std::string transferWords(const char* transfer, SimResult result) {
    if (result == SimResult::FAILED) return std::string(transfer) + " failed";
    return result == SimResult::PENDING ? std::string(transfer) + " waits" : transfer;
}

void traceCall(const SimCall& call) {
    const std::uint8_t* bytes = call.bytes.empty() ? nullptr : call.bytes.data();
    const std::size_t length = call.bytes.size();
    const bool failed = call.result == SimResult::FAILED;
    switch (call.op) {
    case SimOp::OPEN_CHANNEL:
        printTraceLine(call.timeMs, std::string(failed ? "open failed " : "open channel ") + unitPath(call.unit));
        break;
    case SimOp::OPEN_PROBE:
        if (failed) printTraceLine(call.timeMs, "probe failed " + unitPath(call.unit));
        break;
    case SimOp::WRITE:
        printTraceLine(call.timeMs, transferWords("write", call.result), bytes, length);
        break;
    case SimOp::READ:
        printTraceLine(call.timeMs, transferWords("read", call.result), bytes, length);
        break;
    case SimOp::WAIT:
        if (call.result == SimResult::TIMED_OUT) {
            printTraceLine(call.timeMs, "wait timed out after " + std::to_string(call.value) + " ms");
        } else if (call.result == SimResult::WAIT_FAILED) {
            printTraceLine(call.timeMs, "wait failed");
        }
        break;
    case SimOp::CANCEL:
        printTraceLine(call.timeMs, "cancel");
        break;
    case SimOp::TRANSFER_END:
        // A transfer ended by the cancel is told by the cancel's own line.
        if (call.result != SimResult::CANCELLED) {
            const std::string transfer = call.value == 1 ? "read " : "write ";
            printTraceLine(call.timeMs, transfer + (failed ? "failed" : "ended"), bytes, length);
        }
        break;
    default:
        break;  // enumeration, probes that open, events: not reports
    }
}

}  // namespace

int startSession(const CliOptions& options, std::string* error) {
    tracing = options.trace;
    const char* fleet = !options.fleetPath.empty() ? options.fleetPath.c_str() : std::getenv("HIDUPS_SIMULATION");
    if (fleet == nullptr || *fleet == '\0') {
        *error = "no simulated units: give --simulate FLEET or set HIDUPS_SIMULATION";
        return EXIT_BAD_ARGUMENTS;
    }
    simReset();  // also keeps the record of calls that --trace shows
    return simLoadFleet(fleet, error) ? EXIT_OK : EXIT_BAD_ARGUMENTS;
}

std::uint64_t sessionNowMs() { return simNowMs(); }

void sessionTimePassed(std::uint64_t ms) { simAdvanceMs(static_cast<std::uint32_t>(ms)); }

void flushTrace() {
    if (tracing) {
        for (const SimCall& call : simCalls()) traceCall(call);
    }
    simClearCalls();  // so that a long watch does not grow the record
}

PlatformHandle watchedOpenDevice(const char* path, bool overlapped) {
    const PlatformHandle handle = platformOpenDevice(path, overlapped);
    if (overlapped) progressAsking(path);
    return handle;
}

std::uint32_t watchedWaitEvent(PlatformHandle event, std::uint32_t timeoutMs) {
    progressWaiting();
    return platformWaitEvent(event, timeoutMs);
}
