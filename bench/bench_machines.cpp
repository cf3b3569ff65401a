/*
 * Builds simulated machines, scripts what their units answer, and runs the library's scan where a
 * benchmark needs open channels or a virtual duration. Each set-up closes the channels and frees
 * the slot table before it resets the simulator, so that no slot outlives the machine it was
 * opened on.
 */
#include "bench_machines.h"

#include "discovery/full_scan.h"
#include "discovery/identity.h"
#include "fleet/unit_model.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"
#include "transport/platform/sim/simulator.h"

#include <string>

void setUpInstantUnits(int count) {
    closeChannelsAndFreeSlotTable();
    simReset();
    for (int i = 0; i < count; ++i) {
        SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
        unit.delayMs = 0;
        addAnswer(&unit, IDENTITY_QUERY, std::string(IDENTITY_SERIAL) + "\r");
        addAnswer(&unit, Q1_COMMAND, Q1_REPLY);
        simAddUnit(unit);
    }
}

bool setUpExchangePair(ExchangePair* pair) {
    setUpInstantUnits(2);
    if (scanAllDevices() != 2) return false;
    pair->librarySlot = slotAt(0);
    const DeviceSlot* other = slotAt(1);
    // Slot 1 keeps the same handle, so this channel is usable only until
    // closeChannelsAndFreeSlotTable.
    pair->baseline = RawChannel{other->deviceHandle, other->overlapped, other->caps.inputReportByteLength,
                                other->caps.outputReportByteLength};
    return true;
}

std::uint64_t slowUnitsScanMs(int count) {
    closeChannelsAndFreeSlotTable();
    simReset();
    for (int i = 0; i < count; ++i) {
        SimUnit unit = simUnitWith(0x06DA, 0x0004, 9, 9);
        unit.delayMs = SLOW_UNIT_DELAY_MS;
        addAnswer(&unit, IDENTITY_QUERY, std::string(IDENTITY_SERIAL) + "\r");
        simAddUnit(unit);
    }
    const std::uint64_t start = simNowMs();
    bool right = scanAllDevices() == count;
    const std::uint64_t took = simNowMs() - start;
    // After a wrong count `right` is already false, and the && keeps slotAt from being asked for
    // slots the scan did not fill.
    for (int i = 0; i < count; ++i) right = right && std::string(slotAt(i)->serialNum) == IDENTITY_SERIAL;
    closeChannelsAndFreeSlotTable();
    return right ? took : 0;
}
