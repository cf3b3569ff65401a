#include "transport/report_exchange.h"

#include <algorithm>
#include <cstring>

#include "registry/model_list.h"
#include "transport/platform/hid_platform.h"

namespace {

constexpr std::uint32_t MIN_REPORT = 2;

// A channel the exchange refuses: its opening failed, it has a device but no
// event to wait on, or its report lengths do not fit the report buffers.
bool channelRefused(const DeviceSlot* slot) {
    if (slot->deviceHandle == INVALID_HANDLE) return true;
    if (slot->deviceHandle != NO_HANDLE && ioEventOf(slot) == NO_HANDLE) return true;
    const std::uint32_t out = slot->caps.outputReportByteLength;
    const std::uint32_t in = slot->caps.inputReportByteLength;
    return out < MIN_REPORT || out > MAX_OUTPUT_REPORT || in < MIN_REPORT || in > MAX_INPUT_REPORT;
}

// Waits for the transfer just started; on a time-out cancels it and returns
// only once it has really ended, so its buffer and `overlapped` are free again.
void awaitTransfer(DeviceSlot* slot) {
    if (hidWaitEvent(ioEventOf(slot), IO_TIMEOUT_MS) == WAIT_TIMED_OUT) {
        hidCancelIo(slot->deviceHandle, &slot->overlapped);
    }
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

}  // namespace

std::size_t frameOutputReport(const char* bytes, std::size_t length, const HidCaps& caps, std::uint8_t* report) {
    const std::uint32_t outputLength = caps.outputReportByteLength;
    const std::size_t chunk = std::min<std::size_t>(length, outputLength - 1);
    std::memset(report, 0, outputLength);
    report[0] = caps.outputReportId;
    std::memcpy(report + 1, bytes, chunk);
    return chunk;
}

bool writeCommand(const char* command, DeviceSlot* slot) {
    if (channelRefused(slot)) return false;
    const std::uint32_t outputLength = slot->caps.outputReportByteLength;
    const std::size_t length = std::strlen(command);
    std::uint8_t report[MAX_OUTPUT_REPORT];
    std::size_t sent = 0;
    do {
        const std::size_t chunk = frameOutputReport(command + sent, length - sent, slot->caps, report);
        std::uint32_t count = 0;
        hidWriteReport(slot->deviceHandle, report, outputLength, &count, &slot->overlapped);
        awaitTransfer(slot);
        sent += chunk;
    } while (sent < length);
    return true;
}

const char* readResponse(std::int32_t expectedLength, DeviceSlot* slot) {
    std::memset(slot->response, 0, sizeof slot->response);
    if (channelRefused(slot)) return nullptr;
    if (expectedLength <= 0) return slot->response;
    const std::int32_t wanted = std::min(expectedLength, MAX_EXPECTED_LENGTH);
    const std::uint32_t inputLength = slot->caps.inputReportByteLength;
    const bool stopAtCr = repliesStopAtCr(slot->productId);
    const bool dropQueued = dropsQueuedReports(slot->modelClass);

    std::uint8_t report[MAX_INPUT_REPORT];
    std::int32_t gathered = 0;
    int dropped = 0;
    while (gathered < wanted) {
        // A read that delivers nothing must contribute zeros, not the
        // previous report a second time.
        std::memset(report, 0, sizeof report);
        slot->bytesRead = 0;
        hidReadReport(slot->deviceHandle, report, inputLength, &slot->bytesRead, &slot->overlapped);
        awaitTransfer(slot);
        const auto still = static_cast<std::uint32_t>(wanted - gathered);
        const std::uint32_t take = std::min(inputLength - 1, still);
        const std::uint8_t* data = report + 1;
        if (stopAtCr) {
            if (const char* cr = firstCr(data, take)) {
                const auto upTo = static_cast<std::size_t>(cr - reinterpret_cast<const char*>(data)) + 1;
                std::memcpy(slot->response + gathered, data, upTo);
                break;
            }
        }
        if (dropQueued && gathered == 0 && slot->bytesRead == inputLength && dropped < MAX_DROPPED_REPORTS) {
            ++dropped;
            continue;
        }
        std::memcpy(slot->response + gathered, data, take);
        gathered += static_cast<std::int32_t>(take);
    }
    makeReplyText(slot->response, wanted);
    return slot->response;
}

const char* exchange(const char* command, std::int32_t expectedLength, DeviceSlot* slot) {
    std::memset(slot->response, 0, sizeof slot->response);
    writeCommand(command, slot);
    readResponse(expectedLength, slot);
    return slot->response;
}
