#include "transport/report_exchange.h"

#include <algorithm>
#include <cstring>

#include "registry/model_list.h"
#include "transport/platform/hid_platform.h"

namespace {

constexpr std::uint32_t MIN_REPORT = 2;

// A closed channel's transfers fail at their start on the handle 0 (the
// platform's first rule), so the stack never holds this record: every such
// channel may start its transfers on it.
ChannelTransfer closedChannelTransfer;

// A channel the exchange refuses: its opening failed, it has a device but no
// event or transfer record, or its report lengths do not fit the buffers.
bool channelRefused(const DeviceSlot* slot) {
    if (slot->deviceHandle == INVALID_HANDLE) return true;
    if (slot->deviceHandle != NO_HANDLE && (ioEventOf(slot) == NO_HANDLE || slot->transfer == nullptr)) return true;
    const std::uint32_t out = slot->caps.outputReportByteLength;
    const std::uint32_t in = slot->caps.inputReportByteLength;
    return out < MIN_REPORT || out > MAX_OUTPUT_REPORT || in < MIN_REPORT || in > MAX_INPUT_REPORT;
}

const char* firstCr(const std::uint8_t* bytes, std::uint32_t count) {
    return static_cast<const char*>(std::memchr(bytes, CR, count));
}

// Ends the gathered bytes after their first CR within the expected length;
// without one, the last position gives way to a CR.
void makeReplyText(char* response, std::int32_t expectedLength) {
    const auto length = static_cast<std::uint32_t>(expectedLength);
    const char* cr = static_cast<const char*>(std::memchr(response, CR, length));
    if (cr != nullptr) {
        response[cr - response + 1] = '\0';
    } else {
        response[length - 1] = CR;
        response[length] = '\0';
    }
}

void endRun(ExchangeRun* run) {
    run->wait = WAITING_FOR_NOTHING;
    run->stage = EXCHANGE_ENDED;
}

// Starts the next report transfer, on a copy of the slot's offsets and event,
// and gives it IO_TIMEOUT_MS from now.
void startTransfer(ExchangeRun* run) {
    DeviceSlot* slot = run->slot;
    ChannelTransfer* transfer = run->transfer;
    transfer->overlapped.offset = slot->overlapped.offset;
    transfer->overlapped.offsetHigh = slot->overlapped.offsetHigh;
    transfer->overlapped.event = ioEventOf(slot);
    if (run->stage == EXCHANGE_WRITING) {
        run->chunk =
            frameOutputReport(run->command + run->sent, run->commandLength - run->sent, slot->caps, transfer->report);
        std::uint32_t count = 0;
        hidWriteReport(slot->deviceHandle, transfer->report, slot->caps.outputReportByteLength, &count,
                       &transfer->overlapped);
    } else {
        // A read that delivers nothing must contribute zeros, not the
        // previous report a second time.
        std::memset(transfer->report, 0, sizeof transfer->report);
        slot->bytesRead = 0;
        hidReadReport(slot->deviceHandle, transfer->report, slot->caps.inputReportByteLength, &slot->bytesRead,
                      &transfer->overlapped);
    }
    run->wait = WAITING_FOR_END;
    run->deadlineMs = hidClockMs() + IO_TIMEOUT_MS;
}

// Reading begins once the last report of the command is written or given up.
void startReading(ExchangeRun* run) {
    if (!run->readsReply || run->wanted <= 0) {
        endRun(run);
        return;
    }
    run->stage = EXCHANGE_READING;
    startTransfer(run);
}

// Takes the report just read into the reply; true when the reply is complete.
bool takeReport(ExchangeRun* run) {
    DeviceSlot* slot = run->slot;
    const std::uint32_t inputLength = slot->caps.inputReportByteLength;
    const auto still = static_cast<std::uint32_t>(run->wanted - run->gathered);
    const std::uint32_t take = std::min(inputLength - 1, still);
    const std::uint8_t* data = run->transfer->report + 1;
    if (repliesStopAtCr(slot->productId)) {
        if (const char* cr = firstCr(data, take)) {
            const auto upTo = static_cast<std::size_t>(cr - reinterpret_cast<const char*>(data)) + 1;
            std::memcpy(slot->response + run->gathered, data, upTo);
            return true;
        }
    }
    if (dropsQueuedReports(slot->modelClass) && run->gathered == 0 && slot->bytesRead == inputLength &&
        run->dropped < MAX_DROPPED_REPORTS) {
        ++run->dropped;
        return false;
    }
    std::memcpy(slot->response + run->gathered, data, take);
    run->gathered += static_cast<std::int32_t>(take);
    return run->gathered >= run->wanted;
}

// The transfer is over, ended or given up at its time-out: its buffer and
// record are free again, and the exchange takes its next step.
void transferOver(ExchangeRun* run) {
    run->wait = WAITING_FOR_NOTHING;
    if (run->stage == EXCHANGE_WRITING) {
        run->sent += run->chunk;
        if (run->sent < run->commandLength) {
            startTransfer(run);
        } else {
            startReading(run);
        }
        return;
    }
    if (!takeReport(run)) {
        startTransfer(run);
        return;
    }
    makeReplyText(run->slot->response, run->wanted);
    endRun(run);
}

// The stack still holds the transfer past every wait for it: its memory stays
// lent, and the exchange ends with the empty reply.
void setAside(ExchangeRun* run) {
    setChannelAside(run->slot);
    std::memset(run->slot->response, 0, sizeof run->slot->response);
    endRun(run);
}

bool transferEnded(const ExchangeRun* run) {
    return hidTransferEnded(run->slot->deviceHandle, &run->transfer->overlapped);
}

// Cancels the transfer; one that does not end at once gets CANCEL_WAIT_MS.
void cancelTransfer(ExchangeRun* run) {
    hidCancelIo(run->slot->deviceHandle, &run->transfer->overlapped);
    if (transferEnded(run)) {
        transferOver(run);
        return;
    }
    run->wait = WAITING_FOR_CANCEL;
    run->deadlineMs = hidClockMs() + CANCEL_WAIT_MS;
}

void onSignalled(ExchangeRun* run) {
    if (transferEnded(run)) {
        transferOver(run);
        return;
    }
    // A signalled event over a transfer still under way breaks the platform's
    // contract; waiting on it again would only spin.
    hidCancelIo(run->slot->deviceHandle, &run->transfer->overlapped);
    if (transferEnded(run)) {
        transferOver(run);
    } else {
        setAside(run);
    }
}

// A transfer that failed at its start never signals its event: its wait ends
// by the time-out, with nothing to cancel.
void onDeadline(ExchangeRun* run) {
    if (transferEnded(run)) {
        transferOver(run);
    } else if (run->wait == WAITING_FOR_END) {
        cancelTransfer(run);
    } else {
        setAside(run);
    }
}

// A wait that fails tells nothing of the transfer: one that failed at its
// start (a closed channel's) goes straight on, one still under way is
// cancelled, and set aside unless that ends it there and then.
void onWaitFailed(ExchangeRun* run) {
    if (!transferEnded(run)) hidCancelIo(run->slot->deviceHandle, &run->transfer->overlapped);
    if (transferEnded(run)) {
        transferOver(run);
    } else {
        setAside(run);
    }
}

void beginRun(ExchangeRun* run, DeviceSlot* slot, const char* command, std::int32_t expectedLength, bool readsReply) {
    *run = ExchangeRun{};
    run->slot = slot;
    run->command = command;
    run->commandLength = command != nullptr ? std::strlen(command) : 0;
    run->readsReply = readsReply;
    run->wanted = std::min(expectedLength, MAX_EXPECTED_LENGTH);
    if (readsReply) std::memset(slot->response, 0, sizeof slot->response);
    if (channelRefused(slot) || channelSetAside(slot)) {
        endRun(run);
        return;
    }
    run->transfer = slot->transfer != nullptr ? slot->transfer : &closedChannelTransfer;
    if (command == nullptr) {
        startReading(run);
        return;
    }
    run->stage = EXCHANGE_WRITING;
    startTransfer(run);
}

// Runs one exchange to its end.
void runAlone(ExchangeRun* run) { awaitExchanges(run, 1); }

}  // namespace

