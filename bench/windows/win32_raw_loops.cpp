/*
 * Talks to HID units with plain Win32 calls, as the baseline the library is measured against. A
 * channel is an overlapped device handle with one event that all its transfers share, so it
 * carries one transfer at a time. rawExchange writes a command in report-sized pieces, then reads
 * reports until the reply is complete, waiting for each transfer before starting the next. rawScan
 * runs such an exchange on every matching unit and leaves the channels open in the RawScan, which
 * must start zeroed because its old channels are closed first.
 */
#include "win32_raw_loops.h"

extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

#include "discovery/identity.h"
#include "hid_devices.h"
#include "transport/report_exchange.h"

namespace {

constexpr double MS_PER_SECOND = 1000;

// Waits for the transfer as the library does: on a time-out it is cancelled
// and waited for until it has ended. With `times`, the transfer that began
// at `startMs` is timed.
void awaitRaw(const RawChannel* channel, OVERLAPPED* overlapped, TransferTimes* times, double startMs) {
    // The OVERLAPPED and the report buffer are on the callers' stacks, and the system may write to
    // them until the transfer has ended. So cancelling is not enough: the TRUE makes
    // GetOverlappedResult wait for that end. CancelIo reaches only transfers begun by the calling
    // thread, which holds here since rawTransfer starts and awaits on the same one.
    if (WaitForSingleObject(channel->event, IO_TIMEOUT_MS) == WAIT_TIMEOUT) {
        CancelIo(channel->device);
        DWORD transferred = 0;
        GetOverlappedResult(channel->device, overlapped, &transferred, TRUE);
    }
    // Transfers beyond MOST go unrecorded, which keeps the array in bounds. A timed-out transfer's
    // figure includes its cancelling.
    if (times != nullptr && times->count < TransferTimes::MOST) times->ms[times->count++] = nowMs() - startMs;
}

// One transfer on the channel: `start` begins it (WriteFile or ReadFile) on
// a fresh OVERLAPPED with the channel's event, and it is waited for.
template <typename Start>
void rawTransfer(const RawChannel* channel, TransferTimes* times, Start start) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = channel->event;
    DWORD count = 0;
    const double startMs = times != nullptr ? nowMs() : 0;
    start(&count, &overlapped);
    awaitRaw(channel, &overlapped, times, startMs);
}

// The output caps the library reads for a unit's output report ID.
void readOutputCaps(PHIDP_PREPARSED_DATA preparsed, const HIDP_CAPS& caps) {
    // The caps read here are dropped; the calls are made for their cost, so that a raw scan does
    // this work too.
    if (caps.NumberOutputValueCaps > 0) {
        std::vector<HIDP_VALUE_CAPS> values(caps.NumberOutputValueCaps);
        USHORT length = caps.NumberOutputValueCaps;
        HidP_GetValueCaps(HidP_Output, values.data(), &length, preparsed);
    }
    if (caps.NumberOutputButtonCaps > 0) {
        std::vector<HIDP_BUTTON_CAPS> buttons(caps.NumberOutputButtonCaps);
        USHORT length = caps.NumberOutputButtonCaps;
        HidP_GetButtonCaps(HidP_Output, buttons.data(), &length, preparsed);
    }
}

}  // namespace

bool rawOpen(const char* path, DWORD inputLength, DWORD outputLength, RawChannel* channel) {
    channel->device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    // Manual-reset and reused: ReadFile and WriteFile clear it as they begin, so an earlier
    // transfer's signal does not end the next wait.
    channel->event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    channel->inputLength = inputLength;
    channel->outputLength = outputLength;
    // On false one of the two handles may still be open, so the caller has to call rawClose either
    // way.
    return channel->device != INVALID_HANDLE_VALUE && channel->event != nullptr;
}

void rawClose(RawChannel* channel) {
    if (channel->device != INVALID_HANDLE_VALUE) CloseHandle(channel->device);
    if (channel->event != nullptr) {
        ResetEvent(channel->event);
        CloseHandle(channel->event);
    }
}

