// The Win32 verifier (win32_verifier.h) as the failure sweep's stand-in for
// the system (failure_sweep.h): its played units and clock, its counted
// calls and the ways each can fail, the rules broken and what the library
// still holds. For the sweeps of hidups.dll and of hidupsctl.
#pragma once

#include "failure_sweep.h"

extern const SweptSystem VERIFIER;

// A case that crashes ends the run with a FAIL line that says so.
void reportCrashes();
