// Setting up and taking down a slot's channel, and reading a unit's report lengths.
#pragma once

#include <cstdint>

#include "registry/device_slot.h"
#include "transport/platform/hid_platform.h"

// Reads the unit's capabilities through a probe handle into slot `slotIndex`'s
// caps. Positive on success; -1 when the preparsed data cannot be had, -2 when
// the capability read gives the status 0, else the negative parser status.
std::int32_t queryCaps(PlatformHandle probe, std::int32_t slotIndex);

// Opens the channel of slot `slotIndex` on the device its devicePath names,
// after closing the channel the slot still holds. The outcome shows only in
// the slot's deviceHandle and ioEvent.
void openSlot(std::int32_t slotIndex);

// Closes a slot's channel; may be called in every channel state. A failed
// opening's INVALID_HANDLE stays in place.
void closeSlot(DeviceSlot* slot);

// Closes the channels still open in the table's slots, then frees the table.
// Once the table is gone nothing can reach its channels again, so they are
// closed here rather than leaked for the life of the process. Without a
// table it does nothing.
void closeChannelsAndFreeSlotTable();