double nowMs() {
    static const LONGLONG ticksPerSecond = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Only differences between two readings mean anything. With 10,000,000 ticks a second, 25,000
    // ticks are 2.5 ms.
    return static_cast<double>(now.QuadPart) * MS_PER_SECOND / static_cast<double>(ticksPerSecond);
}

std::uint32_t rawExchange(const RawChannel* channel, const char* command, char* reply, std::uint32_t wanted, int* reads,
                          TransferTimes* times) {
    const auto length = static_cast<std::uint32_t>(std::strlen(command));
    std::uint8_t out[MAX_OUTPUT_REPORT];
    std::uint32_t sent = 0;
    // Byte 0 of each report is the report ID, which leaves outputLength - 1 for data; outputLength
    // must be at least 2 and at most MAX_OUTPUT_REPORT. With 9-byte reports a 10-byte command goes
    // out as 8 bytes, then 2 bytes and 6 zeros. An empty command still sends one report of zeros.
    do {
        const std::uint32_t chunk = std::min<std::uint32_t>(length - sent, channel->outputLength - 1);
        out[0] = 0;
        std::memcpy(out + 1, command + sent, chunk);
        std::memset(out + 1 + chunk, 0, channel->outputLength - 1 - chunk);
        rawTransfer(channel, times, [&](DWORD* count, OVERLAPPED* overlapped) {
            WriteFile(channel->device, out, channel->outputLength, count, overlapped);
        });
        sent += chunk;
    } while (sent < length);

    std::uint8_t in[MAX_INPUT_REPORT];
    std::uint32_t gathered = 0;
    *reads = 0;
    while (gathered < wanted) {
        rawTransfer(channel, times, [&](DWORD* count, OVERLAPPED* overlapped) {
            ReadFile(channel->device, in, channel->inputLength, count, overlapped);
        });
        ++*reads;
        // Skips the report ID and never copies past `wanted`: 47 bytes from 9-byte reports take
        // five reads of 8 and a sixth of 7.
        const std::uint32_t take = std::min<std::uint32_t>(channel->inputLength - 1, wanted - gathered);
        std::memcpy(reply + gathered, in + 1, take);
        gathered += take;
        // A CR ends the reply early, but the rest of its report is already counted in `gathered`.
        // Callers have to look for the CR themselves, and no terminating zero is added.
        if (std::memchr(in + 1, CR, take) != nullptr) break;
    }
    return gathered;
}

void rawCloseAll(RawScan* scan) {
    for (int i = 0; i < scan->count; ++i) rawClose(&scan->channels[i]);
    scan->count = 0;
}

int rawScan(RawScan* scan, USHORT vendorId, USHORT productId) {
    rawCloseAll(scan);
    forEachHidInterface([&](const char* path) {
        // Returning only skips this interface; the enumeration goes on.
        if (scan->count == MAX_SLOTS) return;
        HANDLE probe = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE) return;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        HidD_GetAttributes(probe, &attributes);
        if (attributes.VendorID != vendorId || attributes.ProductID != productId) {
            CloseHandle(probe);
            return;
        }
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        HidD_GetPreparsedData(probe, &preparsed);
        HIDP_CAPS caps{};
        HidP_GetCaps(preparsed, &caps);
        readOutputCaps(preparsed, caps);
        HidD_FreePreparsedData(preparsed);
        CloseHandle(probe);

        RawChannel* channel = &scan->channels[scan->count];
        rawOpen(path, caps.InputReportByteLength, caps.OutputReportByteLength, channel);
        char* serial = scan->serials[scan->count];
        int reads = 0;
        const std::uint32_t got = rawExchange(channel, IDENTITY_QUERY, serial, IDENTITY_REPLY_LENGTH, &reads);
        const void* cr = std::memchr(serial, CR, got);
        // Cuts the reply at its CR: one at index 8 leaves 8 characters. Without a CR the serial
        // becomes empty, so it cannot pass for a complete one.
        serial[cr != nullptr ? static_cast<const char*>(cr) - serial : 0] = '\0';
        ++scan->count;
    });
    return scan->count;
}
