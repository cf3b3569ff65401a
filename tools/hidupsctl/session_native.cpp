// hidupsctl: the units on this machine's HID platform, on the real clock.
//
// --trace and the progress of a scan: the core's calls of five platform
// procedures go through the traced* procedures below (platform_wrap.h, on
// Linux and Windows alike), which show each call.
#include "exit_codes.h"
#include "host.h"
#include "platform_wrap.h"
#include "progress.h"
#include "session.h"
#include "trace_line.h"
#include "transport/platform/hid_platform.h"

// The platform's own procedures, and the traced ones the core calls instead.
decltype(hidOpenDevice) platformOpenDevice PLATFORM_OWN(hidOpenDevice);
decltype(hidWriteReport) platformWriteReport PLATFORM_OWN(hidWriteReport);
decltype(hidReadReport) platformReadReport PLATFORM_OWN(hidReadReport);
decltype(hidWaitEvent) platformWaitEvent PLATFORM_OWN(hidWaitEvent);
decltype(hidCancelIo) platformCancelIo PLATFORM_OWN(hidCancelIo);

decltype(hidOpenDevice) tracedOpenDevice WRAPPED(hidOpenDevice);
decltype(hidWriteReport) tracedWriteReport WRAPPED(hidWriteReport);
decltype(hidReadReport) tracedReadReport WRAPPED(hidReadReport);
decltype(hidWaitEvent) tracedWaitEvent WRAPPED(hidWaitEvent);
decltype(hidCancelIo) tracedCancelIo WRAPPED(hidCancelIo);

const char* const PROGRAM_NAME = "hidupsctl";

namespace {

bool tracing = false;
std::uint64_t startMs = 0;

// The transfer under way, which a signalled wait on its event ends: a read
// (its buffer then filled, unless it failed) or a write (on Windows an
// overlapped write pends as a read does).
struct WaitingTransfer {
    const char* transfer;  // "read" or "write"
    const std::uint8_t* buffer;
    std::uint32_t length;
    PlatformHandle device;
    Overlapped* ov;
};
constexpr WaitingTransfer NO_TRANSFER{nullptr, nullptr, 0, NO_HANDLE, nullptr};
WaitingTransfer waiting = NO_TRANSFER;

// "read failed: No such device", when the platform tells that the transfer failed.
bool traceFailure(const char* transfer, PlatformHandle device, Overlapped* ov) {
    char reason[256] = "no transfer record";
    if (ov != nullptr && !hidTransferFailed(device, ov, reason, sizeof reason)) return false;
    printTraceLine(sessionNowMs(), std::string(transfer) + " failed: " + reason);
    return true;
}

}  // namespace

int startSession(const CliOptions& options, std::string* error) {
    if (!options.fleetPath.empty()) {
        *error = "--simulate needs the simulator build: run hidupsctl-sim --simulate FLEET ...";
        return EXIT_BAD_ARGUMENTS;
    }
    tracing = options.trace;
    startMs = hostNowMs();
    return EXIT_OK;
}

std::uint64_t sessionNowMs() { return hostNowMs() - startMs; }

void sessionTimePassed(std::uint64_t) {}  // this session's clock is the wall clock

void flushTrace() {}  // traced as the calls happen

PlatformHandle tracedOpenDevice(const char* path, bool overlapped) {
    const PlatformHandle handle = platformOpenDevice(path, overlapped);
    if (overlapped) progressAsking(path);
    if (tracing && overlapped) {
        printTraceLine(sessionNowMs(), std::string(handle == INVALID_HANDLE ? "open failed " : "open channel ") + path);
    } else if (tracing && handle == INVALID_HANDLE) {
        printTraceLine(sessionNowMs(), std::string("probe failed ") + path);
    }
    return handle;
}

bool tracedWriteReport(PlatformHandle device, const std::uint8_t* report, std::uint32_t length, std::uint32_t* count,
                       Overlapped* ov) {
    const bool written = platformWriteReport(device, report, length, count, ov);
    if (!tracing) return written;
    if (written) {
        printTraceLine(sessionNowMs(), "write", report, length);
    } else if (!traceFailure("write", device, ov)) {
        printTraceLine(sessionNowMs(), "write waits", report, length);
        waiting = WaitingTransfer{"write", nullptr, 0, device, ov};
    }
    return written;
}

bool tracedReadReport(PlatformHandle device, std::uint8_t* buffer, std::uint32_t length, std::uint32_t* bytesRead,
                      Overlapped* ov) {
    const bool read = platformReadReport(device, buffer, length, bytesRead, ov);
    if (!tracing) return read;
    if (read) {
        printTraceLine(sessionNowMs(), "read", buffer, length);
    } else if (!traceFailure("read", device, ov)) {
        printTraceLine(sessionNowMs(), "read waits");
        waiting = WaitingTransfer{"read", buffer, length, device, ov};
    }
    return read;
}

std::uint32_t tracedWaitEvent(PlatformHandle event, std::uint32_t timeoutMs) {
    progressWaiting();
    const std::uint32_t result = platformWaitEvent(event, timeoutMs);
    if (!tracing) return result;
    if (result == WAIT_TIMED_OUT) {
        printTraceLine(sessionNowMs(), "wait timed out after " + std::to_string(timeoutMs) + " ms");
    } else if (result == WAIT_ERROR) {
        printTraceLine(sessionNowMs(), "wait failed");
    } else if (waiting.transfer != nullptr && waiting.ov->event == event) {
        if (!traceFailure(waiting.transfer, waiting.device, waiting.ov)) {
            printTraceLine(sessionNowMs(), std::string(waiting.transfer) + " ended", waiting.buffer, waiting.length);
        }
        waiting = NO_TRANSFER;
    }
    return result;
}

bool tracedCancelIo(PlatformHandle device, Overlapped* ov) {
    const bool cancelled = platformCancelIo(device, ov);
    if (tracing) printTraceLine(sessionNowMs(), "cancel");
    waiting = NO_TRANSFER;
    return cancelled;
}
