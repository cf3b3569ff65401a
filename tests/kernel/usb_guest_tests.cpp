#include "usb_guest_tests.h"

#include "fleet/fleet_file.h"
#include "fleet/fleet_writer.h"
#include "fleet_labels.h"
#include "library_scenarios.h"
#include "transport/platform/hid_platform.h"
#include "transport/report_exchange.h"
#include "units_process.h"
#include "usb_descriptors.h"
#include "usb_scenarios.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The USB shapes a bridge comes in.
const struct {
    const char* name;
    UsbSpeed speed;
    bool outEndpoint;
} SHAPE_VARIANTS[] = {
    {"low speed, SET_REPORT", UsbSpeed::LOW, false},
    {"low speed, OUT endpoint", UsbSpeed::LOW, true},
    {"full speed, SET_REPORT", UsbSpeed::FULL, false},
    {"full speed, OUT endpoint", UsbSpeed::FULL, true},
};

// The units in a variant's shape, less those its speed cannot carry.
std::vector<SimUnit> unitsInShape(const std::vector<SimUnit>& units, UsbSpeed speed, bool outEndpoint) {
    std::vector<SimUnit> shaped;
    for (SimUnit unit : units) {
        if (speed == UsbSpeed::LOW && !fitsLowSpeed(unit)) continue;
        unit.usb.speed = speed;
        unit.usb.outEndpoint = outEndpoint;
        shaped.push_back(unit);
    }
    return shaped;
}

bool writeFleet(const std::vector<SimUnit>& units, const std::string& path) {
    std::ofstream file(path);
    for (const SimUnit& unit : units) file << fleetUnitText(unit, true);
    return static_cast<bool>(file);
}

// --- faults only a USB pipe shows (usb-faults.fleet), on hidraw itself ----

// The plain unit's reports, the ID byte counted.
constexpr std::uint32_t REPORT_LENGTH = 9;
// When another process opens a node during a held write, after its start.
constexpr int OPEN_AFTER_MS = 1000;

// A child process that does `act` (true when it worked) after `delayMs` and
// hands back through the pipe `*reader` how long it took, or -1 when it failed.
template <typename Act>
pid_t timeInChildLater(int delayMs, int* reader, Act act) {
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        sleepMs(delayMs);
        const std::int64_t start = guestNowMs();
        const std::int64_t took = act() ? guestNowMs() - start : -1;
        const ssize_t written = write(ends[1], &took, sizeof took);
        _exit(written == sizeof took ? 0 : 1);
    }
    close(ends[1]);
    *reader = ends[0];
    return child;
}

// Opens `node` in a child after `delayMs`; the time the open took. The
// child's exit closes the node, after the time is handed back.
pid_t openNodeLater(const char* node, int delayMs, int* reader) {
    return timeInChildLater(delayMs, reader, [node] { return open(node, O_RDWR | O_CLOEXEC) >= 0; });
}

// Closes `fd`, the child's own copy of a node open in no other process, after
// `delayMs`; the time the close took.
pid_t closeNodeLater(int fd, int delayMs, int* reader) {
    return timeInChildLater(delayMs, reader, [fd] { return close(fd) == 0; });
}

