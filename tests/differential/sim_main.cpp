// The platform scenarios on the simulated platform:
//   platform_scenarios_sim FLEET
#include "platform_scenarios.h"

#include "transport/platform/sim/simulator.h"

#include <cstdio>
#include <string>
#include <thread>

namespace {

void unplug(int unit) { simUnplug(unit); }
void plug(int unit) { simReplug(unit); }
void sendQueued(int) {}  // the simulated unit sends them as each channel opens
void settle(std::uint32_t ms) { simAdvanceMs(ms); }
void onOtherThread(void (*work)(void*), void* arg) { std::thread(work, arg).join(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: platform_scenarios_sim FLEET\n");
        return 2;
    }
    simReset();
    std::string error;
    if (!simLoadFleet(argv[1], &error)) {
        std::fprintf(stderr, "platform_scenarios_sim: %s\n", error.c_str());
        return 2;
    }
    const UnitControl control{unplug, plug, sendQueued, settle, onOtherThread};
    int missing = runPlatformScenarios(control);
    // A use of an Overlapped that the HID stack would not survive fails the run.
    int busy = simBusyStartCount();
    if (busy != 0 || simPendingCount() != 0 || simOpenHandleCount() != 0) {
        std::fprintf(stderr, "platform_scenarios_sim: busy starts %d, pending %d, open %d\n", busy, simPendingCount(),
                     simOpenHandleCount());
        return 1;
    }
    return missing == 0 ? 0 : 1;
}
