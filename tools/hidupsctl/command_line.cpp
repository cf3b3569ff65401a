/*
 * Turns argv into a CliOptions, or into one error message, without touching a device.
 * parseCommandLine first looks for help and version, then walks the arguments once: options go
 * through takeValue and readOption, the first other argument is the command word, and later ones
 * are decoded as commands for the unit. Rules that depend on several arguments wait for
 * checkCombination, because options may come before or after the command word. A struct of flags,
 * Given, carries what was typed from readOption to that last check.
 */
#include "command_line.h"

#include <cstring>

#include "byte_text.h"
#include "exit_codes.h"
#include "registry/device_slot.h"
#include "transport/report_exchange.h"

namespace {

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

struct CommandWord {
    const char* word;
    CliCommand command;
};
constexpr CommandWord COMMAND_WORDS[] = {
    {"list", CLI_LIST}, {"send", CLI_SEND}, {"watch", CLI_WATCH}, {"record", CLI_RECORD}, {"help", CLI_HELP},
};
// Repeats the words of COMMAND_WORDS by hand, so a new command word has to be added in both
// places.
constexpr const char* COMMAND_CHOICE = "use list, send, watch, record or help";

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

// Runs after all arguments are read, since a rule may involve an option typed after the command
// word. The positionals count includes the command word, so "send 'Q1\r'" has 2. On success it
// also settles how the unit is selected.
int checkCombination(const Given& given, int positionals, CliOptions* options, std::string* error) {
    const bool send = options->command == CLI_SEND;
    const bool watch = options->command == CLI_WATCH;
    const bool record = options->command == CLI_RECORD;
    const char* word = send ? "send" : "watch";
    if ((send || watch) && positionals < 2) {
        return bad(error, std::string(word) + " needs the command to send, as 'Q1\\r'");
    }
    if (given.vendor != given.product) return bad(error, "--vid and --pid go together");
    if (given.slot && (given.serial || given.vendor)) {
        return bad(error, "--slot cannot be combined with --serial, --vid or --pid");
    }
    // --interval, --count and --json are refused for list by the watch rule further down, which
    // leaves it --trace and --simulate.
    if (options->command == CLI_LIST && (given.slot || given.serial || given.vendor || given.length)) {
        return bad(error, "list takes no --slot, --serial, --vid, --pid or --length");
    }
    // record may still pick its unit by --slot or --serial.
    if (record && (given.vendor || given.length)) return bad(error, "record takes no --vid, --pid or --length");
    if (!watch && (given.interval || given.count || options->json)) {
        return bad(error, "--interval, --count and --json are for watch");
    }
    // The ids are tested before the serial number because --vid, --pid and --serial together mean
    // a search by ids, with the serial number as a further condition. --slot cannot meet either of
    // them here, as that was refused above.
    options->selection = given.slot     ? SELECT_SLOT
                         : given.vendor ? SELECT_IDS
                         : given.serial ? SELECT_SERIAL
                                        : SELECT_FIRST;
    return EXIT_OK;
}

}  // namespace

