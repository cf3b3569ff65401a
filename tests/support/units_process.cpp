#include "units_process.h"

#include "fleet/fleet_file.h"
#include "fleet_labels.h"
#include "guest_harness.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

pid_t unitsPid = -1;
pid_t laterPid = -1;
int toUnits = -1;
int fromUnits = -1;
std::string unread;
char nodes[MAX_GUEST_UNITS][32];

// Notes where a unit appeared: "unit I VVVV:PPPP /dev/hidrawN".
void noteLine(const std::string& line) {
    int index = -1;
    char ids[16];
    char node[32];
    if (std::sscanf(line.c_str(), "unit %d %15s %31s", &index, ids, node) == 3 && index >= 0 &&
        index < MAX_GUEST_UNITS) {
        std::snprintf(nodes[index], sizeof nodes[index], "%s", node);
    }
}

// A teller started earlier has long ended by the next one.
void reapLaterTeller() {
    if (laterPid > 0) {
        int status = 0;
        waitpid(laterPid, &status, 0);
        laterPid = -1;
    }
}

}  // namespace

bool startUnits(const char* program, const char* fleet) {
    std::vector<SimUnit> units;
    std::string error;
    if (!loadFleetFile(fleet, &units, &error)) {
        std::printf("  %s\n", error.c_str());
        return false;
    }
    usePlayedFleet(units);
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    unitsPid = fork();
    if (unitsPid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execl(program, program, fleet, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toUnits = in[1];
    fromUnits = out[0];
    return unitsPid > 0 && awaitUnitsLine("ready", 30000);
}

void stopUnits() {
    reapLaterTeller();
    if (unitsPid > 0) {
        tellUnits("quit");
        int status = 0;
        waitpid(unitsPid, &status, 0);
    }
    close(toUnits);
    close(fromUnits);
    unitsPid = -1;
}

void tellUnits(const char* command) {
    std::string line = std::string(command) + "\n";
    ssize_t ignored = write(toUnits, line.data(), line.size());
    (void)ignored;
}

void tellUnitsLater(const char* command, int delayMs) {
    reapLaterTeller();
    laterPid = fork();
    if (laterPid == 0) {
        sleepMs(delayMs);
        tellUnits(command);
        _exit(0);
    }
}

bool awaitUnitsLine(const char* prefix, int timeoutMs) {
    std::int64_t deadline = guestNowMs() + timeoutMs;
    for (;;) {
        for (std::size_t end = unread.find('\n'); end != std::string::npos; end = unread.find('\n')) {
            std::string line = unread.substr(0, end);
            unread.erase(0, end + 1);
            noteLine(line);
            if (line.compare(0, std::strlen(prefix), prefix) == 0) {
                return true;
            }
        }
        std::int64_t left = deadline - guestNowMs();
        pollfd p{fromUnits, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        char buffer[512];
        ssize_t n = read(fromUnits, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        unread.append(buffer, static_cast<std::size_t>(n));
    }
}

const char* unitNode(int index) { return index >= 0 && index < MAX_GUEST_UNITS ? nodes[index] : ""; }
