// Times the calls hidups.dll makes into Windows' kernel32, setupapi and hid:
// the entries of its import table are pointed at wrappers that add up the
// time spent in each call, so that a call's time splits into the system's
// and the DLL's own. For a pass after the measured rounds: the wrappers cost
// two clock reads a call.
#pragma once

#include <windows.h>

// Points the DLL's imports at the wrappers; false when not every import the
// timer knows was found, and then none is timed.
bool startTimingImports(HMODULE module);
// Gives the DLL its imports back.
void stopTimingImports();
// Milliseconds spent inside the timed imports since the timing started, and
// the number of calls made to them.
double importMs();
int importCalls();
// The import that took the most time since the timing started, with its
// milliseconds (rank 0), the next one (rank 1), and so on; false past the last.
bool rankedImport(int rank, const char** name, double* ms);
