// The library on hidraw against virtual units on a real kernel HID stack
// (uhid -> hid core -> hidraw), run inside the test guest:
//
//   hidups_guest_tests UHID_UNITS_PROGRAM FLEET_FILE
//
// The units are those of tests/scenarios/scenarios.fleet, named by their labels there.
#include "../jni/threaded_calls.h"
#include "discovery/full_scan.h"
#include "discovery/serial_search.h"
#include "fleet/fleet_file.h"
#include "fleet_labels.h"
#include "guest_harness.h"
#include "library_scenarios.h"
#include "listed_interfaces.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"
#include "transport/platform/hid_platform.h"
#include "transport/report_exchange.h"
#include "units_process.h"
#include "usb_guest_tests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned MS_PER_S = 1000;
// Each test's watchdog: the slowest wait out the library's report time-out
// again and again (a threaded run up to 34 times), so the limit is counted in
// time-outs and grows with IO_TIMEOUT_MS.
constexpr unsigned TEST_LIMIT_S = 40 * IO_TIMEOUT_MS / MS_PER_S;
// On USB units each first open of a node waits 50 ms in usbhid, which the
// threaded run's scans pay hundreds of times: 35 s there against 4 s on uhid.
constexpr unsigned USB_THREADED_LIMIT_S = 3 * TEST_LIMIT_S;

int baselineFds = -1;
// The fleet of the threaded run, beside the main one.
std::string threadedFleet;

// A channel opened straight on the platform, with its event.
struct Channel {
    PlatformHandle device;
    Overlapped ov;
};

Channel openChannel(const char* label) {
    Channel c{hidOpenDevice(unitNode(unitIndex(label)), true), {}};
    c.ov.event = hidCreateEvent();
    return c;
}

void closeChannel(Channel* c) {
    CHECK(hidCloseHandle(c->device));
    CHECK(hidCloseHandle(c->ov.event));
}

// Writes a command in one output report, as the library does: the output
// report ID first, 0 on a unit whose reports carry none.
void writeCommandReport(Channel* c, const char* command, std::uint32_t length, std::uint8_t reportId = 0) {
    std::uint8_t report[64] = {reportId};
    std::memcpy(report + 1, command, std::strlen(command));
    std::uint32_t count = 0;
    CHECK(hidWriteReport(c->device, report, length, &count, &c->ov));
    CHECK(count == length);
    CHECK(hidWaitEvent(c->ov.event, 0) == WAIT_SIGNALLED);
}

// Sends a command in one output report and reads one input report of
// `length` bytes into `buffer`: at once, or within the library's time-out.
// True when the reply came.
bool awaitReply(Channel* c, const char* command, std::uint32_t outputLength, std::uint8_t* buffer, std::uint32_t length,
                std::uint8_t reportId = 0) {
    writeCommandReport(c, command, outputLength, reportId);
    std::uint32_t got = 0;
    CHECK(!hidReadReport(c->device, buffer, length, &got, &c->ov) || got == length);
    return hidWaitEvent(c->ov.event, IO_TIMEOUT_MS) == WAIT_SIGNALLED;
}

