// hidupsctl's command line: read and checked in full before any device is touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Each has one entry in the command table (command_line.cpp); CLI_COMMAND_COUNT counts them.
enum CliCommand { CLI_HELP, CLI_VERSION, CLI_LIST, CLI_SEND, CLI_WATCH, CLI_RECORD, CLI_COMMAND_COUNT };

// Which unit send and watch talk to.
enum UnitSelection {
    SELECT_FIRST,   // none given: the first unit of a full scan
    SELECT_SLOT,    // --slot N: the unit a full scan puts in slot N
    SELECT_SERIAL,  // --serial S alone: the unit of a full scan whose serial number is S
    SELECT_IDS,     // --vid V --pid P [--serial S]: the search by ids and serial number
};

constexpr std::int32_t DEFAULT_EXPECTED_LENGTH = 100;
constexpr std::int32_t DEFAULT_INTERVAL_S = 5;

struct CliOptions {
    CliCommand command = CLI_HELP;
    std::string commandBytes;                 // what send and watch write, escapes decoded
    std::vector<std::string> recordCommands;  // record: the commands asked, escapes decoded
    UnitSelection selection = SELECT_FIRST;
    std::int32_t slot = 0;
    std::string serial;
    std::int32_t vendorId = 0;
    std::int32_t productId = 0;
    std::int32_t expectedLength = DEFAULT_EXPECTED_LENGTH;
    std::int32_t intervalS = DEFAULT_INTERVAL_S;
    std::int32_t count = 0;  // polls of watch; 0: until interrupted
    std::string fleetPath;   // --simulate
    bool trace = false;
    bool json = false;  // watch: one JSON object per poll
};

// The options a command may be given beside --trace and --simulate, which every command takes.
enum CliOptionSet : unsigned {
    TAKES_SLOT = 1U << 0,     // --slot
    TAKES_SERIAL = 1U << 1,   // --serial
    TAKES_IDS = 1U << 2,      // --vid and --pid
    TAKES_LENGTH = 1U << 3,   // --length
    TAKES_POLLING = 1U << 4,  // --interval, --count and --json
};

// What follows a command's word.
enum CliOperands {
    NO_OPERANDS,
    ONE_COMMAND,  // the command to send, required
    COMMANDS,     // any number of commands to ask
};

// One row of the command table: a command is added by adding its row, and the
// usage (usageText) shows it from the row.
struct CliCommandEntry {
    const char* word;  // null for --version, which is an option only
    CliCommand command;
    unsigned options;  // CliOptionSet bits
    CliOperands operands;
    bool touchesDevices;  // starts the session, and so the platform, before it runs
    int (*run)(const CliOptions& options);
    const char* synopsis;  // the usage's form of it after the program's name and [OPTIONS]
    const char* summary;   // what it does, for the usage; null: told under the options
};

// The table's entry for a command; null only for CLI_COMMAND_COUNT.
const CliCommandEntry* commandEntry(CliCommand command);

// EXIT_OK with the request in *options, or EXIT_BAD_ARGUMENTS with the reason
// in *error. Looks at nothing but argv.
int parseCommandLine(int argc, const char* const* argv, CliOptions* options, std::string* error);

// The whole program but its stdout's buffering: parses the command line,
// starts the session if the command touches devices, and runs the command.
// Its exit status. A test runs it many times in one process.
int runCommandLine(int argc, const char* const* argv);

// The --help text, from the command table and the options' limits; docs/cli.md
// holds it as the generated block "usage" (scripts/docs-blocks).
std::string usageText(const char* programName);
