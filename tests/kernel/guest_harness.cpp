/*
 * Runs tests one after another and keeps their totals in file-level variables. runGuestTest names
 * the current test and clears its failure flag; a failed check sets the flag and prints, but lets
 * the test go on, and the flag then decides which total grows. A test that outlasts its alarm ends
 * the whole process from the signal handler, which prints the closing count itself because
 * finishGuestTests is no longer reached.
 */
#include "guest_harness.h"
#include "transport/platform/linux/monotonic_clock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

int passed = 0;
int failed = 0;
const char* current = "";
bool currentFailed = false;

std::string escaped(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        // Unsigned, so that a byte such as 0xff prints as \xff and is not sign-extended; a CR
        // prints as \x0d.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// Only async-signal-safe calls: the test is stuck somewhere in the library.
void onAlarm(int) {
    char line[256];
    // The stuck test is not yet in failed, hence the + 1.
    int n = std::snprintf(line, sizeof line, "FAIL %s: did not end in time\n%d passed, %d failed\n", current, passed,
                          failed + 1);
    if (n > 0) {
        ssize_t ignored = write(STDOUT_FILENO, line, static_cast<std::size_t>(n));
        (void)ignored;
    }
    _exit(1);
}

}  // namespace

void runGuestTest(const char* name, GuestTest test, unsigned limitSeconds) {
    current = name;
    currentFailed = false;
    std::signal(SIGALRM, onAlarm);
    alarm(limitSeconds);
    std::int64_t start = monotonicMs();
    test();
    alarm(0);
    std::printf("%s %s (%lld ms)\n", currentFailed ? "FAIL" : "PASS", name,
                static_cast<long long>(monotonicMs() - start));
    std::fflush(stdout);
    (currentFailed ? failed : passed) += 1;
}

int finishGuestTests() {
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

void checkThat(bool ok, const char* what, const char* file, int line) {
    if (!ok) {
        currentFailed = true;
        std::printf("  %s:%d: %s: check failed: %s\n", file, line, current, what);
        std::fflush(stdout);
    }
}

void checkText(const char* got, const char* expected, const char* what, const char* file, int line) {
    // A null text fails the check before strcmp could read it.
    if (got == nullptr || std::strcmp(got, expected) != 0) {
        currentFailed = true;
        std::printf("  %s:%d: %s: %s is \"%s\", expected \"%s\"\n", file, line, current, what,
                    got == nullptr ? "(null)" : escaped(got).c_str(), escaped(expected).c_str());
        std::fflush(stdout);
    }
}

int openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        // Skips the "." and ".." entries.
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count - 1;  // the directory's own descriptor
}

void sleepMs(int ms) {
    // 1500 ms becomes 1 s and 500000000 ns, as tv_nsec must stay below one second.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in ts, so the loop sleeps only the remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}
