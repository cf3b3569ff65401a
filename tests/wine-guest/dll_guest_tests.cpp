// hidups.dll against virtual units on a real kernel HID stack, through
// wine's HID stack (uhid -> hidraw -> wine's HID bus -> hidclass), run inside
// the wine guest:
//
//   hidups_dll_guest_tests COMMANDS_FILE LOG_FILE
//
// It loads the DLL beside itself with LoadLibrary, finds the nine native
// methods by the names the JVM of its width looks up, and runs the library's
// scenarios (tests/kernel/guest_scenarios.cpp, the same as the Linux guest's)
// through them and a JNIEnv of its own. The units are those of
// tests/kernel/kernel.fleet, played by uhid-units, which reads its commands
// from COMMANDS_FILE and writes what it did to LOG_FILE (unit_player_files.h).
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
// - channels are counted by this process's handles (a device handle and an
//   event each): wine's HID bus keeps every hidraw node open in its own
//   process for as long as the unit exists, so the guest's descriptors say
//   nothing of the library's channels.
#include <windows.h>

#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fake_jni_env.h"
#include "guest_harness.h"
#include "guest_scenarios.h"
#include "hid_devices.h"
#include "native_methods.h"
#include "unit_player_files.h"

namespace {

constexpr unsigned TEST_LIMIT_S = 60;
constexpr int HANDLES_PER_CHANNEL = 2;
constexpr std::size_t FLEET_UNITS = 10;
constexpr ULONGLONG ARRIVAL_LIMIT_MS = 120000;

Natives natives{};
DWORD baselineHandles = 0;
std::vector<HidDevice> fleetDevices;

// Waits for all the units, then lists them.
bool awaitFleet() {
    const std::int64_t start = guestNowMs();
    if (!awaitFleetUnits(FLEET_UNITS, ARRIVAL_LIMIT_MS, &fleetDevices)) {
        std::printf("FAIL %zu of the %zu units are there after %lld ms:\n", fleetDevices.size(), FLEET_UNITS,
                    static_cast<long long>(ARRIVAL_LIMIT_MS));
        usableHidDevices(true);
        return false;
    }
    std::printf("the %zu units are there after %lld ms:\n", FLEET_UNITS, static_cast<long long>(guestNowMs() - start));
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

// --- hidups.dll, for the scenarios of guest_scenarios.cpp -------------------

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
    const DWORD handles = handleCount() - baselineHandles;
    if (handles % HANDLES_PER_CHANNEL != 0) {
        std::printf("  %lu handles open beside the baseline: not whole channels\n",
                    static_cast<unsigned long>(handles));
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
    std::printf("%d-bit hidups.dll on wine's HID stack over uhid units\n", IS_32_BIT ? 32 : 64);
    if (!loadNativesBesideThisProgram(&natives)) {
        std::printf("0 passed, 1 failed\n");
        return 1;
    }
    if (!awaitFleet()) {
        std::printf("0 passed, 1 failed\n");
        return 1;
    }
    // What the timer queue of the watchdog makes once is part of the baseline.
    armWatchdog(TEST_LIMIT_S);
    disarmWatchdog();
    baselineHandles = handleCount();

    runLibraryScenarios(TEST_LIMIT_S);
    runGuestTest("the JNIEnv was used rightly", theJniEnvWasUsedRightly, TEST_LIMIT_S);
    return finishGuestTests();
}
