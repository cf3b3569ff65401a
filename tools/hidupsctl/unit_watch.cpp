// watch: one unit polled as a monitor would. On a terminal one status line
// rewritten in place, otherwise a line whenever the reply changes, or with
// --json an object per poll. A unit with a serial number that stops
// answering is gone: it is looked for again by its serial number, once per
// interval, and watched again when it is back.
#include <cstdio>
#include <string>

#include <cstring>

#include "byte_text.h"
#include "discovery/candidate.h"
#include "discovery/identity.h"
#include "exit_codes.h"
#include "host.h"
#include "interface_list.h"
#include "q1_reply.h"
#include "registry/slot_table.h"
#include "session.h"
#include "transport/device_channel.h"
#include "transport/report_exchange.h"
#include "unit_command.h"

namespace {

constexpr std::uint64_t MS_PER_S = 1000;

enum class Seen { ANSWERED, NO_ANSWER, GONE, BACK, STILL_GONE };

struct Tally {
    int polls = 0;
    int answered = 0;
    int timeOuts = 0;
    int timesGone = 0;
};

struct Poll {
    Seen seen = Seen::NO_ANSWER;
    std::string reply;  // as the unit gave it
    bool partial = false;
    bool decoded = false;
    Q1Status status{};
};

// Cut short: the reports stopped before the CR, or the reply filled the
// expected length (which a whole Q1 line may do exactly).
bool isPartial(const std::string& reply, std::int32_t expectedLength, bool decoded) {
    if (reply.empty() || reply.back() != CR) return true;
    return !decoded && static_cast<std::int32_t>(reply.size()) >= expectedLength;
}

// Looks for the unit that went, into its slot: a unit with its ids whose
// identity reply gives exactly its serial number. The host's search takes
// any unit with the ids when neither serial number holds "GASV", a silent
// one too, and any whose reply holds the serial number; watch would then go
// on with another UPS. True when the unit is back, its channel open.
bool findUnitAgain(const std::string& serial, std::uint16_t vendorId, std::uint16_t productId, std::int32_t index) {
    DeviceSlot* slot = slotAt(index);
    const PlatformHandle set = hidOpenInterfaceSet();
    bool found = false;
    Candidate candidate;
    for (std::uint32_t member = 0; !found; ++member) {
        const CandidateResult result = probeCandidate(set, member, &candidate);
        if (result == CANDIDATE_END) break;
        if (result == CANDIDATE_SKIPPED) continue;
        if (candidate.attributes.vendorId != vendorId || candidate.attributes.productId != productId) {
            releaseCandidate(&candidate);
            continue;
        }
        if (placeAndOpenCandidate(&candidate, index) < 0) continue;
        takeSerialNumber(slot, exchange(IDENTITY_QUERY, IDENTITY_REPLY_LENGTH, slot));
        found = serial == slot->serialNum;
        if (!found) {
            // Another unit: not held open, and its serial number not kept as the watched unit's.
            closeSlot(slot);
            std::memset(slot->serialNum, 0, sizeof slot->serialNum);
        }
    }
    if (set != INVALID_HANDLE) hidCloseInterfaceSet(set);
    return found;
}

std::string shownText(const Poll& poll, const std::string& serial) {
    switch (poll.seen) {
    case Seen::NO_ANSWER:
        if (serial.empty()) return "no answer; with no serial number it cannot be told from another unit: polled on";
        return "no answer";
    case Seen::GONE:
    case Seen::STILL_GONE:
        return "gone; looking for serial " + visibleText(serial) + " once per interval";
    case Seen::BACK:
        return "back";
    case Seen::ANSWERED:
        break;
    }
    const std::string text = poll.decoded ? q1Text(poll.status) : visibleText(poll.reply);
    return poll.partial ? "partial: " + text : text;
}

std::string jsonLine(const Poll& poll, double seconds) {
    static const char* const STATES[] = {"answered", "no answer", "gone", "back", "gone"};
    char time[32];
    std::snprintf(time, sizeof time, "%.1f", seconds);
    std::string line =
        std::string("{\"time_s\":") + time + ",\"state\":\"" + STATES[static_cast<int>(poll.seen)] + "\"";
    if (poll.seen == Seen::ANSWERED) {
        line += std::string(",\"partial\":") + (poll.partial ? "true" : "false") +
                ",\"reply\":" + jsonString(visibleText(poll.reply));
        if (poll.decoded) line += ",\"q1\":{" + q1Json(poll.status) + "}";
    }
    return line + "}";
}

}  // namespace

