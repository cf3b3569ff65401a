// Setting up and taking down a slot's channel, and reading a unit's report lengths.
#pragma once

#include <cstdint>

#include "registry/device_slot.h"
#include "transport/platform/hid_platform.h"

// The size of the one report buffer a channel's transfers use in turn: the
// longest input report (output reports are at most MAX_OUTPUT_REPORT).
constexpr std::uint32_t MAX_INPUT_REPORT = 200;
constexpr std::uint32_t MAX_OUTPUT_REPORT = 129;

// What a channel lends the HID stack while a transfer is under way: the record
// the platform keeps the transfer's state in and the report buffer. It lives
// on the heap, apart from the slot table, because a transfer whose cancel does
// not end in time keeps it, with the channel's device and event, for as long
// as the stack holds the transfer: the channel is then set aside, and closing
// it or releasing the table hands all three to a list that gives them back
// once the transfer is over.
struct ChannelTransfer {
    Overlapped overlapped;
    std::uint8_t report[MAX_INPUT_REPORT];
    bool setAside;          // its transfer outlived the wait after its cancel
    PlatformHandle device;  // on the list: the device and event to close once it is over
    PlatformHandle event;
    ChannelTransfer* next;
};

// Reads the unit's capabilities through a probe handle into slot `slotIndex`'s
// caps. Positive on success; -1 when the preparsed data cannot be had, -2 when
// the capability read gives the status 0, else the negative parser status.
std::int32_t queryCaps(PlatformHandle probe, std::int32_t slotIndex);

// Opens the channel of slot `slotIndex` on the device its devicePath names,
// after closing the channel the slot still holds. The outcome shows only in
// the slot's deviceHandle, ioEvent and transfer (null when it could not be
// made: the exchange then takes the channel as not open).
void openSlot(std::int32_t slotIndex);

// Closes a slot's channel; may be called in every channel state. A failed
// opening's INVALID_HANDLE stays in place. A channel set aside is not closed
// but handed on until its transfer is over; the slot is then closed all the same.
void closeSlot(DeviceSlot* slot);

// Whether the slot's channel is set aside: a cancelled transfer is still
// under way past the wait for it. Asks the platform, so a transfer that has
// since ended gives its channel back.
bool channelSetAside(DeviceSlot* slot);
// Marks the slot's channel as set aside (its transfer outlived its cancel).
void setChannelAside(DeviceSlot* slot);

// Closes the devices and events, and frees the records, of the channels set
// aside whose transfers have ended since.
void releaseEndedAsideChannels();
// How many channels are still set aside, closed slots' and open ones' alike.
int asideChannelCount();

// Closes the channels still open in the table's slots, then frees the table.
// Once the table is gone nothing can reach its channels again, so they are
// closed here rather than leaked for the life of the process. Without a
// table it does nothing.
void closeChannelsAndFreeSlotTable();