bool allZero(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

std::string text(const std::uint8_t* bytes, std::size_t count) {
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

void expectNoLeak() { CHECK(openDescriptors() == baselineFds); }

std::uint32_t fleetUnits() { return static_cast<std::uint32_t>(playedFleet().size()); }

// --- the platform on its own -------------------------------------------

void handleZeroFailsAtOnce() {
    Overlapped ov{};
    std::uint8_t buffer[9] = {};
    std::uint32_t count = 7;
    std::int64_t start = guestNowMs();
    CHECK(!hidWriteReport(NO_HANDLE, buffer, 9, &count, &ov));
    CHECK(!hidReadReport(NO_HANDLE, buffer, 9, &count, &ov));
    CHECK(count == 7);
    CHECK(hidWaitEvent(NO_HANDLE, 1000) == WAIT_ERROR);
    CHECK(!hidCancelIo(NO_HANDLE, &ov));
    CHECK(guestNowMs() - start < 100);
    CHECK(!hidCloseHandle(NO_HANDLE));
    CHECK(!hidCloseHandle(INVALID_HANDLE));
    CHECK(hidOpenDevice("/dev/hidraw-none", true) == INVALID_HANDLE);
    CHECK(hidOpenDevice("/dev/null", true) == INVALID_HANDLE);  // not a HID device: no descriptor
    expectNoLeak();
}

void enumerationListsEveryNodeWithItsIds() {
    const std::vector<SimUnit>& units = playedFleet();
    PlatformHandle set = hidOpenInterfaceSet();
    CHECK(set != NO_HANDLE && set != INVALID_HANDLE);
    std::uint32_t index = 0;
    InterfaceData data{};
    for (; hidEnumInterface(set, index, &data); ++index) {
        std::uint32_t size = 0;
        CHECK(hidInterfaceDetailSize(set, &data, &size));
        std::vector<char> record(size);
        InterfaceDetail* detail = reinterpret_cast<InterfaceDetail*>(record.data());
        CHECK(!hidReadInterfaceDetail(set, &data, detail, size - 1));
        CHECK(hidReadInterfaceDetail(set, &data, detail, size));
        if (index >= units.size()) {
            continue;
        }
        CHECK_TEXT(hidDetailPath(detail), unitNode(static_cast<int>(index)));
        PlatformHandle probe = hidOpenDevice(hidDetailPath(detail), false);
        HidAttributes attributes{};
        CHECK(hidGetAttributes(probe, &attributes));
        CHECK(attributes.vendorId == units[index].vendorId);
        CHECK(attributes.productId == units[index].productId);
        CHECK(hidCloseHandle(probe));
    }
    CHECK(index == units.size());
    hidCloseInterfaceSet(set);
    expectNoLeak();
}

void capsCountTheReportIdByte() {
    const struct {
        const char* unit;
        std::uint16_t input;
        std::uint16_t output;
    } cases[] = {{"ends-at-cr", 9, 9}, {"numbered-reports", 33, 9}, {"silent", 65, 65}};
    for (const auto& c : cases) {
        PlatformHandle probe = hidOpenDevice(unitNode(unitIndex(c.unit)), false);
        PreparsedData* data = nullptr;
        CHECK(hidGetPreparsedData(probe, &data));
        HidCaps caps{};
        CHECK(hidGetCaps(data, &caps) > 0);
        CHECK(caps.inputReportByteLength == c.input);
        CHECK(caps.outputReportByteLength == c.output);
        CHECK(caps.usagePage == 0xFF00);
        hidFreePreparsedData(data);
        CHECK(hidCloseHandle(probe));
    }
    CHECK(hidGetCaps(nullptr, nullptr) < 0);
    expectNoLeak();
}

void readsEndAtOnceOrWait() {
    Channel c = openChannel("queued-at-open");
    CHECK(c.device != INVALID_HANDLE && c.ov.event != NO_HANDLE);
    sleepMs(200);  // the unit sends what it has queued once it sees the node opened

    std::uint8_t buffer[33];
    std::memset(buffer, 0xEE, sizeof buffer);
    std::uint32_t got = 0;
    CHECK(hidReadReport(c.device, buffer, 33, &got, &c.ov));
    CHECK(got == 33);
    CHECK(hidWaitEvent(c.ov.event, 0) == WAIT_SIGNALLED);
    CHECK(buffer[0] == 0);  // no report IDs: the platform puts the 0 in front
    CHECK(text(buffer + 1, 6) == "STALE\r");
    CHECK(allZero(buffer + 7, 33 - 7));

    // Nothing queued now: the read waits, and the buffer is left alone.
    std::memset(buffer, 0xEE, sizeof buffer);
    got = 99;
    CHECK(!hidReadReport(c.device, buffer, 33, &got, &c.ov));
    CHECK(got == 0);
    std::int64_t start = guestNowMs();
    CHECK(hidWaitEvent(c.ov.event, 300) == WAIT_TIMED_OUT);
    std::int64_t waited = guestNowMs() - start;
    CHECK(waited >= 290 && waited < 1000);
    CHECK(buffer[0] == 0xEE && buffer[32] == 0xEE);
    CHECK(hidCancelIo(c.device, &c.ov));
    CHECK(hidWaitEvent(c.ov.event, 0) == WAIT_SIGNALLED);
    CHECK(buffer[0] == 0xEE);

    // A reply that arrives while the read waits lands in the read's buffer.
    CHECK(awaitReply(&c, "X\r", 9, buffer, 33));
    CHECK(buffer[0] == 0);
    CHECK(text(buffer + 1, 4) == "ANY\r");
    closeChannel(&c);
    expectNoLeak();
}

// The unit hears only output reports led by its report ID, as Windows takes
// only those; its input reports keep the ID byte.
void numberedReportsKeepTheirId() {
    Channel c = openChannel("numbered-reports");
    std::uint8_t buffer[33] = {};
    CHECK(!awaitReply(&c, "B\r", 9, buffer, 33, 0));
    CHECK(hidCancelIo(c.device, &c.ov));
    CHECK(awaitReply(&c, "B\r", 9, buffer, 33, 5));
    CHECK(buffer[0] == 5);
    CHECK(text(buffer + 1, 5) == "B-OK\r");
    closeChannel(&c);
    expectNoLeak();
}

void descriptorZeroIsNeverAHandle() {
    int saved = dup(STDIN_FILENO);
    close(STDIN_FILENO);
    Channel c = openChannel("ends-at-cr");
    CHECK(c.device != NO_HANDLE && c.device != INVALID_HANDLE);
    CHECK(fcntl(STDIN_FILENO, F_GETFD) >= 0);  // the device did get descriptor 0
    HidAttributes attributes{};
    CHECK(hidGetAttributes(c.device, &attributes) && attributes.productId == 0x5161);
    std::uint8_t buffer[9] = {};
    CHECK(awaitReply(&c, "SASV07?\r", 9, buffer, 9));
    CHECK(text(buffer, 9) == std::string("\0GASV0001", 9));
    closeChannel(&c);
    CHECK(fcntl(STDIN_FILENO, F_GETFD) < 0);
    dup2(saved, STDIN_FILENO);
    close(saved);
    expectNoLeak();
}

// The unit player's plug and unplug commands, as a host developer may send
// them in any order: each plug makes at most one device, and an unplug that
// comes while the device is still being made is kept.
void plugCommandsInAnyOrder() {
    const std::string plug = unitLine("plug", "silent");
    const std::string unplug = unitLine("unplug", "silent");
    const std::string unplugged = unitLine("unplugged", "silent");
    const std::string back = unitLine("unit", "silent") + " ";
    tellUnits(plug.c_str());
    tellUnits(unplug.c_str());
    CHECK(awaitUnitsLine(unplugged.c_str(), PLAYER_MS));
    // Two plugs read at once.
    tellUnits((plug + "\n" + plug).c_str());
    CHECK(awaitUnitsLine(back.c_str(), PLAYER_MS));
    CHECK(!awaitUnitsLine(back.c_str(), 1500));
    CHECK(listedInterfaces() == fleetUnits());

    tellUnits(unplug.c_str());
    CHECK(awaitUnitsLine(unplugged.c_str(), PLAYER_MS));
    // Most often the unplug comes before the kernel has made the node.
    tellUnits(plug.c_str());
    tellUnits(unplug.c_str());
    CHECK(awaitUnitsLine(unplugged.c_str(), PLAYER_MS));
    tellUnits(plug.c_str());
    CHECK(awaitUnitsLine(back.c_str(), PLAYER_MS));
    CHECK(listedInterfaces() == fleetUnits());
}

// Discovery reads a unit through a probe handle and then opens its channel
// on the same node. A unit replugged in between comes back under that node
// (hidraw takes the lowest free minor) as another device, whose channel must
// fail to open rather than reach a device whose ids and lengths nobody read.
void channelReachesTheProbedDevice() {
    const char* const unit = "silent";
    const std::string node = unitNode(unitIndex(unit));
    const auto probeAndClose = [&node] {
        const PlatformHandle probe = hidOpenDevice(node.c_str(), false);
        CHECK(probe != INVALID_HANDLE);
        CHECK(hidCloseHandle(probe));
    };
    probeAndClose();
    PlatformHandle channel = hidOpenDevice(node.c_str(), true);
    CHECK(channel != INVALID_HANDLE);
    CHECK(hidCloseHandle(channel));

    probeAndClose();
    tellUnits(unitLine("unplug", unit).c_str());
    CHECK(awaitUnitsLine(unitLine("unplugged", unit).c_str(), PLAYER_MS));
    tellUnits(unitLine("plug", unit).c_str());
    CHECK(awaitUnitsLine((unitLine("unit", unit) + " ").c_str(), PLAYER_MS));
    CHECK(node == unitNode(unitIndex(unit)));
    CHECK(hidOpenDevice(node.c_str(), true) == INVALID_HANDLE);

    // The new device, once probed, opens as usual.
    probeAndClose();
    channel = hidOpenDevice(node.c_str(), true);
    CHECK(channel != INVALID_HANDLE);
    CHECK(hidCloseHandle(channel));
    CHECK(listedInterfaces() == fleetUnits());
    expectNoLeak();
}

// The units in the shapes of real UPS interfaces: the report lengths, the
// numbering per report type and the output report ID that a scan derives, the
// descriptor the kernel holds (its size through HIDIOCGRDESCSIZE and the sysfs
// file alike, as HIDIOCGRDESC refuses a 4096-byte one), and a 47-byte Q1
// reply paced like a real bridge's that comes back whole.
void realDescriptorShapes() {
    // shapes.fleet: every unit is supported, so each lands in the slot of its place there.
    const struct {
        const char* unit;
        const char* serial;
        std::uint16_t input;
        std::uint16_t output;
        std::uint16_t feature;
        std::uint8_t outputReportId;
        int descriptorSize;  // 0: any
        std::int64_t firstReportMs;
    } shapes[] = {
        {"full-size", "GASV0009", 9, 9, 3, 0x20, 4096, 80},  // power device, every report numbered
        {"power-device", "GASV0010", 5, 9, 3, 1, 0, 400},    // of 2-byte items, short input report
        {"bridge-8-in-8-out", "GASV0011", 9, 9, 0, 0, 27, 220},
        {"bridge-64-in-8-out", "GASV0012", 65, 9, 0, 0, 27, 130},
        {"feature-ids", "GASV0013", 9, 9, 13, 0, 0, 160},  // IDs on the feature reports only
    };
    constexpr int SHAPES = sizeof shapes / sizeof shapes[0];
    const int before = openDescriptors();
    const char* const q1 = "(230.0 229.0 230.0 012 50.0 2.27 25.0 00001001\r";
    CHECK(scanAllDevices() == SHAPES);
    for (const auto& shape : shapes) {
        const int unit = unitIndex(shape.unit);
        std::printf("  unit %s\n", shape.unit);
        if (unit < 0) continue;
        int fd = open(unitNode(unit), O_RDONLY | O_CLOEXEC);
        int size = 0;
        CHECK(fd >= 0 && ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0);
        close(fd);
        CHECK(shape.descriptorSize == 0 || size == shape.descriptorSize);
        char path[128];
        std::snprintf(path, sizeof path, "/sys/class/hidraw/%s/device/report_descriptor", unitNode(unit) + 5);
        std::FILE* file = std::fopen(path, "rb");
        std::vector<std::uint8_t> desc(8192);
        std::size_t got = file != nullptr ? std::fread(desc.data(), 1, desc.size(), file) : 0;
        if (file != nullptr) std::fclose(file);
        CHECK(static_cast<int>(got) == size);

        const DeviceSlot* slot = slotAt(unit);
        CHECK(slot->caps.inputReportByteLength == shape.input);
        CHECK(slot->caps.outputReportByteLength == shape.output);
        CHECK(slot->caps.featureReportByteLength == shape.feature);
        CHECK(slot->caps.outputReportId == shape.outputReportId);
        CHECK_TEXT(slot->serialNum, shape.serial);
        std::int64_t start = guestNowMs();
        CHECK_TEXT(exchange("Q1\r", 47, slotAt(unit)), q1);
        std::int64_t took = guestNowMs() - start;
        CHECK(took >= shape.firstReportMs && took < shape.firstReportMs + NO_TIMEOUT_MS);
    }
    closeChannelsAndFreeSlotTable();
    CHECK(openDescriptors() == before);
}

// The nine native methods from several threads through the native build, on
// units that answer in one report, soon (threaded.fleet), so that no call
// waits for a time-out: lengths that read one report, and none.
void callsFromSeveralThreads() {
    std::vector<SimUnit> units;
    std::string error;
    CHECK(loadFleetFile(threadedFleet.c_str(), &units, &error));
    const int before = openDescriptors();
    const std::vector<std::string> wrong = runThreadedCalls(answersOf(units), {47, 63, 0, -1}, 4, 100);
    for (const std::string& line : wrong) std::printf("  %s\n", line.c_str());
    CHECK(wrong.empty());
    closeEverything();
    CHECK(openDescriptors() == before);
}

}  // namespace

// --- the library, linked in, for the scenarios of library_scenarios.cpp ------

int libScan() { return scanAllDevices(); }

int libSearch(const char* serial, std::int32_t productId, std::int32_t vendorId, std::int32_t slot) {
    return findDeviceBySerial(serial, productId, vendorId, slot);
}

std::int32_t libVendorId(int slot) { return slotAt(slot) != nullptr ? slotAt(slot)->vendorId : 0; }

std::int32_t libProductId(int slot) { return slotAt(slot) != nullptr ? slotAt(slot)->productId : 0; }

std::string libSerial(int slot) { return slotAt(slot) != nullptr ? slotAt(slot)->serialNum : ""; }

bool libReportLengths(int slot, std::uint16_t* input, std::uint16_t* output) {
    if (slotAt(slot) == nullptr) {
        return false;
    }
    *input = slotAt(slot)->caps.inputReportByteLength;
    *output = slotAt(slot)->caps.outputReportByteLength;
    return true;
}

std::string libOrder(int slot, const char* command, std::int32_t expectedLength) {
    DeviceSlot* target = slotAt(slot);
    return target != nullptr ? exchange(command, expectedLength, target) : "";
}

void libClose(int slot) {
    if (slotAt(slot) != nullptr) {
        closeSlot(slotAt(slot));
    }
}

void libFreeList() { closeChannelsAndFreeSlotTable(); }

// One descriptor per channel: the event lives in the channel's descriptor.
int libOpenChannels() { return openDescriptors() - baselineFds; }

// hidraw fails them with ENODEV.
bool libDeadTransfersFailAtOnce() { return true; }

// Runs `test` on the units of the fleet file `fleet`, played for it alone.
void runOnFleet(const char* unitsProgram, const std::string& fleet, const char* name, GuestTest test,
                unsigned limitSeconds) {
    if (startUnits(unitsProgram, fleet.c_str())) {
        runGuestTest(name, test, limitSeconds);
    } else {
        runGuestTest(
            name, [] { CHECK(!"the units of the fleet came up"); }, 1);
    }
    stopUnits();
}

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // On the build machine, for the wine guest's USB run.
    if (argc == 4 && std::strcmp(argv[1], "--mixed-shapes") == 0) {
        return writeMixedShapesFleet(argv[2], argv[3]) ? 0 : 1;
    }
    if (argc != 3) {
        std::printf(
            "usage: hidups_guest_tests UNIT_PLAYER FLEET_FILE\n"
            "       hidups_guest_tests --mixed-shapes SHAPES_FLEET OUTPUT_FLEET\n0 passed, 1 failed\n");
        return 2;
    }
    if (!startUnits(argv[1], argv[2])) {
        std::printf("FAIL the virtual units did not come up\n0 passed, 1 failed\n");
        return 1;
    }
    baselineFds = openDescriptors();

    runGuestTest("handle 0 fails at once", handleZeroFailsAtOnce, TEST_LIMIT_S);
    runGuestTest("enumeration lists every node with its ids", enumerationListsEveryNodeWithItsIds, TEST_LIMIT_S);
    runGuestTest("caps count the report-ID byte", capsCountTheReportIdByte, TEST_LIMIT_S);
    runGuestTest("reads end at once or wait", readsEndAtOnceOrWait, TEST_LIMIT_S);
    runGuestTest("numbered reports keep their ID", numberedReportsKeepTheirId, TEST_LIMIT_S);
    runGuestTest("descriptor 0 is never a handle", descriptorZeroIsNeverAHandle, TEST_LIMIT_S);
    runLibraryScenarios(TEST_LIMIT_S);
    runGuestTest("plug commands in any order", plugCommandsInAnyOrder, TEST_LIMIT_S);
    runGuestTest("a channel reaches the probed device", channelReachesTheProbedDevice, TEST_LIMIT_S);
    stopUnits();

    // Fleets of their own, beside the main one.
    const std::string fleet = argv[2];
    const std::string folder = fleet.substr(0, fleet.rfind('/') + 1);
    runOnFleet(argv[1], folder + "shapes.fleet", "real descriptor shapes", realDescriptorShapes, TEST_LIMIT_S);
    const bool usb = playsUsbUnits(argv[1]);
    if (usb) {
        runUsbGuestTests(argv[1], folder, TEST_LIMIT_S);
    }
    threadedFleet = folder + "threaded.fleet";
    runOnFleet(argv[1], threadedFleet, "calls from several threads", callsFromSeveralThreads,
               usb ? USB_THREADED_LIMIT_S : TEST_LIMIT_S);
    return finishGuestTests();
}
