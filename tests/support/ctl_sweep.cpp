/*
 * Runs a small table of commands through runCommandLine in this process, with descriptors 1 and 2
 * pointed at two files, and judges the text, exit status, elapsed time and leftovers of the runs.
 * sweepCtlFailures sets the file-level pointers, opens the files and hands the table's entries to
 * sweepScenario, which calls back into runOnce for the unfaulted run, the runs with a failed call
 * and the check runs after them. A command takes its time from the same `swept` clock that its
 * bound is measured on, so hostNowMs and hostNap need `swept` set first.
 */
#include "ctl_sweep.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_line.h"
#include "discovery/identity.h"
#include "exit_codes.h"
#include "host.h"
#include "transport/device_channel.h"
#include "transport/report_exchange.h"
#include "unit_command.h"

namespace {

const SweptSystem* swept = nullptr;
const CommandBrackets* commandBrackets = nullptr;

constexpr std::size_t FIRST_UNIT = 0;
constexpr std::uint64_t WATCH_INTERVAL_MS = 1000;  // watch --interval 1
constexpr char DEL = 0x7F;

// Rounds up: a 47-byte reply in 8-byte pieces gives (47 + 7) / 8 = 6. `b` must not be 0, so a
// report length passed less one has to be at least 2.
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// --- Where stdout and stderr go while a command runs -----------------------------

// Both stay open for the whole sweep; each run starts them empty.
struct Capture {
    std::FILE* files[2] = {nullptr, nullptr};
    int saved[2] = {-1, -1};
};
constexpr int STREAMS[2] = {1, 2};
Capture capture;

// The process id keeps sweeps running side by side apart. closeCapture builds the name again to
// remove the file, so TEMP and TMPDIR must not change in between.
std::string capturePath(int stream) {
    const char* dir = std::getenv("TEMP");
    if (dir == nullptr) dir = std::getenv("TMPDIR");
    if (dir == nullptr) dir = "/tmp";
    return std::string(dir) + "/hidupsctl-sweep-" + std::to_string(getpid()) + "-" + std::to_string(stream) + ".txt";
}

bool openCapture() {
    for (int i = 0; i < 2; ++i) {
        capture.files[i] = std::fopen(capturePath(STREAMS[i]).c_str(), "w+b");
        if (capture.files[i] == nullptr) return false;
    }
    return true;
}

void closeCapture() {
    for (int i = 0; i < 2; ++i) {
        if (capture.files[i] == nullptr) continue;
        std::fclose(capture.files[i]);
        std::remove(capturePath(STREAMS[i]).c_str());
    }
}

void startCapture() {
    // Text still buffered here belongs to the real streams; unflushed, it would come out in the
    // capture.
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 2; ++i) {
        // dup2 makes the stream share this file's offset, so the offset must go back to 0 along
        // with the length: otherwise the next command's text would start after a gap of zero
        // bytes.
        std::rewind(capture.files[i]);
        if (ftruncate(fileno(capture.files[i]), 0) != 0) std::perror("ftruncate");
        capture.saved[i] = dup(STREAMS[i]);
        dup2(fileno(capture.files[i]), STREAMS[i]);
    }
}

// What each stream got, and both put back.
void stopCapture(std::string* out, std::string* err) {
    // Flushed before the descriptors go back, or the end of the command's text would reach the
    // real streams and miss the files.
    std::fflush(stdout);
    std::fflush(stderr);
    std::string* texts[2] = {out, err};
    for (int i = 0; i < 2; ++i) {
        dup2(capture.saved[i], STREAMS[i]);
        close(capture.saved[i]);
        std::FILE* file = capture.files[i];
        texts[i]->clear();
        // The command's writes left the shared offset at the end of the file, and reading has to
        // start at 0. Appending by count keeps a zero byte in the text, where plainText finds it.
        std::rewind(file);
        char block[4096];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) texts[i]->append(block, n);
    }
}

