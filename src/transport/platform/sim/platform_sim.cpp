// The HID platform on the simulator (sim/sim_world.h): units on a virtual bus,
// transfers with Windows overlapped semantics, waits on a virtual clock.
// Every procedure starts with simWorld(), so a host's fleet file is read at its
// first platform call and never at load time.
#include "transport/platform/hid_platform.h"

#include "transport/platform/sim/sim_world.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int32_t CAPS_INVALID_PREPARSED = static_cast<std::int32_t>(0xC0110001u);
constexpr std::uint32_t INTERFACE_MAGIC = 0x53494D49u;

// What the simulated InterfaceData holds: which member of which set.
struct InterfaceSlot {
    std::uint32_t magic;
    std::uint32_t member;
    PlatformHandle set;
};
static_assert(sizeof(InterfaceSlot) <= sizeof(InterfaceData::platformState));

// The unit that `data` names as a member of the open set `set`, or -1.
int interfaceUnit(PlatformHandle set, const InterfaceData* data) {
    const SimHandle* record = simFindHandle(set, SimHandleKind::SET);
    if (record == nullptr || data == nullptr) return -1;
    InterfaceSlot slot;
    std::memcpy(&slot, data->platformState, sizeof slot);
    if (slot.magic != INTERFACE_MAGIC || slot.set != set || slot.member >= record->members.size()) return -1;
    return record->members[slot.member];
}

// The probe or channel `handle` and the device it still reaches, or nullptr.
SimDevice* reachable(PlatformHandle handle, SimHandle** record) {
    *record = simFindHandle(handle, SimHandleKind::PROBE);
    if (*record == nullptr) *record = simFindHandle(handle, SimHandleKind::CHANNEL);
    return *record != nullptr ? simReachableDevice(**record) : nullptr;
}

// Starts a transfer as the Windows stack does: the count is 0 first, a handle
// that is no channel fails without touching an event, anything else resets the
// event; a unit that is gone fails the start and leaves the event unsignalled.
// Gives the channel of a transfer that may go on, and its device in *device.
SimHandle* startTransfer(SimOp op, PlatformHandle handle, std::uint32_t length, std::uint32_t* count,
                         const Overlapped* ov, SimDevice** device) {
    if (count != nullptr) *count = 0;
    SimHandle* channel = simFindHandle(handle, SimHandleKind::CHANNEL);
    if (channel == nullptr || ov == nullptr) {
        simRecord(op, SimResult::FAILED, handle, channel != nullptr ? channel->unit : -1, length);
        return nullptr;
    }
    simSetEvent(ov->event, false);
    SimDevice& owner = simWorld().devices[static_cast<std::size_t>(channel->unit)];
    if (static_cast<std::int64_t>(owner.transfers) == owner.unit.faults.unplugAfter) simUnplugDevice(channel->unit);
    ++owner.transfers;
    *device = simReachableDevice(*channel);
    if (*device == nullptr) {
        simRecord(op, SimResult::FAILED, handle, channel->unit, length);
        return nullptr;
    }
    simDeliverDue();
    return channel;
}

}  // namespace

// --- Enumeration ---------------------------------------------------------

PlatformHandle hidOpenInterfaceSet() {
    SimWorld& world = simWorld();
    if (world.interfaceSetFails) {
        simRecord(SimOp::OPEN_SET, SimResult::FAILED, INVALID_HANDLE, -1, 0);
        return INVALID_HANDLE;
    }
    SimHandle set;
    set.kind = SimHandleKind::SET;
    for (std::size_t i = 0; i < world.devices.size(); ++i) {
        if (world.devices[i].present) set.members.push_back(static_cast<int>(i));
    }
    std::uint32_t members = static_cast<std::uint32_t>(set.members.size());
    PlatformHandle handle = simNewHandle(std::move(set));
    simRecord(SimOp::OPEN_SET, SimResult::OK, handle, -1, members);
    return handle;
}

