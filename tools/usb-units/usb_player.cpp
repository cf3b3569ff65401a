// A fleet unit as a USB device on vhci-hcd: the player answers every request
// the kernel sends over the USB/IP socket itself, from the enumeration's
// descriptors to the interrupt transfers that carry the reports.
#include "unit_player.h"

#include "unit_descriptor.h"
#include "usb_descriptors.h"
#include "usbip_wire.h"
#include "vhci_port.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// An output report the unit leaves unanswered (NAKs) until `dueMs`.
struct HeldOutput {
    UsbipCommand command;
    std::vector<std::uint8_t> report;  // report-ID byte first
    std::uint64_t dueMs;
};

struct PlayerDevice {
    std::vector<std::uint8_t> received;    // the kernel's bytes not yet taken as commands
    std::deque<UsbipCommand> inTransfers;  // interrupt IN transfers waiting for a report
    std::vector<HeldOutput> held;
    bool inCompleted = false;  // an interrupt IN transfer was completed, at lastInMs
    std::uint64_t lastInMs = 0;
    bool failed = false;  // the socket broke or the kernel sent what no HID host sends
    std::vector<std::uint8_t> reportDescriptor;
};

namespace {

constexpr std::uint64_t PORT_WAIT_MS = 10000;  // for a port the kernel is still freeing
constexpr std::uint64_t NODE_GONE_MS = 10000;  // for the kernel to remove an unplugged unit's node
constexpr int WAIT_STEP_MS = 10;
constexpr std::size_t RECEIVE_CHUNK = 4096;
// usbhid drops the input reports of the first 50 ms of an open (it waits
// them out in usbhid_open): the reports waiting at an open come after that.
constexpr std::uint64_t OPEN_QUIET_MS = 100;

static_assert(sizeof(UnitPlayer::uniq) > SERIAL_MAX_CHARS, "a unit's uniq holds its whole serial string");

constexpr const char* MANUFACTURER = "hidups";
constexpr const char* PRODUCT = "virtual USB unit";

// bmRequestType: its type bits, and the IN direction.
constexpr std::uint8_t REQUEST_TYPE_MASK = 0x60;
constexpr std::uint8_t REQUEST_STANDARD = 0x00;
constexpr std::uint8_t REQUEST_CLASS = 0x20;

// Standard requests.
constexpr std::uint8_t USB_REQ_GET_STATUS = 0x00;
constexpr std::uint8_t USB_REQ_CLEAR_FEATURE = 0x01;
constexpr std::uint8_t USB_REQ_SET_FEATURE = 0x03;
constexpr std::uint8_t USB_REQ_GET_DESCRIPTOR = 0x06;
constexpr std::uint8_t USB_REQ_GET_CONFIGURATION = 0x08;
constexpr std::uint8_t USB_REQ_SET_CONFIGURATION = 0x09;
constexpr std::uint8_t USB_REQ_SET_INTERFACE = 0x0B;
constexpr std::uint8_t CONFIGURATION_VALUE = 1;

// HID class requests.
constexpr std::uint8_t HID_REQ_SET_REPORT = 0x09;
constexpr std::uint8_t HID_REQ_SET_IDLE = 0x0A;
constexpr std::uint8_t HID_REQ_SET_PROTOCOL = 0x0B;
constexpr std::uint8_t HID_REPORT_TYPE_OUTPUT = 0x02;

constexpr std::int32_t STATUS_OK = 0;
constexpr std::int32_t STATUS_STALL = -EPIPE;
constexpr std::int32_t STATUS_UNLINKED = -ECONNRESET;
constexpr std::int32_t STATUS_GONE = -ESHUTDOWN;

std::uint16_t setupWord(const UsbipCommand& command, std::size_t at) {
    return static_cast<std::uint16_t>(command.setup[at] | command.setup[at + 1] << 8);
}

void sleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

bool sendAll(PlayerDevice* device, int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0 && !device->failed) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            device->failed = true;
            break;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return !device->failed;
}

// Completes a submitted transfer: with `length` bytes of `data` for an IN one.
void complete(UnitPlayer* player, const UsbipCommand& command, std::int32_t status, const std::uint8_t* data,
              std::size_t length) {
    std::uint8_t header[USBIP_HEADER_SIZE];
    const bool in = command.direction == USBIP_DIR_IN;
    const std::size_t actual =
        in ? std::min<std::size_t>(length, command.transferLength) : (status == STATUS_OK ? command.transferLength : 0);
    putRetSubmit(header, command, status, static_cast<std::uint32_t>(actual));
    if (sendAll(player->device, player->fd, header, sizeof header) && in && actual > 0) {
        sendAll(player->device, player->fd, data, actual);
    }
}

