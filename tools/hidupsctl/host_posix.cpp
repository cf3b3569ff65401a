#include <time.h>
#include <unistd.h>

#include "host.h"
#include "posix/monotonic_clock.h"

std::uint64_t hostNowMs() { return static_cast<std::uint64_t>(monotonicMs()); }

void hostNap(std::uint32_t ms) {
    timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);  // a signal ends it early, as a stop should
}

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }
