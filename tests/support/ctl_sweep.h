// The failure sweep of hidupsctl's sessions: the library's sweep
// (failure_sweep.h) applied to the tool's commands. For each command of one
// table (list, send, record and watch on the units of
// tests/support/sweep.fleet), the command runs once in this process to count
// its calls to the OS; then, for k = 1..N, again with the k-th call ending
// in each way that call can fail. Each case must
//   - end with a documented exit status, and a failure with a word of why;
//   - print only text: printable ASCII and line ends (bytes a unit sent are
//     shown as escapes);
//   - break no rule of the stand-in for the system, and leave nothing open,
//     pending or allocated once the command has returned;
//   - keep within a bound made of the host guide's bounds for the calls it makes;
//   - and leave things so that the same command without a fault prints what it
//     printed at first, with the same status.
// The commands run through hidupsctl's own command line (runCommandLine),
// their stdout and stderr sent to files; the program's host (host.h) is this
// sweep's, on the system's played clock, so that watch's sleep costs nothing.
#pragma once

#include <vector>

#include "failure_sweep.h"
#include "fleet/unit_model.h"

// Around each command, where the stand-in checks what a command leaves at its
// return, as at a native method's (the verifier); null where it has no such
// checks. `callerStack` is the address of a local of the function that ran it.
struct CommandBrackets {
    void (*enter)(const char* command);
    void (*leave)(const char* command, const void* callerStack);
};

// Sweeps every command; prints a SWEPT line for each (its calls, outcomes and
// faulty cases) and a FAIL line for each faulty case. Returns the number of
// failing cases.
int sweepCtlFailures(const SweptSystem& system, const std::vector<SimUnit>& fleet, const CommandBrackets& brackets);
