// The command loop of the unit players: plugs the fleet's units in one at a
// time, so that hidraw numbers follow the fleet order, reports each node, and
// carries out the commands read from standard input.
#include "player_loop.h"

#include "fleet/fleet_file.h"
#include "posix/monotonic_clock.h"
#include "unit_player.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint64_t NODE_WAIT_MS = 10000;  // for the kernel to make a unit's hidraw node
constexpr int NODE_POLL_MS = 5;

const PlayerTool* tool = nullptr;

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

std::uint64_t nowMs() { return static_cast<std::uint64_t>(monotonicMs()); }

// The fleet's faults that break a platform call rather than the device have
// nothing to stand for on a real kernel; a unit comes back by "plug I" there.
void warnAboutFaults(const SimUnit& unit, int index) {
    auto ignored = [index](const char* name) {
        std::fprintf(stderr, "%s: unit %d: fault %s cannot be shown on a kernel; ignored\n", tool->name, index, name);
    };
    const SimUnit fresh;
    for (const FleetFault& fault : FLEET_FAULTS) {
        if (fault.record == FleetFaultRecord::CALL && fault.get(unit) != fault.get(fresh)) ignored(fault.name);
    }
    if (unit.plugging.replugAfterMs != fresh.plugging.replugAfterMs) ignored("replug-after");
}

bool checkUnits(const std::vector<SimUnit>& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        warnAboutFaults(units[i], static_cast<int>(i));
        if (!tool->checkUnit(units[i], static_cast<int>(i))) {
            return false;
        }
    }
    return tool->checkFleet == nullptr || tool->checkFleet(units);
}

struct Control {
    int fd = STDIN_FILENO;  // -1 once standard input has ended
    std::string pending;    // a command line not yet complete
};

// Carries out one command line; false for "quit".
bool runCommand(const std::string& line, std::vector<UnitPlayer>* players, std::deque<int>* toPlug) {
    char verb[16] = {};
    int index = -1;
    int fields = std::sscanf(line.c_str(), "%15s %d", verb, &index);
    if (fields == 1 && std::strcmp(verb, "quit") == 0) {
        return false;
    }
    bool known = fields == 2 && (std::strcmp(verb, "plug") == 0 || std::strcmp(verb, "unplug") == 0 ||
                                 std::strcmp(verb, "queued") == 0);
    if (!known || index < 0 || index >= static_cast<int>(players->size())) {
        if (fields > 0) {
            std::fprintf(stderr, "%s: unknown command '%s' (unplug I, plug I, queued I, quit)\n", tool->name,
                         line.c_str());
        }
        return true;
    }
    UnitPlayer& player = (*players)[static_cast<std::size_t>(index)];
    if (verb[0] == 'q') {
        scheduleOpenReports(player.unit, &player.behaviour, nowMs());
        std::printf("queued %d\n", index);
    } else if (verb[0] == 'p') {
        if (player.fd < 0) {
            toPlug->push_back(index);
        }
    } else if (player.fd >= 0) {
        playerUnplug(&player);
        std::printf("unplugged %d\n", index);
    } else if (std::erase(*toPlug, index) > 0) {
        // Read together with its plug, before the unit was made: it is never made.
        std::printf("unplugged %d\n", index);
    }
    return true;
}

// Reads what standard input has; false for "quit".
bool readControl(Control* control, std::vector<UnitPlayer>* players, std::deque<int>* toPlug) {
    char buffer[256];
    ssize_t n = read(control->fd, buffer, sizeof buffer);
    if (n <= 0) {
        if (n == 0 || errno != EINTR) {
            control->fd = -1;  // the units keep playing without commands
        }
        return true;
    }
    control->pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end = control->pending.find('\n'); end != std::string::npos; end = control->pending.find('\n')) {
        std::string line = control->pending.substr(0, end);
        control->pending.erase(0, end + 1);
        if (!runCommand(line, players, toPlug)) {
            return false;
        }
    }
    return true;
}

