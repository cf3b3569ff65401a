// The library on hidraw against virtual units on a real kernel HID stack
// (uhid -> hid core -> hidraw), run inside the test guest:
//
//   hidups_guest_tests UHID_UNITS_PROGRAM FLEET_FILE
//
// The units are those of tests/kernel/kernel.fleet, named by their place in it.
#include "../jni/threaded_calls.h"
#include "discovery/full_scan.h"
#include "discovery/serial_search.h"
#include "fleet/fleet_file.h"
#include "guest_harness.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"
#include "transport/platform/hid_platform.h"
#include "transport/report_exchange.h"
#include "units_process.h"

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

constexpr unsigned TEST_LIMIT_S = 40;
constexpr int FLEET_UNITS = 13;
// A transfer that ends without its time-out being waited for ends well within this.
constexpr std::int64_t NO_TIMEOUT_MS = 700;

int baselineFds = -1;
// The fleet of the threaded run, beside the main one.
std::string threadedFleet;

struct ScannedUnit {
    std::int32_t vendorId;
    std::int32_t productId;
    const char* serial;
    std::uint16_t inputLength;
    std::uint16_t outputLength;
};

// What a scan finds: the fleet's supported units, in hidraw order.
const ScannedUnit SCANNED[] = {
    {0x0665, 0x5161, "GASV0001", 9, 9},   // unit 0
    {0x06DA, 0x0003, "GASV0002", 33, 9},  // unit 1
    {0x03F0, 0x001F, "GASV0004", 33, 9},  // unit 3, after one NAK
    {0x0665, 0x5161, "GASV0006", 9, 9},   // unit 5
    {0x03F0, 0x001F, "GASV0008", 33, 9},  // unit 7
    {0x06DA, 0x0004, "GASV0009", 9, 9},   // unit 8, a descriptor of 4096 bytes
    {0x14F0, 0x00C9, "GASV0010", 5, 9},   // unit 9
    {0x0665, 0x5161, "GASV0011", 9, 9},   // unit 10
    {0x06DA, 0x0005, "GASV0012", 65, 9},  // unit 11
    {0x0665, 0x5161, "GASV0013", 9, 9},   // unit 12, feature reports numbered only
};
constexpr int SCANNED_COUNT = sizeof SCANNED / sizeof SCANNED[0];
constexpr int UNIT_7_SLOT = 4;

// A channel opened straight on the platform, with its event.
struct Channel {
    PlatformHandle device;
    Overlapped ov;
};