// What a child of openNodeLater or closeNodeLater hands back, once it has ended.
std::int64_t childTime(pid_t child, int reader) {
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

// hidraw's writes, opens and closes share one lock: while the library's write
// waits for a unit to take its report, another process's open of any node
// waits too, and so does its close of one (as would the library's own
// closeUSB or freeList, were another process's write held).
void aHeldWriteStallsAnotherOpenAndClose() {
    const int before = openDescriptors();
    libFreeList();
    CHECK(libSearch(HELD_WRITE_SERIAL, 0x5161, 0x0665, 0) == 1);
    int opener = -1;
    const char* const plainNode = unitNode(unitIndex(PLAIN_UNIT));
    const pid_t child = openNodeLater(plainNode, OPEN_AFTER_MS, &opener);
    // The closer's node is opened before the write, and only the closer keeps it.
    const int node = open(plainNode, O_RDWR | O_CLOEXEC);
    CHECK(node >= 0);
    int closer = -1;
    const pid_t closing = closeNodeLater(node, OPEN_AFTER_MS, &closer);
    close(node);
    CHECK_TEXT(libOrder(0, "Q1\r", Q1_LENGTH).c_str(), Q1_REPLY);
    const std::int64_t openMs = childTime(child, opener);
    const std::int64_t closeMs = childTime(closing, closer);
    std::printf(
        "  another process's open of another node, %d ms into a write held %lld ms, took %lld ms;"
        " its close of one %lld ms\n",
        OPEN_AFTER_MS, static_cast<long long>(HELD_WRITE_MS), static_cast<long long>(openMs),
        static_cast<long long>(closeMs));
    // The children may start late on a loaded machine, never early.
    CHECK(openMs >= HELD_WRITE_MS - OPEN_AFTER_MS - NO_TIMEOUT_MS);
    CHECK(closeMs >= HELD_WRITE_MS - OPEN_AFTER_MS - NO_TIMEOUT_MS);
    libFreeList();
    CHECK(openDescriptors() == before);
}

// On the platform itself: after an unplug the reports already queued on the
// channel are still read, each at once, then every read and write fails at
// once, as the library's exchange relies on.
void queuedReportsOutliveAnUnplug() {
    const int before = openDescriptors();
    const int unit = unitIndex(PLAIN_UNIT);
    PlatformHandle device = hidOpenDevice(unitNode(unit), true);
    Overlapped ov{};
    ov.event = hidCreateEvent();
    CHECK(device != INVALID_HANDLE && ov.event != NO_HANDLE);
    // A second open of the node gets every report the channel gets: once it
    // has read the whole reply, the channel holds all of it.
    const int watcher = open(unitNode(unit), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    tellUnits(unitLine("unplug", PLAIN_UNIT).c_str());
    CHECK(awaitUnitsLine(unitLine("unplugged", PLAIN_UNIT).c_str(), PLAYER_MS));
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
    tellUnits(unitLine("plug", PLAIN_UNIT).c_str());
    CHECK(awaitUnitsLine((unitLine("unit", PLAIN_UNIT) + " ").c_str(), PLAYER_MS));
}

// A unit's report sent as its node is opened is waiting for the first read,
// though usbhid drops what comes in the first 50 ms of an open.
void reportQueuedAtTheOpen() {
    PlatformHandle device = hidOpenDevice(unitNode(unitIndex(QUEUED_UNIT)), true);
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
// either platform are usb_scenarios.cpp's.
const struct {
    const char* name;
    GuestTest run;
} HIDRAW_USB_FAULTS[] = {
    {"USB: a held write stalls another process's open and close", aHeldWriteStallsAnotherOpenAndClose},
    {"USB: queued reports outlive an unplug", queuedReportsOutliveAnUnplug},
    {"USB: a report queued at the open", reportQueuedAtTheOpen},
};

}  // namespace

bool writeMixedShapesFleet(const char* shapesFleet, const char* path) {
    std::vector<SimUnit> shapes;
    std::string error;
    if (!loadFleetFile(shapesFleet, &shapes, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    // Those low speed can carry take its two shapes in turn, the others full speed's.
    int low = 0;
    int full = 0;
    std::vector<SimUnit> mixed;
    for (const SimUnit& unit : shapes) {
        const bool slow = fitsLowSpeed(unit);
        const auto& variant = SHAPE_VARIANTS[slow ? (low++ % 2) : 2 + (full++ % 2)];
        const std::vector<SimUnit> shaped = unitsInShape({unit}, variant.speed, variant.outEndpoint);
        mixed.insert(mixed.end(), shaped.begin(), shaped.end());
    }
    return writeFleet(mixed, path);
}

bool playsUsbUnits(const char* unitsProgram) { return std::strstr(unitsProgram, "usb-units") != nullptr; }

void runUsbGuestTests(const char* unitsProgram, const std::string& folder, unsigned limitSeconds) {
    std::vector<SimUnit> shapes;
    std::string error;
    CHECK(loadFleetFile((folder + "shapes.fleet").c_str(), &shapes, &error));
    for (const auto& variant : SHAPE_VARIANTS) {
        useShapeUnits(unitsInShape(shapes, variant.speed, variant.outEndpoint));
        const std::string path = "/tmp/usb-shapes.fleet";
        CHECK(writeFleet(shapeUnits(), path));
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
