// The process-wide table of MAX_SLOTS device slots and the handles that name them.
#pragma once

#include <cstdint>

#include "registry/device_slot.h"

bool hasSlotTable();
// Makes a new zero-filled table current. When memory cannot be had, no table exists.
void allocateSlotTable();
// Releases the table's memory; without a table it does nothing. The channels
// its slots hold are the transport's: closeChannelsAndFreeSlotTable closes them first.
void freeSlotTable();

// The slot with this index of the current table; null for an index outside
// 0..MAX_SLOTS-1 or when no table exists.
DeviceSlot* slotAt(std::int32_t index);

// A slot's handle: its address as a signed integer widened to 64 bits.
std::int64_t handleOf(const DeviceSlot* slot);
// The slot a handle names, or null unless the handle is exactly the handle of
// one slot of the current table.
DeviceSlot* slotFromHandle(std::int64_t handle);
