// The failure sweep of hidupsctl's commands (ctl_sweep.h) on Windows: the
// tool's core and its native session linked in, as in hidupsctl.exe, and this
// program's imports under the Win32 verifier (win32_verifier.h), as
// hidupsctl-verified.exe has them, which plays the units of the fleet on a
// played clock and fails the calls. The heap's calls are left alone, as the
// program's own allocations are not the library's.
//   hidupsctl_failure_sweep FLEET      (tests/support/sweep.fleet)
#include <windows.h>

#include <cstdio>
#include <vector>

#include "ctl_sweep.h"
#include "swept_verifier.h"
#include "win32_verifier.h"

int main(int argc, char** argv) {
    // Whole blocks rather than byte by byte: the sweep flushes both before
    // and after each command.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    std::setvbuf(stderr, nullptr, _IOFBF, BUFSIZ);
    std::vector<SimUnit> fleet;
    if (!startSweepProgram("hidupsctl_failure_sweep", argc, argv, &fleet)) return 2;
    if (!startVerifying(GetModuleHandleA(nullptr), false)) {
        std::printf("FAIL this program has none of the calls the verifier checks\n");
        return 1;
    }
    recordViolations(true);
    playUnits(fleet);
    const ULONGLONG start = GetTickCount64();
    // Each command's return is checked as a native method's is.
    const int failures = sweepCtlFailures(VERIFIER, fleet, CommandBrackets{enterNativeMethod, leaveNativeMethod});
    std::printf("%s: %d failing case(s), %llu ms\n", failures == 0 ? "PASS" : "FAIL", failures,
                GetTickCount64() - start);
    return failures == 0 ? 0 : 1;
}
