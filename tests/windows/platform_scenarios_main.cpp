// The platform scenarios on the Windows platform, in the Windows guest over
// the units uhid-units plays from tests/differential/platform.fleet (scenarios
// in tests/differential/platform_scenarios.cpp):
//   hidups_platform_scenarios.exe COMMANDS LOG
// COMMANDS is the file uhid-units takes its commands from (appended to), LOG
// the one where it says what it did; the guest's runner names both.
#include <windows.h>

#include "platform_scenarios.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD LOG_WAIT_MS = 10000;
constexpr DWORD POLL_MS = 20;
constexpr DWORD UNPLUG_SETTLE_MS = 300;
constexpr DWORD PLUG_SETTLE_MS = 2000;  // wine's bus lists a new node after a moment

const char* commandsPath = nullptr;
const char* logPath = nullptr;

bool logHas(const std::string& wanted, std::size_t after) {
    std::FILE* log = std::fopen(logPath, "rb");
    if (log == nullptr) return false;
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, log)) > 0;) text.append(chunk, n);
    std::fclose(log);
    return text.size() > after && text.find(wanted, after) != std::string::npos;
}

std::size_t logSize() {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(logPath, GetFileExInfoStandard, &data)) return 0;
    return data.nFileSizeLow;
}

// Sends uhid-units one command and waits until its log shows `answer`.
void command(const std::string& line, const std::string& answer) {
    std::size_t before = logSize();
    std::FILE* commands = std::fopen(commandsPath, "ab");
    if (commands != nullptr) {
        std::fprintf(commands, "%s\n", line.c_str());
        std::fclose(commands);
    }
    for (DWORD waited = 0; waited < LOG_WAIT_MS && !logHas(answer, before); waited += POLL_MS) Sleep(POLL_MS);
}

void unplug(int unit) {
    command("unplug " + std::to_string(unit), "unplugged " + std::to_string(unit));
    Sleep(UNPLUG_SETTLE_MS);
}
void plug(int unit) {
    command("plug " + std::to_string(unit), "unit " + std::to_string(unit) + " ");
    Sleep(PLUG_SETTLE_MS);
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
    commandsPath = argv[1];
    logPath = argv[2];
    const UnitControl control{unplug, plug, sendQueued, settle, onOtherThread};
    return runPlatformScenarios(control) == 0 ? 0 : 1;
}
