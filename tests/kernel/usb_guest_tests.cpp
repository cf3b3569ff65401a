#include "usb_guest_tests.h"

#include "fleet/fleet_file.h"
#include "fleet/unit_behaviour.h"
#include "guest_scenarios.h"
#include "transport/platform/hid_platform.h"
#include "transport/report_exchange.h"
#include "units_process.h"
#include "usb_fault_scenarios.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The USB shapes a bridge comes in; each line goes after a unit's "unit".
const struct {
    const char* name;
    const char* settings;
    UsbSpeed speed;
} SHAPE_VARIANTS[] = {
    {"low speed, SET_REPORT", "  speed low\n", UsbSpeed::LOW},
    {"low speed, OUT endpoint", "  speed low\n  out-endpoint\n", UsbSpeed::LOW},
    {"full speed, SET_REPORT", "  speed full\n", UsbSpeed::FULL},
    {"full speed, OUT endpoint", "  speed full\n  out-endpoint\n", UsbSpeed::FULL},
};

// The units of the variant under test, in fleet order.
std::vector<SimUnit> shapeUnits;

std::string readText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A low-speed unit's reports fit one packet on the wire; the fleet's
// lengths count an ID byte that unnumbered reports leave off.
constexpr std::size_t LOW_SPEED_PACKET = 8;
bool fitsSpeed(const SimUnit& unit, UsbSpeed speed) {
    const std::size_t most = LOW_SPEED_PACKET + (unit.reportId == 0 ? 1 : 0);
    return speed == UsbSpeed::FULL || (unit.inputLength <= most && unit.outputLength <= most);
}

// shapes.fleet with `settings` in every unit, less the units the speed
// cannot carry; their units in `units`.
std::string variantFleet(const std::string& shapes, const char* settings, UsbSpeed speed, std::vector<SimUnit>* units) {
    std::string out;
    std::string block;
    bool inUnit = false;
    std::istringstream lines(shapes);
    for (std::string line; std::getline(lines, line);) {
        const std::string word = line.substr(0, line.find_first_of(" #"));
        if (!inUnit && word == "unit") {
            inUnit = true;
            block = line + "\n" + settings;
            continue;
        }
        if (!inUnit) {
            continue;
        }
        block += line + "\n";
        if (line.find_first_not_of(' ') != std::string::npos && line.substr(line.find_first_not_of(' ')) == "end") {
            inUnit = false;
            std::vector<SimUnit> parsed;
            std::string error;
            if (parseFleet(block.data(), block.size(), "shapes", &parsed, &error) && fitsSpeed(parsed[0], speed)) {
                out += block;
                units->push_back(parsed[0]);
            }
        }
    }
    return out;
}

// The unit's answer to `command`, its segments joined.
std::string answerTo(const SimUnit& unit, const char* command) {
    UnitBehaviour behaviour;
    const SimAnswer* answer = chooseAnswer(unit, &behaviour, command);
    std::string text;
    for (const SimSegment& segment : answer != nullptr ? answer->reply : std::vector<SimSegment>{}) {
        text += segment.bytes;
    }
    return text;
}

// Each unit is found by a scan with its ids, report lengths and serial
// number, and its 47-byte Q1 reply, paced as a real bridge's, comes back whole
// with no time-out waited.
void bridgeShapesOnUsb() {
    const int before = libOpenChannels();
    CHECK(libScan() == static_cast<int>(shapeUnits.size()));
    for (std::size_t i = 0; i < shapeUnits.size(); ++i) {
        const SimUnit& unit = shapeUnits[i];
        const int slot = static_cast<int>(i);
        std::printf("  unit %zu\n", i);
        CHECK(libVendorId(slot) == unit.vendorId && libProductId(slot) == unit.productId);
        std::uint16_t input = 0;
        std::uint16_t output = 0;
        CHECK(libReportLengths(slot, &input, &output));
        CHECK(input == unit.inputLength && output == unit.outputLength);
        const std::string identity = answerTo(unit, "SASV07?\r");
        CHECK_TEXT(libSerial(slot).c_str(), identity.substr(0, identity.find('\r')).c_str());
        UnitBehaviour scratch;
        const SimAnswer* q1 = chooseAnswer(unit, &scratch, "Q1\r");
        CHECK(q1 != nullptr);
        const std::int64_t firstReportMs = unit.delayMs + (q1 != nullptr ? q1->reply[0].pauseMs : 0);
        std::int64_t start = guestNowMs();
        CHECK_TEXT(libOrder(slot, "Q1\r", Q1_LENGTH).c_str(), answerTo(unit, "Q1\r").c_str());
        std::int64_t took = guestNowMs() - start;
        CHECK(took >= firstReportMs && took < firstReportMs + NO_TIMEOUT_MS);
    }
    libFreeList();
    CHECK(libOpenChannels() == before);
}

