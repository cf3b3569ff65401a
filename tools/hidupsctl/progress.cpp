/*
 * Keeps one line on stderr, rewritten in place, that names the unit a long scan is asking.
 * progressBegin counts the units and starts the clock, progressAsking moves to the next unit,
 * progressWaiting lets the line appear during a long wait, and progressEnd wipes it. They share
 * `progress`; while its `on` is false, the calls between begin and end do nothing.
 */
#include "progress.h"

#include <cstdio>
#include <string>

#include "discovery/candidate.h"
#include "host.h"
#include "registry/model_list.h"
#include "session.h"
#include "transport/platform/hid_platform.h"

namespace {

// A scan shorter than this shows nothing.
constexpr std::uint64_t QUIET_MS = 1000;

struct Progress {
    bool on = false;
    bool shown = false;
    std::uint64_t startMs = 0;
    std::int32_t units = 0;   // to ask
    std::int32_t asking = 0;  // the unit asked now, from 1
    std::string path;
};
Progress progress;

// The units the scan will ask: the supported ones, or those with the ids of a search.
std::int32_t unitsToAsk(const CliOptions& options) {
    const PlatformHandle set = hidOpenInterfaceSet();
    if (set == INVALID_HANDLE) return 0;
    std::int32_t units = 0;
    Candidate candidate;
    for (std::uint32_t member = 0;; ++member) {
        const CandidateResult result = probeCandidate(set, member, &candidate);
        if (result == CANDIDATE_END) break;
        if (result == CANDIDATE_SKIPPED) continue;
        const HidAttributes& ids = candidate.attributes;
        // A search by ids counts its own pair, whether or not the model is supported.
        if (options.selection == SELECT_IDS ? ids.vendorId == options.vendorId && ids.productId == options.productId
                                            : isSupportedModel(ids.vendorId, ids.productId)) {
            ++units;
        }
        releaseCandidate(&candidate);
    }
    hidCloseInterfaceSet(set);
    return units;
}

void show() {
    // The escape clears the rest of the line, where a longer path may have stood.
    std::fprintf(stderr, "\r%s: asking unit %d of %d, %s\x1b[K", PROGRAM_NAME, progress.asking, progress.units,
                 progress.path.c_str());
    std::fflush(stderr);
    progress.shown = true;
}

}  // namespace

void progressBegin(const CliOptions& options) {
    progress = Progress{};
    if (options.json || options.trace || !stderrIsTerminal()) return;
    progress.units = unitsToAsk(options);
    // Started after the count, so the time spent probing is not part of QUIET_MS.
    progress.startMs = sessionNowMs();
    progress.on = true;
}

void progressAsking(const char* path) {
    if (!progress.on) return;
    ++progress.asking;
    progress.path = path;
    if (progress.shown || sessionNowMs() - progress.startMs >= QUIET_MS) show();
}

void progressWaiting() {
    // Before the first unit is asked there is no path to show.
    if (progress.on && !progress.shown && progress.asking > 0 && sessionNowMs() - progress.startMs >= QUIET_MS) show();
}

void progressEnd() {
    if (progress.shown) std::fputs("\r\x1b[K", stderr);
    progress = Progress{};
}
