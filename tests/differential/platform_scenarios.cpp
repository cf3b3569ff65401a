// The scenarios, written once against the platform header alone. Each step
// prints "<scenario> <step>: <outcome>", where the outcome is the call's
// result, the count it stored, whether the transfer's event is set and the
// bytes of the buffer: nothing that differs between two runs of one stack.
#include "platform_scenarios.h"

#include "transport/platform/hid_platform.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t UNTOUCHED = 0xA5;  // a buffer no transfer wrote into
// How long a step waits for a report the unit sends: the scenarios' own wait,
// not the library's time-out.
constexpr std::uint32_t REPORT_WAIT_MS = 1000;
constexpr std::uint32_t SHORT_WAIT_MS = 100;
// Long enough for the status report a unit sends after an open to reach the
// handle: wine once took over 400 ms to hand it on (64-bit, emulated guest).
constexpr std::uint32_t SETTLE_MS = 1000;
// A flood of forty reports reaches a handle within this, on a loaded machine too.
constexpr std::uint32_t FLOOD_LIMIT_MS = 30000;
constexpr int FLOOD_READS = 33;  // one more than the input buffers hold
constexpr char FLOOD_LAST[] = "R40";
constexpr int UNIT_COUNT = 2;
// wine lists a unit some seconds after the kernel has made it, far later on a
// loaded machine: a run starts once every unit is there.
constexpr std::uint32_t ARRIVAL_LIMIT_MS = 120000;
constexpr std::uint32_t ARRIVAL_POLL_MS = 100;

// The fleet's units, by their ids.
constexpr HidAttributes UNITS[UNIT_COUNT] = {{0x0665, 0x5161, 0x0100}, {0x0665, 0x5162, 0x0100}};

struct Channel {
    PlatformHandle device = INVALID_HANDLE;
    Overlapped ov{};
    std::vector<std::uint8_t> buffer;
};

struct Run {
    const UnitControl* control;
    std::string paths[UNIT_COUNT];
    std::uint16_t inputLength[UNIT_COUNT] = {};
    std::uint16_t outputLength[UNIT_COUNT] = {};
    int missing = 0;
};

void line(const char* scenario, const std::string& step, const std::string& outcome) {
    std::printf("%s %s: %s\n", scenario, step.c_str(), outcome.c_str());
    std::fflush(stdout);
}

std::string hex(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += byte;
    }
    return text;
}

bool eventSet(const Channel& channel) { return hidWaitEvent(channel.ov.event, 0) == WAIT_SIGNALLED; }

std::string waitName(std::uint32_t result) {
    return result == WAIT_SIGNALLED ? "signalled" : result == WAIT_TIMED_OUT ? "timed-out" : "wait-error";
}

// A transfer's outcome at its start: its result, count and event.
std::string started(bool result, std::uint32_t count, const Channel& channel) {
    return std::string(result ? "true" : "false") + " count=" + std::to_string(count) +
           " event=" + (eventSet(channel) ? "set" : "unset");
}

// Waits up to `waitMs` for the channel's transfer under way, and cancels it
// when that runs out, then waits for the cancel's end: the first wait's result.
std::uint32_t awaitOrCancel(Channel* channel, std::uint32_t waitMs) {
    const std::uint32_t waited = hidWaitEvent(channel->ov.event, waitMs);
    if (waited == WAIT_TIMED_OUT) {
        hidCancelIo(channel->device, &channel->ov);
        hidWaitEvent(channel->ov.event, SHORT_WAIT_MS);
    }
    return waited;
}

std::string bufferText(const Channel& channel) { return "bytes=" + hex(channel.buffer.data(), channel.buffer.size()); }

// Finds the fleet's units among the interfaces present: their paths, and
// how many of them are there.
int findUnits(Run* run) {
    PlatformHandle set = hidOpenInterfaceSet();
    InterfaceData data;
    for (int unit = 0; unit < UNIT_COUNT; ++unit) run->paths[unit].clear();
    for (std::uint32_t member = 0; set != INVALID_HANDLE && hidEnumInterface(set, member, &data); ++member) {
        std::uint32_t size = 0;
        if (!hidInterfaceDetailSize(set, &data, &size)) continue;
        std::vector<unsigned char> storage(size);
        auto* detail = reinterpret_cast<InterfaceDetail*>(storage.data());
        if (!hidReadInterfaceDetail(set, &data, detail, size)) continue;
        PlatformHandle probe = hidOpenDevice(hidDetailPath(detail), false);
        HidAttributes attributes{};
        bool known = probe != INVALID_HANDLE && hidGetAttributes(probe, &attributes);
        hidCloseHandle(probe);
        for (int unit = 0; known && unit < UNIT_COUNT; ++unit) {
            if (attributes.vendorId == UNITS[unit].vendorId && attributes.productId == UNITS[unit].productId) {
                run->paths[unit] = hidDetailPath(detail);
            }
        }
    }
    if (set != INVALID_HANDLE) hidCloseInterfaceSet(set);
    int present = 0;
    for (const std::string& path : run->paths) present += path.empty() ? 0 : 1;
    return present;
}

