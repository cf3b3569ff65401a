// One unit's record in the slot table.
#pragma once

#include <cstdint>

#include "transport/platform/hid_platform.h"

constexpr int MAX_SLOTS = 32;
constexpr int SERIAL_SIZE = 28;
constexpr int RESPONSE_SIZE = 200;

// The memory a channel lends the HID stack for its transfers (transport/device_channel.h).
struct ChannelTransfer;

struct DeviceSlot {
    std::int32_t productId;
    std::int32_t vendorId;
    char serialNum[SERIAL_SIZE];
    // The report lengths and the output report ID that leads each output report.
    HidCaps caps;
    // Not a path itself: the interface detail record whose path (hidDetailPath)
    // openSlot opens. Set by discovery only while it places a unit here.
    InterfaceDetail* devicePath;
    // The channel's offsets and event. Its event member holds the slot's
    // ioEvent; the library reaches it as ioEventOf(slot). Each transfer starts
    // on a copy in `transfer`, which the stack may own beyond the slot's life.
    Overlapped overlapped;
    // Made with the channel, released with it; null without an open channel.
    ChannelTransfer* transfer;
    std::uint32_t bytesRead;
    // 0: no channel; INVALID_HANDLE: the last opening failed.
    PlatformHandle deviceHandle;
    char response[RESPONSE_SIZE];
    std::int32_t modelClass;
};

inline PlatformHandle ioEventOf(const DeviceSlot* slot) { return slot->overlapped.event; }
inline PlatformHandle& ioEventOf(DeviceSlot* slot) { return slot->overlapped.event; }
