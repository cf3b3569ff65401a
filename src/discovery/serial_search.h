// Finding one unit by its ids and serial number and placing it in a chosen slot.
#pragma once

#include <cstdint>

// Whether an identity reply names the wanted unit.
bool serialMatches(const char* reply, const char* wantedSerial);

// 1 when a unit with these ids whose identity reply matches `wantedSerial`
// was placed in slot `slotIndex`, else 0. Works in the existing table (making
// one if none exists) and changes only that slot.
std::int32_t findDeviceBySerial(const char* wantedSerial, std::int32_t productId, std::int32_t vendorId,
                                std::int32_t slotIndex);