void enumerate(Run* run, const char* scenario) {
    findUnits(run);
    std::string found;
    for (int unit = 0; unit < UNIT_COUNT; ++unit)
        found += run->paths[unit].empty() ? " -" : " u" + std::to_string(unit);
    line(scenario, "units", "found" + found);
}

void awaitUnits(Run* run) {
    for (std::uint32_t waited = 0; findUnits(run) < UNIT_COUNT; waited += ARRIVAL_POLL_MS) {
        if (waited >= ARRIVAL_LIMIT_MS) {
            std::printf("  waited %u ms for the fleet's %d units to be listed\n", ARRIVAL_LIMIT_MS, UNIT_COUNT);
            return;
        }
        run->control->settle(ARRIVAL_POLL_MS);
    }
}

void capabilities(Run* run) {
    for (int unit = 0; unit < UNIT_COUNT; ++unit) {
        char step[8];
        std::snprintf(step, sizeof step, "u%d", unit);
        PlatformHandle probe = hidOpenDevice(run->paths[unit].c_str(), false);
        HidAttributes attributes{};
        PreparsedData* preparsed = nullptr;
        HidCaps caps{};
        bool opened = probe != INVALID_HANDLE;
        bool ids = opened && hidGetAttributes(probe, &attributes);
        bool parsed = opened && hidGetPreparsedData(probe, &preparsed);
        std::int32_t status = parsed ? hidGetCaps(preparsed, &caps) : 0;
        if (parsed) hidFreePreparsedData(preparsed);
        hidCloseHandle(probe);
        char text[160];
        std::snprintf(text, sizeof text, "probe=%s ids=%04x:%04x caps=%s in=%u out=%u", opened ? "ok" : "failed",
                      ids ? attributes.vendorId : 0, ids ? attributes.productId : 0, status > 0 ? "ok" : "failed",
                      caps.inputReportByteLength, caps.outputReportByteLength);
        line("caps", step, text);
        run->inputLength[unit] = caps.inputReportByteLength;
        run->outputLength[unit] = caps.outputReportByteLength;
        if (!opened) ++run->missing;
    }
}

// Opens a channel on the unit and lets the unit send what it sends right after.
void openChannel(Run* run, Channel* channel, int unit, const char* scenario, const char* step) {
    channel->device = hidOpenDevice(run->paths[unit].c_str(), true);
    channel->ov = Overlapped{};
    channel->ov.event = hidCreateEvent();
    channel->buffer.assign(run->inputLength[unit], UNTOUCHED);
    line(scenario, step,
         std::string("open=") + (channel->device != INVALID_HANDLE ? "ok" : "failed") +
             " event=" + (eventSet(*channel) ? "set" : "unset"));
    if (channel->device == INVALID_HANDLE) ++run->missing;
    run->control->sendQueued(unit);
    run->control->settle(SETTLE_MS);
}

void closeChannel(Channel* channel) {
    hidCloseHandle(channel->device);
    hidCloseHandle(channel->ov.event);
    channel->device = INVALID_HANDLE;
    channel->ov.event = NO_HANDLE;
}

// Starts a read into a buffer of untouched bytes and prints how it started.
bool startRead(Channel* channel, const char* scenario, const std::string& step) {
    std::memset(channel->buffer.data(), UNTOUCHED, channel->buffer.size());
    std::uint32_t count = UNTOUCHED;
    bool result = hidReadReport(channel->device, channel->buffer.data(),
                                static_cast<std::uint32_t>(channel->buffer.size()), &count, &channel->ov);
    line(scenario, step + " read", started(result, count, *channel));
    return result;
}

// A read, awaited for `waitMs` when it pends and cancelled when that runs out.
void readStep(Channel* channel, const char* scenario, const std::string& step, std::uint32_t waitMs) {
    if (!startRead(channel, scenario, step)) {
        std::uint32_t waited = awaitOrCancel(channel, waitMs);
        line(scenario, step + " wait", waitName(waited) + " event=" + (eventSet(*channel) ? "set" : "unset"));
    }
    line(scenario, step + " data", bufferText(*channel));
}

