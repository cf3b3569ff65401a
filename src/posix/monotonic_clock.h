// Milliseconds on the monotonic clock: the time base of the Linux platform's
// waits and of the POSIX programs beside it (uhid-units, hidupsctl, the guest
// tests). A POSIX helper, not the Linux platform's own, so any of them can use
// it whichever platform the build links.
#pragma once

#include <time.h>

#include <cstdint>

inline std::int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}
