/*
 * Runs tests one at a time: runOne names the current test, arms the watchdog, calls the test and
 * counts its result. A failed check only sets a flag, so the test goes on and can report more. The
 * counts and the flag are plain globals without a lock.
 */
#include "guest_harness.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int passed = 0;
int failed = 0;
const char* current = "";
bool currentFailed = false;

std::string escaped(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // The backslash is escaped too, so that a real one cannot be mistaken for the start of an
        // escape; a carriage return shows as \x0d.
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

void runOne(const char* name, GuestTest test, unsigned limitSeconds) {
    // Set before the watchdog is armed, because formatTimeOut prints it.
    current = name;
    currentFailed = false;
    armWatchdog(limitSeconds);
    std::int64_t start = guestNowMs();
    test();
    disarmWatchdog();
    long long took = static_cast<long long>(guestNowMs() - start);
    std::printf("%s %s (%lld ms)\n", currentFailed ? "FAIL" : "PASS", name, took);
    std::fflush(stdout);
    (currentFailed ? failed : passed) += 1;
}

}  // namespace

void runGuestTest(const char* name, GuestTest test, unsigned limitSeconds) { runOne(name, test, limitSeconds); }

// The hung test is not yet in `failed`, hence the added one: after 3 passed and 1 failed, it
// reports 3 passed, 2 failed.
int formatTimeOut(char* line, std::size_t size) {
    return std::snprintf(line, size, "FAIL %s: did not end in time\n%d passed, %d failed\n", current, passed,
                         failed + 1);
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
    // A null `got` counts as a difference, but `expected` must not be null.
    if (got == nullptr || std::strcmp(got, expected) != 0) {
        currentFailed = true;
        std::printf("  %s:%d: %s: %s is \"%s\", expected \"%s\"\n", file, line, current, what,
                    got == nullptr ? "(null)" : escaped(got).c_str(), escaped(expected).c_str());
        std::fflush(stdout);
    }
}
