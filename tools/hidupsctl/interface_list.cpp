/*
 * Prints the table of HID interfaces for list, and answers for other commands which units are out
 * of reach and which interface is behind a slot. runList scans first, which fills the slots, then
 * enumerates the interfaces anew and pairs the two by counting supported units in enumeration
 * order. The slots must therefore stay until the last row is built, as serialOf reads them.
 * readInterface reports an interface it cannot open, while supportedInterface walks scan
 * candidates through probeCandidate, so that its count agrees with the slots.
 */
#include "interface_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "byte_text.h"
#include "discovery/candidate.h"
#include "discovery/full_scan.h"
#include "exit_codes.h"
#include "node_access.h"
#include "progress.h"
#include "registry/model_list.h"
#include "registry/slot_table.h"
#include "session.h"
#include "transport/device_channel.h"
#include "transport/platform/hid_platform.h"

namespace {

// What could be read of one interface, through a probe handle as a scan reads it.
struct InterfaceInfo {
    std::string path;
    bool pathRead = false;
    bool opened = false;
    bool idsRead = false;
    bool capsRead = false;
    HidAttributes attributes{};
    HidCaps caps{};
    std::string whyNotOpened;  // when it cannot be opened
    bool permission = false;   // ... for want of access rights
};

std::string readPath(PlatformHandle set, InterfaceData* data, bool* read) {
    std::uint32_t size = 0;
    *read = false;
    // The detail record varies in size with its path, so the size is asked before the buffer is
    // allocated.
    if (!hidInterfaceDetailSize(set, data, &size) || size == 0) return {};
    auto* detail = static_cast<InterfaceDetail*>(std::calloc(1, size));
    std::string path;
    if (detail != nullptr && hidReadInterfaceDetail(set, data, detail, size)) {
        path = hidDetailPath(detail);
        *read = true;
    }
    // The path has been copied into the string by now; free also takes the null of a failed
    // calloc.
    std::free(detail);
    return path;
}

// The unit's capabilities through a probe handle, as a scan reads them; false
// when they cannot be had.
bool readCaps(PlatformHandle probe, HidCaps* caps) {
    PreparsedData* preparsed = nullptr;
    if (!hidGetPreparsedData(probe, &preparsed)) return false;
    const bool read = hidGetCaps(preparsed, caps) > 0;
    // Freed whether or not the capabilities could be read, so the result is kept in `read` first.
    hidFreePreparsedData(preparsed);
    return read;
}

// Every interface, whether or not a scan could place it: the listing shows
// why not. False when the set has no member with this index.
bool readInterface(PlatformHandle set, std::uint32_t member, InterfaceInfo* info) {
    InterfaceData data{};
    if (!hidEnumInterface(set, member, &data)) return false;
    *info = InterfaceInfo{};
    info->path = readPath(set, &data, &info->pathRead);
    // Still true: false would end the caller's loop and hide the interfaces after this one.
    if (!info->pathRead) return true;
    const PlatformHandle probe = hidOpenDevice(info->path.c_str(), false);
    info->opened = probe != INVALID_HANDLE;
    if (!info->opened) {
        // The system may still tell who it is, so that a unit out of reach shows as one.
        info->idsRead = readNodeIds(info->path, &info->attributes);
        info->whyNotOpened = whyNotOpened(info->path, &info->permission);
        return true;
    }
    info->idsRead = hidGetAttributes(probe, &info->attributes);
    info->capsRead = readCaps(probe, &info->caps);
    hidCloseHandle(probe);
    return true;
}

std::string serialOf(const DeviceSlot* slot) {
    // A slot without a serial number is told apart by its handle: a channel that did not open
    // could not be asked, an open one gave none.
    if (slot->serialNum[0] != '\0') return visibleText(std::string(slot->serialNum));
    return slot->deviceHandle == INVALID_HANDLE ? "(channel did not open)" : "(none)";
}

using Row = std::vector<std::string>;

std::string modelText(const HidAttributes& ids) {
    const SupportedModel* model = findSupportedModel(ids.vendorId, ids.productId);
    if (model == nullptr) return "not supported";
    return idsText(model->vendorId, model->productId) + ", class " + std::to_string(model->modelClass);
}

// `supportedIndex` counts the supported units before this one: a full scan
// puts them in slots in enumeration order, `placed` of them in all.
Row rowOf(const InterfaceInfo& info, int* supportedIndex, int placed) {
    if (!info.pathRead) return {"(path unreadable)", "", "", "", "", "", ""};
    const HidAttributes& ids = info.attributes;
    if (!info.opened) {
        if (!info.idsRead) return {info.path, "", "", "", "", "", "(cannot be opened)"};
        return {info.path, idsText(ids.vendorId, ids.productId), "", "", modelText(ids), "", "(cannot be opened)"};
    }
    if (!info.idsRead) return {info.path, "", "", "", "ids unreadable", "", ""};
    Row row{info.path, idsText(ids.vendorId, ids.productId), "", "", modelText(ids), "", ""};
    if (info.capsRead) {
        row[2] = std::to_string(info.caps.inputReportByteLength);
        row[3] = std::to_string(info.caps.outputReportByteLength);
    }
    // An unsupported interface leaves before the count moves. With a unit, a mouse and another
    // unit in enumeration order, the units get indexes 0 and 1, as their slots do.
    if (!isSupportedModel(ids.vendorId, ids.productId)) return row;
    const int index = (*supportedIndex)++;
    if (index < placed) {
        row[5] = std::to_string(index);
        row[6] = serialOf(slotAt(index));
    } else {
        row[6] = "(not placed: the scan ended before it)";
    }
    return row;
}

void printTable(const std::vector<Row>& rows) {
    // The heading row sets the number of columns, so `rows` must not be empty and no row may be
    // longer than the first.
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // The in, out and slot columns hold numbers and are aligned right; the others are
            // aligned left.
            const bool number = i == 2 || i == 3 || i == 5;
            const std::string pad(widths[i] - row[i].size(), ' ');
            line += number ? pad + row[i] : row[i] + (i + 1 < row.size() ? pad : "");
            if (i + 1 < row.size()) line += "  ";
        }
        // Drops the padding before empty last cells. On a line of blanks the search gives npos,
        // and npos + 1 wraps to 0, which clears the line.
        line.erase(line.find_last_not_of(' ') + 1);
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

std::string noUnitHelp() {
    std::string ids;
    for (const SupportedModel& model : SUPPORTED_MODELS) {
        if (!ids.empty()) ids += ", ";
        ids += idsText(model.vendorId, model.productId);
    }
    return "The supported models, by USB vendor:product id:\n  " + ids + "\n" + unitChecks();
}

// Only 1 goes without the "s": 0 gives "0 HID interfaces".
std::string countOf(std::size_t count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

int runList(const CliOptions& options) {
    progressBegin(options);
    const int placed = scanAllDevices();
    progressEnd();
    flushTrace();
    const PlatformHandle set = hidOpenInterfaceSet();
    if (set == INVALID_HANDLE) {
        // The scan has already filled the slots, so this early return has to release them too.
        closeChannelsAndFreeSlotTable();
        std::fprintf(stderr, "%s: the HID interfaces cannot be listed\n", PROGRAM_NAME);
        return EXIT_PLATFORM_ERROR;
    }
    std::vector<Row> rows{{"path", "vid:pid", "in", "out", "model", "slot", "serial"}};
    int supportedIndex = 0;
    std::string unopened;
    bool permission = false;
    InterfaceInfo info;
    for (std::uint32_t member = 0; readInterface(set, member, &info); ++member) {
        rows.push_back(rowOf(info, &supportedIndex, placed));
        if (info.pathRead && !info.opened) {
            unopened += info.path + ": cannot be opened: " + info.whyNotOpened + "\n";
            permission = permission || info.permission;
        }
    }
    // The rows hold copies of all they show, so the set and the slots can go before anything is
    // printed.
    hidCloseInterfaceSet(set);
    closeChannelsAndFreeSlotTable();
    flushTrace();

    // Only the heading is there: the enumeration gave no interface at all.
    if (rows.size() == 1) {
        const std::string missing = platformMissing();
        std::printf("%s\n", missing.empty() ? "No HID interfaces found." : missing.c_str());
        if (missing.empty()) std::printf("\n%s", noUnitHelp().c_str());
        return EXIT_NO_UNIT;
    }
    printTable(rows);
    std::printf("\n%s; ", countOf(rows.size() - 1, "HID interface").c_str());
    if (placed > 0) {
        // With 3 units placed this reads "3 supported units, in slots 0-2".
        std::printf("%s, in %s\n", countOf(static_cast<std::size_t>(placed), "supported unit").c_str(),
                    placed == 1 ? "slot 0" : ("slots 0-" + std::to_string(placed - 1)).c_str());
    } else {
        std::printf("no supported unit\n");
    }
    if (!unopened.empty()) std::printf("\n%s", unopened.c_str());
    if (permission) std::printf("%s", accessAdvice().c_str());
    if (placed == 0) std::printf("\n%s", noUnitHelp().c_str());
    // Interfaces alone are no success: a script gets EXIT_OK only when the scan placed a unit.
    return placed > 0 ? EXIT_OK : EXIT_NO_UNIT;
}

std::string unopenedUnits() {
    const PlatformHandle set = hidOpenInterfaceSet();
    if (set == INVALID_HANDLE) return {};
    std::string lines;
    InterfaceInfo info;
    for (std::uint32_t member = 0; readInterface(set, member, &info); ++member) {
        const HidAttributes& ids = info.attributes;
        // An interface whose ids the system does not tell is left out, since nothing shows that it
        // is a supported unit.
        if (info.pathRead && !info.opened && info.idsRead && isSupportedModel(ids.vendorId, ids.productId)) {
            lines += "the supported unit " + idsText(ids.vendorId, ids.productId) + " at " + info.path +
                     " cannot be opened: " + info.whyNotOpened + "\n";
        }
    }
    hidCloseInterfaceSet(set);
    return lines;
}

bool supportedInterface(std::int32_t index, UnitInterface* unit) {
    const PlatformHandle set = hidOpenInterfaceSet();
    if (set == INVALID_HANDLE) return false;
    // The candidates a full scan walks, counted as it places them.
    std::int32_t supported = 0;
    bool found = false;
    Candidate candidate;
    // Ends at the match or at the end of the set; an index that no unit has, a negative one
    // included, walks it all and gives false.
    for (std::uint32_t member = 0; !found; ++member) {
        const CandidateResult result = probeCandidate(set, member, &candidate);
        if (result == CANDIDATE_END) break;
        if (result == CANDIDATE_SKIPPED) continue;
        const HidAttributes& ids = candidate.attributes;
        // The && moves the count for supported interfaces only. For index 1 the first unit
        // compares 0 and the second compares 1, which matches.
        if (isSupportedModel(ids.vendorId, ids.productId) && supported++ == index) {
            found = true;
            *unit = UnitInterface{hidDetailPath(candidate.detail), ids, {}};
            // The capabilities were zeroed just above, and failing to read them does not undo the
            // match.
            readCaps(candidate.probe, &unit->caps);
        }
        // The match is released as well, so its path, ids and capabilities have to be taken before
        // this.
        releaseCandidate(&candidate);
    }
    hidCloseInterfaceSet(set);
    return found;
}
