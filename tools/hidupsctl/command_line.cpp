#include "command_line.h"

#include <cstdio>
#include <cstring>

#include "byte_text.h"
#include "exit_codes.h"
#include "hidups_version.h"
#include "interface_list.h"
#include "registry/device_slot.h"
#include "session.h"
#include "transport/report_exchange.h"
#include "unit_command.h"

namespace {

int runHelp(const CliOptions& /*options*/) {
    std::fputs(usageText(PROGRAM_NAME).c_str(), stdout);
    return EXIT_OK;
}

int runVersion(const CliOptions& /*options*/) {
    std::printf("%s %s\nreport a problem: %s\n", PROGRAM_NAME, HIDUPS_VERSION, HIDUPS_BUG_REPORTS);
    return EXIT_OK;
}

constexpr unsigned UNIT_OPTIONS = TAKES_SLOT | TAKES_SERIAL | TAKES_IDS;

// Every command, in the order the usage shows them. help and --version are
// answered before the options are checked, so whatever else is given does
// not matter to them.
constexpr CliCommandEntry COMMAND_TABLE[] = {
    {"list", CLI_LIST, 0, NO_OPERANDS, true, runList, "list",
     "every HID interface: path, ids, report lengths, model, and the slot and serial number of each supported "
     "unit; for an interface that cannot be opened, why not"},
    {"send", CLI_SEND, UNIT_OPTIONS | TAKES_LENGTH, ONE_COMMAND, true, runSend, "send COMMAND",
     "sends COMMAND to one unit and prints its reply"},
    {"watch", CLI_WATCH, UNIT_OPTIONS | TAKES_LENGTH | TAKES_POLLING, ONE_COMMAND, true, runWatch, "watch COMMAND",
     "sends COMMAND every --interval seconds; a Q1 reply is shown decoded"},
    {"record", CLI_RECORD, TAKES_SLOT | TAKES_SERIAL, COMMANDS, true, runRecord, "record [COMMAND...] > UNIT.fleet",
     "writes a fleet file that plays the unit back: its ids, report lengths and replies to the identity query and "
     "to the commands (default: Q1, I and F); never record commands that switch outputs, start tests or shut "
     "down"},
    {"help", CLI_HELP, 0, NO_OPERANDS, false, runHelp, "help | --help", nullptr},
    {nullptr, CLI_VERSION, 0, NO_OPERANDS, false, runVersion, "--version", nullptr},
};

const CliCommandEntry* commandWord(const char* word) {
    for (const CliCommandEntry& entry : COMMAND_TABLE) {
        if (entry.word != nullptr && std::strcmp(word, entry.word) == 0) return &entry;
    }
    return nullptr;
}

// "a, b or c"
std::string listOf(const std::vector<std::string>& words, const char* last) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? last : ", ";
        text += words[i];
    }
    return text;
}

// "use list, send, watch, record or help"
std::string commandChoice() {
    std::vector<std::string> words;
    for (const CliCommandEntry& entry : COMMAND_TABLE) {
        if (entry.word != nullptr) words.emplace_back(entry.word);
    }
    return "use " + listOf(words, " or ");
}

// readDecimal takes at most nine digits, so a limit above 999999999 could not be typed in full.
constexpr std::int32_t MAX_INTERVAL_S = 86400;
constexpr std::int32_t MAX_COUNT = 1000000;

// Stores the reason and yields the exit code, so that a failed check can refuse in a single return
// statement.
int bad(std::string* error, const std::string& reason) {
    *error = reason;
    return EXIT_BAD_ARGUMENTS;
}

// A decimal number within [low, high].
bool readDecimal(const std::string& text, std::int32_t low, std::int32_t high, std::int32_t* value) {
    // Nine digits reach 999999999 at most, which fits in 32 bits, so the sum below cannot
    // overflow. Leading zeros count as digits: 0000000005 is refused for its length.
    if (text.empty() || text.size() > 9) return false;
    std::int32_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    *value = number;
    // *value is already written when the range check fails, so a caller must not use it after
    // false.
    return number >= low && number <= high;
}

// A USB id in hex, as lsusb shows it: "0665" or "0x0665".
bool readUsbId(const std::string& text, std::int32_t* value) {
    // The prefix is skipped only when something follows it. A bare "0x" keeps its x and is refused
    // below as a bad digit.
    const std::size_t start = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    const std::string digits = text.substr(start);
    // Four digits keep the number within 16 bits: "0665" gives 6 * 256 + 6 * 16 + 5 = 1637.
    if (digits.empty() || digits.size() > 4) return false;
    std::int32_t number = 0;
    for (char c : digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0) return false;
        number = number * 16 + digit;
    }
    *value = number;
    return true;
}

