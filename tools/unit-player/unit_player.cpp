/*
 * Moves a unit between its fresh, open and closed states and passes output reports to its
 * behaviour, without touching the device itself.
 */
#include "unit_player.h"

#include "hidraw_node.h"

void playerReset(UnitPlayer* player) {
    player->node[0] = '\0';
    player->opened = false;
    player->outputsHeard = 0;
    resetBehaviour(&player->behaviour);
}

void playerClosed(UnitPlayer* player) {
    player->opened = false;
    player->behaviour.outgoing.clear();
    player->behaviour.heard.clear();
}

bool playerHearOutput(UnitPlayer* player, const std::uint8_t* report, std::size_t size, std::uint64_t nowMs) {
    const std::int64_t unplugAfter = player->unit.plugging.unplugAfter;
    // With unplugAfter 2, the first two reports return true and the third returns false, unheard
    // and uncounted; a negative value switches the fault off.
    if (unplugAfter >= 0 && player->outputsHeard >= static_cast<std::uint64_t>(unplugAfter)) {
        return false;
    }
    // Counted before the check, so a refused report also uses up unplugAfter.
    ++player->outputsHeard;
    // A report that Windows would refuse is not heard here either.
    if (takesOutputReport(player->unit, report, size)) {
        hearOutputReport(player->unit, &player->behaviour, report, size, nowMs);
    }
    return true;
}

std::size_t wireOffset(const SimUnit& unit) { return unit.reportId == 0 ? 1 : 0; }

bool playerFindNode(UnitPlayer* player) {
    return player->node[0] != '\0' || findHidrawNode(player->uniq, player->node, sizeof player->node);
}
