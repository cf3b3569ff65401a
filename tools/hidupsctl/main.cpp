// hidupsctl: is my UPS seen, and does it answer? A command line on the
// library's core, for users and for host developers.
#include <cstdio>
#include <string>

#include "command_line.h"
#include "exit_codes.h"
#include "session.h"

int main(int argc, char** argv) {
    // Lines reach a pipe as they are printed, in order with stderr.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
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
