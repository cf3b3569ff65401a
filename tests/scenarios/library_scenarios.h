// The library's scenarios on a real kernel HID stack, against the units of
// scenarios.fleet: one table, run by the Linux guest tests (the library linked
// in, on hidraw) and by the Windows test program of the wine guest (hidups.dll
// through its exports, on wine's HID stack over the same uhid units). Each
// side provides the hooks below; the scenarios know the units by their serial
// numbers and ids, since the two platforms enumerate them in their own orders,
// and tell the unit player about them by their labels (fleet_labels.h).
#pragma once

#include <cstdint>
#include <string>

#include "unit_player_link.h"

// --- The library, as each side reaches it ----------------------------------
// A full scan; the number of units it placed.
int libScan();
// The search by serial number into slot `slot`; 1 or 0.
int libSearch(const char* serial, std::int32_t productId, std::int32_t vendorId, std::int32_t slot);
std::int32_t libVendorId(int slot);
std::int32_t libProductId(int slot);
std::string libSerial(int slot);
// The report lengths the platform gives the unit in `slot`; false when unknown.
bool libReportLengths(int slot, std::uint16_t* input, std::uint16_t* output);
// OrderUPS on the unit in `slot`: its reply text.
std::string libOrder(int slot, const char* command, std::int32_t expectedLength);
// closeUSB on the slot's handle.
void libClose(int slot);
void libFreeList();
// The channels the library holds open now, by the platform's own count.
int libOpenChannels();
// Whether transfers on a channel whose unit is gone fail at once, rather
// than each waiting for its time-out.
bool libDeadTransfersFailAtOnce();

// --- What the scenarios share ---------------------------------------------
// Polls `condition` until it holds, for a platform that shows a unit's coming
// or going some time after its node did; says how long it took, or that it
// never held.
bool eventually(const char* what, bool (*condition)());
// An exchange of `transfers` transfers on a channel whose unit is gone ends
// within this: at once where the platform fails them, else within their
// time-outs.
std::int64_t deadChannelMs(int transfers);

// Runs every scenario, each within `limitSeconds`.
void runLibraryScenarios(unsigned limitSeconds);
