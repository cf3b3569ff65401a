// hidupsctl: is my UPS seen, and does it answer? A command line on the
// library's core, for users and for host developers.
#include <cstdio>
#include <string>

#include "command_line.h"
#include "exit_codes.h"
#include "hidups_version.h"
#include "interface_list.h"
#include "session.h"
#include "unit_command.h"

int main(int argc, char** argv) {
    // Lines reach a pipe as they are printed, in order with stderr.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    CliOptions options;
    std::string error;
    if (parseCommandLine(argc, argv, &options, &error) != EXIT_OK) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", PROGRAM_NAME, error.c_str(), PROGRAM_NAME);
        return EXIT_BAD_ARGUMENTS;
    }
    if (options.command == CLI_HELP) {
        std::fputs(usageText(PROGRAM_NAME).c_str(), stdout);
        return EXIT_OK;
    }
    if (options.command == CLI_VERSION) {
        std::printf("%s %s\n", PROGRAM_NAME, HIDUPS_VERSION);
        return EXIT_OK;
    }
    if (startSession(options, &error) != EXIT_OK) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, error.c_str());
        return EXIT_BAD_ARGUMENTS;
    }
    switch (options.command) {
    case CLI_LIST:
        return runList();
    case CLI_SEND:
        return runSend(options);
    case CLI_WATCH:
        return runWatch(options);
    default:
        return runRecord(options);
    }
}
