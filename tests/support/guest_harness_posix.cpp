// The guest harness's clock, sleep, descriptor count and watchdog on Linux.
#include "guest_harness.h"

#include "posix/monotonic_clock.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <unistd.h>

namespace {

// Only async-signal-safe calls: the test is stuck somewhere in the library.
void onAlarm(int) {
    char line[256];
    int n = formatTimeOut(line, sizeof line);
    if (n > 0) {
        ssize_t ignored = write(STDOUT_FILENO, line, static_cast<std::size_t>(n));
        (void)ignored;
    }
    _exit(1);
}

}  // namespace

void armWatchdog(unsigned limitSeconds) {
    std::signal(SIGALRM, onAlarm);
    alarm(limitSeconds);
}

void disarmWatchdog() { alarm(0); }

std::int64_t guestNowMs() { return monotonicMs(); }

int openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count - 1;  // the directory's own descriptor
}

void sleepMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}
