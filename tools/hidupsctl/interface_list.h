// list: every HID interface the platform enumerates, supported or not, and
// the slot and serial number a full scan gives each supported unit.
#pragma once

int runList();
