#include "transport/device_channel.h"

#include <cstdlib>

#include "registry/slot_table.h"

namespace {

// Channels handed on by closeSlot while set aside, until their transfers end.
ChannelTransfer* handedOn = nullptr;
// Channels set aside, in slots or handed on.
int asideCount = 0;

void closeEvent(PlatformHandle event) {
    hidResetEvent(event);
    hidCloseHandle(event);
}

// Hands a channel that is set aside on to the list, with its device and
// event, and leaves the slot without a channel: nothing the stack may still
// write is closed or freed.
void handOn(DeviceSlot* slot) {
    ChannelTransfer* transfer = slot->transfer;
    transfer->device = slot->deviceHandle;
    transfer->event = ioEventOf(slot);
    transfer->next = handedOn;
    handedOn = transfer;
    slot->transfer = nullptr;
    slot->deviceHandle = NO_HANDLE;
    ioEventOf(slot) = NO_HANDLE;
}

}  // namespace

std::int32_t queryCaps(PlatformHandle probe, std::int32_t slotIndex) {
    DeviceSlot* slot = slotAt(slotIndex);
    if (slot == nullptr) return -1;
    PreparsedData* data = nullptr;
    if (!hidGetPreparsedData(probe, &data)) return -1;
    const std::int32_t status = hidGetCaps(data, &slot->caps);
    hidFreePreparsedData(data);
    // A status of 0 becomes -2, so a caller never sees 0 and can test for a positive result.
    return status == 0 ? -2 : status;
}

void openSlot(std::int32_t slotIndex) {
    DeviceSlot* slot = slotAt(slotIndex);
    if (slot == nullptr) return;
    if (channelSetAside(slot)) handOn(slot);
    // The old device is closed before the new one is opened, and the old
    // event after the opening, so a slot never holds two channels.
    if (slot->deviceHandle != NO_HANDLE) {
        hidCloseHandle(slot->deviceHandle);
        slot->deviceHandle = NO_HANDLE;
    }
    std::free(slot->transfer);
    slot->transfer = nullptr;
    slot->deviceHandle = hidOpenDevice(hidDetailPath(slot->devicePath), true);
    if (ioEventOf(slot) != NO_HANDLE) {
        hidCloseHandle(ioEventOf(slot));
        ioEventOf(slot) = NO_HANDLE;
    }
    ioEventOf(slot) = hidCreateEvent();
    slot->overlapped.offset = 0;
    slot->overlapped.offsetHigh = 0;
    if (slot->deviceHandle != INVALID_HANDLE && ioEventOf(slot) != NO_HANDLE) {
        slot->transfer = static_cast<ChannelTransfer*>(std::calloc(1, sizeof(ChannelTransfer)));
    }
}

void closeSlot(DeviceSlot* slot) {
    releaseEndedAsideChannels();
    if (channelSetAside(slot)) handOn(slot);
    if (slot->deviceHandle != NO_HANDLE && slot->deviceHandle != INVALID_HANDLE) {
        hidCloseHandle(slot->deviceHandle);
        slot->deviceHandle = NO_HANDLE;
    }
    if (ioEventOf(slot) != NO_HANDLE) {
        closeEvent(ioEventOf(slot));
        ioEventOf(slot) = NO_HANDLE;
    }
    std::free(slot->transfer);
    slot->transfer = nullptr;
}

bool channelSetAside(DeviceSlot* slot) {
    ChannelTransfer* transfer = slot->transfer;
    if (transfer == nullptr || !transfer->setAside) return false;
    if (!hidTransferEnded(slot->deviceHandle, &transfer->overlapped)) return true;
    transfer->setAside = false;
    --asideCount;
    return false;
}

void setChannelAside(DeviceSlot* slot) {
    slot->transfer->setAside = true;
    ++asideCount;
}

void releaseEndedAsideChannels() {
    ChannelTransfer** link = &handedOn;
    while (*link != nullptr) {
        ChannelTransfer* transfer = *link;
        if (!hidTransferEnded(transfer->device, &transfer->overlapped)) {
            link = &transfer->next;
            continue;
        }
        *link = transfer->next;
        hidCloseHandle(transfer->device);
        closeEvent(transfer->event);
        std::free(transfer);
        --asideCount;
    }
}

int asideChannelCount() { return asideCount; }

void closeChannelsAndFreeSlotTable() {
    for (int i = 0; i < MAX_SLOTS; ++i) {
        if (DeviceSlot* slot = slotAt(i)) closeSlot(slot);
    }
    freeSlotTable();
    releaseEndedAsideChannels();
}