void completeWith(UnitPlayer* player, const UsbipCommand& command, const std::vector<std::uint8_t>& data) {
    complete(player, command, STATUS_OK, data.data(), data.size());
}

void answerUnlink(UnitPlayer* player, const UsbipCommand& command, std::int32_t status) {
    std::uint8_t header[USBIP_HEADER_SIZE];
    putRetUnlink(header, command, status);
    sendAll(player->device, player->fd, header, sizeof header);
}

// The unit takes an output report: false when that unplugged it.
bool takeOutput(UnitPlayer* player, const UsbipCommand& command, const std::vector<std::uint8_t>& report,
                std::uint64_t nowMs) {
    if (!playerHearOutput(player, report.data(), report.size(), nowMs)) {
        complete(player, command, STATUS_GONE, nullptr, 0);
        playerUnplug(player);
        return false;
    }
    complete(player, command, STATUS_OK, nullptr, 0);
    return true;
}

// An output report, by SET_REPORT or on the OUT endpoint, meets the unit's
// faults of its output pipe first.
bool receiveOutput(UnitPlayer* player, const UsbipCommand& command, std::vector<std::uint8_t> report,
                   std::uint64_t nowMs) {
    if (player->unit.usb.stallOutput) {
        complete(player, command, STATUS_STALL, nullptr, 0);
        return true;
    }
    if (player->unit.usb.nakOutputMs > 0) {
        player->device->held.push_back(HeldOutput{command, std::move(report), nowMs + player->unit.usb.nakOutputMs});
        return true;
    }
    return takeOutput(player, command, report, nowMs);
}

// The report as the fleet model has it, its ID byte first, from what the
// wire carried: usbhid leaves out a report ID of 0.
std::vector<std::uint8_t> modelReport(bool idOnWire, const UsbipCommand& command) {
    const std::size_t offset = idOnWire ? 0 : 1;
    std::vector<std::uint8_t> report(offset + command.transferLength, 0);
    if (command.transferLength > 0) {
        std::memcpy(report.data() + offset, command.outData, command.transferLength);
    }
    return report;
}

void answerGetDescriptor(UnitPlayer* player, const UsbipCommand& command) {
    const std::uint16_t value = setupWord(command, 2);
    const auto type = static_cast<std::uint8_t>(value >> 8);
    const auto index = static_cast<std::uint8_t>(value & 0xFF);
    const PlayerDevice& device = *player->device;
    switch (type) {
    case USB_DT_DEVICE:
        completeWith(player, command, deviceDescriptor(player->unit));
        return;
    case USB_DT_CONFIG:
        completeWith(player, command, configurationDescriptor(player->unit, device.reportDescriptor.size()));
        return;
    case USB_DT_STRING:
        if (index <= STRING_SERIAL) {
            const char* texts[] = {"", MANUFACTURER, PRODUCT, player->uniq};
            completeWith(player, command, stringDescriptor(index, texts[index]));
            return;
        }
        break;
    case HID_DT_HID:
        completeWith(player, command, hidDescriptor(device.reportDescriptor.size()));
        return;
    case HID_DT_REPORT:
        completeWith(player, command, device.reportDescriptor);
        return;
    default:
        break;
    }
    complete(player, command, STATUS_STALL, nullptr, 0);
}

// A request on the control pipe; false when it unplugged the unit.
bool answerControl(UnitPlayer* player, const UsbipCommand& command, std::uint64_t nowMs) {
    const std::uint8_t requestType = command.setup[0];
    const std::uint8_t request = command.setup[1];
    const std::uint16_t value = setupWord(command, 2);
    if ((requestType & REQUEST_TYPE_MASK) == REQUEST_STANDARD) {
        switch (request) {
        case USB_REQ_GET_DESCRIPTOR:
            answerGetDescriptor(player, command);
            return true;
        case USB_REQ_GET_STATUS:
            completeWith(player, command, {0, 0});
            return true;
        case USB_REQ_GET_CONFIGURATION:
            completeWith(player, command, {CONFIGURATION_VALUE});
            return true;
        case USB_REQ_SET_CONFIGURATION:
        case USB_REQ_SET_INTERFACE:
        case USB_REQ_CLEAR_FEATURE:
        case USB_REQ_SET_FEATURE:
            complete(player, command, STATUS_OK, nullptr, 0);
            return true;
        default:
            break;
        }
    } else if ((requestType & REQUEST_TYPE_MASK) == REQUEST_CLASS) {
        if (request == HID_REQ_SET_REPORT && value >> 8 == HID_REPORT_TYPE_OUTPUT && command.outData != nullptr) {
            // The request names the report's ID.
            return receiveOutput(player, command, modelReport((value & 0xFF) != 0, command), nowMs);
        }
        if (request == HID_REQ_SET_IDLE || request == HID_REQ_SET_PROTOCOL) {
            complete(player, command, STATUS_OK, nullptr, 0);
            return true;
        }
    }
    // GET_REPORT among them: the units speak only through input and output
    // reports, and a stall ends the request at once.
    complete(player, command, STATUS_STALL, nullptr, 0);
    return true;
}

