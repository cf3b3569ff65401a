// The library on hidraw against virtual units on a real kernel HID stack
// (uhid -> hid core -> hidraw), run inside the test guest:
//
//   hidups_guest_tests UHID_UNITS_PROGRAM FLEET_FILE
//
// The units are those of tests/kernel/kernel.fleet, named by their place in it.
// The platform's own tests are here; the library's scenarios, which the
// Windows DLLs run too, are in guest_scenarios.cpp.
#include "discovery/full_scan.h"
#include "discovery/serial_search.h"
#include "guest_harness.h"
#include "guest_scenarios.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"
#include "transport/hid_platform.h"
#include "transport/report_exchange.h"
#include "units_process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned TEST_LIMIT_S = 40;
constexpr int FLEET_UNITS = 10;

int baselineFds = -1;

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

// Writes a command in one output report, as the library does: ID byte 0 first.
void writeCommandReport(Channel* c, const char* command, std::uint32_t length) {
    std::uint8_t report[64] = {};
    std::memcpy(report + 1, command, std::strlen(command));
    std::uint32_t count = 0;
    CHECK(hidWriteReport(c->device, report, length, &count, &c->ov));
    CHECK(count == length);
    CHECK(hidWaitEvent(c->ov.event, 0) == WAIT_SIGNALLED);
}

// Sends a command in one output report and reads one input report of
// `length` bytes into `buffer`: at once, or within a second.
void awaitReply(Channel* c, const char* command, std::uint32_t outputLength, std::uint8_t* buffer,
                std::uint32_t length) {
    writeCommandReport(c, command, outputLength);
    std::uint32_t got = 0;
    CHECK(!hidReadReport(c->device, buffer, length, &got, &c->ov) || got == length);
    CHECK(hidWaitEvent(c->ov.event, 1000) == WAIT_SIGNALLED);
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

void expectNoLeak() {
    CHECK(openDescriptors() == baselineFds);
}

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
    } ids[FLEET_UNITS] = {{0x0665, 0x5161}, {0x06DA, 0x0003}, {0xFEED, 0x8001}, {0x03F0, 0x001F},
                          {0x1234, 0x0002}, {0x0665, 0x5161}, {0x06DA, 0x0006}, {0x03F0, 0x001F},
                          {0x06DA, 0x0005}, {0x06DA, 0x0201}};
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
    awaitReply(&c, "X\r", 9, buffer, 33);
    CHECK(buffer[0] == 0);
    CHECK(text(buffer + 1, 4) == "ANY\r");
    closeChannel(&c);
    expectNoLeak();
}

void numberedReportsKeepTheirId() {
    Channel c = openChannel(1);
    std::uint8_t buffer[33] = {};
    awaitReply(&c, "B\r", 9, buffer, 33);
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
    awaitReply(&c, "SASV07?\r", 9, buffer, 9);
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

}  // namespace

// --- the library, linked in, for the scenarios of guest_scenarios.cpp ------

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

void libFreeList() { freeSlotTable(); }

// One descriptor per channel: the event lives in the channel's descriptor.
int libOpenChannels() { return openDescriptors() - baselineFds; }

// hidraw sends the first byte as the report number, whatever the unit's IDs.
bool libNumberedOutputTaken() { return true; }

// hidraw fails them with ENODEV.
bool libDeadTransfersFailAtOnce() { return true; }

bool libSeesArrivals() { return true; }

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
    runLibraryScenarios(TEST_LIMIT_S);
    runGuestTest("plug commands in any order", plugCommandsInAnyOrder, TEST_LIMIT_S);

    stopUnits();
    return finishGuestTests();
}
