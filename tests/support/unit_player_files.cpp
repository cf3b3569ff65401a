#include "unit_player_files.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>

namespace {

constexpr DWORD POLL_MS = 20;

const char* commandsFile = "";
const char* logFile = "";
std::string unread;
LONGLONG logRead = 0;

// Appends what the player wrote since the last look to `unread`.
void readLog() {
    HANDLE log = CreateFileA(logFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (log == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER at{};
    at.QuadPart = logRead;
    SetFilePointerEx(log, at, nullptr, FILE_BEGIN);
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(log, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        unread.append(buffer, got);
        logRead += got;
    }
    CloseHandle(log);
}

DWORD WINAPI tellLater(void* parameter) {
    auto* order = static_cast<std::pair<std::string, int>*>(parameter);
    Sleep(static_cast<DWORD>(order->second));
    tellUnits(order->first.c_str());
    delete order;
    return 0;
}

}  // namespace

void useUnitPlayerFiles(const char* commands, const char* log) {
    commandsFile = commands;
    logFile = log;
    readLog();
    unread.clear();
}

void tellUnits(const char* command) {
    HANDLE commands = CreateFileA(commandsFile, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (commands == INVALID_HANDLE_VALUE) {
        std::printf("  cannot open %s to tell the units \"%s\"\n", commandsFile, command);
        return;
    }
    const std::string line = std::string(command) + "\n";
    DWORD written = 0;
    WriteFile(commands, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(commands);
}

void tellUnitsLater(const char* command, int delayMs) {
    HANDLE thread = CreateThread(nullptr, 0, tellLater, new std::pair<std::string, int>(command, delayMs), 0, nullptr);
    CloseHandle(thread);
}

bool awaitUnitsLine(const char* prefix, int timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        for (std::size_t end = unread.find('\n'); end != std::string::npos; end = unread.find('\n')) {
            const std::string line = unread.substr(0, end);
            unread.erase(0, end + 1);
            if (line.rfind(prefix, 0) == 0) return true;
        }
        if (GetTickCount64() > deadline) return false;
        Sleep(POLL_MS);
        readLog();
    }
}