// Which options were typed. The values in CliOptions cannot tell, since --slot 0 looks the same as
// the default slot. readOption uses the flags to refuse repeats, and checkCombination to refuse
// options that do not go together.
struct Given {
    bool slot = false;
    bool serial = false;
    bool vendor = false;
    bool product = false;
    bool length = false;
    bool interval = false;
    bool count = false;
    bool simulate = false;
};

bool isHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }
bool isVersion(const char* arg) { return std::strcmp(arg, "--version") == 0; }

// An option's value: the part after '=' when given so, else the next argument.
bool takeValue(int argc, const char* const* argv, int* index, const char* inlineValue, std::string* value) {
    // An inline value may be empty: "--serial=" yields an empty string and still counts as a
    // value.
    if (inlineValue != nullptr) {
        *value = inlineValue;
        return true;
    }
    // The next argument is taken whatever it looks like, even with a leading dash. Moving *index
    // forward makes the caller's loop skip it, so it is not parsed again as an option or a
    // command.
    if (*index + 1 >= argc) return false;
    *value = argv[++*index];
    return true;
}

// Stores one value in *options and marks it in *given. The value is written before it is judged,
// so *options is usable only after EXIT_OK. The name must have passed takesValue, because the last
// branch accepts whatever is left.
int readOption(const std::string& name, const std::string& value, Given* given, CliOptions* options,
               std::string* error) {
    bool* seen = nullptr;
    bool valid = true;
    std::string range;
    if (name == "--slot") {
        seen = &given->slot;
        valid = readDecimal(value, 0, MAX_SLOTS - 1, &options->slot);
        range = "a slot index from 0 to " + std::to_string(MAX_SLOTS - 1);
    } else if (name == "--serial") {
        // A serial number has no format to check, so valid stays true and range stays empty.
        seen = &given->serial;
        options->serial = value;
    } else if (name == "--vid") {
        seen = &given->vendor;
        valid = readUsbId(value, &options->vendorId);
        range = "a USB vendor id in hex, as 0665";
    } else if (name == "--pid") {
        seen = &given->product;
        valid = readUsbId(value, &options->productId);
        range = "a USB product id in hex, as 5161";
    } else if (name == "--length") {
        seen = &given->length;
        valid = readDecimal(value, 1, MAX_EXPECTED_LENGTH, &options->expectedLength);
        range = "a reply length from 1 to " + std::to_string(MAX_EXPECTED_LENGTH);
    } else if (name == "--interval") {
        seen = &given->interval;
        valid = readDecimal(value, 1, MAX_INTERVAL_S, &options->intervalS);
        range = "a number of seconds from 1 to " + std::to_string(MAX_INTERVAL_S);
    } else if (name == "--count") {
        seen = &given->count;
        valid = readDecimal(value, 1, MAX_COUNT, &options->count);
        range = "a number of polls from 1 to " + std::to_string(MAX_COUNT);
    } else {  // --simulate, the last name takesValue knows
        // Every branch has to point seen at its flag, as this one does, because it is dereferenced
        // below without a null check.
        seen = &given->simulate;
        options->fleetPath = value;
        valid = !value.empty();
        range = "the path of a fleet file";
    }
    // The repeat is reported before a bad value: for "--slot 1 --slot x" the message is that
    // --slot was given twice.
    if (*seen) return bad(error, name + " given twice");
    *seen = true;
    if (!valid) return bad(error, name + " needs " + range + ", not '" + value + "'");
    return EXIT_OK;
}

// Guards readOption. A name added here without a branch of its own there would be stored as the
// fleet path.
bool takesValue(const std::string& name) {
    static const char* const NAMES[] = {"--slot",   "--serial",   "--vid",   "--pid",
                                        "--length", "--interval", "--count", "--simulate"};
    for (const char* known : NAMES) {
        if (name == known) return true;
    }
    return false;
}

// The unit and reply options a command refuses that were given: the names of
// all it refuses, or empty when none of them was given.
std::string refusedOptions(const Given& given, unsigned takes) {
    struct Named {
        unsigned option;
        bool given;
        const char* names[2];
    };
    const Named options[] = {
        {TAKES_SLOT, given.slot, {"--slot", nullptr}},
        {TAKES_SERIAL, given.serial, {"--serial", nullptr}},
        {TAKES_IDS, given.vendor, {"--vid", "--pid"}},
        {TAKES_LENGTH, given.length, {"--length", nullptr}},
    };
    std::vector<std::string> refused;
    bool anyGiven = false;
    for (const Named& option : options) {
        if ((takes & option.option) != 0) continue;
        anyGiven = anyGiven || option.given;
        for (const char* name : option.names) {
            if (name != nullptr) refused.emplace_back(name);
        }
    }
    return anyGiven ? listOf(refused, " or ") : std::string();
}

