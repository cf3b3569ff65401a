// The guest harness's clock, sleep and watchdog on Windows.
#include <windows.h>

#include "guest_harness.h"

#include <cstdio>

namespace {

HANDLE watchdogTimer = nullptr;

// Runs on a thread of the timer queue while the test is stuck in the library.
void CALLBACK onTimeOut(void*, BOOLEAN) {
    char line[256];
    if (formatTimeOut(line, sizeof line) > 0) {
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
    ExitProcess(1);
}

}  // namespace

void armWatchdog(unsigned limitSeconds) {
    CreateTimerQueueTimer(&watchdogTimer, nullptr, onTimeOut, nullptr, limitSeconds * 1000, 0, WT_EXECUTEONLYONCE);
}

void disarmWatchdog() {
    // Waits for a callback under way: none may outlive the test.
    DeleteTimerQueueTimer(nullptr, watchdogTimer, INVALID_HANDLE_VALUE);
    watchdogTimer = nullptr;
}

std::int64_t guestNowMs() { return static_cast<std::int64_t>(GetTickCount64()); }

void sleepMs(int ms) { Sleep(static_cast<DWORD>(ms)); }