// The reset makes CLI_HELP the starting command, so the early returns for help need only return
// EXIT_OK. After a failure *options may be partly filled.
int parseCommandLine(int argc, const char* const* argv, CliOptions* options, std::string* error) {
    *options = CliOptions{};
    bool version = false;
    // A pass of its own, so that help and version work even when the rest of the line is wrong.
    // Help wins wherever it stands: "--version --help" shows the help. Arguments after "--" are
    // left out, but an option's separate value is not: "--serial -h" asks for help.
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
        // Only the first "--" ends the options; a second one is read as an ordinary argument.
        if (!optionsEnded && std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && std::strcmp(arg, "--trace") == 0) {
            options->trace = true;
        } else if (!optionsEnded && std::strcmp(arg, "--json") == 0) {
            options->json = true;
        } else if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
            // A lone "-" and an empty argument do not get here and count as positionals. The split
            // is at the first '=', so "--serial=A=B" has the value A=B. "--json=1" does get here
            // and is refused, because --json takes no value.
            const char* equals = std::strchr(arg, '=');
            const std::string name = equals != nullptr ? std::string(arg, equals) : std::string(arg);
            if (!takesValue(name)) return bad(error, "unknown option '" + name + "'");
            std::string value;
            if (!takeValue(argc, argv, &i, equals != nullptr ? equals + 1 : nullptr, &value)) {
                return bad(error, name + " needs a value");
            }
            if (readOption(name, value, &given, options, error) != EXIT_OK) return EXIT_BAD_ARGUMENTS;
        } else if (positionals == 0) {
            const CommandWord* known = nullptr;
            for (const CommandWord& command : COMMAND_WORDS) {
                if (std::strcmp(arg, command.word) == 0) known = &command;
            }
            if (known == nullptr) return bad(error, "unknown command '" + std::string(arg) + "'; " + COMMAND_CHOICE);
            // Arguments after the word help are not looked at, while an error before it has
            // already been reported.
            if (known->command == CLI_HELP) return EXIT_OK;
            options->command = known->command;
            ++positionals;
        } else if ((positionals == 1 && (options->command == CLI_SEND || options->command == CLI_WATCH)) ||
                   options->command == CLI_RECORD) {
            // send and watch get here once, for their single command; record gets here for each
            // further argument. A second command for send falls through to the error below.
            std::string bytes;
            std::string reason;
            // Decoded into a separate reason, so that the message can quote the argument as it was
            // typed.
            if (decodeEscapes(arg, &bytes, &reason) != EXIT_OK) {
                return bad(error, "in the command '" + std::string(arg) + "': " + reason);
            }
            if (options->command == CLI_RECORD) {
                // The empty command is refused for record only; send and watch accept one.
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
    if (positionals == 0) return bad(error, std::string("no command given; ") + COMMAND_CHOICE);
    return checkCombination(given, positionals, options, error);
}

// The limits and defaults in this text are typed in, not built from constants such as MAX_SLOTS or
// DEFAULT_INTERVAL_S, so a change to those needs a matching one here.
std::string usageText(const char* programName) {
    const std::string name = programName;
    return "usage: " + name + " [OPTIONS] list\n" +  //
           "       " + name + " [OPTIONS] send COMMAND\n" + "       " + name + " [OPTIONS] watch COMMAND\n" +
           "       " + name + " [OPTIONS] record [COMMAND...] > UNIT.fleet\n" + "       " + name +
           " help | --help | --version\n" +
           "\n"
           "Asks UPS units on USB HID whether they are seen and whether they answer.\n"
           "\n"
           "  list             every HID interface: path, ids, report lengths, model,\n"
           "                   and the slot and serial number of each supported unit;\n"
           "                   for an interface that cannot be opened, why not\n"
           "  send COMMAND     sends COMMAND to one unit and prints its reply\n"
           "  watch COMMAND    sends COMMAND every --interval seconds; a Q1 reply is\n"
           "                   shown decoded\n"
           "  record [COMMAND...]\n"
           "                   writes a fleet file that plays the unit back: its ids,\n"
           "                   report lengths and replies to the identity query and\n"
           "                   to the commands (default: Q1, I and F); never record\n"
           "                   commands that switch outputs, start tests or shut down\n"
           "\n"
           "COMMAND takes the escapes \\r \\n \\t \\\\ and \\xNN; units act on a command at\n"
           "its CR, so most commands end with \\r, as 'Q1\\r'. In the reply, bytes outside\n"
           "printable ASCII are shown the same way.\n"
           "\n"
           "The unit (send, watch, record; default: the first unit a scan finds):\n"
           "  --slot N         the unit in slot N (0-31) of a full scan, as list shows it\n"
           "  --serial S       the unit of a full scan whose serial number is exactly S\n"
           "  --vid V --pid P  the first unit with these USB ids (hex), searched as the\n"
           "                   host's findUSBDevices does; with --serial S, the first whose\n"
           "                   identity reply matches S; supported model or not (not\n"
           "                   for record)\n"
           "\n"
           "Options:\n"
           "  --length E       reply bytes to gather, 1-199 (default 100); the reply ends\n"
           "                   at its first CR\n"
           "  --interval S     seconds between the polls of watch (default 5)\n"
           "  --count N        stop watch after N polls (default: until interrupted)\n"
           "  --json           watch: one JSON object per poll\n"
           "  --trace          show each report written and read, with its time, on stderr\n"
           "  --simulate FLEET use the simulated units of a fleet file (hidupsctl-sim only;\n"
           "                   without it hidupsctl-sim reads HIDUPS_SIMULATION)\n"
           "  --help, -h       this text\n"
           "  --version        the version of hidupsctl\n"
           "\n"
           "Exit status: 0 ok, 1 the HID interfaces cannot be listed, 2 bad arguments\n"
           "(nothing was sent), 3 no unit found, 4 the unit gave no answer.\n";
}