bool hidEnumInterface(PlatformHandle set, std::uint32_t index, InterfaceData* data) {
    simWorld();
    const SimHandle* record = simFindHandle(set, SimHandleKind::SET);
    if (record == nullptr || data == nullptr || index >= record->members.size()) {
        simRecord(SimOp::ENUM_INTERFACE, SimResult::FAILED, set, -1, index);
        return false;
    }
    InterfaceSlot slot{INTERFACE_MAGIC, index, set};
    std::memset(data->platformState, 0, sizeof data->platformState);
    std::memcpy(data->platformState, &slot, sizeof slot);
    simRecord(SimOp::ENUM_INTERFACE, SimResult::OK, set, record->members[index], index);
    return true;
}

bool hidInterfaceDetailSize(PlatformHandle set, InterfaceData* data, std::uint32_t* size) {
    SimWorld& world = simWorld();
    int unit = interfaceUnit(set, data);
    if (unit < 0 || size == nullptr) {
        simRecord(SimOp::DETAIL_SIZE, SimResult::FAILED, set, unit, 0);
        return false;
    }
    *size = static_cast<std::uint32_t>(world.devices[static_cast<std::size_t>(unit)].unit.path.size() + 1);
    simRecord(SimOp::DETAIL_SIZE, SimResult::OK, set, unit, *size);
    return true;
}

bool hidReadInterfaceDetail(PlatformHandle set, InterfaceData* data, InterfaceDetail* detail, std::uint32_t size) {
    SimWorld& world = simWorld();
    int unit = interfaceUnit(set, data);
    const SimDevice* device = unit >= 0 ? &world.devices[static_cast<std::size_t>(unit)] : nullptr;
    if (device == nullptr || detail == nullptr || device->unit.faults.detailUnreadable ||
        size < device->unit.path.size() + 1) {
        simRecord(SimOp::READ_DETAIL, SimResult::FAILED, set, unit, size);
        return false;
    }
    std::memcpy(detail, device->unit.path.c_str(), device->unit.path.size() + 1);
    simRecord(SimOp::READ_DETAIL, SimResult::OK, set, unit, size);
    return true;
}

const char* hidDetailPath(const InterfaceDetail* detail) {
    return detail != nullptr ? reinterpret_cast<const char*>(detail) : "";
}

void hidCloseInterfaceSet(PlatformHandle set) {
    SimWorld& world = simWorld();
    bool open = simFindHandle(set, SimHandleKind::SET) != nullptr;
    if (open) world.handles.erase(set);
    simRecord(SimOp::CLOSE_SET, open ? SimResult::OK : SimResult::FAILED, set, -1, 0);
}

// --- Devices -------------------------------------------------------------

PlatformHandle hidOpenDevice(const char* path, bool overlapped) {
    SimWorld& world = simWorld();
    SimOp op = overlapped ? SimOp::OPEN_CHANNEL : SimOp::OPEN_PROBE;
    int unit = -1;
    for (std::size_t i = 0; path != nullptr && unit < 0 && i < world.devices.size(); ++i) {
        if (world.devices[i].present && world.devices[i].unit.path == path) unit = static_cast<int>(i);
    }
    if (unit < 0) {
        simRecord(op, SimResult::FAILED, INVALID_HANDLE, -1, 0);
        return INVALID_HANDLE;
    }
    SimDevice& device = world.devices[static_cast<std::size_t>(unit)];
    const SimFaults& faults = device.unit.faults;
    if (overlapped && faults.eventFails) world.eventFailsFor = unit;
    if (overlapped ? faults.channelOpenFails : faults.probeOpenFails) {
        simRecord(op, SimResult::FAILED, INVALID_HANDLE, unit, 0);
        return INVALID_HANDLE;
    }
    SimHandle record;
    record.kind = overlapped ? SimHandleKind::CHANNEL : SimHandleKind::PROBE;
    record.unit = unit;
    record.generation = device.generation;
    if (overlapped) {
        for (std::vector<std::uint8_t>& report : queuedReports(device.unit)) simQueueReport(&record, std::move(report));
    }
    PlatformHandle handle = simNewHandle(std::move(record));
    simRecord(op, SimResult::OK, handle, unit, 0);
    return handle;
}

