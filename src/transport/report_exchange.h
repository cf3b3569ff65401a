// Sending a command in HID output reports and gathering the reply from input reports.
#pragma once

#include <cstdint>

#include "registry/device_slot.h"

// Each report transfer is waited for this long, then cancelled. On Linux a
// write is the exception: hidraw has no non-blocking write, and on USB the
// kernel waits up to KERNEL_USB_WRITE_TIMEOUT_MS (platform/linux/kernel_limits.h)
// for the unit to take an output report before the platform's write returns.
// One exchange of W output and R input reports therefore takes at most
// (W + R) x IO_TIMEOUT_MS on Windows and W x KERNEL_USB_WRITE_TIMEOUT_MS +
// R x IO_TIMEOUT_MS on Linux: the host guide's "bounds", which
// scripts/docs-blocks writes from these constants.
constexpr std::uint32_t IO_TIMEOUT_MS = 1000;
constexpr std::uint32_t MAX_OUTPUT_REPORT = 129;
constexpr std::uint32_t MAX_INPUT_REPORT = 200;
// The longest reply gathered: it, its CR and its NUL fill `response`.
constexpr std::int32_t MAX_EXPECTED_LENGTH = RESPONSE_SIZE - 1;
// Bounds the dropping of queued reports, so a unit that floods reports
// faster than they are read cannot hold the caller for ever.
constexpr int MAX_DROPPED_REPORTS = 512;

constexpr char CR = '\r';

// Frames the next part of a command as one output report of the unit's output
// length, into `report` (that many bytes): the output report ID, up to
// length - 1 of the bytes, zeros after them. How many of the bytes it took.
std::size_t frameOutputReport(const char* bytes, std::size_t length, const HidCaps& caps, std::uint8_t* report);

// Writes the command (its bytes before the NUL, nothing added) in output
// reports, each led by the unit's output report ID (0 when its output reports
// carry none). False, with nothing written, when the channel is not open.
bool writeCommand(const char* command, DeviceSlot* slot);

// Gathers up to `expectedLength` reply bytes into the slot's response and
// makes them the reply text. Null when the channel is not open.
const char* readResponse(std::int32_t expectedLength, DeviceSlot* slot);

// Writes the command, reads the reply and returns the slot's reply text,
// never null: empty when the channel is not open.
const char* exchange(const char* command, std::int32_t expectedLength, DeviceSlot* slot);
