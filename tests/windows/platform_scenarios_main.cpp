// The platform scenarios on the Windows platform, in the Windows guest over
// the units uhid-units plays from tests/differential/platform.fleet (scenarios
// in tests/differential/platform_scenarios.cpp):
//   hidups_platform_scenarios.exe COMMANDS LOG
// COMMANDS and LOG are the unit player's two files (unit_player_files.h).
#include <windows.h>

#include "listed_interfaces.h"
#include "platform_scenarios.h"
#include "unit_player_files.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int LOG_WAIT_MS = 10000;
constexpr DWORD UNPLUG_SETTLE_MS = 300;
constexpr DWORD LIST_WAIT_MS = 10000;
constexpr DWORD POLL_MS = 50;

// The HID interfaces listed when every unit is plugged in.
std::uint32_t fullCount = 0;

// Waits until the list holds from `least` to `most` interfaces.
void awaitListed(std::uint32_t least, std::uint32_t most) {
    for (DWORD waited = 0; waited < LIST_WAIT_MS; waited += POLL_MS) {
        std::uint32_t count = listedInterfaces();
        if (count >= least && count <= most) return;
        Sleep(POLL_MS);
    }
}

// Tells the player one command and waits until its log shows `answer`.
void command(const std::string& line, const std::string& answer) {
    tellUnits(line.c_str());
    awaitUnitsLine(answer.c_str(), LOG_WAIT_MS);
}

void unplug(int unit) {
    command("unplug " + std::to_string(unit), "unplugged " + std::to_string(unit));
    Sleep(UNPLUG_SETTLE_MS);
}
void plug(int unit) {
    // wine's bus drops the gone unit's node and lists the new one a moment
    // after the kernel: the scenarios go on once both have happened.
    awaitListed(0, fullCount - 1);
    command("plug " + std::to_string(unit), "unit " + std::to_string(unit) + " ");
    awaitListed(fullCount, fullCount);
}
void sendQueued(int unit) { command("queued " + std::to_string(unit), "queued " + std::to_string(unit)); }
void settle(std::uint32_t ms) { Sleep(ms); }

struct Work {
    void (*work)(void*);
    void* arg;
};
DWORD WINAPI runWork(LPVOID arg) {
    auto* work = static_cast<Work*>(arg);
    work->work(work->arg);
    return 0;
}
void onOtherThread(void (*work)(void*), void* arg) {
    Work job{work, arg};
    HANDLE thread = CreateThread(nullptr, 0, runWork, &job, 0, nullptr);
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
    fullCount = listedInterfaces();
    const UnitControl control{unplug, plug, sendQueued, settle, onOtherThread};
    return runPlatformScenarios(control) == 0 ? 0 : 1;
}
