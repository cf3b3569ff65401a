#include "registry/slot_table.h"

#include <cstdlib>

namespace {
DeviceSlot* slotTable = nullptr;
}

bool hasSlotTable() { return slotTable != nullptr; }

void allocateSlotTable() { slotTable = static_cast<DeviceSlot*>(std::calloc(MAX_SLOTS, sizeof(DeviceSlot))); }

void freeSlotTable() {
    if (slotTable == nullptr) return;
    std::free(slotTable);
    slotTable = nullptr;
}

DeviceSlot* slotAt(std::int32_t index) {
    if (slotTable == nullptr || index < 0 || index >= MAX_SLOTS) return nullptr;
    return &slotTable[index];
}

std::int64_t handleOf(const DeviceSlot* slot) {
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(slot));
}

DeviceSlot* slotFromHandle(std::int64_t handle) {
    if (slotTable == nullptr) return nullptr;
    // The address lives in the handle's low bits; on a 32-bit build the high
    // bits are the sign extension and are not looked at.
    const auto address = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(handle));
    const auto base = reinterpret_cast<std::uintptr_t>(slotTable);
    if (address < base) return nullptr;
    const std::uintptr_t offset = address - base;
    if (offset % sizeof(DeviceSlot) != 0 || offset / sizeof(DeviceSlot) >= MAX_SLOTS) return nullptr;
    return &slotTable[offset / sizeof(DeviceSlot)];
}