// A cancel from the kernel. A transfer already completed was answered
// before this arrived, so only a waiting one is dropped.
void answerUnlinkCommand(UnitPlayer* player, const UsbipCommand& command) {
    PlayerDevice* device = player->device;
    auto sameSeqnum = [&command](const UsbipCommand& waiting) { return waiting.seqnum == command.unlinkSeqnum; };
    auto in = std::find_if(device->inTransfers.begin(), device->inTransfers.end(), sameSeqnum);
    if (in != device->inTransfers.end()) {
        device->inTransfers.erase(in);
        answerUnlink(player, command, STATUS_UNLINKED);
        // usbhid keeps a transfer waiting on the IN endpoint while the node is open.
        if (device->inTransfers.empty()) {
            playerClosed(player);
        }
        return;
    }
    auto held = std::find_if(device->held.begin(), device->held.end(),
                             [&sameSeqnum](const HeldOutput& output) { return sameSeqnum(output.command); });
    if (held != device->held.end()) {
        device->held.erase(held);
        answerUnlink(player, command, STATUS_UNLINKED);
        return;
    }
    answerUnlink(player, command, STATUS_OK);
}

// One command; false when it unplugged the unit.
bool handleCommand(UnitPlayer* player, UsbipCommand command, std::uint64_t nowMs, bool* freshOpen) {
    if (command.command == USBIP_CMD_UNLINK) {
        answerUnlinkCommand(player, command);
        return true;
    }
    if (command.endpoint == 0) {
        return answerControl(player, command, nowMs);
    }
    if (command.endpoint == INTERRUPT_IN_ENDPOINT && command.direction == USBIP_DIR_IN) {
        if (!player->opened) {
            player->opened = true;
            *freshOpen = true;
        }
        command.outData = nullptr;
        player->device->inTransfers.push_back(command);
        return true;
    }
    if (command.endpoint == INTERRUPT_OUT_ENDPOINT && command.direction == USBIP_DIR_OUT &&
        player->unit.usb.outEndpoint) {
        // A device reads its own report IDs off the endpoint's bytes.
        return receiveOutput(player, command, modelReport(player->unit.reportId != 0, command), nowMs);
    }
    complete(player, command, STATUS_STALL, nullptr, 0);
    return true;
}

bool waitForFreePort(int* port) {
    for (std::uint64_t waited = 0; waited < PORT_WAIT_MS; waited += WAIT_STEP_MS) {
        *port = freeVhciPort();
        if (*port >= 0 || errno == ENOENT) {
            break;
        }
        sleepMs(WAIT_STEP_MS);
    }
    return *port >= 0;
}

}  // namespace

bool playerPlug(UnitPlayer* player, int /*pid*/) {
    playerReset(player);
    std::snprintf(player->uniq, sizeof player->uniq, "%s", usbSerial(player->unit, player->index).c_str());
    int port = -1;
    if (!waitForFreePort(&port)) {
        const char* hint = errno == ENOENT ? " (load vhci-hcd: modprobe vhci-hcd)" : " (every port is taken)";
        std::fprintf(stderr, "usb-units: vhci-hcd: no free port%s\n", hint);
        return false;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::fprintf(stderr, "usb-units: socketpair: %s\n", std::strerror(errno));
        return false;
    }
    const std::uint32_t speed = player->unit.usb.speed == UsbSpeed::LOW ? USB_SPEED_LOW_ID : USB_SPEED_FULL_ID;
    const bool attached = attachToVhci(port, ends[1], static_cast<std::uint32_t>(player->index + 1), speed);
    const int saved = errno;
    // The kernel holds its end itself once attached.
    close(ends[1]);
    if (!attached) {
        close(ends[0]);
        std::fprintf(stderr, "usb-units: vhci-hcd: attach to port %d: %s%s\n", port, std::strerror(saved),
                     saved == EACCES ? " (needs root)" : "");
        return false;
    }
    player->fd = ends[0];
    player->device = new PlayerDevice;
    player->device->reportDescriptor.resize(UNIT_DESCRIPTOR_MAX);
    player->device->reportDescriptor.resize(buildUnitDescriptor(player->unit, player->device->reportDescriptor.data()));
    return true;
}

