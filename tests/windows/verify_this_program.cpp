// Puts a program that has the library's core linked in (hidupsctl.exe, as
// hidupsctl-verified.exe) under the Win32 verifier from its start: its own
// imports are repointed before main runs, every call to the system it makes
// is checked, and at its exit nothing may be left pending, nor any probe
// handle, device-information set or preparsed data. With
// HIDUPS_VERIFIER_FLEET naming a fleet file, the verifier plays its units
// instead of the system's devices.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fleet/fleet_file.h"
#include "win32_verifier.h"

namespace {

constexpr int STOP_STATUS = 70;

void atExit() {
    stopCheckingCalls();
    const HeldByLibrary held = heldByLibrary();
    if (held.probes + held.sets + held.preparsed + held.pending == 0) return;
    std::printf("FAIL verifier: at the exit %d probe handles, %d sets, %d preparsed blocks, %d transfers are left\n",
                held.probes, held.sets, held.preparsed, held.pending);
    std::fflush(stdout);
    _exit(STOP_STATUS);
}

struct VerifyThisProgram {
    VerifyThisProgram() {
        if (!startVerifying(GetModuleHandleA(nullptr), false)) {
            std::printf("FAIL verifier: this program has none of the calls it checks\n");
            _exit(STOP_STATUS);
        }
        if (const char* fleet = std::getenv("HIDUPS_VERIFIER_FLEET")) {
            std::vector<SimUnit> units;
            std::string error;
            if (!loadFleetFile(fleet, &units, &error)) {
                std::printf("FAIL verifier: %s\n", error.c_str());
                _exit(STOP_STATUS);
            }
            playUnits(units);
        }
        checkCallsOf("the program");
        std::atexit(atExit);
    }
};

VerifyThisProgram verifying;

}  // namespace