// "watch": the words of the commands that take all of `options` and none of
// `lacking` (CliOptionSet bits).
std::string commandsTaking(unsigned options, unsigned lacking, const char* last) {
    std::vector<std::string> words;
    for (const CliCommandEntry& entry : COMMAND_TABLE) {
        if (entry.word != nullptr && (entry.options & options) == options && (entry.options & lacking) == 0) {
            words.emplace_back(entry.word);
        }
    }
    return listOf(words, last);
}

std::string pollingCommands() { return commandsTaking(TAKES_POLLING, 0, " and "); }

int checkCombination(const Given& given, int positionals, CliOptions* options, std::string* error) {
    const CliCommandEntry& entry = *commandEntry(options->command);
    if (entry.operands == ONE_COMMAND && positionals < 2) {
        return bad(error, std::string(entry.word) + " needs the command to send, as 'Q1\\r'");
    }
    if (given.vendor != given.product) return bad(error, "--vid and --pid go together");
    if (given.slot && (given.serial || given.vendor)) {
        return bad(error, "--slot cannot be combined with --serial, --vid or --pid");
    }
    const std::string refused = refusedOptions(given, entry.options);
    if (!refused.empty()) return bad(error, std::string(entry.word) + " takes no " + refused);
    if ((entry.options & TAKES_POLLING) == 0 && (given.interval || given.count || options->json)) {
        return bad(error, "--interval, --count and --json are for " + pollingCommands());
    }
    options->selection = given.slot     ? SELECT_SLOT
                         : given.vendor ? SELECT_IDS
                         : given.serial ? SELECT_SERIAL
                                        : SELECT_FIRST;
    return EXIT_OK;
}

}  // namespace

const CliCommandEntry* commandEntry(CliCommand command) {
    for (const CliCommandEntry& entry : COMMAND_TABLE) {
        if (entry.command == command) return &entry;
    }
    return nullptr;
}

int parseCommandLine(int argc, const char* const* argv, CliOptions* options, std::string* error) {
    *options = CliOptions{};
    bool version = false;
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (isHelp(argv[i])) return EXIT_OK;
        version = version || isVersion(argv[i]);
    }
    if (version) {
        options->command = CLI_VERSION;
        return EXIT_OK;
    }
    Given given;
    int positionals = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!optionsEnded && std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && std::strcmp(arg, "--trace") == 0) {
            options->trace = true;
        } else if (!optionsEnded && std::strcmp(arg, "--json") == 0) {
            options->json = true;
        } else if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
            const char* equals = std::strchr(arg, '=');
            const std::string name = equals != nullptr ? std::string(arg, equals) : std::string(arg);
            if (!takesValue(name)) return bad(error, "unknown option '" + name + "'");
            std::string value;
            if (!takeValue(argc, argv, &i, equals != nullptr ? equals + 1 : nullptr, &value)) {
                return bad(error, name + " needs a value");
            }
            if (readOption(name, value, &given, options, error) != EXIT_OK) return EXIT_BAD_ARGUMENTS;
        } else if (positionals == 0) {
            const CliCommandEntry* known = commandWord(arg);
            if (known == nullptr) return bad(error, "unknown command '" + std::string(arg) + "'; " + commandChoice());
            if (known->command == CLI_HELP) return EXIT_OK;
            options->command = known->command;
            ++positionals;
        } else if (commandEntry(options->command)->operands == COMMANDS ||
                   (positionals == 1 && commandEntry(options->command)->operands == ONE_COMMAND)) {
            std::string bytes;
            std::string reason;
            if (decodeEscapes(arg, &bytes, &reason) != EXIT_OK) {
                return bad(error, "in the command '" + std::string(arg) + "': " + reason);
            }
            if (commandEntry(options->command)->operands == COMMANDS) {
                if (bytes.empty()) return bad(error, "record cannot ask the empty command");
                options->recordCommands.push_back(bytes);
            } else {
                options->commandBytes = bytes;
            }
            ++positionals;
        } else {
            return bad(error, "unexpected argument '" + std::string(arg) + "'");
        }
    }
    if (positionals == 0) return bad(error, "no command given; " + commandChoice());
    return checkCombination(given, positionals, options, error);
}

int runCommandLine(int argc, const char* const* argv) {
    CliOptions options;
    std::string error;
    if (parseCommandLine(argc, argv, &options, &error) != EXIT_OK) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", PROGRAM_NAME, error.c_str(), PROGRAM_NAME);
        return EXIT_BAD_ARGUMENTS;
    }
    const CliCommandEntry* command = commandEntry(options.command);
    if (command->touchesDevices && startSession(options, &error) != EXIT_OK) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, error.c_str());
        return EXIT_BAD_ARGUMENTS;
    }
    return command->run(options);
}

