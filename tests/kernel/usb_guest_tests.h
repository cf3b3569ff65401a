// The guest tests that need USB units (usb-units on vhci-hcd), run by
// hidups_guest_tests when scripts/test-usb.sh gives it usb-units as its
// unit player: the descriptor shapes of real bridges at low and full speed,
// with and without an OUT endpoint, and the faults only a USB pipe shows.
#pragma once

#include "guest_harness.h"

#include <string>

// Writes to `path` the units of the fleet file `shapesFleet`, each in one of
// the USB shapes bridges come in, every shape taken: the fleet on which the
// wine guest checks the shapes (hidups_guest_tests --mixed-shapes). False,
// saying why, when the fleet does not load or the file cannot be written.
bool writeMixedShapesFleet(const char* shapesFleet, const char* path);

// Whether `unitsProgram` is usb-units rather than uhid-units.
bool playsUsbUnits(const char* unitsProgram);

// Runs the USB tests on the fleets in `folder`, each test within `limitSeconds`.
void runUsbGuestTests(const char* unitsProgram, const std::string& folder, unsigned limitSeconds);

// Runs `test` on the units of the fleet file `fleet`, played for it alone,
// within `limitSeconds` (guest_tests.cpp).
void runOnFleet(const char* unitsProgram, const std::string& fleet, const char* name, GuestTest test,
                unsigned limitSeconds);
