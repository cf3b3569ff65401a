// The simulated machines the benchmarks run on: units that answer at once, so
// that with no virtual delay a run measures the cost of the code alone.
#pragma once

#include <cstdint>

#include "raw_platform_loops.h"
#include "registry/device_slot.h"

constexpr char Q1_COMMAND[] = "Q1\r";
constexpr char Q1_REPLY[] = "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r";
constexpr std::int32_t Q1_REPLY_LENGTH = sizeof Q1_REPLY - 1;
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
