// The platform calls of an exchange and of a scan written out by hand, with
// none of the library's checks or bookkeeping: the baselines the library is
// measured against. They serve units that are all supported and answer at
// once (instant_units.h), and stop reading at the first CR as the library
// does for those units.
#pragma once

#include <cstdint>

#include "registry/device_slot.h"
#include "transport/platform/hid_platform.h"

struct RawChannel {
    PlatformHandle device;
    Overlapped overlapped;
    std::uint32_t inputLength;
    std::uint32_t outputLength;
};

// Writes the command in output reports, then reads input reports into `reply`
// until one holds a CR or `wanted` bytes are there. Returns the bytes gathered.
std::uint32_t rawExchange(RawChannel* channel, const char* command, char* reply, std::uint32_t wanted);

struct RawScan {
    RawChannel channels[MAX_SLOTS];
    char serials[MAX_SLOTS][SERIAL_SIZE];
    int count;
};

// Closes the channels the previous scan opened, then enumerates the units,
// probes each one's ids and report lengths, opens its channel and asks its
// identity once: the platform calls a library scan makes. Returns the count.
int rawScan(RawScan* scan);
void rawCloseAll(RawScan* scan);
