// The operating system's HID services as the library uses them.
//
// Every platform implements exactly these procedures in its own folder beside
// this header (linux/, windows/, sim/); the build links one of them. Nothing
// above this header knows which one it is, and no OS header is seen above it.
//
// The contract every platform keeps (docs/architecture.md, "Writing a
// platform"; the simulator in sim/ is the reference, and its tests check it):
//  1. Handles: 0 (NO_HANDLE) is never a valid handle. A transfer on the
//     handle 0 fails at once (Windows stores a count of 0, Linux leaves the
//     count alone: the library clears it before each transfer and never reads
//     it after a failed start); a wait on the event 0 gives
//     WAIT_ERROR at once, never a time-out; closing 0 or INVALID_HANDLE does
//     nothing (its result differs between platforms; the library ignores it).
//  2. Reports are whole: every report read or written is exactly the length
//     the capabilities give, byte 0 first (the report ID, 0 on a device
//     without report IDs; a platform whose OS leaves the ID out puts a 0
//     there). Bytes of a short report past its end are zero.
//  3. A transfer's event is unsignalled from the moment it starts and
//     signalled once it ends, however it ends (done, failed, cancelled, the
//     device gone). A transfer that fails at its start returns false; its
//     event is then left unsignalled on Windows and the simulator (the
//     library waits out its time-out) and signalled on Linux (it does not):
//     the library is right either way, so a platform may do either.
//  4. A read that finds a report already queued ends at once: it returns
//     true and stores the full length in *bytesRead. A read that has to wait
//     returns false and stores 0; the report lands in the buffer by the time
//     the event is signalled.
//  5. hidCancelIo cancels the calling thread's transfers on the device and
//     returns at once. A cancelled transfer ends later and signals its event:
//     at once on Linux, within moments on most Windows stacks, and on a faulty
//     driver never. hidTransferEnded tells, without waiting, whether the
//     transfer last started with `ov` is over (also when it never was under
//     way); only then may the buffer and `ov` be reused or freed. The library
//     waits for that at most a bound of its own and otherwise leaves the
//     buffer, `ov`, the device and the event alone until it is over.
//  6. A device that is unplugged ends its pending transfer as failed and
//     fails every later one at its start; a replugged device is a new device,
//     reached only through a new open.
//  7. Each open handle and each preparsed record is released exactly once by
//     the library (hidCloseHandle, hidFreePreparsedData); the platform holds
//     nothing else open between calls.
//  8. hidTransferFailed tells a tool whether the last transfer started with
//     `ov` failed, at its start or as it ended, and the system's reason; the
//     library never asks it.
#pragma once

#include <cstdint>

// A handle to a device, an event or an interface set. 0 means "none";
// INVALID_HANDLE is what a failed open gives back.
using PlatformHandle = std::intptr_t;
constexpr PlatformHandle NO_HANDLE = 0;
constexpr PlatformHandle INVALID_HANDLE = -1;

// Results of hidWaitEvent and hidWaitEvents; WAIT_SIGNALLED + i names the
// i-th event of hidWaitEvents.
constexpr std::uint32_t WAIT_SIGNALLED = 0;
constexpr std::uint32_t WAIT_TIMED_OUT = 0x102;
constexpr std::uint32_t WAIT_ERROR = 0xFFFFFFFFu;
// The most events one hidWaitEvents call takes (Windows' MAXIMUM_WAIT_OBJECTS).
constexpr std::uint32_t MAX_WAIT_EVENTS = 64;

// hidGetCaps statuses: the values of the Windows HID parser, which the other
// platforms give too.
constexpr std::int32_t HID_STATUS_SUCCESS = 0x00110000;
constexpr std::int32_t HID_STATUS_INVALID_PREPARSED_DATA = static_cast<std::int32_t>(0xC0110001u);

struct HidAttributes {
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::uint16_t versionNumber;
};

// The members of the unit's HID capabilities the library reads. Both report
// lengths count the report-ID byte that leads every report. outputReportId is
// the ID of the longest output report (the one outputReportByteLength
// measures), 0 when the unit's output reports carry no ID: the HID stack takes
// an output report only when it is led by that byte.
struct HidCaps {
    std::uint16_t usage;
    std::uint16_t usagePage;
    std::uint16_t inputReportByteLength;
    std::uint16_t outputReportByteLength;
    std::uint16_t featureReportByteLength;
    std::uint8_t outputReportId;
};

// Storage the platform owns for one enumerated interface; only the platform
// looks inside.
struct InterfaceData {
    alignas(8) unsigned char platformState[32];
};

