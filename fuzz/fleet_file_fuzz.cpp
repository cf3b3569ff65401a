// The fleet file reader on any text. A refused text gives no units and one
// line "fuzz.fleet:<line>: ..." naming a line of the text; an accepted one
// stays within the reader's limits and reads back the same when its units
// are written out again (SimUnit's comparison covers every field).
#include <string>
#include <vector>

#include "fleet/fleet_file.h"
#include "fleet/fleet_writer.h"
#include "fuzz_check.h"

namespace {

// Both the name handed to parseFleet and the prefix namesALine looks for, so the two cannot drift
// apart.
constexpr const char* FILE_NAME = "fuzz.fleet";

// The units as fleet text, by the writer hidupsctl record uses.
std::string fleetText(const std::vector<SimUnit>& units) {
    std::string text;
    for (const SimUnit& unit : units) text += fleetUnitText(unit, true);
    return text;
}

// The limits are inclusive, and the first one broken aborts the run. The messages spell their
// numbers out, so a changed FLEET_MAX_ constant needs its message changed by hand.
void checkLimits(const std::vector<SimUnit>& units) {
    fuzzCheck(units.size() <= FLEET_MAX_UNITS, "at most 64 units");
    for (const SimUnit& unit : units) {
        fuzzCheck(unit.answers.size() <= FLEET_MAX_ANSWERS, "at most 256 answers");
        fuzzCheck(unit.queued.size() <= FLEET_MAX_QUEUED, "at most 64 queued strings");
        fuzzCheck(unit.delayMs <= FLEET_MAX_MS && unit.writeLatencyMs <= FLEET_MAX_MS, "a delay within its bound");
        fuzzCheck(unit.path.size() <= FLEET_MAX_TEXT && unit.path.find('\0') == std::string::npos,
                  "a path within its bound, without NUL");
        for (const SimAnswer& answer : unit.answers) {
            fuzzCheck(!answer.reply.empty() && answer.reply.size() <= FLEET_MAX_SEGMENTS, "1 to 64 reply strings");
            fuzzCheck(answer.command.size() <= FLEET_MAX_TEXT && answer.command.find('\0') == std::string::npos,
                      "a command within its bound, without NUL");
            for (const SimSegment& segment : answer.reply) {
                // Only the size is bounded here: unlike a path or a command, reply bytes may hold
                // a NUL.
                fuzzCheck(segment.bytes.size() <= FLEET_MAX_TEXT && segment.pauseMs <= FLEET_MAX_MS,
                          "a reply string and its pause within their bounds");
            }
        }
        for (const std::string& queued : unit.queued)
            fuzzCheck(queued.size() <= FLEET_MAX_TEXT, "a queued string within its bound");
    }
}

bool namesALine(const std::string& error, std::size_t lines) {
    const std::string prefix = std::string(FILE_NAME) + ":";
    // An error shorter than the prefix just compares unequal; compare clamps the length and does
    // not throw.
    if (error.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t at = prefix.size();
    std::size_t line = 0;
    // Stopping once the number passes `lines` keeps a long run of digits from overflowing: with 3
    // lines, "42" stops after the 4 and is then refused below.
    while (at < error.size() && error[at] >= '0' && error[at] <= '9' && line <= lines) {
        line = line * 10 + static_cast<std::size_t>(error[at++] - '0');
    }
    // `at` is at most the error's size here, so compare cannot throw; the last test demands some
    // text after the ": ".
    return line >= 1 && line <= lines && error.compare(at, 2, ": ") == 0 && error.size() > at + 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<SimUnit> units;
    std::string error;
    if (!parseFleet(text, size, FILE_NAME, &units, &error)) {
        fuzzCheck(units.empty(), "a refused text gives no units");
        std::size_t lines = 1;
        for (std::size_t i = 0; i < size; ++i) lines += text[i] == '\n' ? 1 : 0;
        fuzzCheck(namesALine(error, lines), "the message names the file and a line of it");
        fuzzCheck(error.find('\n') == std::string::npos, "the message is one line");
        return 0;
    }
    checkLimits(units);
    const std::string again = fleetText(units);
    std::vector<SimUnit> reread;
    fuzzCheck(parseFleet(again.data(), again.size(), FILE_NAME, &reread, &error), "written-out units read back");
    // Must come before the loop, which indexes `reread` by the size of `units`.
    fuzzCheck(reread.size() == units.size(), "as many units read back");
    for (std::size_t i = 0; i < units.size(); ++i) fuzzCheck(units[i] == reread[i], "the same units read back");
    return 0;
}
