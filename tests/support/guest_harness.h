// A small test runner for the guest, whose console is the only way out: one
// PASS or FAIL line per test, the checks that failed, and the closing
// "N passed, N failed" line. A test that hangs is failed by a watchdog, and
// the run still closes with its count. The same runner serves the Windows
// test programs of the wine guest; the clock, sleep, descriptor count and
// watchdog are each platform's own (guest_harness_posix.cpp and the wine
// guest's guest_harness_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

using GuestTest = void (*)();

// A transfer that ends without its time-out being waited for ends well
// within this, on a loaded machine too; below the library's IO_TIMEOUT_MS, so
// that it tells the two apart.
constexpr std::int64_t NO_TIMEOUT_MS = 700;

// Runs one test within `limitSeconds`.
void runGuestTest(const char* name, GuestTest test, unsigned limitSeconds);
// Prints the closing line; the exit status for main.
int finishGuestTests();

void checkThat(bool ok, const char* what, const char* file, int line);
// Compares texts and shows both, escaped, when they differ.
void checkText(const char* got, const char* expected, const char* what, const char* file, int line);

#define CHECK(condition) checkThat((condition), #condition, __FILE__, __LINE__)
#define CHECK_TEXT(got, expected) checkText((got), (expected), #got, __FILE__, __LINE__)

// The line the watchdog prints when the current test hangs, with the
// closing count; snprintf's result.
int formatTimeOut(char* line, std::size_t size);
// Fails the current test after `limitSeconds`, ending the program; disarmed
// when the test ends.
void armWatchdog(unsigned limitSeconds);
void disarmWatchdog();

// Milliseconds on the monotonic clock.
std::int64_t guestNowMs();
// The number of file descriptors the process holds (Linux only).
int openDescriptors();
void sleepMs(int ms);