// --- The commands ------------------------------------------------------------------

struct Output {
    int status = 0;
    std::string out;
    std::string err;
};

bool sameOutput(const Output& a, const Output& b) { return a.status == b.status && a.out == b.out && a.err == b.err; }

std::string describe(const Output& output) {
    return "status " + std::to_string(output.status) + ", stdout \"" + output.out + "\", stderr \"" + output.err + "\"";
}

// `words` needs at least one entry, since argv[1] goes to the brackets. Both brackets run inside
// the capture, so what they print to the two streams counts as the command's output.
Output runCommand(const std::vector<const char*>& words) {
    std::vector<const char*> argv{"hidupsctl"};
    argv.insert(argv.end(), words.begin(), words.end());
    startCapture();
    Output output;
    if (commandBrackets->enter != nullptr) commandBrackets->enter(argv[1]);
    output.status = runCommandLine(static_cast<int>(argv.size()), argv.data());
    if (commandBrackets->leave != nullptr) commandBrackets->leave(argv[1], &output);
    stopCapture(&output.out, &output.err);
    return output;
}

// Text a terminal shows as it is: printable ASCII and line ends.
bool plainText(const std::string& text) {
    // A CR or a tab is below ' ' and fails; where char is signed, so do bytes from 0x80 up, which
    // are negative there.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || (c >= ' ' && c != DEL); });
}

bool documentedStatus(int status) {
    return status == EXIT_OK || status == EXIT_PLATFORM_ERROR || status == EXIT_NO_UNIT || status == EXIT_NO_ANSWER;
}

// The bound of a command asking `unit` for replies of `replyLength`, as record asks: the writes, the first report
// within the exchange's time-out, each further one (and the one that never comes) within a pause.
std::uint64_t recordAskBoundMs(const SimUnit& unit, std::size_t commandLength, std::int32_t replyLength) {
    // With 9-byte reports, 8 bytes of them data, a 3-byte command takes 1 write, and a 47-byte
    // reply adds 6 pauses to the first report's time-out.
    return ceilDiv(commandLength, unit.outputLength - 1u) * (swept->writeBoundMs + CANCEL_WAIT_MS) + IO_TIMEOUT_MS +
           CANCEL_WAIT_MS +
           ceilDiv(static_cast<std::uint64_t>(replyLength), unit.inputLength - 1u) * RECORD_REPLY_PAUSE_MS;
}

struct CtlScenario {
    const char* name;
    std::vector<const char*> words;
    std::uint64_t boundMs;
};

std::vector<CtlScenario> scenarios(const std::vector<SimUnit>& fleet) {
    const SimUnit& first = fleet[FIRST_UNIT];
    const std::uint64_t scan = scanBoundMs(*swept, fleet, -1);
    const std::uint64_t poll =
        exchangeBoundMs(*swept, first, std::char_traits<char>::length(SWEEP_ORDER), DEFAULT_EXPECTED_LENGTH);
    const std::uint64_t record =
        scan + RECORD_QUEUED_WAIT_MS + CANCEL_WAIT_MS +
        recordAskBoundMs(first, std::char_traits<char>::length(IDENTITY_QUERY), IDENTITY_REPLY_LENGTH) +
        recordAskBoundMs(first, std::char_traits<char>::length(SWEEP_ORDER), SWEEP_ORDER_LENGTH);
    // A poll, or, for a unit gone, a search for it again: at most a scan.
    const std::uint64_t round = std::max(poll, scan);
    // The last entry allows for both rounds being a new search: with a poll of 3000 ms and a scan
    // of 9000 ms, its bound is 9000 + 1000 + 2 * 9000 = 28000 ms.
    return {
        {"hidupsctl list", {"list"}, scan},
        {"hidupsctl send --serial GASV0001 'Q1\\r'", {"send", "--serial", SWEEP_FIRST_SERIAL, "Q1\\r"}, scan + poll},
        {"hidupsctl record --serial GASV0001 'Q1\\r'", {"record", "--serial", SWEEP_FIRST_SERIAL, "Q1\\r"}, record},
        // The session's trace too, which tells each transfer's failure in the system's words.
        {"hidupsctl watch --count 1 --trace 'Q1\\r'", {"watch", "--count", "1", "--trace", "Q1\\r"}, scan + poll},
        {"hidupsctl watch --count 2 --interval 1 'Q1\\r'",
         {"watch", "--count", "2", "--interval", "1", "Q1\\r"},
         scan + WATCH_INTERVAL_MS + 2 * round},
    };
}

