// Sending a command in HID output reports and gathering the reply from input reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "registry/device_slot.h"
#include "transport/device_channel.h"

// Each report transfer is waited for this long, then cancelled. On Linux a
// write is the exception: hidraw has no non-blocking write, and on USB the
// kernel waits up to KERNEL_USB_WRITE_TIMEOUT_MS (platform/linux/kernel_limits.h)
// for the unit to take an output report before the platform's write returns.
// One exchange of W output and R input reports therefore takes at most
// (W + R) x IO_TIMEOUT_MS on Windows and W x KERNEL_USB_WRITE_TIMEOUT_MS +
// R x IO_TIMEOUT_MS on Linux: the host guide's "bounds", which
// scripts/docs-blocks writes from these constants; each as long as the
// cancels are honoured (CANCEL_WAIT_MS).
constexpr std::uint32_t IO_TIMEOUT_MS = 1000;
// A cancelled transfer is waited for at most this long: the 5 s a USB stack
// may hold a request it is ending. One that has not ended by then sets its
// channel aside (transport/device_channel.h), and the slot's exchanges give
// the empty reply at once until the stack lets the transfer go.
constexpr std::uint32_t CANCEL_WAIT_MS = 5000;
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

// One slot's exchange under way, kept as steps over its state: start a
// transfer; meet its end, or its time-out (cancel it, then meet the end of the
// cancel, or set the channel aside when that does not come in time); start the
// next transfer. exchange() drives one of them; the full scan drives one per
// placed unit side by side with awaitExchanges(). Plain data: the procedures
// below are the only ones that touch it.
enum ExchangeStage : std::uint8_t { EXCHANGE_IDLE, EXCHANGE_WRITING, EXCHANGE_READING, EXCHANGE_ENDED };
enum TransferWait : std::uint8_t { WAITING_FOR_NOTHING, WAITING_FOR_END, WAITING_FOR_CANCEL };
struct ExchangeRun {
    DeviceSlot* slot;
    ChannelTransfer* transfer;
    const char* command;  // null: nothing to write
    std::size_t commandLength;
    std::size_t sent;
    std::size_t chunk;  // command bytes in the report being written
    bool readsReply;
    std::int32_t wanted;
    std::int32_t gathered;
    int dropped;
    ExchangeStage stage;
    TransferWait wait;
    std::uint64_t deadlineMs;
};

// Clears the slot's response and starts the exchange's first transfer; an
// exchange with nothing to do (a channel refused or set aside) has ended at once.
void beginExchange(ExchangeRun* run, DeviceSlot* slot, const char* command, std::int32_t expectedLength);

// Drives the exchanges under way until one of them has ended, and returns its
// index: it is idle again, its reply text in its slot's response. -1 once none
// is under way, or, when `watched` is one of them, once it has gone past
// writing its command. Waits for the first of all their transfers at once,
// each against its own time-out; at most MAX_SLOTS runs.
int awaitExchanges(ExchangeRun* runs, int count, const ExchangeRun* watched = nullptr);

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
