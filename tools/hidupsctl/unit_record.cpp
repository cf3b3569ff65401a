// record: a unit written out as a fleet file that plays it back. The unit's
// channel is opened afresh, so that the reports it already holds can be told
// apart, and each report is read by the platform procedures themselves, so
// that the time between reports is measured as it came.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "byte_text.h"
#include "discovery/identity.h"
#include "exit_codes.h"
#include "fleet/fleet_file.h"
#include "fleet/fleet_writer.h"
#include "fleet/unit_model.h"
#include "fleet_segments.h"
#include "hidups_version.h"
#include "interface_list.h"
#include "registry/slot_table.h"
#include "session.h"
#include "transport/device_channel.h"
#include "transport/report_exchange.h"
#include "unit_command.h"

namespace {

// Read-only status and information queries, asked when no command is given.
constexpr const char* DEFAULT_COMMANDS[] = {"Q1\r", "I\r", "F\r"};
// A command is unanswered when no report comes within the exchange's time-out.
constexpr std::uint32_t REPLY_WAIT_MS = IO_TIMEOUT_MS;
constexpr int MAX_REPLY_REPORTS = 256;
// Gaps this close to the unit's delay are its delay: a real unit's pacing
// varies by a few ms, which a replay need not repeat.
constexpr std::uint64_t PACING_JITTER_MS = 5;

struct Report {
    std::uint64_t gapMs;  // since the command was written or the report before
    std::vector<std::uint8_t> bytes;
};

// The recording's own channel. It lives on the heap with the buffer its
// transfers use in turn, as the stack owns both while a transfer is under way:
// a transfer that outlives its cancel leaves the channel stuck, and the
// recording ends without closing or freeing any of it (the system may still
// write there), as the library sets such a channel aside.
struct Channel {
    PlatformHandle device = INVALID_HANDLE;
    Overlapped overlapped{};
    HidCaps caps{};
    std::vector<std::uint8_t> buffer;  // the longer of an input and an output report
    bool stuck = false;
};

bool transferEnded(Channel* channel) { return hidTransferEnded(channel->device, &channel->overlapped); }

// Waits for the transfer just started; false, the transfer cancelled, when it
// did not end in time. One that does not end within CANCEL_WAIT_MS of its
// cancel either leaves the channel stuck.
bool awaitEnd(Channel* channel, std::uint32_t timeoutMs) {
    if (hidWaitEvent(channel->overlapped.event, timeoutMs) == WAIT_SIGNALLED && transferEnded(channel)) return true;
    hidCancelIo(channel->device, &channel->overlapped);
    if (!transferEnded(channel)) hidWaitEvent(channel->overlapped.event, CANCEL_WAIT_MS);
    channel->stuck = !transferEnded(channel);
    return false;
}

enum class Transfer { DONE, TIMED_OUT, FAILED };

// Whether the transfer just started or ended failed: the unit is gone, or
// refuses it. "a read failed: REASON" in *failure then.
bool transferFailed(Channel* channel, const char* transfer, std::string* failure) {
    char reason[256];
    if (!hidTransferFailed(channel->device, &channel->overlapped, reason, sizeof reason)) return false;
    *failure = std::string("a ") + transfer + " failed: " + reason;
    return true;
}

// Starts a transfer and waits for its end; a transfer that fails holds no
// report, and one that outlives its cancel fails the recording.
Transfer carryOut(Channel* channel, bool started, const char* transfer, std::uint32_t timeoutMs, std::string* failure) {
    if (started) return Transfer::DONE;
    if (transferFailed(channel, transfer, failure)) return Transfer::FAILED;
    if (!awaitEnd(channel, timeoutMs)) {
        if (!channel->stuck) return Transfer::TIMED_OUT;
        *failure = std::string("a ") + transfer + " did not end when cancelled";
        return Transfer::FAILED;
    }
    return transferFailed(channel, transfer, failure) ? Transfer::FAILED : Transfer::DONE;
}

// One input report, unless none came within `timeoutMs` or the read failed.
Transfer readReport(Channel* channel, std::uint32_t timeoutMs, std::vector<std::uint8_t>* report,
                    std::string* failure) {
    const std::uint32_t inputLength = channel->caps.inputReportByteLength;
    std::fill(channel->buffer.begin(), channel->buffer.end(), 0);
    std::uint32_t count = 0;
    const bool read = hidReadReport(channel->device, channel->buffer.data(), inputLength, &count, &channel->overlapped);
    const Transfer done = carryOut(channel, read, "read", timeoutMs, failure);
    report->assign(channel->buffer.begin(), channel->buffer.begin() + inputLength);
    return done;
}

// Writes the command in output reports framed as the library's exchange frames
// them; the time the last one started, when the unit heard the whole command
// (a write may end a little later), in *lastStartMs. Each report is written
// here rather than by the exchange, to time it, and as a unit's reports may
// be longer than the exchange's buffer. A write that does not end in time is
// left to the reply to tell; one that fails ends the recording.
bool writeCommandReports(Channel* channel, const std::string& command, std::uint64_t* lastStartMs,
                         std::string* failure) {
    const std::uint32_t outputLength = channel->caps.outputReportByteLength;
    std::size_t sent = 0;
    do {
        const std::size_t chunk =
            frameOutputReport(command.data() + sent, command.size() - sent, channel->caps, channel->buffer.data());
        std::uint32_t count = 0;
        *lastStartMs = sessionNowMs();
        const bool written =
            hidWriteReport(channel->device, channel->buffer.data(), outputLength, &count, &channel->overlapped);
        if (carryOut(channel, written, "write", IO_TIMEOUT_MS, failure) == Transfer::FAILED) return false;
        sent += chunk;
    } while (sent < command.size());
    return true;
}

bool holdsCr(const std::vector<std::uint8_t>& report) {
    return std::find(report.begin() + 1, report.end(), CR) != report.end();
}

// The reports of one reply, up to the one that holds its CR; false, the
// reason in *failure, when a transfer failed.
bool askCommand(Channel* channel, const std::string& command, std::vector<Report>* reply, std::string* failure) {
    std::uint64_t lastMs = 0;
    bool ok = writeCommandReports(channel, command, &lastMs, failure);
    std::vector<std::uint8_t> bytes;
    while (ok && reply->size() < MAX_REPLY_REPORTS) {
        const Transfer read =
            readReport(channel, reply->empty() ? REPLY_WAIT_MS : RECORD_REPLY_PAUSE_MS, &bytes, failure);
        ok = read != Transfer::FAILED;
        if (read != Transfer::DONE) break;
        const std::uint64_t nowMs = sessionNowMs();
        reply->push_back(Report{nowMs - lastMs, bytes});
        lastMs = nowMs;
        if (holdsCr(bytes)) break;
    }
    flushTrace();
    return ok;
}

struct Recorded {
    std::string command;
    std::vector<Report> reply;
};

// "'Q1\r'", built piece by piece: GCC 12 warns wrongly (-Wrestrict) on the
// sum in one expression in the Windows builds.
std::string quotedCommand(const std::string& command) {
    std::string text = "'";
    text += visibleText(command);
    text += "'";
    return text;
}

void noteLeftOut(std::size_t left, const std::string& what, std::size_t limit) {
    if (left == 0) return;
    std::fprintf(stderr, "%s: %s: more reports than a fleet file holds (%zu strings): %zu left out of the replay\n",
                 PROGRAM_NAME, what.c_str(), limit, left);
}

// The recording as a unit: its delay is its shortest gap, and clearly longer
// gaps become pauses; a report's trailing zeros are left for the replay to add.
// Within the fleet file's bounds, so that the reader takes what is written.
SimUnit recordedUnit(const UnitInterface& unit, const std::vector<Report>& queued,
                     const std::vector<Recorded>& answers) {
    std::uint64_t delayMs = 0;
    bool anyReport = false;
    int reportId = -1;
    for (const Recorded& answer : answers) {
        for (const Report& report : answer.reply) {
            delayMs = anyReport ? std::min(delayMs, report.gapMs) : report.gapMs;
            anyReport = true;
            if (reportId < 0) reportId = report.bytes[0];
        }
    }
    for (const Report& report : queued) {
        if (reportId < 0) reportId = report.bytes[0];
    }
    SimUnit recorded;
    recorded.vendorId = unit.attributes.vendorId;
    recorded.productId = unit.attributes.productId;
    recorded.versionNumber = unit.attributes.versionNumber;
    recorded.inputLength = unit.caps.inputReportByteLength;
    recorded.outputLength = unit.caps.outputReportByteLength;
    recorded.reportId = static_cast<std::uint8_t>(std::max(reportId, 0));
    recorded.delayMs = static_cast<std::uint32_t>(std::min<std::uint64_t>(delayMs, FLEET_MAX_MS));
    const std::size_t dataPerReport = recorded.inputLength - 1u;
    std::size_t left = 0;
    std::vector<SimSegment> queuedSegments;
    queuedSegments.reserve(queued.size());
    for (const Report& report : queued) {
        queuedSegments.push_back(SimSegment{0, reportData(report.bytes.data(), report.bytes.size())});
    }
    for (SimSegment& segment : fleetSegments(queuedSegments, dataPerReport, FLEET_MAX_QUEUED, &left)) {
        recorded.queued.push_back(std::move(segment.bytes));
    }
    noteLeftOut(left, "queued", FLEET_MAX_QUEUED);
    for (const Recorded& answer : answers) {
        if (answer.reply.empty()) continue;
        std::vector<SimSegment> reports;
        for (const Report& report : answer.reply) {
            const std::uint64_t pauseMs = report.gapMs > delayMs + PACING_JITTER_MS ? report.gapMs - delayMs : 0;
            reports.push_back(SimSegment{static_cast<std::uint32_t>(std::min<std::uint64_t>(pauseMs, FLEET_MAX_MS)),
                                         reportData(report.bytes.data(), report.bytes.size())});
        }
        SimAnswer& played = recorded.answers.emplace_back();
        played.command = answer.command;
        played.reply = fleetSegments(reports, dataPerReport, FLEET_MAX_SEGMENTS, &left);
        noteLeftOut(left, quotedCommand(answer.command), FLEET_MAX_SEGMENTS);
    }
    return recorded;
}

// The fleet text; the last answers are left out while it is longer than a fleet file may be.
std::string fleetText(const UnitInterface& unit, const std::string& serial, SimUnit recorded) {
    const std::string heading = "# A recording of " + idsText(unit.attributes.vendorId, unit.attributes.productId) +
                                ", serial " + (serial.empty() ? "(none)" : visibleText(serial)) + ", at " +
                                visibleText(unit.path) + ", by hidupsctl " + HIDUPS_VERSION + "\n";
    // hidraw does not tell the version, and gives 0 for it.
    const bool versionKnown = unit.attributes.versionNumber != 0;
    std::string text = heading + fleetUnitText(recorded, versionKnown);
    while (text.size() > FLEET_MAX_FILE && !recorded.answers.empty()) {
        std::fprintf(stderr, "%s: '%s': left out, as the fleet file would be longer than %zu bytes\n", PROGRAM_NAME,
                     visibleText(recorded.answers.back().command).c_str(), FLEET_MAX_FILE);
        recorded.answers.pop_back();
        text = heading + fleetUnitText(recorded, versionKnown);
    }
    return text;
}

// What a fleet file cannot hold is refused before the unit is asked.
bool recordable(const std::vector<std::string>& commands, std::string* error) {
    if (commands.size() > FLEET_MAX_ANSWERS) {
        *error = "record asks at most " + std::to_string(FLEET_MAX_ANSWERS - 1) + " commands";
        return false;
    }
    for (const std::string& command : commands) {
        if (command.size() > FLEET_MAX_TEXT) {
            *error = "a command to record is longer than a fleet string holds (" + std::to_string(FLEET_MAX_TEXT) +
                     " bytes)";
            return false;
        }
    }
    return true;
}

}  // namespace

