// record: a unit written out as a fleet file that plays it back. The unit's
// channel is opened afresh, so that the reports it already holds can be told
// apart, and each report is read by the platform procedures themselves, so
// that the time between reports is measured as it came.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "byte_text.h"
#include "discovery/identity.h"
#include "exit_codes.h"
#include "fleet/fleet_writer.h"
#include "fleet/unit_model.h"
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
// Reports that arrive this soon after the channel opened were queued before.
constexpr std::uint32_t QUEUED_WAIT_MS = 100;
// A command is unanswered when no report comes within the exchange's time-out;
// a reply that has begun may pause longer before its CR.
constexpr std::uint32_t REPLY_WAIT_MS = IO_TIMEOUT_MS;
constexpr std::uint32_t REPLY_PAUSE_MS = 5000;
constexpr int MAX_REPLY_REPORTS = 256;
// Gaps this close to the unit's delay are its delay: a real unit's pacing
// varies by a few ms, which a replay need not repeat.
constexpr std::uint64_t PACING_JITTER_MS = 5;

struct Report {
    std::uint64_t gapMs;  // since the command was written or the report before
    std::vector<std::uint8_t> bytes;
};

struct Channel {
    PlatformHandle device = INVALID_HANDLE;
    Overlapped overlapped{};
    HidCaps caps{};
};

// Waits for the transfer just started; false, the transfer cancelled, when it did not end in time.
bool awaitEnd(Channel* channel, std::uint32_t timeoutMs) {
    if (hidWaitEvent(channel->overlapped.event, timeoutMs) == WAIT_SIGNALLED) return true;
    // The cancelled transfer ends a moment later; its buffer is reused after.
    hidCancelIo(channel->device, &channel->overlapped);
    hidWaitEvent(channel->overlapped.event, CANCEL_WAIT_MS);
    return false;
}

// One input report, or false when none came within `timeoutMs`.
bool readReport(Channel* channel, std::uint32_t timeoutMs, std::vector<std::uint8_t>* report) {
    const std::uint32_t inputLength = channel->caps.inputReportByteLength;
    report->assign(inputLength, 0);
    std::uint32_t count = 0;
    return hidReadReport(channel->device, report->data(), inputLength, &count, &channel->overlapped) ||
           awaitEnd(channel, timeoutMs);
}

// Writes the command in output reports framed as the library's exchange frames
// them; the time the last one started, when the unit heard the whole command
// (a write may end a little later). Each report is written here rather than
// by the exchange, to time it, and as a unit's reports may be longer than the
// exchange's buffer.
std::uint64_t writeCommandReports(Channel* channel, const std::string& command) {
    const std::uint32_t outputLength = channel->caps.outputReportByteLength;
    std::vector<std::uint8_t> report(outputLength);
    std::size_t sent = 0;
    std::uint64_t lastStartMs = 0;
    do {
        const std::size_t chunk =
            frameOutputReport(command.data() + sent, command.size() - sent, channel->caps, report.data());
        std::uint32_t count = 0;
        lastStartMs = sessionNowMs();
        hidWriteReport(channel->device, report.data(), outputLength, &count, &channel->overlapped);
        awaitEnd(channel, IO_TIMEOUT_MS);
        sent += chunk;
    } while (sent < command.size());
    return lastStartMs;
}

bool holdsCr(const std::vector<std::uint8_t>& report) {
    return std::find(report.begin() + 1, report.end(), CR) != report.end();
}

// The reports of one reply, up to the one that holds its CR.
std::vector<Report> askCommand(Channel* channel, const std::string& command) {
    std::uint64_t lastMs = writeCommandReports(channel, command);
    std::vector<Report> reply;
    std::vector<std::uint8_t> bytes;
    while (reply.size() < MAX_REPLY_REPORTS &&
           readReport(channel, reply.empty() ? REPLY_WAIT_MS : REPLY_PAUSE_MS, &bytes)) {
        const std::uint64_t nowMs = sessionNowMs();
        reply.push_back(Report{nowMs - lastMs, bytes});
        lastMs = nowMs;
        if (holdsCr(bytes)) break;
    }
    flushTrace();
    return reply;
}