struct Run {
    Output output;
    std::uint64_t elapsedMs = 0;
    std::vector<std::string> faults;
};

// One run of the command from nothing; `call` 0 fails nothing.
Run runOnce(const CtlScenario& scenario, int call, const char* name, std::size_t outcome) {
    swept->restart();
    // What an earlier case left set aside for the system is released here.
    closeChannelsAndFreeSlotTable();
    // The count starts after the clean-up above, so call 1 is the command's own first call.
    swept->restartCalls();
    swept->failCall(call, name, outcome);
    Run run;
    const std::uint64_t start = swept->nowMs();
    run.output = runCommand(scenario.words);
    run.elapsedMs = swept->nowMs() - start;
    // Disarmed before the checks, so that a call number the command did not reach cannot strike
    // later.
    swept->failCall(0, "", 0);
    addBrokenRules(*swept, &run.faults);
    const Output& output = run.output;
    if (!documentedStatus(output.status)) run.faults.push_back("exit status " + std::to_string(output.status));
    if (output.status != EXIT_OK && output.err.empty() && output.out.empty())
        run.faults.push_back("exit status " + std::to_string(output.status) + " with nothing said");
    if (!plainText(output.out) || !plainText(output.err))
        run.faults.push_back("bytes that are not text: " + describe(output));
    addBoundAndHeld(*swept, call, name, outcome, scenario.boundMs, run.elapsedMs, "once the command has returned",
                    &run.faults);
    return run;
}

int sweep(const CtlScenario& scenario) {
    Run baseline;
    return sweepScenario(
        *swept, scenario.name,
        [&](int call, const char* name, std::size_t outcome) {
            Run run = runOnce(scenario, call, name, outcome);
            if (call == 0) {
                // Without a fault a documented failure status is not enough: the command has to
                // succeed, as its output becomes the baseline.
                if (run.output.status != EXIT_OK) run.faults.push_back(describe(run.output));
                baseline = run;
            }
            return run.faults;
        },
        [&]() -> std::string {
            const Run next = runOnce(scenario, 0, "", 0);
            if (sameOutput(next.output, baseline.output) && next.faults.empty()) return "";
            return "the next run without a fault gives " + describe(next.output) + ", not " +
                   describe(baseline.output) + (next.faults.empty() ? "" : " (" + next.faults.front() + ")");
        });
}

}  // namespace

// --- The program's host: the system's played clock ------------------------------------

std::uint64_t hostNowMs() { return swept->nowMs(); }

void hostNap(std::uint32_t ms) { swept->letTimePass(ms); }

bool stdoutIsTerminal() { return false; }

bool stderrIsTerminal() { return false; }

int sweepCtlFailures(const SweptSystem& system, const std::vector<SimUnit>& fleet, const CommandBrackets& brackets) {
    swept = &system;
    commandBrackets = &brackets;
    int failures = 0;
    // Files that cannot be opened count as one failure, so a sweep that ran no command does not
    // return 0.
    if (openCapture()) {
        for (const CtlScenario& scenario : scenarios(fleet)) failures += sweep(scenario);
    } else {
        std::printf("FAIL the files for the commands' output cannot be made: %s\n", capturePath(STREAMS[0]).c_str());
        ++failures;
    }
    closeCapture();
    std::fflush(stdout);
    return failures;
}
