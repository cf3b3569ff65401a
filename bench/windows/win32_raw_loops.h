// The Win32 calls of an exchange and of a scan written out by hand, with
// none of the library's checks or bookkeeping: what hidups.dll is measured
// against under wine. They serve units that answer at once and whose replies
// hold a CR, and stop reading at the first CR as the library does for the
// product id 0x5161.
#pragma once

#include <windows.h>

#include <cstdint>

#include "registry/device_slot.h"

struct RawChannel {
    HANDLE device;
    HANDLE event;
    DWORD inputLength;
    DWORD outputLength;
};

// Opens the unit at `path` as the library opens a channel: overlapped, with
// a manual-reset event. False when it does not open.
bool rawOpen(const char* path, DWORD inputLength, DWORD outputLength, RawChannel* channel);
void rawClose(RawChannel* channel);

// Where an exchange's time went: each transfer's, from its start to the end
// of its wait, in the order they were made (the writes, then the reads).
struct TransferTimes {
    static constexpr int MOST = 16;
    double ms[MOST];
    int count;
};

// Writes the command in output reports, then reads input reports into `reply`
// until one holds a CR or `wanted` bytes are there, each transfer waited for
// as the library waits. Returns the bytes gathered; `reads` counts the reads.
// With `times`, also times each transfer.
std::uint32_t rawExchange(const RawChannel* channel, const char* command, char* reply, std::uint32_t wanted, int* reads,
                          TransferTimes* times = nullptr);

// Milliseconds on the performance counter.
double nowMs();

struct RawScan {
    RawChannel channels[MAX_SLOTS];
    char serials[MAX_SLOTS][SERIAL_SIZE];
    int count;
};

// Closes the channels the previous scan opened, then enumerates the HID
// interfaces, reads each one's ids through a probe handle, and for the units
// of the given ids reads the capabilities, opens the channel and asks the
// identity once: the Win32 calls a library scan makes. Returns the count.
int rawScan(RawScan* scan, USHORT vendorId, USHORT productId);
void rawCloseAll(RawScan* scan);
