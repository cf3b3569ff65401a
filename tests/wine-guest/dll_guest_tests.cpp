// hidups.dll against virtual units on a real kernel HID stack, through
// wine's HID stack (uhid -> hidraw -> wine's HID bus -> hidclass), run inside
// the wine guest:
//
//   hidups_dll_guest_tests COMMANDS_FILE LOG_FILE
//
// It loads the DLL beside itself with LoadLibrary, finds the nine native
// methods by the names the JVM of its width looks up, and runs the library's
// scenarios (tests/scenarios/library_scenarios.cpp, the same as the Linux guest's)
// through them and a JNIEnv of its own. The units are those of the fleet
// that guest-run.sh names in HIDUPS_GUEST_FLEET: tests/scenarios/scenarios.fleet,
// played by uhid-units or as USB devices by usb-units, or, for what only USB
// units show (tests/scenarios/usb_scenarios.cpp), usb-faults.fleet and the
// real bridges' shapes in every USB shape (usb-shapes.fleet, made from
// shapes.fleet by hidups_guest_tests --mixed-shapes) played by usb-units. The
// player reads its commands from COMMANDS_FILE and writes what it did to
// LOG_FILE (unit_player_files.h).
//
// Where wine's HID stack is not Windows', the scenarios keep to Windows:
// - wine refuses output reports that lead with another byte than the
//   collection's output report ID (ERROR_INVALID_PARAMETER), as Windows' HID
//   class driver does: the numbered unit's scenario shows the library leads
//   them with the unit's own ID;
// - a hidraw node's coming and going reaches wine's bus some time after the
//   node: the program waits for the units before it starts, and the
//   scenarios poll for a unit to appear or vanish, as a host on Windows
//   waits for a device's arrival;
// - transfers on a channel whose unit is gone wait for their time-outs
//   (libDeadTransfersFailAtOnce);
// - a write to a USB unit that does not take it is held in wine's HID bus,
//   which writes to the unit's hidraw node, for up to the kernel's
//   KERNEL_USB_WRITE_TIMEOUT_MS, and the library's cancel after its
//   IO_TIMEOUT_MS waits for it; Windows' cancel ends such a write at once, so
//   there a unit that NAKs its reports for longer than IO_TIMEOUT_MS never
//   hears a command. Here the fault scenarios cannot keep to Windows:
//   they hold wine to the bounds it has, which are Linux's;
// - wine's HID bus reads a node's report descriptor with HIDIOCGRDESC, which
//   refuses the longest descriptor the kernel takes (4096 bytes), and so
//   never lists such a unit; Windows reads the descriptor from the device.
//   The program leaves such units out of those it waits for and checks;
// - the DLL runs under the Win32 verifier (tests/windows/win32_verifier.h),
//   which checks each of its calls against Windows' rules, refuses read/write
//   opens of mouse and keyboard collections as Windows does, and counts the
//   library's channels (a device handle and an event each): wine's HID bus
//   keeps every hidraw node open in its own process for as long as the unit
//   exists, so the guest's descriptors say nothing of the library's channels.
#include <windows.h>

#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "fake_jni_env.h"
#include "fleet/fleet_file.h"
#include "fleet_labels.h"
#include "guest_harness.h"
#include "hid_devices.h"
#include "library_scenarios.h"
#include "native_methods.h"
#include "unit_descriptor.h"
#include "unit_player_files.h"
#include "usb_scenarios.h"
#include "verified_natives.h"

namespace {

// Each test's watchdog, there to end a hang: the slowest test, three scans
// of the fleet, took 20 s on an idle machine and over 60 s over USB units on
// one running at half its speed under load.
constexpr unsigned DLL_TEST_LIMIT_S = 180;
constexpr int HANDLES_PER_CHANNEL = 2;
constexpr ULONGLONG ARRIVAL_LIMIT_MS = 120000;

// The longest report descriptor HIDIOCGRDESC hands out.
constexpr std::size_t HIDIOCGRDESC_MOST = UNIT_DESCRIPTOR_MAX - 1;

// The fleet's units that wine lists.
std::vector<SimUnit> fleetUnits;

// Leaves out, and names, the units whose descriptor wine cannot read.
void keepUnitsWineLists() {
    std::vector<SimUnit> listed;
    std::uint8_t descriptor[UNIT_DESCRIPTOR_MAX];
    for (const SimUnit& unit : fleetUnits) {
        const std::size_t size = buildUnitDescriptor(unit, descriptor);
        if (size <= HIDIOCGRDESC_MOST) {
            listed.push_back(unit);
        } else {
            std::printf("  left out: unit %04X:%04X, whose report descriptor of %zu bytes wine cannot read\n",
                        unit.vendorId, unit.productId, size);
        }
    }
    fleetUnits = listed;
}

void runShapes(unsigned limitSeconds) {
    useShapeUnits(fleetUnits);
    runGuestTest("bridge shapes on USB, every shape", bridgeShapesOnUsb, limitSeconds);
}

// The fleets the program knows, and the scenarios run on them.
const struct {
    const char* name;
    void (*run)(unsigned limitSeconds);
} FLEETS[] = {
    {"scenarios.fleet", runLibraryScenarios},
    {"usb-faults.fleet", runUsbFaultScenarios},
    {"usb-shapes.fleet", runShapes},
};

Natives natives{};
std::vector<HidDevice> fleetDevices;

// Waits for all the fleet's units, then lists them.
bool awaitFleet(std::size_t count) {
    const std::int64_t start = guestNowMs();
    if (!awaitFleetUnits(count, ARRIVAL_LIMIT_MS, &fleetDevices)) {
        std::printf("FAIL %zu of the %zu units are there after %lld ms:\n", fleetDevices.size(), count,
                    static_cast<long long>(ARRIVAL_LIMIT_MS));
        usableHidDevices(true);
        return false;
    }
    std::printf("the %zu units are there after %lld ms:\n", count, static_cast<long long>(guestNowMs() - start));
    usableHidDevices(true);
    return true;
}

// Every class reference handed in; the methods never read it.
jclass hostClass() {
    static int marker;
    return reinterpret_cast<jclass>(&marker);
}

JNIEnv* env() { return fakeJniEnv(); }

std::string textOf(jstring string) {
    const char* text = fakeStringText(string);
    CHECK(text != nullptr);
    return text != nullptr ? text : "";
}

jlong handleOfSlot(int slot) { return natives.getHandleByIndex(env(), hostClass(), slot); }

void theJniEnvWasUsedRightly() {
    CHECK(fakeJniMisuses() == 0);
    CHECK(fakeOpenUtfChars() == 0);
}

}  // namespace

