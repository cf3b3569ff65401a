#include "host.h"

#include <algorithm>
#include <csignal>

namespace {

// A sleep is cut in naps this long, so Ctrl-C ends it soon.
constexpr std::uint64_t NAP_MS = 100;

volatile std::sig_atomic_t stopAsked = 0;

void onInterrupt(int) { stopAsked = 1; }

}  // namespace

void catchInterrupt() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool hostStopAsked() { return stopAsked != 0; }

void hostSleepMs(std::uint64_t ms) {
    const std::uint64_t endMs = hostNowMs() + ms;
    for (std::uint64_t now = hostNowMs(); now < endMs && stopAsked == 0; now = hostNowMs()) {
        hostNap(static_cast<std::uint32_t>(std::min(endMs - now, NAP_MS)));
    }
}
