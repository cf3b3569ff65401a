// The Win32 verifier (win32_verifier.h) as the failure sweep's stand-in for
// the system (failure_sweep.h): its played units and clock, its counted
// calls and the ways each can fail, the rules broken and what the library
// still holds. For the sweeps of hidups.dll and of hidupsctl.
#pragma once

#include <vector>

#include "failure_sweep.h"
#include "fleet/unit_model.h"

extern const SweptSystem VERIFIER;

// A sweep program's start: its one argument, the fleet file, read into
// `fleet`, and a case that crashes set to end the run with a FAIL line that
// says so. False, with the usage or the error printed, when it cannot start.
bool startSweepProgram(const char* program, int argc, char** argv, std::vector<SimUnit>* fleet);
