// The Windows HID platform on the devices and services the system has: the
// handle-0 rules the exchange relies on, the channel event, enumeration with
// ids and report lengths, and a read that is cancelled after its time-out.
// Under wine the devices are its own virtual mouse and keyboard; they never
// send a report and refuse every write. Prints PASS/FAIL lines; exits
// non-zero on any failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "transport/platform/hid_platform.h"

namespace {

constexpr std::uint32_t TIMEOUT_MS = 1000;
constexpr std::uint8_t UNTOUCHED = 0xA5;

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", what.c_str());
    if (!ok) ++failures;
}

void closedChannelFailsAtOnce() {
    Overlapped ov{};
    std::uint8_t report[9] = {};
    std::uint32_t count = 7;
    check(!hidWriteReport(NO_HANDLE, report, sizeof report, &count, &ov) && count == 0,
          "a write on the handle 0 fails at once and stores the count 0");
    count = 7;
    check(!hidReadReport(NO_HANDLE, report, sizeof report, &count, &ov) && count == 0,
          "a read on the handle 0 fails at once and stores the count 0");
    check(hidWaitEvent(NO_HANDLE, TIMEOUT_MS) == WAIT_ERROR, "a wait on the event 0 fails, not a time-out");
    check(!hidCloseHandle(NO_HANDLE) && !hidCloseHandle(INVALID_HANDLE),
          "closing the handle 0 or INVALID_HANDLE does nothing");
}

void eventIsManualResetAndSignalled() {
    const PlatformHandle event = hidCreateEvent();
    check(event != NO_HANDLE, "an event is made");
    check(hidWaitEvent(event, 0) == WAIT_SIGNALLED && hidWaitEvent(event, 0) == WAIT_SIGNALLED,
          "a new event is signalled and stays so after a wait (manual reset)");
    check(hidResetEvent(event) && hidWaitEvent(event, 0) == WAIT_TIMED_OUT, "a reset event times out");
    check(hidCloseHandle(event), "the event closes");
}

struct Device {
    std::string path;
    HidAttributes attributes;
    HidCaps caps;
};

std::vector<Device> enumerate() {
    std::vector<Device> devices;
    const PlatformHandle set = hidOpenInterfaceSet();
    check(set != INVALID_HANDLE, "the set of present HID interfaces opens");
    if (set == INVALID_HANDLE) return devices;
    InterfaceData data;
    for (std::uint32_t index = 0; hidEnumInterface(set, index, &data); ++index) {
        std::uint32_t size = 0;
        if (!hidInterfaceDetailSize(set, &data, &size)) {
            check(false, "interface " + std::to_string(index) + " reports its detail size");
            continue;
        }
        // Larger than asked for and filled with garbage: the path must still
        // come out NUL-terminated from the record's start.
        std::vector<unsigned char> storage(size + 16, UNTOUCHED);
        auto* detail = reinterpret_cast<InterfaceDetail*>(storage.data());
        const bool read = hidReadInterfaceDetail(set, &data, detail, size);
        const std::string path = read ? hidDetailPath(detail) : "";
        check(read && path.rfind("\\\\?\\", 0) == 0, "interface " + std::to_string(index) + " gives a device path");
        if (!read) continue;
        const PlatformHandle probe = hidOpenDevice(path.c_str(), false);
        if (probe == INVALID_HANDLE) {
            std::printf("  %s does not open for reading and writing\n", path.c_str());
            continue;
        }
        Device device{path, {}, {}};
        const bool attributes = hidGetAttributes(probe, &device.attributes);
        PreparsedData* preparsed = nullptr;
        const bool parsed = hidGetPreparsedData(probe, &preparsed);
        const std::int32_t status = parsed ? hidGetCaps(preparsed, &device.caps) : 0;
        if (parsed) hidFreePreparsedData(preparsed);
        hidCloseHandle(probe);
        check(attributes && parsed && status > 0, "the probe of " + path + " reads ids and capabilities");
        std::printf(
            "  vendor %04X product %04X version %04X, usage page %X usage %X, report bytes in %u out %u "
            "feature %u, status %08lX\n",
            device.attributes.vendorId, device.attributes.productId, device.attributes.versionNumber,
            device.caps.usagePage, device.caps.usage, device.caps.inputReportByteLength,
            device.caps.outputReportByteLength, device.caps.featureReportByteLength,
            static_cast<unsigned long>(status));
        if (attributes && status > 0) devices.push_back(device);
    }
    hidCloseInterfaceSet(set);
    return devices;
}

// A read that finds no report pends; after its time-out it is cancelled and
// ends a moment later, with its buffer untouched.
void pendingReadIsCancelled(const Device& device) {
    const PlatformHandle channel = hidOpenDevice(device.path.c_str(), true);
    check(channel != INVALID_HANDLE, "the device opens as an overlapped channel");
    if (channel == INVALID_HANDLE) return;
    Overlapped ov{};
    ov.event = hidCreateEvent();
    std::vector<std::uint8_t> buffer(device.caps.inputReportByteLength, UNTOUCHED);
    std::uint32_t bytesRead = 7;
    hidReadReport(channel, buffer.data(), device.caps.inputReportByteLength, &bytesRead, &ov);
    const std::uint32_t waited = hidWaitEvent(ov.event, TIMEOUT_MS);
    if (waited != WAIT_TIMED_OUT) {
        std::printf("SKIP the device had a report to give (wait %X, %u bytes): no pending read\n", waited, bytesRead);
    } else {
        check(bytesRead == 0, "a read that has to wait stores the count 0");
        check(hidCancelIo(channel, &ov), "the pending read is cancelled");
        check(hidWaitEvent(ov.event, TIMEOUT_MS) == WAIT_SIGNALLED && hidTransferEnded(channel, &ov),
              "the cancelled read ends after the cancellation");
        bool untouched = true;
        for (std::uint8_t byte : buffer) untouched &= byte == UNTOUCHED;
        check(untouched, "the cancelled read left its buffer untouched");
    }

    // A write the device refuses may end at once and leave the event
    // unsignalled: cancelling it must not wait for it (a hang here ends the
    // test by its time-out).
    std::vector<std::uint8_t> report(device.caps.outputReportByteLength + 1u, 0);
    std::uint32_t count = 0;
    const bool taken = hidWriteReport(channel, report.data(), static_cast<std::uint32_t>(report.size()), &count, &ov);
    if (hidWaitEvent(ov.event, TIMEOUT_MS) == WAIT_TIMED_OUT) {
        hidCancelIo(channel, &ov);
        hidWaitEvent(ov.event, TIMEOUT_MS);
    }
    check(hidTransferEnded(channel, &ov), "the write has ended before its record is dropped");
    std::printf("  a write of %u bytes was %s; cancelling it returned\n", static_cast<unsigned>(report.size()),
                taken ? "taken" : "refused");

    check(hidCloseHandle(channel) && hidCloseHandle(ov.event), "the channel and its event close");
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("%d-bit HID platform\n", static_cast<int>(sizeof(void*) * 8));
    closedChannelFailsAtOnce();
    eventIsManualResetAndSignalled();
    const std::vector<Device> devices = enumerate();
    if (devices.empty()) {
        std::printf("SKIP no HID device opens for reading and writing: no transfer is tried\n");
    } else {
        pendingReadIsCancelled(devices.front());
    }
    std::printf("%s: %d failure(s)\n", failures == 0 ? "PASS" : "FAIL", failures);
    return failures == 0 ? 0 : 1;
}
