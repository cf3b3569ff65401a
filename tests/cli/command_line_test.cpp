// hidupsctl's command line: what each argv asks for, and what is refused.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "command_line.h"
#include "exit_codes.h"

namespace {

// Puts the program name in front, since parseCommandLine takes a whole argv and element 0 is not
// an argument. The list is taken by value, so the insertion leaves the caller's table row
// unchanged. There is no null after the last pointer: the count alone bounds the array.
int parse(std::vector<const char*> args, CliOptions* options, std::string* error) {
    args.insert(args.begin(), "hidupsctl");
    return parseCommandLine(static_cast<int>(args.size()), args.data(), options, error);
}

// One accepted argv and what it must parse to. The args hold what a user types, so "Q1\\r" is the
// four characters Q, 1, backslash, r, while commandBytes holds the three bytes left once the
// escape is decoded.
struct Accepted {
    std::vector<const char*> args;
    CliCommand command;
    UnitSelection selection;
    std::string commandBytes;
};

TEST(CommandLine, AcceptsEachCommandAndUnitSelection) {
    // Options may stand before or after the command word, and "--" ends them, so "--x\\r" is then
    // a command to send. A serial given along with --vid and --pid still yields SELECT_IDS. Help
    // and version win over errors elsewhere in the line: 999 is past the --length limit and
    // --bogus is unknown, yet both rows are accepted. An empty command is accepted for send, which
    // differs from giving none.
    const Accepted cases[] = {
        {{"list"}, CLI_LIST, SELECT_FIRST, ""},
        {{"send", "Q1\\r"}, CLI_SEND, SELECT_FIRST, "Q1\r"},
        {{"watch", "Q1\\r"}, CLI_WATCH, SELECT_FIRST, "Q1\r"},
        {{"send", "--slot", "3", "I\\r"}, CLI_SEND, SELECT_SLOT, "I\r"},
        {{"--slot=31", "send", "F\\r"}, CLI_SEND, SELECT_SLOT, "F\r"},
        {{"send", "--serial", "GASV0001", "Q1\\r"}, CLI_SEND, SELECT_SERIAL, "Q1\r"},
        {{"send", "--vid", "0665", "--pid", "0x5161", "Q1\\r"}, CLI_SEND, SELECT_IDS, "Q1\r"},
        {{"send", "--serial", "GASV", "--vid", "06DA", "--pid", "201", "Q1\\r"}, CLI_SEND, SELECT_IDS, "Q1\r"},
        {{"send", "--", "--x\\r"}, CLI_SEND, SELECT_FIRST, "--x\r"},
        {{"send", ""}, CLI_SEND, SELECT_FIRST, ""},
        {{"--help"}, CLI_HELP, SELECT_FIRST, ""},
        {{"send", "--length", "999", "-h"}, CLI_HELP, SELECT_FIRST, ""},
        {{"help"}, CLI_HELP, SELECT_FIRST, ""},
        {{"send", "--bogus", "--version"}, CLI_VERSION, SELECT_FIRST, ""},
        {{"record", "--serial", "GASV0001"}, CLI_RECORD, SELECT_SERIAL, ""},
    };
    for (const Accepted& c : cases) {
        CliOptions options;
        std::string error;
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        // Stops the whole test at the first refused row, as the options of a refused line are not
        // worth comparing.
        ASSERT_EQ(parse(c.args, &options, &error), EXIT_OK) << error;
        EXPECT_EQ(options.command, c.command);
        EXPECT_EQ(options.selection, c.selection);
        EXPECT_EQ(options.commandBytes, c.commandBytes);
    }
}

// One options object serves all three parses, so the later ones also show that nothing is carried
// over from the line before.
TEST(CommandLine, KeepsTheValuesGiven) {
    CliOptions options;
    std::string error;
    ASSERT_EQ(parse({"--trace", "watch", "--vid", "06da", "--pid=0201", "--serial", "GASV0005", "--length", "47",
                     "--interval", "2", "--count", "3", "--simulate", "demo.fleet", "Q1\\r"},
                    &options, &error),
              EXIT_OK)
        << error;
    // The ids are read as hex with or without 0x and in either letter case: "0201" is 0x0201,
    // which is 513 and not 201.
    EXPECT_EQ(options.vendorId, 0x06DA);
    EXPECT_EQ(options.productId, 0x0201);
    EXPECT_EQ(options.serial, "GASV0005");
    EXPECT_EQ(options.expectedLength, 47);
    EXPECT_EQ(options.intervalS, 2);
    EXPECT_EQ(options.count, 3);
    EXPECT_EQ(options.fleetPath, "demo.fleet");
    EXPECT_TRUE(options.trace);

    ASSERT_EQ(parse({"send", "--slot", "0", "X\\r"}, &options, &error), EXIT_OK);
    // Each of these was set by the first parse (47, 3, true and a path), so a parse that did not
    // reset its options would fail here.
    EXPECT_EQ(options.expectedLength, DEFAULT_EXPECTED_LENGTH);
    EXPECT_EQ(options.count, 0);
    EXPECT_FALSE(options.trace);
    EXPECT_TRUE(options.fleetPath.empty());

    // record: every command after the word, in order, escapes decoded
    ASSERT_EQ(parse({"record", "--slot", "2", "Q1\\r", "F\\r"}, &options, &error), EXIT_OK) << error;
    EXPECT_EQ(options.recordCommands, (std::vector<std::string>{"Q1\r", "F\r"}));
    EXPECT_EQ(options.slot, 2);
}

// Walks the command numbers from CLI_HELP up to CLI_COMMAND_COUNT, so a command added to the enum
// without a row fails here without any change to the test.
TEST(CommandLine, EveryCommandHasOneRowWithARunProcedure) {
    std::set<std::string> words;
    CliOptions unknownOptions;
    std::string unknown;
    // The refusal of a word that names no command is kept, because its text must offer every
    // command word; the loop searches it for each.
    ASSERT_NE(parse({"lst"}, &unknownOptions, &unknown), EXIT_OK);
    for (int command = CLI_HELP; command < CLI_COMMAND_COUNT; ++command) {
        const CliCommandEntry* entry = commandEntry(static_cast<CliCommand>(command));
        ASSERT_NE(entry, nullptr) << "command " << command << " has no row";
        EXPECT_EQ(entry->command, command);
        EXPECT_NE(entry->run, nullptr) << "command " << command;
        // A row without a word cannot be typed as a command, so the checks on words below do not
        // apply to it.
        if (entry->word == nullptr) continue;
        // The insertion reports false when the word is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(words.insert(entry->word).second) << entry->word << " names two commands";
        // The leading space keeps a word from being found as the tail of a longer one.
        EXPECT_NE(unknown.find(std::string(" ") + entry->word), std::string::npos)
            << "an unknown command's choices leave out " << entry->word << ": " << unknown;
        // Each word parses to its own command.
        CliOptions options;
        std::string error;
        const char* args[] = {"hidupsctl", entry->word, "Q1\\r"};
        // The array always holds an operand, but a count of 2 hides it from commands that take
        // none, which would otherwise refuse it as an unexpected argument.
        const int argc = entry->operands == NO_OPERANDS ? 2 : 3;
        EXPECT_EQ(parseCommandLine(argc, args, &options, &error), EXIT_OK) << entry->word << ": " << error;
        EXPECT_EQ(options.command, command) << entry->word;
    }
}

// One refused argv and a piece of the message it must give. The reason need not be the whole text:
// "not '4x'" is enough for a bad length.
struct Refused {
    std::vector<const char*> args;
    const char* reason;
};

TEST(CommandLine, RefusesWithTheReason) {
    // Range rows sit just outside the limits: 32 and -1 for slots 0 to 31, 0 and 200 for lengths 1
    // to 199, and 10000 in hex, one past the largest 16-bit id. The "-1" is taken as the value of
    // --slot, not as an option of its own.
    const Refused cases[] = {
        {{}, "no command given"},
        {{"lst"}, "unknown command 'lst'"},
        {{"send"}, "send needs the command to send"},
        {{"watch", "--count", "2"}, "watch needs the command to send"},
        {{"list", "extra"}, "unexpected argument 'extra'"},
        {{"send", "A\\r", "B\\r"}, "unexpected argument 'B\\r'"},
        {{"send", "--bogus", "X"}, "unknown option '--bogus'"},
        {{"send", "X", "--slot"}, "--slot needs a value"},
        {{"send", "--slot", "32", "X"}, "--slot needs a slot index from 0 to 31, not '32'"},
        {{"send", "--slot", "-1", "X"}, "--slot needs a slot index from 0 to 31, not '-1'"},
        {{"send", "--slot", "1", "--slot", "2", "X"}, "--slot given twice"},
        {{"send", "--length", "0", "X"}, "--length needs a reply length from 1 to 199, not '0'"},
        {{"send", "--length", "200", "X"}, "--length needs a reply length from 1 to 199, not '200'"},
        {{"send", "--length", "4x", "X"}, "not '4x'"},
        {{"send", "--vid", "0665", "X"}, "--vid and --pid go together"},
        {{"send", "--vid", "10000", "--pid", "1", "X"}, "--vid needs a USB vendor id in hex"},
        {{"send", "--vid", "0665", "--pid", "0xg1", "X"}, "--pid needs a USB product id in hex"},
        {{"send", "--slot", "1", "--serial", "S", "X"}, "--slot cannot be combined"},
        {{"send", "--slot", "1", "--vid", "1", "--pid", "2", "X"}, "--slot cannot be combined"},
        {{"list", "--serial", "S"}, "list takes no"},
        {{"list", "--length", "5"}, "list takes no"},
        {{"send", "--count", "3", "X"}, "--interval, --count and --json are for watch"},
        {{"--json", "list"}, "--interval, --count and --json are for watch"},
        {{"record", "--vid", "1", "--pid", "2"}, "record takes no --vid"},
        {{"record", "Q1\\r", ""}, "record cannot ask the empty command"},
        {{"watch", "--interval", "0", "X"}, "--interval needs a number of seconds"},
        {{"watch", "--count", "0", "X"}, "--count needs a number of polls"},
        {{"send", "Q1\\q"}, "in the command 'Q1\\q': \\q is no escape"},
        {{"--simulate=", "list"}, "--simulate needs the path of a fleet file"},
    };
    for (const Refused& c : cases) {
        CliOptions options;
        std::string error;
        SCOPED_TRACE(c.reason);
        // Both checks let the loop go on after a failure, so one run shows every row that is
        // wrong, each named by its reason.
        EXPECT_EQ(parse(c.args, &options, &error), EXIT_BAD_ARGUMENTS);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