void writeStep(Run* run, Channel* channel, int unit, const char* scenario, const std::string& step,
               const char* command) {
    std::vector<std::uint8_t> report(run->outputLength[unit], 0);
    std::memcpy(report.data() + 1, command, std::min(std::strlen(command), report.size() - 1));
    std::uint32_t count = UNTOUCHED;
    bool result =
        hidWriteReport(channel->device, report.data(), static_cast<std::uint32_t>(report.size()), &count, &channel->ov);
    // Not the event: a real write may end before anyone looks at it.
    line(scenario, step + " write", std::string(result ? "true" : "false") + " count=" + std::to_string(count));
    std::uint32_t waited = awaitOrCancel(channel, REPORT_WAIT_MS);
    line(scenario, step + " write-wait", waitName(waited));
}

// Whether the platform tells a tool that the transfer last started on the
// channel failed (hidTransferFailed); its reason is the system's own words.
void failedStep(Channel* channel, const char* scenario, const std::string& step) {
    char reason[256];
    const bool failed = hidTransferFailed(channel->device, &channel->ov, reason, sizeof reason);
    line(scenario, step + " failed", failed ? "yes" : "no");
}

// A new handle starts empty; the unit's status report after an open reaches
// every handle then open.
void secondHandle(Run* run, Channel* first, Channel* second) {
    const char* scenario = "handles";
    openChannel(run, first, 0, scenario, "first open");
    readStep(first, scenario, "first status", SHORT_WAIT_MS);
    readStep(first, scenario, "first empty", SHORT_WAIT_MS);
    openChannel(run, second, 0, scenario, "second open");
    readStep(first, scenario, "first status-again", SHORT_WAIT_MS);
    readStep(second, scenario, "second status", SHORT_WAIT_MS);
}

// A write pends and ends; the reply reaches both handles.
void exchangeSteps(Run* run, Channel* first, Channel* second) {
    const char* scenario = "exchange";
    writeStep(run, first, 0, scenario, "Q1", "Q1\r");
    readStep(first, scenario, "first 1", REPORT_WAIT_MS);
    readStep(first, scenario, "first 2", REPORT_WAIT_MS);
    readStep(second, scenario, "second 1", SHORT_WAIT_MS);
    readStep(second, scenario, "second 2", SHORT_WAIT_MS);
    readStep(second, scenario, "second none", SHORT_WAIT_MS);
}

struct CancelCall {
    Channel* channel;
    Overlapped* ov;
};

void cancelThere(void* arg) {
    auto* call = static_cast<CancelCall*>(arg);
    hidCancelIo(call->channel->device, call->ov);
}

// A cancel reaches only its own thread's transfers, and the cancelled read
// ends a little after the cancel.
void cancelSteps(Run* run, Channel* channel) {
    const char* scenario = "cancel";
    Overlapped idle{};
    idle.event = hidCreateEvent();
    startRead(channel, scenario, "other-thread");
    line(scenario, "other-thread wait", waitName(hidWaitEvent(channel->ov.event, SHORT_WAIT_MS)));
    CancelCall call{channel, &idle};
    run->control->onOtherThread(cancelThere, &call);
    line(scenario, "other-thread after-cancel", waitName(hidWaitEvent(channel->ov.event, SHORT_WAIT_MS)));
    // CancelIo alone, on the read's thread: no wait for it yet.
    hidCancelIo(channel->device, &idle);
    line(scenario, "own-thread right-after", waitName(hidWaitEvent(channel->ov.event, 0)));
    line(scenario, "own-thread later", waitName(hidWaitEvent(channel->ov.event, SHORT_WAIT_MS)));
    line(scenario, "own-thread data", bufferText(*channel));
    // The read's end is told by its event, and then by hidTransferEnded.
    startRead(channel, scenario, "own-record");
    line(scenario, "own-record wait", waitName(hidWaitEvent(channel->ov.event, SHORT_WAIT_MS)));
    hidCancelIo(channel->device, &channel->ov);
    line(scenario, "own-record after-cancel", waitName(hidWaitEvent(channel->ov.event, SHORT_WAIT_MS)));
    line(scenario, "own-record ended", hidTransferEnded(channel->device, &channel->ov) ? "yes" : "no");
    line(scenario, "own-record data", bufferText(*channel));
    hidCloseHandle(idle.event);
}

