// hidupsctl: is my UPS seen, and does it answer? A command line on the
// library's core, for users and for host developers.
#include <cstdio>

#include "command_line.h"

int main(int argc, char** argv) {
    // Lines reach a pipe as they are printed, in order with stderr.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    return runCommandLine(argc, argv);
}
