#include "unit_player.h"

#include "uhid_device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Reports always go out full length: the kernel does not take short ones.
void sendReport(const UnitPlayer& player, const std::vector<std::uint8_t>& report) {
    std::size_t skip = wireOffset(player.unit);
    if (report.size() > skip) {
        uhidSendInput(player.fd, report.data() + skip, report.size() - skip);
    }
}

// One event; false when it unplugged the unit.
bool handleEvent(UnitPlayer* player, const uhid_event& event, std::uint64_t nowMs, bool* freshOpen) {
    switch (event.type) {
    case UHID_OPEN:
        player->opened = true;
        *freshOpen = true;
        break;
    case UHID_CLOSE:
    case UHID_STOP:
        playerClosed(player);
        break;
    case UHID_GET_REPORT:
    case UHID_SET_REPORT:
        uhidRefuseRequest(player->fd, event);
        break;
    case UHID_OUTPUT:
        // hidraw hands the report's first byte through as it was written.
        if (event.u.output.rtype == UHID_OUTPUT_REPORT &&
            !playerHearOutput(player, event.u.output.data, event.u.output.size, nowMs)) {
            playerUnplug(player);
            return false;
        }
        break;
    default:
        break;
    }
    return true;
}

}  // namespace

bool playerPlug(UnitPlayer* player, int pid) {
    std::snprintf(player->uniq, sizeof player->uniq, "uhid-units:%d:%d", pid, player->index);
    char name[64];
    std::snprintf(name, sizeof name, "hidups virtual unit %d", player->index);
    playerReset(player);
    player->fd = uhidCreate(player->unit, name, player->uniq);
    if (player->fd < 0) {
        const char* hint = errno == ENOENT   ? " (load the uhid module: modprobe uhid)"
                           : errno == EACCES ? " (needs root or write access to /dev/uhid)"
                                             : "";
        std::fprintf(stderr, "uhid-units: /dev/uhid: %s%s\n", std::strerror(errno), hint);
        return false;
    }
    return true;
}

void playerUnplug(UnitPlayer* player) {
    // Closing the uhid device removes it from the kernel before close returns.
    if (player->fd >= 0) {
        close(player->fd);
    }
    player->fd = -1;
    player->node[0] = '\0';
    playerClosed(player);
}

PlayerResult playerHandleEvents(UnitPlayer* player, std::uint64_t nowMs) {
    // The kernel's events are taken as a batch: a probe that opened and closed
    // the node before the unit got to run must not receive the queued reports
    // meant for the channel opened after it.
    bool freshOpen = false;
    bool any = false;
    uhid_event event{};
    while (uhidReadEvent(player->fd, &event)) {
        any = true;
        if (!handleEvent(player, event, nowMs, &freshOpen)) {
            return PlayerResult::UNPLUGGED;
        }
    }
    if (!any && errno != EAGAIN) {
        return PlayerResult::FAILED;
    }
    // Reports already waiting whenever the node is opened.
    if (freshOpen && player->opened) {
        for (const std::vector<std::uint8_t>& report : queuedReports(player->unit)) {
            sendReport(*player, report);
        }
    }
    return PlayerResult::OK;
}

void playerSendDue(UnitPlayer* player, std::uint64_t nowMs) {
    std::vector<std::uint8_t> report;
    while (player->opened && takeDueReport(&player->behaviour, nowMs, &report)) {
        sendReport(*player, report);
    }
}

bool playerNextDue(const UnitPlayer& player, std::uint64_t* dueMs) {
    return player.opened && nextDueMs(player.behaviour, dueMs);
}