// Reads on `witness` until it gets the flood's last report: every handle
// then open has been given the whole flood. Prints nothing, unless it waited
// in vain: its handle is no step of the scenarios.
void awaitFlood(Channel* witness) {
    std::uint32_t waited = 0;
    while (waited < FLOOD_LIMIT_MS) {
        std::uint32_t count = 0;
        if (!hidReadReport(witness->device, witness->buffer.data(), static_cast<std::uint32_t>(witness->buffer.size()),
                           &count, &witness->ov) &&
            awaitOrCancel(witness, REPORT_WAIT_MS) == WAIT_TIMED_OUT) {
            waited += REPORT_WAIT_MS;
            continue;
        }
        if (std::memcmp(witness->buffer.data() + 1, FLOOD_LAST, std::strlen(FLOOD_LAST)) == 0) return;
    }
    std::printf("  waited %u ms for the flood's last report %s\n", FLOOD_LIMIT_MS, FLOOD_LAST);
}

// Forty reports sent while nobody reads: the handle keeps the last 32.
void overflowSteps(Run* run) {
    const char* scenario = "overflow";
    Channel witness;
    witness.device = hidOpenDevice(run->paths[1].c_str(), true);
    witness.ov.event = hidCreateEvent();
    witness.buffer.assign(run->inputLength[1], UNTOUCHED);
    Channel flood;
    openChannel(run, &flood, 1, scenario, "open");
    writeStep(run, &flood, 1, scenario, "FLOOD", "FLOOD\r");
    awaitFlood(&witness);
    closeChannel(&witness);
    // One line for the whole drain: each read's text when it ended at once
    // with a whole report, then how the last one ended.
    std::string drained;
    for (int i = 1; i <= FLOOD_READS; ++i) {
        std::memset(flood.buffer.data(), UNTOUCHED, flood.buffer.size());
        std::uint32_t count = 0;
        if (!hidReadReport(flood.device, flood.buffer.data(), static_cast<std::uint32_t>(flood.buffer.size()), &count,
                           &flood.ov)) {
            std::uint32_t waited = awaitOrCancel(&flood, SHORT_WAIT_MS);
            drained += " then " + waitName(waited);
            break;
        }
        drained += count == flood.buffer.size() ? " " : " count=" + std::to_string(count) + ":";
        for (std::size_t at = 1; at < flood.buffer.size() && flood.buffer[at] != 0; ++at) {
            drained += static_cast<char>(flood.buffer[at]);
        }
    }
    line(scenario, "drain", "reads" + drained);
    Channel late;
    openChannel(run, &late, 1, scenario, "late open");
    readStep(&late, scenario, "late", SHORT_WAIT_MS);
    closeChannel(&late);
    closeChannel(&flood);
}

void unplugSteps(Run* run, Channel* first, Channel* second) {
    const char* scenario = "unplug";
    startRead(first, scenario, "pending");
    run->control->unplug(0);
    line(scenario, "pending wait", waitName(hidWaitEvent(first->ov.event, REPORT_WAIT_MS)));
    line(scenario, "pending data", bufferText(*first));
    failedStep(first, scenario, "pending");
    writeStep(run, second, 0, scenario, "after", "Q1\r");
    failedStep(second, scenario, "after write");
    readStep(second, scenario, "after", SHORT_WAIT_MS);
    failedStep(second, scenario, "after read");
    PlatformHandle again = hidOpenDevice(run->paths[0].c_str(), true);
    line(scenario, "reopen", again != INVALID_HANDLE ? "ok" : "failed");
    hidCloseHandle(again);
    closeChannel(first);
    closeChannel(second);

    run->control->plug(0);
    enumerate(run, "replug");
    Channel fresh;
    openChannel(run, &fresh, 0, "replug", "open");
    readStep(&fresh, "replug", "status", SHORT_WAIT_MS);
    writeStep(run, &fresh, 0, "replug", "Q1", "Q1\r");
    failedStep(&fresh, "replug", "Q1 write");
    readStep(&fresh, "replug", "reply", REPORT_WAIT_MS);
    failedStep(&fresh, "replug", "reply");
    closeChannel(&fresh);
}

}  // namespace

int runPlatformScenarios(const UnitControl& control) {
    Run run;
    run.control = &control;
    awaitUnits(&run);
    enumerate(&run, "enumerate");
    capabilities(&run);
    if (run.missing > 0) return run.missing;
    Channel first;
    Channel second;
    secondHandle(&run, &first, &second);
    exchangeSteps(&run, &first, &second);
    cancelSteps(&run, &first);
    overflowSteps(&run);
    unplugSteps(&run, &first, &second);
    return run.missing;
}
