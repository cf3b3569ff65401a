// A small test runner for the guest, whose console is the only way out: one
// PASS or FAIL line per test, the checks that failed, and the closing
// "N passed, N failed" line. A test that hangs is failed by an alarm, and the
// run still closes with its count.
#pragma once

#include "transport/platform/linux/monotonic_clock.h"

#include <cstdint>

using GuestTest = void (*)();

// Runs one test within `limitSeconds`.
void runGuestTest(const char* name, GuestTest test, unsigned limitSeconds);
// Prints the closing line; the exit status for main.
int finishGuestTests();

void checkThat(bool ok, const char* what, const char* file, int line);
// Compares texts and shows both, escaped, when they differ.
void checkText(const char* got, const char* expected, const char* what, const char* file, int line);

#define CHECK(condition) checkThat((condition), #condition, __FILE__, __LINE__)
#define CHECK_TEXT(got, expected) checkText((got), (expected), #got, __FILE__, __LINE__)

// The number of file descriptors the process holds.
int openDescriptors();
void sleepMs(int ms);