// --- faults only a USB pipe shows (usb-faults.fleet), on hidraw itself ----

// The plain unit's reports, the ID byte counted.
constexpr std::uint32_t REPORT_LENGTH = 9;
// When another process opens a node during a held write, after its start.
constexpr int OPEN_AFTER_MS = 1000;

// A child process that opens `node` after `delayMs` and hands back through
// the pipe `*reader` how long the open took, or -1 when it failed.
pid_t openNodeLater(const char* node, int delayMs, int* reader) {
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        sleepMs(delayMs);
        const std::int64_t start = guestNowMs();
        const int fd = open(node, O_RDWR | O_CLOEXEC);
        const std::int64_t took = fd >= 0 ? guestNowMs() - start : -1;
        if (fd >= 0) {
            close(fd);
        }
        const ssize_t written = write(ends[1], &took, sizeof took);
        _exit(written == sizeof took ? 0 : 1);
    }
    close(ends[1]);
    *reader = ends[0];
    return child;
}

std::int64_t openTime(pid_t child, int reader) {
    std::int64_t took = -1;
    if (child > 0 && read(reader, &took, sizeof took) != sizeof took) {
        took = -1;
    }
    close(reader);
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    return took;
}

// hidraw's writes and opens share one lock: while the library's write waits
// for a unit to take its report, another process's open of any node waits too.
void aHeldWriteStallsAnotherOpen() {
    const int before = openDescriptors();
    libFreeList();
    CHECK(libSearch(HELD_WRITE_SERIAL, 0x5161, 0x0665, 0) == 1);
    int opener = -1;
    const pid_t child = openNodeLater(unitNode(PLAIN_UNIT), OPEN_AFTER_MS, &opener);
    CHECK_TEXT(libOrder(0, "Q1\r", Q1_LENGTH).c_str(), Q1_REPLY);
    const std::int64_t openMs = openTime(child, opener);
    std::printf("  another process's open of another node, %d ms into a write held %lld ms, took %lld ms\n",
                OPEN_AFTER_MS, static_cast<long long>(HELD_WRITE_MS), static_cast<long long>(openMs));
    // The child may start its open late on a loaded machine, never early.
    CHECK(openMs >= HELD_WRITE_MS - OPEN_AFTER_MS - NO_TIMEOUT_MS);
    libFreeList();
    CHECK(openDescriptors() == before);
}

