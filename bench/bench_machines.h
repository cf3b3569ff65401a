// The simulated machines the benchmarks run on: units that answer at once, so
// that with no virtual delay a run measures the cost of the code alone.
#pragma once

#include <cstdint>

#include "q1_exchange.h"
#include "raw_platform_loops.h"
#include "registry/device_slot.h"

constexpr char IDENTITY_SERIAL[] = "GASV0001";

// A fresh machine with `count` units of the model 0x0665/0x5161 (it stops
// reading at a CR and keeps queued reports), 9-byte reports, answering the
// identity query and Q1 with no delay. No slot table is left.
void setUpInstantUnits(int count);

// Two such units, scanned by the library: the library exchanges on slot 0 and
// the baseline on the channel the scan opened in slot 1, so that each side
// has its own unit and the machine is the same for both.
struct ExchangePair {
    DeviceSlot* librarySlot;
    RawChannel baseline;
};
bool setUpExchangePair(ExchangePair* pair);