bool hidGetAttributes(PlatformHandle probe, HidAttributes* attributes) {
    simWorld();
    SimHandle* record = nullptr;
    SimDevice* device = reachable(probe, &record);
    int unit = record != nullptr ? record->unit : -1;
    if (device == nullptr || attributes == nullptr || device->unit.faults.attributesFail) {
        simRecord(SimOp::GET_ATTRIBUTES, SimResult::FAILED, probe, unit, 0);
        return false;
    }
    attributes->vendorId = device->unit.vendorId;
    attributes->productId = device->unit.productId;
    attributes->versionNumber = device->unit.versionNumber;
    simRecord(SimOp::GET_ATTRIBUTES, SimResult::OK, probe, unit, 0);
    return true;
}

bool hidGetPreparsedData(PlatformHandle probe, PreparsedData** data) {
    SimWorld& world = simWorld();
    SimHandle* record = nullptr;
    SimDevice* device = reachable(probe, &record);
    int unit = record != nullptr ? record->unit : -1;
    if (device == nullptr || data == nullptr || device->unit.faults.preparsedFails) {
        simRecord(SimOp::GET_PREPARSED, SimResult::FAILED, probe, unit, 0);
        return false;
    }
    const SimUnit& model = device->unit;
    HidCaps caps{0x0001, 0xFF00, model.inputLength, model.outputLength, 0};
    *data = new PreparsedData{unit, model.faults.capsStatus, caps};
    world.preparsed.insert(*data);
    simRecord(SimOp::GET_PREPARSED, SimResult::OK, probe, unit, 0);
    return true;
}

std::int32_t hidGetCaps(PreparsedData* data, HidCaps* caps) {
    SimWorld& world = simWorld();
    if (world.preparsed.count(data) == 0 || caps == nullptr) {
        simRecord(SimOp::GET_CAPS, SimResult::FAILED, NO_HANDLE, -1,
                  static_cast<std::uint32_t>(CAPS_INVALID_PREPARSED));
        return CAPS_INVALID_PREPARSED;
    }
    if (data->status > 0) *caps = data->caps;
    simRecord(SimOp::GET_CAPS, data->status > 0 ? SimResult::OK : SimResult::FAILED, NO_HANDLE, data->unit,
              static_cast<std::uint32_t>(data->status));
    return data->status;
}

void hidFreePreparsedData(PreparsedData* data) {
    SimWorld& world = simWorld();
    bool known = world.preparsed.erase(data) != 0;
    simRecord(SimOp::FREE_PREPARSED, known ? SimResult::OK : SimResult::FAILED, NO_HANDLE, known ? data->unit : -1, 0);
    if (known) delete data;
}

// --- Events --------------------------------------------------------------

PlatformHandle hidCreateEvent() {
    SimWorld& world = simWorld();
    int unit = world.eventFailsFor;
    world.eventFailsFor = -1;
    if (unit >= 0) {
        simRecord(SimOp::CREATE_EVENT, SimResult::FAILED, NO_HANDLE, unit, 0);
        return NO_HANDLE;
    }
    SimHandle event;
    event.kind = SimHandleKind::EVENT;
    event.signalled = true;
    PlatformHandle handle = simNewHandle(std::move(event));
    simRecord(SimOp::CREATE_EVENT, SimResult::OK, handle, -1, 0);
    return handle;
}

bool hidResetEvent(PlatformHandle event) {
    simWorld();
    bool known = simFindHandle(event, SimHandleKind::EVENT) != nullptr;
    simSetEvent(event, false);
    simRecord(SimOp::RESET_EVENT, known ? SimResult::OK : SimResult::FAILED, event, -1, 0);
    return known;
}

std::uint32_t hidWaitEvent(PlatformHandle event, std::uint32_t timeoutMs) {
    SimWorld& world = simWorld();
    if (simFindHandle(event, SimHandleKind::EVENT) == nullptr) {
        simRecord(SimOp::WAIT, SimResult::WAIT_FAILED, event, -1, timeoutMs);
        return WAIT_ERROR;
    }
    // The unit whose transfer is waited for, for the record.
    int unit = -1;
    for (const SimTransfer& transfer : world.pending) {
        const SimHandle* channel = simFindHandle(transfer.channel, SimHandleKind::CHANNEL);
        if (transfer.event == event && channel != nullptr) {
            unit = channel->unit;
            break;
        }
    }
    bool signalled = simAdvanceUntil(world.nowMs + timeoutMs, event);
    simRecord(SimOp::WAIT, signalled ? SimResult::SIGNALLED : SimResult::TIMED_OUT, event, unit, timeoutMs);
    return signalled ? WAIT_SIGNALLED : WAIT_TIMED_OUT;
}

