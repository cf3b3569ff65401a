// How many HID interfaces the platform enumerates now: the guest programs
// watch it to see units come and go.
#pragma once

#include "transport/platform/hid_platform.h"

#include <cstdint>

inline std::uint32_t listedInterfaces() {
    PlatformHandle set = hidOpenInterfaceSet();
    if (set == INVALID_HANDLE) return 0;
    InterfaceData data{};
    std::uint32_t listed = 0;
    while (hidEnumInterface(set, listed, &data)) ++listed;
    hidCloseInterfaceSet(set);
    return listed;
}
