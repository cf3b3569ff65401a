// The failure sweep (failure_sweep.h) of hidups.dll's OS calls, under the
// Win32 verifier (win32_verifier.h), which plays the units of the fleet
// behind the calls on a played clock and fails the calls: a case takes
// microseconds and needs no device. Then each scenario without a fault under
// every way of taking the choices Windows leaves open, which must not change
// what the library gives.
//   hidups_failure_sweep FLEET      (tests/support/sweep.fleet)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "failure_sweep.h"
#include "native_methods.h"
#include "swept_verifier.h"
#include "verified_natives.h"

namespace {

std::string choiceText(const PlayedChoices& chosen) {
    return std::string("writes ") + (chosen.writesEndAtOnce ? "ending at once" : "pending") + ", cancels ending " +
           (chosen.cancelEndsAfterReturn ? "after" : "before") + " CancelIo returns, dead events " +
           (chosen.deadEventSignalled ? "signalled" : "unsignalled") + ", an overflowed ring's reports " +
           (chosen.overflowOldestLast ? "the oldest last" : "in order");
}

// Where Windows leaves a choice open, each way of taking it: every scenario
// must give what it gives with wine's choices, and break no rule.
int choicesDoNotMatter(const Natives& natives, const std::vector<SimUnit>& fleet) {
    constexpr int CHOICES = 4;
    int failures = 0;
    const std::vector<std::string> firsts = unfaultedResults(natives, VERIFIER, fleet);
    for (int way = 1; way < (1 << CHOICES); ++way) {
        // Each bit turns one choice from wine's way to the other.
        const PlayedChoices chosen{(way & 1) != 0, (way & 2) == 0, (way & 4) != 0, (way & 8) == 0};
        choosePlayed(chosen);
        const std::vector<std::string> results = unfaultedResults(natives, VERIFIER, fleet);
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i] == firsts[i]) continue;
            ++failures;
            std::printf("FAIL with %s: \"%s\" against \"%s\"\n", choiceText(chosen).c_str(), results[i].c_str(),
                        firsts[i].c_str());
        }
    }
    choosePlayed(PlayedChoices{});
    std::printf("CHOICES %d ways of taking the choices Windows leaves open, %zu scenarios each\n", (1 << CHOICES) - 1,
                firsts.size());
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::vector<SimUnit> fleet;
    if (!startSweepProgram("hidups_failure_sweep", argc, argv, &fleet)) return 2;
    Natives natives{};
    if (!loadNativesBesideThisProgram(&natives) ||
        !verifyNatives(GetModuleHandleA(dllBesideThisProgram().c_str()), &natives)) {
        std::printf("FAIL hidups.dll and its nine methods under the verifier\n");
        return 1;
    }
    recordViolations(true);
    playUnits(fleet);
    const ULONGLONG start = GetTickCount64();
    // Without a fault the scan finds every unit and its serial number.
    int failures = 0;
    const std::string scanned = unfaultedResults(natives, VERIFIER, fleet).front();
    if (scanned.find("[0665:5161 GASV0001] [06DA:0004 GASV0002] [14F0:00C9 GASV0003] [06DA:0201 GASV0004]") ==
        std::string::npos) {
        std::printf("FAIL the scan without a fault: %s\n", scanned.c_str());
        ++failures;
    }
    failures += sweepFailures(natives, VERIFIER, fleet);
    failures += choicesDoNotMatter(natives, fleet);
    std::printf("%s: %d failing case(s), %llu ms\n", failures == 0 ? "PASS" : "FAIL", failures,
                GetTickCount64() - start);
    return failures == 0 ? 0 : 1;
}
