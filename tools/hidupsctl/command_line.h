// hidupsctl's command line: read and checked in full before any device is touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum CliCommand { CLI_HELP, CLI_VERSION, CLI_LIST, CLI_SEND, CLI_WATCH, CLI_RECORD };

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

// EXIT_OK with the request in *options, or EXIT_BAD_ARGUMENTS with the reason
// in *error. Looks at nothing but argv.
int parseCommandLine(int argc, const char* const* argv, CliOptions* options, std::string* error);

std::string usageText(const char* programName);
