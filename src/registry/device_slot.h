// One unit's record in the slot table.
#pragma once

#include <cstdint>

#include "transport/platform/hid_platform.h"

constexpr int MAX_SLOTS = 32;
constexpr int SERIAL_SIZE = 28;
constexpr int RESPONSE_SIZE = 200;

struct DeviceSlot {
    std::int32_t productId;
    std::int32_t vendorId;
    char serialNum[SERIAL_SIZE];
    // The report lengths and the output report ID that leads each output report.
    HidCaps caps;
    // Not a path itself: the interface detail record whose path (hidDetailPath)
    // openSlot opens. Set by discovery only while it places a unit here.
    InterfaceDetail* devicePath;
    // The channel's transfer record. Its event member holds the slot's ioEvent,
    // where every transfer finds it; the library reaches it as ioEventOf(slot).
    Overlapped overlapped;
    std::uint32_t bytesRead;
    // 0: no channel; INVALID_HANDLE: the last opening failed.
    PlatformHandle deviceHandle;
    char response[RESPONSE_SIZE];
    std::int32_t modelClass;
};

inline PlatformHandle ioEventOf(const DeviceSlot* slot) { return slot->overlapped.event; }
inline PlatformHandle& ioEventOf(DeviceSlot* slot) { return slot->overlapped.event; }