// A channel's transfer record. `event` is the manual-reset event the platform
// signals when the current transfer ends. `platformState` belongs to the
// platform while a transfer is under way (on Windows it holds the OVERLAPPED);
// the record must stay at one address for as long as a transfer may be pending.
struct Overlapped {
    std::uint32_t offset;
    std::uint32_t offsetHigh;
    PlatformHandle event;
    alignas(8) unsigned char platformState[48];
};

// An interface detail record: allocated by the caller with the size that
// hidInterfaceDetailSize reports, filled by hidReadInterfaceDetail. Opaque.
struct InterfaceDetail;
// Parsed capability data of one device. Opaque, owned by the platform.
struct PreparsedData;

// The procedures have C linkage, so that tools can wrap them by their plain
// names (ld --wrap) whatever their parameter types.
extern "C" {

// --- Enumeration ---------------------------------------------------------
// The set of HID interfaces present now; INVALID_HANDLE on failure.
PlatformHandle hidOpenInterfaceSet();
// Fills `data` for member `index` (0, 1, 2, ...); false ends the list.
bool hidEnumInterface(PlatformHandle set, std::uint32_t index, InterfaceData* data);
// The byte size the interface's detail record needs; false when it cannot be had.
bool hidInterfaceDetailSize(PlatformHandle set, InterfaceData* data, std::uint32_t* size);
// Reads the detail into a caller-allocated record of `size` bytes; false on failure.
bool hidReadInterfaceDetail(PlatformHandle set, InterfaceData* data, InterfaceDetail* detail, std::uint32_t size);
// The NUL-terminated device path inside a filled detail record.
const char* hidDetailPath(const InterfaceDetail* detail);
void hidCloseInterfaceSet(PlatformHandle set);

// --- Devices -------------------------------------------------------------
// Opens a device for reading and writing, shared. `overlapped` false gives a
// probe handle, true a channel for transfers. INVALID_HANDLE on failure.
PlatformHandle hidOpenDevice(const char* path, bool overlapped);
bool hidGetAttributes(PlatformHandle probe, HidAttributes* attributes);
bool hidGetPreparsedData(PlatformHandle probe, PreparsedData** data);
// Positive on success; 0 or a negative parser status on failure.
std::int32_t hidGetCaps(PreparsedData* data, HidCaps* caps);
void hidFreePreparsedData(PreparsedData* data);

// --- Events --------------------------------------------------------------
// A manual-reset event, initially signalled; 0 when none could be made.
PlatformHandle hidCreateEvent();
bool hidResetEvent(PlatformHandle event);
// WAIT_SIGNALLED, WAIT_TIMED_OUT after `timeoutMs`, or WAIT_ERROR at once
// (always for the event 0).
std::uint32_t hidWaitEvent(PlatformHandle event, std::uint32_t timeoutMs);
// Waits for the first of `count` events (1..MAX_WAIT_EVENTS): WAIT_SIGNALLED + i
// for the lowest index i signalled, WAIT_TIMED_OUT after `timeoutMs`, or
// WAIT_ERROR at once (always when one of them is the event 0).
std::uint32_t hidWaitEvents(const PlatformHandle* events, std::uint32_t count, std::uint32_t timeoutMs);
// A millisecond clock that only moves forward, for the deadlines of waits on
// several transfers (the simulator's is its virtual clock).
std::uint64_t hidClockMs();

// --- Transfers -----------------------------------------------------------
// Each starts one report transfer on a channel. The event in `ov` is
// unsignalled from the start and signalled when the transfer ends. On the
// handle 0 both fail at once. A read that finds a report queued ends at once
// and stores `length` in *bytesRead; one that has to wait stores 0.
bool hidWriteReport(PlatformHandle device, const std::uint8_t* report, std::uint32_t length, std::uint32_t* count,
                    Overlapped* ov);
bool hidReadReport(PlatformHandle device, std::uint8_t* buffer, std::uint32_t length, std::uint32_t* bytesRead,
                   Overlapped* ov);
// Cancels the calling thread's transfers on the device and returns at once;
// each cancelled transfer ends later and signals its event (rule 5). False
// when `device` is no channel.
bool hidCancelIo(PlatformHandle device, Overlapped* ov);
// Whether the transfer last started with `ov` on `device` is over, without
// waiting: true also when it never was under way (it failed at its start, or
// ended there). Once true the buffer and `ov` may be reused or freed.
bool hidTransferEnded(PlatformHandle device, Overlapped* ov);
// For tools (the library looks only at the wait): whether the last transfer
// started on `device` with `ov` failed, at its start or since; one under way
// or done has not. When it failed, the system's reason as text in `reason`,
// cut to `size` bytes with its NUL.
bool hidTransferFailed(PlatformHandle device, Overlapped* ov, char* reason, std::uint32_t size);

// Closes a device, probe or event handle; closing INVALID_HANDLE or 0 does nothing.
bool hidCloseHandle(PlatformHandle handle);

}  // extern "C"
