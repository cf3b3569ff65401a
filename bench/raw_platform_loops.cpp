/*
 * Performs exchanges and scans straight on the platform calls, as the yardstick for the library's
 * cost. A scan closes the channels of the one before, then takes each unit through probing,
 * opening and an identity exchange. Every write and read goes through the same wait, one request
 * at a time, because a channel has a single overlapped record and event.
 */
#include "raw_platform_loops.h"

#include <algorithm>
#include <cstring>

#include "discovery/identity.h"
#include "transport/report_exchange.h"

namespace {

// On a timeout the request is cancelled and waited for again, giving it up to CANCEL_WAIT_MS to
// end before the caller reuses the overlapped record and the buffer.
void awaitRaw(RawChannel* channel) {
    if (hidWaitEvent(channel->overlapped.event, IO_TIMEOUT_MS) == WAIT_TIMED_OUT) {
        hidCancelIo(channel->device, &channel->overlapped);
        hidWaitEvent(channel->overlapped.event, CANCEL_WAIT_MS);
    }
}

}  // namespace

std::uint32_t rawExchange(RawChannel* channel, const char* command, char* reply, std::uint32_t wanted) {
    const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(command));
    std::uint8_t out[MAX_OUTPUT_REPORT];
    std::uint32_t sent = 0;
    // The body runs at least once, so an empty command still sends one report of zeros.
    // outputLength must be at least 2, to leave room for data after the id byte, and at most
    // MAX_OUTPUT_REPORT.
    do {
        // With 9-byte reports a chunk holds up to 8 bytes: "Q1\r" goes out as the id 0, its 3
        // bytes and 5 zeros.
        const std::uint32_t chunk = std::min(length - sent, channel->outputLength - 1);
        out[0] = 0;
        std::memcpy(out + 1, command + sent, chunk);
        std::memset(out + 1 + chunk, 0, channel->outputLength - 1 - chunk);
        std::uint32_t count = 0;
        hidWriteReport(channel->device, out, channel->outputLength, &count, &channel->overlapped);
        awaitRaw(channel);
        sent += chunk;
    } while (sent < length);

    std::uint8_t in[MAX_INPUT_REPORT];
    std::uint32_t gathered = 0;
    while (gathered < wanted) {
        std::uint32_t count = 0;
        hidReadReport(channel->device, in, channel->inputLength, &count, &channel->overlapped);
        awaitRaw(channel);
        // Byte 0 is the report id, so a 9-byte report yields 8 bytes. For a 47-byte reply, five
        // reports give 40 and the sixth is cut to 7, which keeps `reply` within `wanted`.
        const std::uint32_t take = std::min(channel->inputLength - 1, wanted - gathered);
        std::memcpy(reply + gathered, in + 1, take);
        gathered += take;
        if (std::memchr(in + 1, CR, take) != nullptr) break;
    }
    return gathered;
}

void rawCloseAll(RawScan* scan) {
    for (int i = 0; i < scan->count; ++i) {
        RawChannel& channel = scan->channels[i];
        hidCloseHandle(channel.device);
        hidResetEvent(channel.overlapped.event);
        hidCloseHandle(channel.overlapped.event);
    }
    // A second close then does nothing. The count must be zero before a RawScan's first use, since
    // the loop trusts it.
    scan->count = 0;
}

int rawScan(RawScan* scan) {
    rawCloseAll(scan);
    const PlatformHandle set = hidOpenInterfaceSet();
    alignas(8) char detail[256];
    for (std::uint32_t member = 0; scan->count < MAX_SLOTS; ++member) {
        InterfaceData data;
        if (!hidEnumInterface(set, member, &data)) break;
        std::uint32_t size = 0;
        hidInterfaceDetailSize(set, &data, &size);
        InterfaceDetail* record = reinterpret_cast<InterfaceDetail*>(detail);
        hidReadInterfaceDetail(set, &data, record, std::min<std::uint32_t>(size, sizeof detail));
        const PlatformHandle probe = hidOpenDevice(hidDetailPath(record), false);
        HidAttributes attributes;
        hidGetAttributes(probe, &attributes);
        PreparsedData* preparsed = nullptr;
        hidGetPreparsedData(probe, &preparsed);
        HidCaps caps;
        hidGetCaps(preparsed, &caps);
        // The capabilities are already copied into `caps`, so the preparsed data and the probe can
        // go before the channel is opened.
        hidFreePreparsedData(preparsed);
        hidCloseHandle(probe);

        RawChannel& channel = scan->channels[scan->count];
        channel.device = hidOpenDevice(hidDetailPath(record), true);
        channel.overlapped = Overlapped{};
        channel.overlapped.event = hidCreateEvent();
        channel.inputLength = caps.inputReportByteLength;
        channel.outputLength = caps.outputReportByteLength;
        char* serial = scan->serials[scan->count];
        const std::uint32_t got = rawExchange(&channel, IDENTITY_QUERY, serial, IDENTITY_REPLY_LENGTH);
        // The terminator replaces the CR: for GASV0001 it lands at offset 8, dropping any padding
        // behind it. Without a CR the serial becomes empty.
        char* cr = static_cast<char*>(std::memchr(serial, CR, got));
        serial[cr != nullptr ? cr - serial : 0] = '\0';
        ++scan->count;
    }
    hidCloseInterfaceSet(set);
    return scan->count;
}