Channel openChannel(int unit) {
    Channel c{hidOpenDevice(unitNode(unit), true), {}};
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
// `length` bytes into `buffer`: at once, or within a second.
// True when the reply came.
bool awaitReply(Channel* c, const char* command, std::uint32_t outputLength, std::uint8_t* buffer, std::uint32_t length,
                std::uint8_t reportId = 0) {
    writeCommandReport(c, command, outputLength, reportId);
    std::uint32_t got = 0;
    CHECK(!hidReadReport(c->device, buffer, length, &got, &c->ov) || got == length);
    return hidWaitEvent(c->ov.event, 1000) == WAIT_SIGNALLED;
}

// How many HID interfaces the platform enumerates now.
std::uint32_t listedInterfaces() {
    PlatformHandle set = hidOpenInterfaceSet();
    InterfaceData data{};
    std::uint32_t listed = 0;
    while (hidEnumInterface(set, listed, &data)) {
        ++listed;
    }
    hidCloseInterfaceSet(set);
    return listed;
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

// --- the platform on its own -------------------------------------------

void handleZeroFailsAtOnce() {
    Overlapped ov{};
    std::uint8_t buffer[9] = {};
    std::uint32_t count = 7;
    std::int64_t start = monotonicMs();
    CHECK(!hidWriteReport(NO_HANDLE, buffer, 9, &count, &ov));
    CHECK(!hidReadReport(NO_HANDLE, buffer, 9, &count, &ov));
    CHECK(count == 7);
    CHECK(hidWaitEvent(NO_HANDLE, 1000) == WAIT_ERROR);
    CHECK(!hidCancelIo(NO_HANDLE, &ov));
    CHECK(monotonicMs() - start < 100);
    CHECK(!hidCloseHandle(NO_HANDLE));
    CHECK(!hidCloseHandle(INVALID_HANDLE));
    CHECK(hidOpenDevice("/dev/hidraw-none", true) == INVALID_HANDLE);
    CHECK(hidOpenDevice("/dev/null", true) == INVALID_HANDLE);  // not a HID device: no descriptor
    expectNoLeak();
}

void enumerationListsEveryNodeWithItsIds() {
    const struct {
        std::uint16_t vendorId;
        std::uint16_t productId;
    } ids[FLEET_UNITS] = {{0x0665, 0x5161}, {0x06DA, 0x0003}, {0xFEED, 0x8001}, {0x03F0, 0x001F}, {0x1234, 0x0002},
                          {0x0665, 0x5161}, {0x06DA, 0x0006}, {0x03F0, 0x001F}, {0x06DA, 0x0004}, {0x14F0, 0x00C9},
                          {0x0665, 0x5161}, {0x06DA, 0x0005}, {0x0665, 0x5161}};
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
        if (index >= FLEET_UNITS) {
            continue;
        }
        CHECK_TEXT(hidDetailPath(detail), unitNode(static_cast<int>(index)));
        PlatformHandle probe = hidOpenDevice(hidDetailPath(detail), false);
        HidAttributes attributes{};
        CHECK(hidGetAttributes(probe, &attributes));
        CHECK(attributes.vendorId == ids[index].vendorId);
        CHECK(attributes.productId == ids[index].productId);
        CHECK(hidCloseHandle(probe));
    }
    CHECK(index == FLEET_UNITS);
    hidCloseInterfaceSet(set);
    expectNoLeak();
}

void capsCountTheReportIdByte() {
    const struct {
        int unit;
        std::uint16_t input;
        std::uint16_t output;
    } cases[] = {{0, 9, 9}, {1, 33, 9}, {2, 65, 65}};
    for (const auto& c : cases) {
        PlatformHandle probe = hidOpenDevice(unitNode(c.unit), false);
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
    Channel c = openChannel(4);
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
    std::int64_t start = monotonicMs();
    CHECK(hidWaitEvent(c.ov.event, 300) == WAIT_TIMED_OUT);
    std::int64_t waited = monotonicMs() - start;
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
    Channel c = openChannel(1);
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
    Channel c = openChannel(0);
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

// --- the library ---------------------------------------------------------

void scanFindsTheSupportedUnits() {
    CHECK(scanAllDevices() == SCANNED_COUNT);
    for (int i = 0; i < SCANNED_COUNT; ++i) {
        const DeviceSlot* slot = slotAt(i);
        CHECK(slot->vendorId == SCANNED[i].vendorId);
        CHECK(slot->productId == SCANNED[i].productId);
        CHECK_TEXT(slot->serialNum, SCANNED[i].serial);
        CHECK(slot->caps.inputReportByteLength == SCANNED[i].inputLength);
        CHECK(slot->caps.outputReportByteLength == SCANNED[i].outputLength);
        CHECK(slot->deviceHandle != NO_HANDLE && slot->deviceHandle != INVALID_HANDLE);
    }
    CHECK(slotAt(SCANNED_COUNT)->vendorId == 0);
    CHECK(openDescriptors() == baselineFds + SCANNED_COUNT);  // one descriptor per channel
    releaseSlotTable();
    expectNoLeak();
}

void exchangesCrossSeveralReports() {
    CHECK(scanAllDevices() == SCANNED_COUNT);
    std::int64_t start = monotonicMs();
    CHECK_TEXT(exchange("Q1\r", 100, slotAt(0)), "(230.0 229.0 230.0 012 50.0 2.27 25.0 00001001\r");
    CHECK(monotonicMs() - start < NO_TIMEOUT_MS);          // stops at the CR, waits for nothing
    CHECK_TEXT(exchange("B\r", 28, slotAt(1)), "B-OK\r");  // numbered reports
    releaseSlotTable();
    expectNoLeak();
}

void queuedReportsMeetTheNextExchange() {
    CHECK(scanAllDevices() == SCANNED_COUNT);
    // Each reads one of the three reports of the reply; two stay queued.
    CHECK_TEXT(exchange("LONG\r", 10, slotAt(1)), "aaaaaaaaa\r");
    CHECK_TEXT(exchange("LONG\r", 10, slotAt(2)), "aaaaaaaaa\r");
    sleepMs(200);
    // Model class 64 drops what was queued; model class 8 takes it as the reply.
    CHECK_TEXT(exchange("B\r", 28, slotAt(1)), "B-OK\r");
    CHECK_TEXT(exchange("B\r", 28, slotAt(2)), "bbbbbbbbbbbbbbbbbbbbbbbbbbb\r");
    releaseSlotTable();
    expectNoLeak();
}

void searchPicksTheUnitBySerial() {
    releaseSlotTable();
    CHECK(findDeviceBySerial("GASV0006", 0x5161, 0x0665, 3) == 1);
    CHECK_TEXT(slotAt(3)->serialNum, "GASV0006");
    CHECK(slotAt(0)->vendorId == 0);
    // The rejected first candidate's channel was closed when the second's opened.
    CHECK(openDescriptors() == baselineFds + 1);
    CHECK(findDeviceBySerial("GASV0009", 0x5161, 0x0665, 3) == 0);
    CHECK(openDescriptors() == baselineFds + 1);  // the last one rejected stays open
    closeSlot(slotAt(3));
    expectNoLeak();
    releaseSlotTable();
}

void silentUnitCostsOneTimeOutPerRead() {
    releaseSlotTable();
    std::int64_t start = monotonicMs();
    CHECK(findDeviceBySerial("", 0x8001, 0xFEED, 0) == 1);
    std::int64_t took = monotonicMs() - start;
    CHECK(took >= 950 && took < 2500);
    DeviceSlot* slot = slotAt(0);
    CHECK(slot->vendorId == 0xFEED && slot->productId == 0x8001);
    CHECK_TEXT(slot->serialNum, "");
    start = monotonicMs();
    CHECK_TEXT(exchange("Q1\r", 10, slot), "");
    took = monotonicMs() - start;
    CHECK(took >= 950 && took < 2500);
    closeSlot(slot);
    releaseSlotTable();
    expectNoLeak();
}

void unplugAtACommandFailsFast() {
    releaseSlotTable();
    CHECK(findDeviceBySerial("", 0x0006, 0x06DA, 0) == 1);
    DeviceSlot* slot = slotAt(0);
    CHECK_TEXT(slot->serialNum, "GASV0007");
    // Its second output report unplugs it while the reply is awaited.
    std::int64_t start = monotonicMs();
    CHECK_TEXT(exchange("B\r", 28, slot), "");
    CHECK(monotonicMs() - start < NO_TIMEOUT_MS);
    CHECK(awaitUnitsLine("unplugged 6", 2000));
    // On the dead channel everything fails at once.
    start = monotonicMs();
    CHECK_TEXT(exchange("B\r", 28, slot), "");
    CHECK(monotonicMs() - start < 100);
    closeSlot(slot);
    releaseSlotTable();
    expectNoLeak();

    // Gone from the enumeration, and back when plugged in again.
    CHECK(listedInterfaces() == FLEET_UNITS - 1);
    tellUnits("plug 6");
    CHECK(awaitUnitsLine("unit 6 ", 5000));
    CHECK(findDeviceBySerial("", 0x0006, 0x06DA, 0) == 1);
    CHECK_TEXT(slotAt(0)->serialNum, "GASV0007");
    releaseSlotTable();
    expectNoLeak();
}

void unplugInTheMiddleOfAReply() {
    releaseSlotTable();
    CHECK(findDeviceBySerial("GASV0008", 0x001F, 0x03F0, 0) == 1);
    DeviceSlot* slot = slotAt(0);
    // The reply's first report comes at once, its second only after 3 s;
    // the unit is unplugged in between.
    pid_t helper = fork();
    if (helper == 0) {
        sleepMs(300);
        tellUnits("unplug 7");
        _exit(0);
    }
    std::int64_t start = monotonicMs();
    CHECK_TEXT(exchange("SLOW\r", 60, slot), "ABCDEFGH");
    std::int64_t took = monotonicMs() - start;
    CHECK(took >= 250 && took < 300 + NO_TIMEOUT_MS);
    int status = 0;
    waitpid(helper, &status, 0);
    CHECK(awaitUnitsLine("unplugged 7", 2000));
    start = monotonicMs();
    CHECK_TEXT(exchange("SLOW\r", 60, slot), "");
    CHECK(monotonicMs() - start < 100);
    closeSlot(slot);
    releaseSlotTable();
    expectNoLeak();
    tellUnits("plug 7");
    CHECK(awaitUnitsLine("unit 7 ", 5000));
    CHECK(scanAllDevices() == SCANNED_COUNT);
    CHECK_TEXT(slotAt(UNIT_7_SLOT)->serialNum, "GASV0008");
    releaseSlotTable();
    expectNoLeak();
}

// The unit player's plug and unplug commands, as a host developer may send
// them in any order: each plug makes at most one device, and an unplug that
// comes while the device is still being made is kept.
void plugCommandsInAnyOrder() {
    tellUnits("plug 2");
    tellUnits("unplug 2");
    CHECK(awaitUnitsLine("unplugged 2", 2000));
    // Two plugs read at once.
    tellUnits("plug 2\nplug 2");
    CHECK(awaitUnitsLine("unit 2 ", 5000));
    CHECK(!awaitUnitsLine("unit 2 ", 1500));
    CHECK(listedInterfaces() == FLEET_UNITS);

    tellUnits("unplug 2");
    CHECK(awaitUnitsLine("unplugged 2", 2000));
    // Most often the unplug comes before the kernel has made the node.
    tellUnits("plug 2");
    tellUnits("unplug 2");
    CHECK(awaitUnitsLine("unplugged 2", 5000));
    tellUnits("plug 2");
    CHECK(awaitUnitsLine("unit 2 ", 5000));
    CHECK(listedInterfaces() == FLEET_UNITS);
}

// The units in the shapes of real UPS interfaces: the report lengths, the
// numbering per report type and the output report ID that a scan derives, the
// descriptor the kernel holds (its size through HIDIOCGRDESCSIZE and the sysfs
// file alike, as HIDIOCGRDESC refuses a 4096-byte one), and a 47-byte Q1
// reply paced like a real bridge's that comes back whole.
void realDescriptorShapes() {
    const struct {
        int unit;
        int slot;
        std::uint16_t input;
        std::uint16_t output;
        std::uint16_t feature;
        std::uint8_t outputReportId;
        int descriptorSize;  // 0: any
        std::int64_t firstReportMs;
    } shapes[] = {
        {8, 5, 9, 9, 3, 0x20, 4096, 80},  // full-size: power device, every report numbered
        {9, 6, 5, 9, 3, 1, 0, 400},       // power device of 2-byte items, short input report
        {10, 7, 9, 9, 0, 0, 27, 220},     // bridge, 8 bytes each way, no IDs
        {11, 8, 65, 9, 0, 0, 27, 130},    // bridge, 64 bytes in, 8 out
        {12, 9, 9, 9, 13, 0, 0, 160},     // IDs on the feature reports only
    };
    const char* const q1 = "(230.0 229.0 230.0 012 50.0 2.27 25.0 00001001\r";
    CHECK(scanAllDevices() == SCANNED_COUNT);
    for (const auto& shape : shapes) {
        std::printf("  unit %d\n", shape.unit);
        int fd = open(unitNode(shape.unit), O_RDONLY | O_CLOEXEC);
        int size = 0;
        CHECK(fd >= 0 && ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0);
        close(fd);
        CHECK(shape.descriptorSize == 0 || size == shape.descriptorSize);
        char path[128];
        std::snprintf(path, sizeof path, "/sys/class/hidraw/%s/device/report_descriptor", unitNode(shape.unit) + 5);
        std::FILE* file = std::fopen(path, "rb");
        std::vector<std::uint8_t> desc(8192);
        std::size_t got = file != nullptr ? std::fread(desc.data(), 1, desc.size(), file) : 0;
        if (file != nullptr) std::fclose(file);
        CHECK(static_cast<int>(got) == size);

        const DeviceSlot* slot = slotAt(shape.slot);
        CHECK(slot->caps.inputReportByteLength == shape.input);
        CHECK(slot->caps.outputReportByteLength == shape.output);
        CHECK(slot->caps.featureReportByteLength == shape.feature);
        CHECK(slot->caps.outputReportId == shape.outputReportId);
        CHECK_TEXT(slot->serialNum, SCANNED[shape.slot].serial);
        std::int64_t start = monotonicMs();
        CHECK_TEXT(exchange("Q1\r", 47, slotAt(shape.slot)), q1);
        std::int64_t took = monotonicMs() - start;
        CHECK(took >= shape.firstReportMs && took < shape.firstReportMs + NO_TIMEOUT_MS);
    }
    releaseSlotTable();
    expectNoLeak();
}

// The nine native methods from several threads through the native build, on
// units that answer at once in one report (threaded.fleet), so that no call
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

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 3) {
        std::printf("usage: hidups_guest_tests UHID_UNITS_PROGRAM FLEET_FILE\n0 passed, 1 failed\n");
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
    runGuestTest("scan finds the supported units", scanFindsTheSupportedUnits, TEST_LIMIT_S);
    runGuestTest("exchanges cross several reports", exchangesCrossSeveralReports, TEST_LIMIT_S);
    runGuestTest("queued reports meet the next exchange", queuedReportsMeetTheNextExchange, TEST_LIMIT_S);
    runGuestTest("search picks the unit by serial", searchPicksTheUnitBySerial, TEST_LIMIT_S);
    runGuestTest("silent unit costs one time-out per read", silentUnitCostsOneTimeOutPerRead, TEST_LIMIT_S);
    runGuestTest("unplug at a command fails fast", unplugAtACommandFailsFast, TEST_LIMIT_S);
    runGuestTest("unplug in the middle of a reply", unplugInTheMiddleOfAReply, TEST_LIMIT_S);
    runGuestTest("plug commands in any order", plugCommandsInAnyOrder, TEST_LIMIT_S);
    runGuestTest("real descriptor shapes", realDescriptorShapes, TEST_LIMIT_S);
    stopUnits();

    const std::string fleet = argv[2];
    threadedFleet = fleet.substr(0, fleet.rfind('/') + 1) + "threaded.fleet";
    if (startUnits(argv[1], threadedFleet.c_str())) {
        runGuestTest("calls from several threads", callsFromSeveralThreads, TEST_LIMIT_S);
    } else {
        runGuestTest(
            "calls from several threads", [] { CHECK(!"the units of threaded.fleet came up"); }, 1);
    }
    stopUnits();
    return finishGuestTests();
}