std::size_t frameOutputReport(const char* bytes, std::size_t length, const HidCaps& caps, std::uint8_t* report) {
    const std::uint32_t outputLength = caps.outputReportByteLength;
    const std::size_t chunk = std::min<std::size_t>(length, outputLength - 1);
    std::memset(report, 0, outputLength);
    report[0] = caps.outputReportId;
    std::memcpy(report + 1, bytes, chunk);
    return chunk;
}

void beginExchange(ExchangeRun* run, DeviceSlot* slot, const char* command, std::int32_t expectedLength) {
    beginRun(run, slot, command, expectedLength, true);
}

int awaitExchanges(ExchangeRun* runs, int count, const ExchangeRun* watched) {
    for (;;) {
        PlatformHandle events[MAX_SLOTS];
        int owners[MAX_SLOTS];
        std::uint32_t waited = 0;
        std::uint64_t earliestMs = UINT64_MAX;
        for (int i = 0; i < count; ++i) {
            if (runs[i].stage == EXCHANGE_ENDED) {
                runs[i].stage = EXCHANGE_IDLE;
                return i;
            }
        }
        if (watched != nullptr && watched->stage != EXCHANGE_WRITING) return -1;
        for (int i = 0; i < count; ++i) {
            ExchangeRun* run = &runs[i];
            if (run->wait == WAITING_FOR_NOTHING) continue;
            // A wait on the event 0 fails at once: it is waited on alone.
            if (ioEventOf(run->slot) == NO_HANDLE) {
                events[0] = NO_HANDLE;
                owners[0] = i;
                waited = 1;
                earliestMs = run->deadlineMs;
                break;
            }
            events[waited] = ioEventOf(run->slot);
            owners[waited++] = i;
            earliestMs = std::min(earliestMs, run->deadlineMs);
        }
        if (waited == 0) return -1;
        const std::uint64_t nowMs = hidClockMs();
        const auto timeoutMs = static_cast<std::uint32_t>(earliestMs > nowMs ? earliestMs - nowMs : 0);
        const std::uint32_t result =
            waited == 1 ? hidWaitEvent(events[0], timeoutMs) : hidWaitEvents(events, waited, timeoutMs);
        if (result == WAIT_TIMED_OUT) {
            // Only when no transfer ended does a deadline count: one whose
            // event is signalled by now ended within its time.
            const std::uint64_t thenMs = hidClockMs();
            for (std::uint32_t k = 0; k < waited; ++k) {
                if (runs[owners[k]].deadlineMs <= thenMs) onDeadline(&runs[owners[k]]);
            }
        } else if (result >= WAIT_SIGNALLED && result < WAIT_SIGNALLED + waited) {
            onSignalled(&runs[owners[result - WAIT_SIGNALLED]]);
        } else {
            for (std::uint32_t k = 0; k < waited; ++k) onWaitFailed(&runs[owners[k]]);
        }
    }
}

bool writeCommand(const char* command, DeviceSlot* slot) {
    if (channelRefused(slot)) return false;
    ExchangeRun run;
    beginRun(&run, slot, command, 0, false);
    runAlone(&run);
    return true;
}

const char* readResponse(std::int32_t expectedLength, DeviceSlot* slot) {
    ExchangeRun run;
    beginRun(&run, slot, nullptr, expectedLength, true);
    if (channelRefused(slot)) return nullptr;
    runAlone(&run);
    return slot->response;
}

const char* exchange(const char* command, std::int32_t expectedLength, DeviceSlot* slot) {
    ExchangeRun run;
    beginExchange(&run, slot, command, expectedLength);
    runAlone(&run);
    return slot->response;
}
