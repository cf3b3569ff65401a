// The platform scenarios (tests/differential/platform_scenarios.cpp) on the
// Windows platform under the Win32 verifier, on the units of
// tests/differential/platform.fleet that it plays, once for each way of
// taking the choices Windows leaves open (win32_verifier.h, PlayedChoices):
//   hidups_platform_scenarios_played FLEET OUT
// writes the steps of way N to OUT-N.txt, way 0 being wine's; the rules the
// verifier saw broken, beside the cancel from another thread that the
// scenarios make on purpose, are printed as FAIL lines.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fleet/fleet_file.h"
#include "platform_scenarios.h"
#include "thread_work.h"
#include "win32_verifier.h"

namespace {

constexpr int CHOICES = 4;
constexpr const char* SCENARIOS = "the platform scenarios";
const char* const ON_PURPOSE[] = {"cancels from another thread", "reaches no pending transfer"};

void unplug(int unit) { plugPlayedUnit(static_cast<std::size_t>(unit), false); }
void plug(int unit) { plugPlayedUnit(static_cast<std::size_t>(unit), true); }
// A played unit sends its queued reports at each open by itself.
void sendQueued(int) {}
void settle(std::uint32_t ms) { letPlayedTimePass(ms); }

// The thread's handle is this program's, not the platform's: the wait for
// it is no call the verifier checks (WaitForSingleObjectEx), and it is
// closed with the checks off.
void onOtherThread(void (*work)(void*), void* arg) {
    ThreadWork job{work, arg};
    HANDLE thread = startThreadWork(&job);
    WaitForSingleObjectEx(thread, INFINITE, FALSE);
    stopCheckingCalls();
    CloseHandle(thread);
    checkCallsOf(SCENARIOS);
}

bool onPurpose(const std::string& rule) {
    for (const char* known : ON_PURPOSE) {
        if (rule.find(known) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hidups_platform_scenarios_played FLEET OUT\n");
        return 2;
    }
    std::vector<SimUnit> units;
    std::string error;
    if (!loadFleetFile(argv[1], &units, &error)) {
        std::fprintf(stderr, "FAIL %s\n", error.c_str());
        return 2;
    }
    if (!startVerifying(GetModuleHandleA(nullptr), false)) {
        std::fprintf(stderr, "FAIL the verifier finds none of its calls\n");
        return 1;
    }
    recordViolations(true);
    playUnits(units);
    const UnitControl control{unplug, plug, sendQueued, settle, onOtherThread};
    int failures = 0;
    for (int way = 0; way < (1 << CHOICES); ++way) {
        // Each bit turns one choice from wine's way to the other.
        choosePlayed(PlayedChoices{(way & 1) != 0, (way & 2) == 0, (way & 4) != 0, (way & 8) == 0});
        forgetLeftovers();
        restartPlayedUnits();
        clearViolations();
        const std::string out = std::string(argv[2]) + "-" + std::to_string(way) + ".txt";
        if (std::freopen(out.c_str(), "w", stdout) == nullptr) return 2;
        // Lines end with a bare LF, as the expected ones do.
        _setmode(_fileno(stdout), _O_BINARY);
        checkCallsOf(SCENARIOS);
        failures += runPlatformScenarios(control);
        stopCheckingCalls();
        std::fflush(stdout);
        for (const std::string& rule : violations()) {
            if (onPurpose(rule)) continue;
            std::fprintf(stderr, "FAIL way %d: %s\n", way, rule.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