// --- hidups.dll, for the scenarios of library_scenarios.cpp -------------------

int libScan() {
    std::vector<jlong> handles;
    CHECK(fakeListValues(natives.findAllUSB(env(), hostClass()), &handles));
    for (std::size_t i = 0; i < handles.size(); ++i) {
        CHECK(handles[i] == handleOfSlot(static_cast<int>(i)));
    }
    return static_cast<int>(handles.size());
}

int libSearch(const char* serial, std::int32_t productId, std::int32_t vendorId, std::int32_t slot) {
    return natives.findUSBDevices(env(), hostClass(), fakeString(serial), productId, vendorId, slot);
}

std::int32_t libVendorId(int slot) { return natives.getVendorIdByIndex(env(), hostClass(), slot); }

std::int32_t libProductId(int slot) { return natives.getProductIdByIndex(env(), hostClass(), slot); }

std::string libSerial(int slot) { return textOf(natives.getSeviralNumByIndex(env(), hostClass(), slot)); }

// The DLL does not tell a unit's report lengths: these are what the HID
// services gave the first device with the slot's ids, which the library read too.
bool libReportLengths(int slot, std::uint16_t* input, std::uint16_t* output) {
    for (const HidDevice& device : fleetDevices) {
        if (device.vendorId == libVendorId(slot) && device.productId == libProductId(slot)) {
            *input = device.inputLength;
            *output = device.outputLength;
            return true;
        }
    }
    return false;
}

std::string libOrder(int slot, const char* command, std::int32_t expectedLength) {
    return textOf(natives.OrderUPS(env(), hostClass(), fakeString(command), expectedLength, handleOfSlot(slot)));
}

void libClose(int slot) { natives.closeUSB(env(), hostClass(), handleOfSlot(slot)); }

void libFreeList() { natives.freeList(env(), hostClass()); }

int libOpenChannels() {
    const int handles = libraryHandles();
    if (handles % HANDLES_PER_CHANNEL != 0) {
        std::printf("  %d handles open: not whole channels\n", handles);
        return -1;
    }
    return static_cast<int>(handles / HANDLES_PER_CHANNEL);
}

// wine keeps a channel of a unit that is gone and lets its transfers wait for
// their time-outs; Windows fails them at once (ERROR_DEVICE_NOT_CONNECTED).
// The library's exchange ends either way, within its time-outs.
bool libDeadTransfersFailAtOnce() { return false; }

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 3) {
        std::printf("usage: hidups_dll_guest_tests COMMANDS_FILE LOG_FILE\n0 passed, 1 failed\n");
        return 2;
    }
    useUnitPlayerFiles(argv[1], argv[2]);
    const char* fleetPath = std::getenv("HIDUPS_GUEST_FLEET");
    const char* player = std::getenv("HIDUPS_GUEST_UNITS");
    const std::string path = fleetPath != nullptr ? fleetPath : "";
    const std::string fleetName = path.substr(path.rfind('/') + 1);
    const auto* fleet = std::begin(FLEETS);
    while (fleet != std::end(FLEETS) && fleetName != fleet->name) ++fleet;
    std::string error;
    if (fleet == std::end(FLEETS)) {
        std::printf("FAIL no scenarios for the fleet \"%s\"\n0 passed, 1 failed\n", path.c_str());
        return 2;
    }
    // The guest's root is drive Z: under wine.
    if (!loadFleetFile(("Z:" + path).c_str(), &fleetUnits, &error)) {
        std::printf("FAIL %s\n0 passed, 1 failed\n", error.c_str());
        return 2;
    }
    // The player plays them all, numbered by their places in the file.
    usePlayedFleet(fleetUnits);
    keepUnitsWineLists();
    std::printf("%d-bit hidups.dll on wine's HID stack over %s playing %s\n", IS_32_BIT ? 32 : 64,
                player ? player : "a unit player", fleet->name);
    if (!loadNativesBesideThisProgram(&natives) ||
        !verifyNatives(GetModuleHandleA(dllBesideThisProgram().c_str()), &natives)) {
        std::printf("FAIL hidups.dll and its nine methods under the verifier\n0 passed, 1 failed\n");
        return 1;
    }
    if (!awaitFleet(fleetUnits.size())) {
        std::printf("0 passed, 1 failed\n");
        return 1;
    }
    fleet->run(DLL_TEST_LIMIT_S);
    runGuestTest("the JNIEnv was used rightly", theJniEnvWasUsedRightly, DLL_TEST_LIMIT_S);
    return finishGuestTests();
}
