// usb-units: plays the units of a fleet file as USB devices on the running
// kernel's virtual host controller, vhci-hcd, so that the whole USB HID
// stack (usbcore, usbhid, hidraw) stands between them and the host, as with
// attached UPS units. The command protocol is player_loop.h's.
#include "player_loop.h"
#include "unit_player.h"
#include "usb_descriptors.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* USAGE =
    "usage: usb-units FLEET_FILE\n"
    "\n"
    "Plays the units of a fleet file as USB devices of this kernel, on vhci-hcd\n"
    "(modprobe vhci-hcd; needs root). Prints \"unit I VVVV:PPPP /dev/hidrawN\" as each\n"
    "unit appears, then \"ready\". Commands on standard input: \"unplug I\",\n"
    "\"plug I\", \"queued I\" (unit I sends its queued reports), \"quit\"; Ctrl-C\n"
    "also stops, and the units go with it.\n";

bool checkUnit(const SimUnit& unit, int index) {
    if (unit.usb.speed == UsbSpeed::LOW && !fitsLowSpeed(unit)) {
        std::fprintf(stderr, "usb-units: unit %d: a low-speed unit's reports carry %zu bytes at most on the wire\n",
                     index, LOW_SPEED_PACKET);
        return false;
    }
    return true;
}

bool checkFleet(const std::vector<SimUnit>& units) {
    std::string error;
    if (!serialsAreDistinct(units, &error)) {
        std::fprintf(stderr, "usb-units: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    return runPlayerTool(PlayerTool{"usb-units", USAGE, checkUnit, checkFleet}, argc, argv);
}