int play(std::vector<UnitPlayer>* players) {
    std::deque<int> toPlug;
    for (const UnitPlayer& player : *players) {
        toPlug.push_back(player.index);
    }
    Control control;
    int creating = -1;  // one unit at a time, so hidraw numbers follow the fleet order
    std::uint64_t createdAt = 0;
    bool ready = false;
    sigset_t waitMask;
    sigemptyset(&waitMask);

    while (stopRequested == 0) {
        std::uint64_t now = nowMs();
        if (creating < 0 && !toPlug.empty()) {
            const int next = toPlug.front();
            toPlug.pop_front();
            // A unit asked for twice is plugged in once.
            if ((*players)[static_cast<std::size_t>(next)].fd >= 0) {
                continue;
            }
            creating = next;
            createdAt = now;
            if (!playerPlug(&(*players)[static_cast<std::size_t>(creating)], static_cast<int>(getpid()))) {
                return 1;
            }
        }
        if (creating >= 0) {
            UnitPlayer& player = (*players)[static_cast<std::size_t>(creating)];
            if (player.fd < 0) {
                creating = -1;  // unplugged before the kernel made its node
                continue;
            }
            if (playerFindNode(&player)) {
                std::printf("unit %d %04x:%04x %s\n", creating, player.unit.vendorId, player.unit.productId,
                            player.node);
                creating = -1;
                continue;
            }
            if (now - createdAt > NODE_WAIT_MS) {
                std::fprintf(stderr, "%s: unit %d: the kernel made no hidraw node\n", tool->name, creating);
                return 1;
            }
        } else if (!ready) {
            ready = true;
            std::printf("ready\n");
        }

        std::vector<pollfd> fds;
        fds.push_back(pollfd{control.fd, POLLIN, 0});
        int timeout = creating >= 0 ? NODE_POLL_MS : -1;
        for (const UnitPlayer& player : *players) {
            fds.push_back(pollfd{player.fd, POLLIN, 0});
            std::uint64_t due = 0;
            if (playerNextDue(player, &due)) {
                int wait = due > now ? static_cast<int>(due - now) : 0;
                timeout = timeout < 0 || wait < timeout ? wait : timeout;
            }
        }
        timespec limit{timeout / 1000, (timeout % 1000) * 1000000L};
        int readyCount = ppoll(fds.data(), fds.size(), timeout < 0 ? nullptr : &limit, &waitMask);
        if (readyCount < 0 && errno != EINTR) {
            std::fprintf(stderr, "%s: poll: %s\n", tool->name, std::strerror(errno));
            return 1;
        }
        now = nowMs();
        if (readyCount > 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0 && !readControl(&control, players, &toPlug)) {
            break;
        }
        for (std::size_t i = 0; i < players->size(); ++i) {
            UnitPlayer& player = (*players)[i];
            if (player.fd < 0 || (fds[i + 1].revents & POLLIN) == 0) {
                continue;
            }
            PlayerResult result = playerHandleEvents(&player, now);
            if (result == PlayerResult::UNPLUGGED) {
                std::printf("unplugged %d\n", player.index);
            } else if (result == PlayerResult::FAILED) {
                std::fprintf(stderr, "%s: unit %d: the device cannot be read\n", tool->name, player.index);
                playerUnplug(&player);
                std::printf("unplugged %d\n", player.index);
            }
        }
        for (UnitPlayer& player : *players) {
            playerSendDue(&player, nowMs());
        }
    }
    return 0;
}

}  // namespace

int runPlayerTool(const PlayerTool& playerTool, int argc, char** argv) {
    tool = &playerTool;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(tool->usage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(tool->usage, stderr);
        return 2;
    }
    std::vector<SimUnit> units;
    std::string error;
    if (!loadFleetFile(argv[1], &units, &error)) {
        std::fprintf(stderr, "%s: %s\n", tool->name, error.c_str());
        return 2;
    }
    if (!checkUnits(units)) {
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGPIPE, SIG_IGN);
    // The stop signals are let in only while waiting, so none is lost between checks.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    std::vector<UnitPlayer> players(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        players[i].unit = units[i];
        players[i].index = static_cast<int>(i);
    }
    int status = play(&players);
    for (UnitPlayer& player : players) {
        playerUnplug(&player);
    }
    return status;
}
