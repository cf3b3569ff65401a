/*
 * Turns a recorded simulator call into one line of text. formatCall builds the line and takes the
 * words for the operation and the result from the two lookup functions, which hold no state and
 * return string literals, so the caller never frees them.
 */
#include "transport/platform/sim/call_record.h"

#include <cstdio>

const char* simOpName(SimOp op) {
    switch (op) {
    case SimOp::OPEN_SET:
        return "open-set";
    case SimOp::ENUM_INTERFACE:
        return "enum-interface";
    case SimOp::DETAIL_SIZE:
        return "detail-size";
    case SimOp::READ_DETAIL:
        return "read-detail";
    case SimOp::CLOSE_SET:
        return "close-set";
    case SimOp::OPEN_PROBE:
        return "open-probe";
    case SimOp::OPEN_CHANNEL:
        return "open-channel";
    case SimOp::GET_ATTRIBUTES:
        return "get-attributes";
    case SimOp::GET_PREPARSED:
        return "get-preparsed";
    case SimOp::GET_CAPS:
        return "get-caps";
    case SimOp::FREE_PREPARSED:
        return "free-preparsed";
    case SimOp::CREATE_EVENT:
        return "create-event";
    case SimOp::RESET_EVENT:
        return "reset-event";
    case SimOp::WAIT:
        return "wait";
    case SimOp::WRITE:
        return "write";
    case SimOp::READ:
        return "read";
    case SimOp::CANCEL:
        return "cancel";
    case SimOp::CLOSE:
        return "close";
    case SimOp::TRANSFER_END:
        return "transfer-end";
    }
    // Reached only by a value outside the cases; without a default label, a compiler that checks
    // enum switches can report an enumerator that has no name yet.
    return "?";
}

const char* simResultName(SimResult result) {
    switch (result) {
    case SimResult::OK:
        return "ok";
    case SimResult::FAILED:
        return "failed";
    case SimResult::DONE:
        return "done";
    case SimResult::PENDING:
        return "pending";
    case SimResult::SIGNALLED:
        return "signalled";
    case SimResult::TIMED_OUT:
        return "timed-out";
    case SimResult::WAIT_FAILED:
        return "wait-failed";
    case SimResult::CANCELLED:
        return "cancelled";
    case SimResult::BUSY:
        return "busy";
    case SimResult::ANY:
        return "any";
    }
    return "?";
}

// A write at 12 ms on handle 3, unit 0, with result OK, value 2 and bytes 00 51 gives "12 write
// h=3 unit=0 ok v=2 00 51".
std::string formatCall(const SimCall& call) {
    char head[160];
    // Variadic arguments are not converted to match the format, so the casts must change along
    // with the specifiers.
    std::snprintf(head, sizeof head, "%llu %s h=%lld unit=%d %s v=%lu", static_cast<unsigned long long>(call.timeMs),
                  simOpName(call.op), static_cast<long long>(call.handle), call.unit, simResultName(call.result),
                  static_cast<unsigned long>(call.value));
    std::string line = head;
    for (std::uint8_t byte : call.bytes) {
        char hex[4];
        // Space, two digits and the NUL fill all four chars; 0x0a gives " 0a".
        std::snprintf(hex, sizeof hex, " %02x", byte);
        line += hex;
    }
    return line;
}
