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

// Virtual milliseconds a full scan takes of `count` units of one model whose
// replies keep their queued reports and run past the CR (06DA:0004, class 64),
// each report after SLOW_UNIT_DELAY_MS: a unit whose short identity reply
// leaves reads of the 28 bytes to time out. 0 when a serial came out wrong.
constexpr std::uint32_t SLOW_UNIT_DELAY_MS = 80;
std::uint64_t slowUnitsScanMs(int count);
