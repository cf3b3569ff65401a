// The platform scenarios on the Windows platform, in the Windows guest over
// the units uhid-units plays from tests/differential/platform.fleet (scenarios
// in tests/differential/platform_scenarios.cpp):
//   hidups_platform_scenarios.exe COMMANDS LOG
// COMMANDS and LOG are the unit player's two files (unit_player_files.h).
#include <windows.h>

#include "listed_interfaces.h"
#include "platform_scenarios.h"
#include "thread_work.h"
#include "unit_player_files.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int LOG_WAIT_MS = 10000;
// wine drops or lists a unit a moment after the kernel, seconds later on a
// loaded machine.
constexpr DWORD LIST_WAIT_MS = 60000;
constexpr DWORD POLL_MS = 50;

// The HID interfaces listed when every unit is plugged in, counted before
// the first unplug: by then the scenarios have found every unit.
std::uint32_t fullCount = 0;

// Waits until the list holds from `least` to `most` interfaces.
void awaitListed(std::uint32_t least, std::uint32_t most, const char* what) {
    std::uint32_t count = 0;
    for (DWORD waited = 0; waited < LIST_WAIT_MS; waited += POLL_MS) {
        count = listedInterfaces();
        if (count >= least && count <= most) return;
        Sleep(POLL_MS);
    }
    std::printf("  waited %lu ms for %s: %u interfaces listed\n", LIST_WAIT_MS, what, count);
}

// Tells the player one command and waits until its log shows `answer`.
void command(const std::string& line, const std::string& answer) {
    tellUnits(line.c_str());
    if (!awaitUnitsLine(answer.c_str(), LOG_WAIT_MS))
        std::printf("  waited %d ms for the unit player's \"%s\"\n", LOG_WAIT_MS, answer.c_str());
}

void unplug(int unit) {
    if (fullCount == 0) fullCount = listedInterfaces();
    command("unplug " + std::to_string(unit), "unplugged " + std::to_string(unit));
    awaitListed(0, fullCount - 1, "the unit to leave wine's list");
}
void plug(int unit) {
    command("plug " + std::to_string(unit), "unit " + std::to_string(unit) + " ");
    awaitListed(fullCount, fullCount, "the unit to be listed again");
}
void sendQueued(int unit) { command("queued " + std::to_string(unit), "queued " + std::to_string(unit)); }
void settle(std::uint32_t ms) { Sleep(ms); }

void onOtherThread(void (*work)(void*), void* arg) {
    ThreadWork job{work, arg};
    HANDLE thread = startThreadWork(&job);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 3) {
        std::fprintf(stderr, "usage: hidups_platform_scenarios COMMANDS LOG\n");
        return 2;
    }
    useUnitPlayerFiles(argv[1], argv[2]);
    const UnitControl control{unplug, plug, sendQueued, settle, onOtherThread};
    return runPlatformScenarios(control) == 0 ? 0 : 1;
}