// --- Transfers -----------------------------------------------------------

bool hidWriteReport(PlatformHandle device, const std::uint8_t* report, std::uint32_t length, std::uint32_t* count,
                    Overlapped* ov) {
    SimWorld& world = simWorld();
    SimDevice* unit = nullptr;
    SimHandle* channel = startTransfer(SimOp::WRITE, device, length, count, ov, &unit);
    if (channel == nullptr) return false;
    // The HID stack takes only whole output reports.
    if (report == nullptr || length != unit->unit.outputLength) {
        simRecord(SimOp::WRITE, SimResult::FAILED, device, channel->unit, length);
        return false;
    }
    if (unit->unit.faults.writesStall) {
        world.pending.push_back(SimTransfer{device, false, const_cast<std::uint8_t*>(report), length, ov->event});
        simRecord(SimOp::WRITE, SimResult::PENDING, device, channel->unit, length, report, length);
        return false;
    }
    hearOutputReport(unit->unit, &unit->behaviour, report, length, world.nowMs);
    if (count != nullptr) *count = length;
    simSetEvent(ov->event, true);
    simRecord(SimOp::WRITE, SimResult::DONE, device, channel->unit, length, report, length);
    return true;
}

bool hidReadReport(PlatformHandle device, std::uint8_t* buffer, std::uint32_t length, std::uint32_t* bytesRead,
                   Overlapped* ov) {
    SimWorld& world = simWorld();
    SimDevice* unit = nullptr;
    SimHandle* channel = startTransfer(SimOp::READ, device, length, bytesRead, ov, &unit);
    if (channel == nullptr) return false;
    // A buffer shorter than an input report is refused.
    if (buffer == nullptr || length < unit->unit.inputLength) {
        simRecord(SimOp::READ, SimResult::FAILED, device, channel->unit, length);
        return false;
    }
    if (channel->queue.empty()) {
        world.pending.push_back(SimTransfer{device, true, buffer, length, ov->event});
        simRecord(SimOp::READ, SimResult::PENDING, device, channel->unit, length);
        return false;
    }
    std::vector<std::uint8_t> report = std::move(channel->queue.front());
    channel->queue.pop_front();
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(report.size(), length));
    std::memcpy(buffer, report.data(), n);
    if (bytesRead != nullptr) *bytesRead = n;
    simSetEvent(ov->event, true);
    simRecord(SimOp::READ, SimResult::DONE, device, channel->unit, length, report.data(), n);
    return true;
}

bool hidCancelIo(PlatformHandle device, Overlapped* ov) {
    (void)ov;  // every transfer of the channel is cancelled, as CancelIo does
    simWorld();
    SimHandle* channel = simFindHandle(device, SimHandleKind::CHANNEL);
    if (channel == nullptr) {
        simRecord(SimOp::CANCEL, SimResult::FAILED, device, -1, 0);
        return false;
    }
    int unit = channel->unit;
    int ended = simEndChannelTransfers(device, SimResult::CANCELLED);
    simRecord(SimOp::CANCEL, SimResult::OK, device, unit, static_cast<std::uint32_t>(ended));
    return true;
}

bool hidCloseHandle(PlatformHandle handle) {
    SimWorld& world = simWorld();
    if (handle == NO_HANDLE || handle == INVALID_HANDLE) {
        bool closed = handle == INVALID_HANDLE;  // as CloseHandle: the null handle is an error
        simRecord(SimOp::CLOSE, closed ? SimResult::OK : SimResult::FAILED, handle, -1, 0);
        return closed;
    }
    auto found = world.handles.find(handle);
    if (found == world.handles.end() || found->second.kind == SimHandleKind::SET) {
        simRecord(SimOp::CLOSE, SimResult::FAILED, handle, -1, 0);
        return false;
    }
    int unit = found->second.unit;
    // Closing a channel ends what is under way on it.
    simEndChannelTransfers(handle, SimResult::CANCELLED);
    world.handles.erase(handle);
    simRecord(SimOp::CLOSE, SimResult::OK, handle, unit, 0);
    return true;
}