struct Recorded {
    std::string command;
    std::vector<Report> reply;
};

// The recording as a unit: its delay is its shortest gap, and clearly longer
// gaps become pauses; a report's trailing zeros are left for the replay to add.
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
    recorded.delayMs = static_cast<std::uint32_t>(delayMs);
    for (const Report& report : queued) recorded.queued.push_back(reportData(report.bytes.data(), report.bytes.size()));
    for (const Recorded& answer : answers) {
        if (answer.reply.empty()) continue;
        SimAnswer& played = recorded.answers.emplace_back();
        played.command = answer.command;
        for (const Report& report : answer.reply) {
            const std::uint64_t pauseMs = report.gapMs > delayMs + PACING_JITTER_MS ? report.gapMs - delayMs : 0;
            played.reply.push_back(
                SimSegment{static_cast<std::uint32_t>(pauseMs), reportData(report.bytes.data(), report.bytes.size())});
        }
    }
    return recorded;
}

void printFleet(const UnitInterface& unit, const std::string& serial, const std::vector<Report>& queued,
                const std::vector<Recorded>& answers) {
    std::printf("# A recording of %s, serial %s, at %s, by hidupsctl %s\n",
                idsText(unit.attributes.vendorId, unit.attributes.productId).c_str(),
                serial.empty() ? "(none)" : visibleText(serial).c_str(), unit.path.c_str(), HIDUPS_VERSION);
    // hidraw does not tell the version, and gives 0 for it.
    const bool versionKnown = unit.attributes.versionNumber != 0;
    std::fputs(fleetUnitText(recordedUnit(unit, queued, answers), versionKnown).c_str(), stdout);
}

}  // namespace

int runRecord(const CliOptions& options) {
    std::vector<std::string> commands{IDENTITY_QUERY};
    if (options.recordCommands.empty()) {
        commands.insert(commands.end(), std::begin(DEFAULT_COMMANDS), std::end(DEFAULT_COMMANDS));
    } else {
        commands.insert(commands.end(), options.recordCommands.begin(), options.recordCommands.end());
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
    Channel channel;
    channel.caps = unit.caps;
    if (found && channel.caps.inputReportByteLength >= 2 && channel.caps.outputReportByteLength >= 2) {
        channel.device = hidOpenDevice(unit.path.c_str(), true);
        channel.overlapped.event = hidCreateEvent();
    }
    if (channel.device == INVALID_HANDLE || channel.overlapped.event == NO_HANDLE) {
        hidCloseHandle(channel.device);
        hidCloseHandle(channel.overlapped.event);
        flushTrace();
        std::fprintf(stderr, "%s: the unit's channel did not open\n", PROGRAM_NAME);
        return EXIT_NO_ANSWER;
    }
    std::vector<Report> queued;
    std::vector<std::uint8_t> bytes;
    while (queued.size() < MAX_REPLY_REPORTS && readReport(&channel, QUEUED_WAIT_MS, &bytes)) {
        queued.push_back(Report{0, bytes});
    }
    std::vector<Recorded> answers;
    bool anyReply = false;
    for (const std::string& command : commands) {
        answers.push_back(Recorded{command, askCommand(&channel, command)});
        const std::vector<Report>& reply = answers.back().reply;
        anyReply = anyReply || !reply.empty();
        std::fprintf(stderr, "%s: '%s': %s\n", PROGRAM_NAME, visibleText(command).c_str(),
                     reply.empty() ? "no reply" : countOf(reply.size(), "report").c_str());
    }
    hidCloseHandle(channel.device);
    hidCloseHandle(channel.overlapped.event);
    flushTrace();
    printFleet(unit, serial, queued, answers);
    return anyReply ? EXIT_OK : EXIT_NO_ANSWER;
}
