// uhid-units: plays the units of a fleet file as HID devices of the running
// kernel, through /dev/uhid, so that anything using hidraw (the library, or a
// whole host program on it) meets them like attached UPS units. The command
// protocol is player_loop.h's.
#include "player_loop.h"

#include <linux/uhid.h>

#include <cstdio>

namespace {

constexpr std::uint16_t MAX_LENGTH = UHID_DATA_MAX;  // what one uhid event carries

constexpr const char* USAGE =
    "usage: uhid-units FLEET_FILE\n"
    "\n"
    "Plays the units of a fleet file as HID devices of this kernel, through /dev/uhid\n"
    "(modprobe uhid; needs root). Prints \"unit I VVVV:PPPP /dev/hidrawN\" as each\n"
    "unit appears, then \"ready\". Commands on standard input: \"unplug I\",\n"
    "\"plug I\", \"queued I\" (unit I sends its queued reports), \"quit\"; Ctrl-C\n"
    "also stops, and the units go with it.\n";

bool checkUnit(const SimUnit& unit, int index) {
    if (unit.inputLength > MAX_LENGTH || unit.outputLength > MAX_LENGTH) {
        std::fprintf(stderr, "uhid-units: unit %d: report lengths above %u do not fit a uhid event\n", index,
                     MAX_LENGTH);
        return false;
    }
    // A uhid device has no USB pipes: its USB shape is left out.
    if (unit.usb.nakOutputMs > 0 || unit.usb.stallOutput) {
        std::fprintf(stderr, "uhid-units: unit %d: faults of the USB output pipe need usb-units; ignored\n", index);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    return runPlayerTool(PlayerTool{"uhid-units", USAGE, checkUnit, nullptr}, argc, argv);
}