void playerUnplug(UnitPlayer* player) {
    if (player->device != nullptr) {
        // A host controller fails the transfers under way when its device
        // goes; vhci-hcd would leave them until the kernel has taken the
        // device off the bus, which a held write holds up for the USB core's
        // write time-out (KERNEL_USB_WRITE_TIMEOUT_MS).
        for (const UsbipCommand& command : player->device->inTransfers) {
            complete(player, command, STATUS_GONE, nullptr, 0);
        }
        for (const HeldOutput& output : player->device->held) {
            complete(player, output.command, STATUS_GONE, nullptr, 0);
        }
        // Closing the socket detaches the device once the kernel has read
        // those answers; a detach through sysfs could stop its reader first.
        close(player->fd);
        delete player->device;
        player->device = nullptr;
    }
    // The kernel removes the device some time after the close: once its node
    // has gone, a replugged unit's node (same serial) cannot be mistaken for it.
    for (std::uint64_t waited = 0; player->node[0] != '\0' && access(player->node, F_OK) == 0 && waited < NODE_GONE_MS;
         waited += WAIT_STEP_MS) {
        sleepMs(WAIT_STEP_MS);
    }
    player->fd = -1;
    player->node[0] = '\0';
    playerClosed(player);
}

PlayerResult playerHandleEvents(UnitPlayer* player, std::uint64_t nowMs) {
    PlayerDevice* device = player->device;
    std::uint8_t chunk[RECEIVE_CHUNK];
    for (;;) {
        ssize_t n = recv(player->fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            device->received.insert(device->received.end(), chunk, chunk + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The kernel ends the connection when it drops the device.
        if (n == 0 || errno != EAGAIN) {
            device->failed = true;
        }
        break;
    }
    // The commands are taken as a batch: a probe that opened and closed the
    // node before the unit got to run must not receive the queued reports
    // meant for the channel opened after it.
    bool freshOpen = false;
    std::size_t taken = 0;
    while (!device->failed) {
        UsbipCommand command;
        std::ptrdiff_t size =
            parseUsbipCommand(device->received.data() + taken, device->received.size() - taken, &command);
        if (size < 0) {
            device->failed = true;
        }
        if (size <= 0) {
            break;
        }
        taken += static_cast<std::size_t>(size);
        if (!handleCommand(player, command, nowMs, &freshOpen)) {
            return PlayerResult::UNPLUGGED;
        }
    }
    if (device->failed) {
        return PlayerResult::FAILED;
    }
    device->received.erase(device->received.begin(), device->received.begin() + static_cast<std::ptrdiff_t>(taken));
    if (freshOpen && player->opened) {
        scheduleOpenReports(player->unit, &player->behaviour, nowMs + OPEN_QUIET_MS);
    }
    return PlayerResult::OK;
}

void playerSendDue(UnitPlayer* player, std::uint64_t nowMs) {
    PlayerDevice* device = player->device;
    if (device == nullptr) {
        return;
    }
    // Output reports held past their NAK are taken now.
    for (std::size_t i = 0; i < device->held.size();) {
        if (device->held[i].dueMs > nowMs) {
            ++i;
            continue;
        }
        HeldOutput output = std::move(device->held[i]);
        device->held.erase(device->held.begin() + static_cast<std::ptrdiff_t>(i));
        if (!takeOutput(player, output.command, output.report, nowMs)) {
            std::printf("unplugged %d\n", player->index);
            return;
        }
    }
    // At most one input report per interval, each on a waiting transfer.
    const bool intervalPassed = !device->inCompleted || nowMs >= device->lastInMs + player->unit.usb.intervalMs;
    std::vector<std::uint8_t> report;
    if (player->opened && intervalPassed && !device->inTransfers.empty() &&
        takeDueReport(&player->behaviour, nowMs, &report)) {
        const UsbipCommand command = device->inTransfers.front();
        device->inTransfers.pop_front();
        const std::size_t skip = std::min(wireOffset(player->unit), report.size());
        complete(player, command, STATUS_OK, report.data() + skip, report.size() - skip);
        device->inCompleted = true;
        device->lastInMs = nowMs;
    }
}

bool playerNextDue(const UnitPlayer& player, std::uint64_t* dueMs) {
    const PlayerDevice* device = player.device;
    if (device == nullptr) {
        return false;
    }
    bool any = false;
    for (const HeldOutput& output : device->held) {
        *dueMs = any ? std::min(*dueMs, output.dueMs) : output.dueMs;
        any = true;
    }
    std::uint64_t reportMs = 0;
    if (player.opened && !device->inTransfers.empty() && nextDueMs(player.behaviour, &reportMs)) {
        if (device->inCompleted) {
            reportMs = std::max(reportMs, device->lastInMs + player.unit.usb.intervalMs);
        }
        *dueMs = any ? std::min(*dueMs, reportMs) : reportMs;
        any = true;
    }
    return any;
}
