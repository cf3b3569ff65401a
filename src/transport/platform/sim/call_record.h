// The simulator's record of platform calls: one plain entry per call, plus one
// for each transfer that ends after its start.
#pragma once

#include "transport/platform/hid_platform.h"

#include <cstdint>
#include <string>
#include <vector>

enum class SimOp : std::uint8_t {
    OPEN_SET,
    ENUM_INTERFACE,
    DETAIL_SIZE,
    READ_DETAIL,
    CLOSE_SET,
    OPEN_PROBE,
    OPEN_CHANNEL,
    GET_ATTRIBUTES,
    GET_PREPARSED,
    GET_CAPS,
    FREE_PREPARSED,
    CREATE_EVENT,
    RESET_EVENT,
    WAIT,
    WRITE,
    READ,
    CANCEL,
    CLOSE,
    TRANSFER_END,  // a pending write or read ended: completed, cancelled or failed
};

enum class SimResult : std::uint8_t {
    OK,
    FAILED,     // the call failed; for a transfer: at its start, or later by unplugging
    DONE,       // a transfer ended at its start (a read found a report queued)
    PENDING,    // a transfer is under way
    SIGNALLED,  // waits
    TIMED_OUT,
    WAIT_FAILED,
    CANCELLED,  // a pending transfer ended by cancel or close
    BUSY,       // a transfer started on an Overlapped whose transfer is still under way
    ANY,        // only for counting: matches every result
};

struct SimCall {
    SimOp op;
    SimResult result;
    PlatformHandle handle;            // the device, event or set the call was about; the new one for opens
    int unit;                         // index of the unit concerned, -1 when none
    std::uint64_t timeMs;             // virtual time when the call returned
    std::uint32_t value;              // transfer length, wait timeout, enum index, caps status, ...
    std::vector<std::uint8_t> bytes;  // the report of a write, the data of a read that ended with data
};

const char* simOpName(SimOp op);
const char* simResultName(SimResult result);
// One line of text, without newline: "<ms> <op> h=<handle> unit=<n> <result> v=<value> [hex bytes]".
std::string formatCall(const SimCall& call);