// On the platform itself: after an unplug the reports already queued on the
// channel are still read, each at once, then every read and write fails at
// once, as the library's exchange relies on.
void queuedReportsOutliveAnUnplug() {
    const int before = openDescriptors();
    PlatformHandle device = hidOpenDevice(unitNode(PLAIN_UNIT), true);
    Overlapped ov{};
    ov.event = hidCreateEvent();
    CHECK(device != INVALID_HANDLE && ov.event != NO_HANDLE);
    // A second open of the node gets every report the channel gets: once it
    // has read the whole reply, the channel holds all of it.
    const int watcher = open(unitNode(PLAIN_UNIT), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    CHECK(watcher >= 0);
    std::uint8_t report[REPORT_LENGTH] = {0, 'Q', '1', '\r'};
    std::uint32_t count = 0;
    CHECK(hidWriteReport(device, report, REPORT_LENGTH, &count, &ov));
    int seen = 0;
    for (pollfd p{watcher, POLLIN, 0}; seen < Q1_READS && poll(&p, 1, static_cast<int>(IO_TIMEOUT_MS)) > 0;) {
        seen += read(watcher, report, sizeof report) > 0 ? 1 : 0;
    }
    CHECK(seen == Q1_READS);
    close(watcher);
    char line[32];
    std::snprintf(line, sizeof line, "unplug %d", PLAIN_UNIT);
    tellUnits(line);
    std::snprintf(line, sizeof line, "unplugged %d", PLAIN_UNIT);
    CHECK(awaitUnitsLine(line, PLAYER_MS));
    std::string reply;
    for (std::int64_t i = 0; i < Q1_READS; ++i) {
        std::uint32_t got = 0;
        CHECK(hidReadReport(device, report, REPORT_LENGTH, &got, &ov));
        CHECK(got == REPORT_LENGTH && hidWaitEvent(ov.event, 0) == WAIT_SIGNALLED);
        reply.append(reinterpret_cast<const char*>(report) + 1, REPORT_LENGTH - 1);
    }
    CHECK_TEXT(reply.substr(0, reply.find('\r') + 1).c_str(), Q1_REPLY);
    std::uint32_t got = 0;
    std::int64_t start = guestNowMs();
    CHECK(!hidReadReport(device, report, REPORT_LENGTH, &got, &ov));
    CHECK(hidWaitEvent(ov.event, IO_TIMEOUT_MS) == WAIT_SIGNALLED);
    CHECK(!hidWriteReport(device, report, REPORT_LENGTH, &count, &ov));
    CHECK(guestNowMs() - start < NO_TIMEOUT_MS);
    CHECK(hidCloseHandle(device) && hidCloseHandle(ov.event));
    CHECK(openDescriptors() == before);
    std::snprintf(line, sizeof line, "plug %d", PLAIN_UNIT);
    tellUnits(line);
    std::snprintf(line, sizeof line, "unit %d ", PLAIN_UNIT);
    CHECK(awaitUnitsLine(line, PLAYER_MS));
}

// A unit's report sent as its node is opened is waiting for the first read,
// though usbhid drops what comes in the first 50 ms of an open.
void reportQueuedAtTheOpen() {
    PlatformHandle device = hidOpenDevice(unitNode(QUEUED_UNIT), true);
    Overlapped ov{};
    ov.event = hidCreateEvent();
    CHECK(device != INVALID_HANDLE && ov.event != NO_HANDLE);
    std::uint8_t report[REPORT_LENGTH] = {};
    std::uint32_t got = 0;
    CHECK(hidReadReport(device, report, REPORT_LENGTH, &got, &ov) ||
          hidWaitEvent(ov.event, IO_TIMEOUT_MS) == WAIT_SIGNALLED);
    CHECK_TEXT(std::string(reinterpret_cast<const char*>(report) + 1, 6).c_str(), "STALE\r");
    CHECK(hidCloseHandle(device) && hidCloseHandle(ov.event));
}

// What only hidraw itself shows; the faults the library meets through
// either platform are usb_fault_scenarios.cpp's.
const struct {
    const char* name;
    GuestTest run;
} HIDRAW_USB_FAULTS[] = {
    {"USB: a held write stalls another process's open", aHeldWriteStallsAnotherOpen},
    {"USB: queued reports outlive an unplug", queuedReportsOutliveAnUnplug},
    {"USB: a report queued at the open", reportQueuedAtTheOpen},
};

}  // namespace

bool playsUsbUnits(const char* unitsProgram) { return std::strstr(unitsProgram, "usb-units") != nullptr; }

void runUsbGuestTests(const char* unitsProgram, const std::string& folder, unsigned limitSeconds) {
    const std::string shapes = readText(folder + "shapes.fleet");
    for (const auto& variant : SHAPE_VARIANTS) {
        shapeUnits.clear();
        const std::string fleet = variantFleet(shapes, variant.settings, variant.speed, &shapeUnits);
        const std::string path = "/tmp/usb-shapes.fleet";
        std::ofstream(path) << fleet;
        const std::string name = std::string("bridge shapes on USB, ") + variant.name;
        runOnFleet(unitsProgram, path, name.c_str(), bridgeShapesOnUsb, limitSeconds);
    }
    if (!startUnits(unitsProgram, (folder + "usb-faults.fleet").c_str())) {
        runGuestTest(
            "USB faults", [] { CHECK(!"the units of usb-faults.fleet came up"); }, 1);
        return;
    }
    runUsbFaultScenarios(limitSeconds);
    for (const auto& fault : HIDRAW_USB_FAULTS) {
        runGuestTest(fault.name, fault.run, limitSeconds);
    }
    stopUnits();
}