namespace {

constexpr std::size_t USAGE_WIDTH = 79;
constexpr std::size_t USAGE_HELP_COLUMN = 19;  // where a row's help starts, after its name

// `text` wrapped at USAGE_WIDTH, its first line after `first` (already in the
// output) and each further one indented to `indent`.
std::string wrapped(const std::string& first, std::size_t indent, const std::string& text) {
    std::string out = first;
    std::size_t column = first.size();
    std::size_t at = 0;
    bool lineEmpty = true;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!lineEmpty && column + 1 + word.size() > USAGE_WIDTH) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
        at = end + 1;
    }
    return out + "\n";
}

// "  NAME             help", the help on a line of its own below a long name.
std::string usageRow(const std::string& name, const std::string& help) {
    const std::string lead = "  " + name;
    if (lead.size() + 1 > USAGE_HELP_COLUMN) {
        return lead + "\n" + wrapped(std::string(USAGE_HELP_COLUMN, ' '), USAGE_HELP_COLUMN, help);
    }
    return wrapped(lead + std::string(USAGE_HELP_COLUMN - lead.size(), ' '), USAGE_HELP_COLUMN, help);
}

std::string number(std::int32_t value) { return std::to_string(value); }

}  // namespace

std::string usageText(const char* programName) {
    const std::string name = programName;
    std::string text;
    std::string answeredAtOnce;  // the forms that touch no device, on the synopsis' last line
    for (const CliCommandEntry& entry : COMMAND_TABLE) {
        if (!entry.touchesDevices) {
            answeredAtOnce += (answeredAtOnce.empty() ? "" : " | ") + std::string(entry.synopsis);
            continue;
        }
        text += (text.empty() ? "usage: " : "       ") + name + " [OPTIONS] " + entry.synopsis + "\n";
    }
    text += "       " + name + " " + answeredAtOnce + "\n\n";
    text += "Asks UPS units on USB HID whether they are seen and whether they answer.\n\n";
    for (const CliCommandEntry& entry : COMMAND_TABLE) {
        if (entry.summary != nullptr) text += usageRow(entry.synopsis, entry.summary);
    }
    text += "\n" + wrapped("", 0,
                           "COMMAND takes the escapes \\r \\n \\t \\\\ and \\xNN; units act on a command at its CR, "
                           "so most commands end with \\r, as 'Q1\\r'. In the reply, bytes outside printable ASCII "
                           "are shown the same way.");
    text += "\nThe unit (" + commandsTaking(TAKES_SLOT, 0, " and ") + "; default: the first unit a scan finds):\n";
    text +=
        usageRow("--slot N", "the unit in slot N (0-" + number(MAX_SLOTS - 1) + ") of a full scan, as list shows it");
    text += usageRow("--serial S", "the unit of a full scan whose serial number is exactly S");
    text += usageRow("--vid V --pid P",
                     "the first unit with these USB ids (hex), searched as the host's findUSBDevices does; with "
                     "--serial S, the first whose identity reply matches S; supported model or not (not for " +
                         commandsTaking(TAKES_SLOT, TAKES_IDS, " or ") + ")");
    text += "\nOptions:\n";
    text += usageRow("--length E", "reply bytes to gather, 1-" + number(MAX_EXPECTED_LENGTH) + " (default " +
                                       number(DEFAULT_EXPECTED_LENGTH) + "); the reply ends at its first CR");
    text += usageRow("--interval S", "seconds between the polls of " + pollingCommands() + ", 1-" +
                                         number(MAX_INTERVAL_S) + " (default " + number(DEFAULT_INTERVAL_S) + ")");
    text += usageRow("--count N", "stop " + pollingCommands() + " after N polls, 1-" + number(MAX_COUNT) +
                                      " (default: until interrupted)");
    text += usageRow("--json", pollingCommands() + ": one JSON object per poll");
    text += usageRow("--trace", "show each report written and read, with its time, on stderr");
    text += usageRow("--simulate FLEET",
                     "use the simulated units of a fleet file (hidupsctl-sim only; without it hidupsctl-sim reads "
                     "HIDUPS_SIMULATION)");
    text += usageRow("--help, -h", "this text");
    text += usageRow("--version", "the version of " + name + ", and where to report a problem");
    text += "\n" + wrapped("", 0,
                           "Exit status: " + number(EXIT_OK) + " ok, " + number(EXIT_PLATFORM_ERROR) +
                               " the HID interfaces cannot be listed, " + number(EXIT_BAD_ARGUMENTS) +
                               " bad arguments (nothing was sent), " + number(EXIT_NO_UNIT) + " no unit found, " +
                               number(EXIT_NO_ANSWER) + " the unit gave no answer.");
    return text;
}
