#include "transport/device_channel.h"

#include "registry/slot_table.h"

std::int32_t queryCaps(PlatformHandle probe, std::int32_t slotIndex) {
    DeviceSlot* slot = slotAt(slotIndex);
    if (slot == nullptr) return -1;
    PreparsedData* data = nullptr;
    if (!hidGetPreparsedData(probe, &data)) return -1;
    const std::int32_t status = hidGetCaps(data, &slot->caps);
    hidFreePreparsedData(data);
    return status == 0 ? -2 : status;
}

void openSlot(std::int32_t slotIndex) {
    DeviceSlot* slot = slotAt(slotIndex);
    if (slot == nullptr) return;
    // The old device is closed before the new one is opened, and the old
    // event after the opening, so a slot never holds two channels.
    if (slot->deviceHandle != NO_HANDLE) {
        hidCloseHandle(slot->deviceHandle);
        slot->deviceHandle = NO_HANDLE;
    }
    slot->deviceHandle = hidOpenDevice(hidDetailPath(slot->devicePath), true);
    if (ioEventOf(slot) != NO_HANDLE) {
        hidCloseHandle(ioEventOf(slot));
        ioEventOf(slot) = NO_HANDLE;
    }
    ioEventOf(slot) = hidCreateEvent();
    slot->overlapped.offset = 0;
    slot->overlapped.offsetHigh = 0;
}

void closeSlot(DeviceSlot* slot) {
    if (slot->deviceHandle != NO_HANDLE && slot->deviceHandle != INVALID_HANDLE) {
        hidCloseHandle(slot->deviceHandle);
        slot->deviceHandle = NO_HANDLE;
    }
    if (ioEventOf(slot) != NO_HANDLE) {
        hidResetEvent(ioEventOf(slot));
        hidCloseHandle(ioEventOf(slot));
        ioEventOf(slot) = NO_HANDLE;
    }
}

void closeChannelsAndFreeSlotTable() {
    for (int i = 0; i < MAX_SLOTS; ++i) {
        if (DeviceSlot* slot = slotAt(i)) closeSlot(slot);
    }
    freeSlotTable();
}
