/*
 * Finds the one unit that the options name, sends it a command and prints its reply. startUnit has
 * selectUnit fill the slot table and pick a slot, and that index is what describeSlot and pollUnit
 * work on until the table is freed. startUnit frees the table itself when it fails; after a
 * success the caller must do so, once it is done with the slot. The reply goes to stdout, while
 * notes, errors and the unit's description go to stderr, so that a pipe receives the reply alone.
 */
#include "unit_command.h"

#include <cstdio>
#include <string>

#include "byte_text.h"
#include "discovery/full_scan.h"
#include "discovery/serial_search.h"
#include "exit_codes.h"
#include "interface_list.h"
#include "progress.h"
#include "registry/slot_table.h"
#include "session.h"
#include "transport/device_channel.h"
#include "transport/report_exchange.h"

namespace {

// The slot that findDeviceBySerial fills: the table is this program's alone.
constexpr std::int32_t SEARCH_SLOT = 0;

// Places the unit the options name; its slot index in *index, and how many
// supported units the scan found in *scanned (-1 for a search by ids).
int selectUnit(const CliOptions& options, std::int32_t* index, std::int32_t* scanned, std::string* error) {
    *scanned = -1;
    if (options.selection == SELECT_IDS) {
        const std::string ids = idsText(options.vendorId, options.productId);
        *index = SEARCH_SLOT;
        // This search reports only whether it filled the slot, so scanned stays -1 and startUnit
        // does not take a miss for a scan that found nothing.
        if (findDeviceBySerial(options.serial.c_str(), options.productId, options.vendorId, SEARCH_SLOT) == 1) {
            return EXIT_OK;
        }
        *error = options.serial.empty() ? "no unit " + ids + " found"
                                        : "no unit " + ids + " whose identity reply matches '" + options.serial + "'";
        return EXIT_NO_UNIT;
    }
    // The units found occupy slots 0 to found - 1, which the loop and the bound below rely on.
    const std::int32_t found = scanAllDevices();
    *scanned = found;
    const std::string scanText = "the scan found " + countOf(static_cast<std::size_t>(found), "supported unit");
    if (options.selection == SELECT_SERIAL) {
        for (std::int32_t i = 0; i < found; ++i) {
            // If two units share a serial number, the one in the lower slot is taken.
            if (options.serial == slotAt(i)->serialNum) {
                *index = i;
                return EXIT_OK;
            }
        }
        *error = "no unit with the serial number '" + options.serial + "'; " + scanText;
        return EXIT_NO_UNIT;
    }
    *index = options.selection == SELECT_SLOT ? options.slot : 0;
    // With two units found, slots 0 and 1 pass and slot 2 is refused. With none found, even the
    // default slot 0 is refused.
    if (*index < found) return EXIT_OK;
    *error = found == 0 ? "no supported unit found" : "no unit in slot " + std::to_string(*index) + "; " + scanText;
    return EXIT_NO_UNIT;
}

// Sends the command; the reply made visible in *shown, and whether it lacks
// its CR in *cut, or EXIT_NO_ANSWER with the reason.
int pollUnit(const CliOptions& options, std::int32_t index, std::string* shown, bool* cut) {
    DeviceSlot* slot = slotAt(index);
    const std::string reply = exchange(options.commandBytes.c_str(), options.expectedLength, slot);
    flushTrace();
    // An empty reply means no answer; testing for it first also makes back() valid.
    if (!reply.empty()) {
        *shown = visibleText(reply);
        *cut = reply.back() != CR;
        return EXIT_OK;
    }
    // Looked at after the exchange, to tell a channel that is not open from a unit that stayed
    // silent.
    if (slot->deviceHandle == INVALID_HANDLE) {
        *shown = "no answer: the unit's channel did not open";
    } else {
        *shown = "no answer (report lengths: input " + std::to_string(slot->caps.inputReportByteLength) + ", output " +
                 std::to_string(slot->caps.outputReportByteLength) + ")";
    }
    return EXIT_NO_ANSWER;
}

}  // namespace

// The index must be that of a filled slot, and the call must come before the slot table is freed.
std::string describeSlot(std::int32_t index) {
    const DeviceSlot* slot = slotAt(index);
    const std::string serial = slot->serialNum[0] != '\0' ? visibleText(std::string(slot->serialNum)) : "(none)";
    return "slot " + std::to_string(index) + ", " + idsText(slot->vendorId, slot->productId) + ", serial " + serial;
}

// Finds the unit, or says why not. EXIT_OK when the unit can be polled.
int startUnit(const CliOptions& options, std::int32_t* index) {
    // Only a note: the command is still sent as given. The empty test guards back().
    if (commandEntry(options.command)->operands == ONE_COMMAND &&
        (options.commandBytes.empty() || options.commandBytes.back() != CR)) {
        std::fprintf(stderr, "%s: note: the command does not end with \\r; units act on a command at its CR\n",
                     PROGRAM_NAME);
    }
    std::string error;
    std::int32_t scanned = 0;
    progressBegin(options);
    const int status = selectUnit(options, index, &scanned, &error);
    // Ends the progress line before the trace or an error is written to the same terminal.
    progressEnd();
    flushTrace();
    if (status != EXIT_OK) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, error.c_str());
        closeChannelsAndFreeSlotTable();
        const std::string unopened = unopenedUnits();
        if (!unopened.empty()) {
            std::fprintf(stderr, "%s%s: '%s list' tells what to do\n", unopened.c_str(), PROGRAM_NAME, PROGRAM_NAME);
        } else if (scanned == 0) {
            // Reached only when a full scan found no unit; a search by ids leaves -1 here, and a
            // wrong slot or serial number leaves a positive count.
            std::fprintf(stderr, "%s", noUnitHelp().c_str());
        }
    }
    return status;
}

int runSend(const CliOptions& options) {
    std::int32_t index = 0;
    int status = startUnit(options, &index);
    // No cleanup is needed here, as startUnit has already freed the slot table.
    if (status != EXIT_OK) return status;
    // stdout may be buffered and stderr is not, so flushing first keeps the two in order when they
    // share a destination.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, describeSlot(index).c_str());
    std::string shown;
    bool cut = false;
    status = pollUnit(options, index, &shown, &cut);
    if (status == EXIT_OK) {
        std::printf("%s\n", shown.c_str());
        // A reply without its CR is still printed and still returns EXIT_OK; only the note on
        // stderr tells the difference.
        if (cut) {
            // The library ends a reply with its CR unless the unit stopped sending first.
            std::fflush(stdout);
            std::fprintf(stderr,
                         "%s: the reply ends without its CR: the unit stopped sending before the end (or sent a NUL "
                         "byte, which ends the reply text)\n",
                         PROGRAM_NAME);
        }
    } else {
        std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, shown.c_str());
    }
    // Runs whether or not the unit answered, and after the last use of the slot.
    closeChannelsAndFreeSlotTable();
    return status;
}