int runRecord(const CliOptions& options) {
    std::vector<std::string> commands{IDENTITY_QUERY};
    if (options.recordCommands.empty()) {
        commands.insert(commands.end(), std::begin(DEFAULT_COMMANDS), std::end(DEFAULT_COMMANDS));
    } else {
        commands.insert(commands.end(), options.recordCommands.begin(), options.recordCommands.end());
    }
    std::string failure;
    if (!recordable(commands, &failure)) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, failure.c_str());
        return EXIT_BAD_ARGUMENTS;
    }
    std::int32_t index = 0;
    const int status = startUnit(options, &index);
    if (status != EXIT_OK) return status;
    std::fprintf(stderr, "%s: recording %s\n", PROGRAM_NAME, describeSlot(index).c_str());
    const std::string serial = slotAt(index)->serialNum;
    UnitInterface unit{};
    const bool found = supportedInterface(index, &unit);
    closeChannelsAndFreeSlotTable();  // closes the scan's channels: the recording opens its own
    flushTrace();
    if (found && unit.caps.inputReportByteLength > FLEET_MAX_TEXT + 1) {
        std::fprintf(stderr, "%s: the unit's input reports of %u bytes are longer than a fleet string holds\n",
                     PROGRAM_NAME, unsigned{unit.caps.inputReportByteLength});
        return EXIT_NO_ANSWER;
    }
    auto channel = std::make_unique<Channel>();
    channel->caps = unit.caps;
    channel->buffer.resize(std::max(unit.caps.inputReportByteLength, unit.caps.outputReportByteLength));
    if (found && channel->caps.inputReportByteLength >= 2 && channel->caps.outputReportByteLength >= 2) {
        channel->device = hidOpenDevice(unit.path.c_str(), true);
        channel->overlapped.event = hidCreateEvent();
    }
    if (channel->device == INVALID_HANDLE || channel->overlapped.event == NO_HANDLE) {
        hidCloseHandle(channel->device);
        hidCloseHandle(channel->overlapped.event);
        flushTrace();
        std::fprintf(stderr, "%s: the unit's channel did not open\n", PROGRAM_NAME);
        return EXIT_NO_ANSWER;
    }
    std::vector<Report> queued;
    std::vector<std::uint8_t> bytes;
    Transfer read = Transfer::DONE;
    while (queued.size() < MAX_REPLY_REPORTS &&
           (read = readReport(channel.get(), RECORD_QUEUED_WAIT_MS, &bytes, &failure)) == Transfer::DONE) {
        queued.push_back(Report{0, bytes});
    }
    std::string failedAt = "the queued reports";
    std::vector<Recorded> answers;
    bool anyReply = false;
    for (std::size_t i = 0; i < commands.size() && read != Transfer::FAILED; ++i) {
        Recorded& answer = answers.emplace_back(Recorded{commands[i], {}});
        failedAt = quotedCommand(commands[i]);
        if (!askCommand(channel.get(), commands[i], &answer.reply, &failure)) read = Transfer::FAILED;
        anyReply = anyReply || !answer.reply.empty();
        if (read != Transfer::FAILED) {
            std::fprintf(stderr, "%s: %s: %s\n", PROGRAM_NAME, failedAt.c_str(),
                         answer.reply.empty() ? "no reply" : countOf(answer.reply.size(), "report").c_str());
        }
    }
    if (channel->stuck) {
        // The system's until its transfer ends, which may be never: the program ends soon after.
        static_cast<void>(channel.release());
    } else {
        hidCloseHandle(channel->device);
        hidCloseHandle(channel->overlapped.event);
    }
    flushTrace();
    if (read == Transfer::FAILED) {
        // What came before the failure may be cut short: a recording would mislead.
        std::fprintf(stderr, "%s: %s: %s; nothing is recorded\n", PROGRAM_NAME, failedAt.c_str(), failure.c_str());
        return EXIT_NO_ANSWER;
    }
    std::fputs(fleetText(unit, serial, recordedUnit(unit, queued, answers)).c_str(), stdout);
    return anyReply ? EXIT_OK : EXIT_NO_ANSWER;
}