int runWatch(const CliOptions& options) {
    std::int32_t index = 0;
    int status = startUnit(options, &index);
    if (status != EXIT_OK) return status;
    DeviceSlot* slot = slotAt(index);
    const std::string serial = slot->serialNum;
    const auto vendorId = static_cast<std::uint16_t>(slot->vendorId);
    const auto productId = static_cast<std::uint16_t>(slot->productId);
    const bool terminal = !options.json && stdoutIsTerminal();
    if (!options.json) {
        std::printf("%s: '%s' every %d s\n", describeSlot(index).c_str(), visibleText(options.commandBytes).c_str(),
                    options.intervalS);
        std::fflush(stdout);
    }
    catchInterrupt();
    Tally tally;
    bool gone = false;
    std::string lastShown;
    const std::uint64_t intervalMs = static_cast<std::uint64_t>(options.intervalS) * MS_PER_S;
    const std::uint64_t startWallMs = hostNowMs();
    const std::uint64_t startMs = sessionNowMs();
    std::uint64_t dueWallMs = startWallMs;
    // --count counts the intervals, those spent looking for a gone unit too.
    for (std::int32_t round = 0; !hostStopAsked() && (options.count == 0 || round < options.count); ++round) {
        const std::uint64_t nowWallMs = hostNowMs();
        if (nowWallMs < dueWallMs) {
            hostSleepMs(dueWallMs - nowWallMs);
            sessionTimePassed(hostNowMs() - nowWallMs);
            if (hostStopAsked()) break;
        }
        dueWallMs += intervalMs;
        const double seconds = static_cast<double>(sessionNowMs() - startMs) / static_cast<double>(MS_PER_S);
        Poll poll;
        if (gone) {
            // Once per interval; the unit takes the slot it had.
            gone = !findUnitAgain(serial, vendorId, productId, index);
            flushTrace();
            poll.seen = gone ? Seen::STILL_GONE : Seen::BACK;
        } else {
            poll.reply = exchange(options.commandBytes.c_str(), options.expectedLength, slot);
            flushTrace();
            ++tally.polls;
            if (!poll.reply.empty()) {
                ++tally.answered;
                poll.seen = Seen::ANSWERED;
                poll.decoded = parseQ1(poll.reply, &poll.status);
                poll.partial = isPartial(poll.reply, options.expectedLength, poll.decoded);
            } else {
                ++tally.timeOuts;
                status = EXIT_NO_ANSWER;
                // Without a serial number it could not be told from another unit: it is polled on.
                if (!serial.empty()) {
                    gone = true;
                    ++tally.timesGone;
                    closeSlot(slot);
                    poll.seen = Seen::GONE;
                }
            }
        }
        if (options.json) {
            std::printf("%s\n", jsonLine(poll, seconds).c_str());
        } else {
            char time[32];
            std::snprintf(time, sizeof time, "%8.1f s  ", seconds);
            const std::string shown = shownText(poll, serial);
            if (terminal) {
                std::printf("\r%s%s\x1b[K", time, shown.c_str());
            } else if (shown != lastShown) {
                std::printf("%s%s\n", time, shown.c_str());
            }
            lastShown = shown;
        }
        std::fflush(stdout);
        // Back: polled at once, in this interval.
        if (poll.seen == Seen::BACK) dueWallMs -= intervalMs;
    }
    if (terminal) std::printf("\n");
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s, %d answered, %s, gone %s\n", PROGRAM_NAME,
                 countOf(static_cast<std::size_t>(tally.polls), "poll").c_str(), tally.answered,
                 countOf(static_cast<std::size_t>(tally.timeOuts), "time-out").c_str(),
                 countOf(static_cast<std::size_t>(tally.timesGone), "time").c_str());
    closeChannelsAndFreeSlotTable();
    return status;
}
