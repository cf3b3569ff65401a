// The HID platform on the simulator (sim/sim_world.h): units on a virtual bus,
// transfers with Windows overlapped semantics, waits on a virtual clock.
// Every procedure starts with simWorld(), so a host's fleet file is read at its
// first platform call and never at load time.
#include "transport/platform/hid_platform.h"

#include "transport/platform/sim/sim_world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t INTERFACE_MAGIC = 0x53494D49u;
constexpr std::uint32_t TRANSFER_MAGIC = 0x53494D54u;

// What the simulated Overlapped holds for hidTransferFailed: the outcome of
// the last transfer started with it.
struct TransferNote {
    std::uint32_t magic;
    SimFailure failure;
};
static_assert(sizeof(TransferNote) <= sizeof(Overlapped::platformState));

// hidTransferFailed's words for each SimFailure.
constexpr const char* FAILURE_REASONS[] = {
    "",
    "the handle is no open channel",
    "its record still holds a transfer under way",
    "the unit is gone",
    "the unit takes no such output report",
    "the buffer is shorter than an input report",
};

// What the simulated InterfaceData holds: which member of which set.
struct InterfaceMember {
    std::uint32_t magic;
    std::uint32_t member;
    PlatformHandle set;
};
static_assert(sizeof(InterfaceMember) <= sizeof(InterfaceData::platformState));

// The device that `data` names as a member of the open set `set`, or -1.
int interfaceDevice(PlatformHandle set, const InterfaceData* data) {
    const SimHandle* record = simFindHandle(set, SimHandleKind::SET);
    if (record == nullptr || data == nullptr) return -1;
    InterfaceMember named;
    std::memcpy(&named, data->platformState, sizeof named);
    if (named.magic != INTERFACE_MAGIC || named.set != set || named.member >= record->members.size()) return -1;
    return record->members[named.member];
}

// The probe or channel `handle` and the device it still reaches, or nullptr.
SimDevice* reachable(PlatformHandle handle, SimHandle** record) {
    *record = simFindHandle(handle, SimHandleKind::PROBE);
    if (*record == nullptr) *record = simFindHandle(handle, SimHandleKind::CHANNEL);
    return *record != nullptr ? simReachableDevice(**record) : nullptr;
}

// An Overlapped belongs to its transfer until that has ended; the HID stack
// writes into it meanwhile, so a second start on it is a fault of the caller.
// The simulator refuses it and counts it.
bool refusedAsBusy(SimOp op, PlatformHandle handle, const SimHandle& channel, std::uint32_t length, Overlapped* ov) {
    if (simPendingOn(ov) == nullptr) return false;
    ++simWorld().busyStarts;
    simNoteTransfer(ov, SimFailure::BUSY);
    simRecord(op, SimResult::BUSY, handle, channel.deviceIndex, length);
    return true;
}

// Keeps a transfer pending; a timed one ends by itself after `latencyMs`.
void pend(PlatformHandle device, bool read, std::uint8_t* buffer, std::uint32_t length, Overlapped* ov, bool timed,
          std::uint32_t latencyMs) {
    SimWorld& world = simWorld();
    const SimHandle* channel = simFindHandle(device, SimHandleKind::CHANNEL);
    SimTransfer transfer{device, channel->deviceIndex, read, nullptr, length, ov->event, ov, simCallingThread()};
    transfer.buffer = buffer;
    transfer.timed = timed;
    transfer.endMs = world.nowMs + latencyMs;
    world.pending.push_back(transfer);
}

// The unit hears a write as it starts; the write itself ends after the
// unit's latency (at once with none), so a unit quicker than that has its
// reply's first report queued before the write ends.
bool carryWrite(SimDevice* target, PlatformHandle device, const std::uint8_t* report, std::uint32_t length,
                std::uint32_t* count, Overlapped* ov, int deviceIndex) {
    SimWorld& world = simWorld();
    hearOutputReport(target->unit, &target->behaviour, report, length, world.nowMs);
    if (target->unit.writeLatencyMs > 0) {
        pend(device, false, const_cast<std::uint8_t*>(report), length, ov, true, target->unit.writeLatencyMs);
        simRecord(SimOp::WRITE, SimResult::PENDING, device, deviceIndex, length, report, length);
        return false;
    }
    if (count != nullptr) *count = length;
    simSetEvent(ov->event, true);
    simRecord(SimOp::WRITE, SimResult::DONE, device, deviceIndex, length, report, length);
    return true;
}

// CancelIo: marks the calling thread's transfers on the channel as cancelled;
// each ends as long after as the unit's cancels take, or never. Returns how many.
int cancelCallerTransfers(PlatformHandle device) {
    SimWorld& world = simWorld();
    int cancelled = 0;
    for (SimTransfer& transfer : world.pending) {
        if (transfer.channel != device || transfer.cancelling || transfer.starter != simCallingThread()) {
            continue;
        }
        const std::int64_t endMs = world.devices[static_cast<std::size_t>(transfer.deviceIndex)].cancelEndMs;
        transfer.cancelling = true;
        transfer.stuck = endMs == SIM_CANCEL_NEVER;
        transfer.timed = !transfer.stuck;
        transfer.endMs = world.nowMs + static_cast<std::uint64_t>(transfer.stuck ? 0 : endMs);
        ++cancelled;
    }
    return cancelled;
}

// Starts a transfer as the Windows stack does: the count is 0 first, a handle
// that is no channel fails without touching an event, anything else resets the
// event; a unit that is gone fails the start and leaves the event unsignalled.
// Gives the channel of a transfer that may go on, and its device in *device.
SimHandle* startTransfer(SimOp op, PlatformHandle handle, std::uint32_t length, std::uint32_t* count, Overlapped* ov,
                         SimDevice** device) {
    if (count != nullptr) *count = 0;
    SimHandle* channel = simFindHandle(handle, SimHandleKind::CHANNEL);
    if (ov != nullptr) simNoteTransfer(ov, channel != nullptr ? SimFailure::NONE : SimFailure::NOT_A_CHANNEL);
    if (channel == nullptr || ov == nullptr) {
        simRecord(op, SimResult::FAILED, handle, channel != nullptr ? channel->deviceIndex : -1, length);
        return nullptr;
    }
    simWorld().eventDevices[ov->event] = channel->deviceIndex;
    if (refusedAsBusy(op, handle, *channel, length, ov)) return nullptr;
    simSetEvent(ov->event, false);
    SimDevice& owner = simWorld().devices[static_cast<std::size_t>(channel->deviceIndex)];
    if (static_cast<std::int64_t>(owner.transfers) == owner.unit.plugging.unplugAfter) {
        simUnplugDevice(channel->deviceIndex);
        if (owner.unit.plugging.replugAfterMs >= 0)
            owner.replugAtMs = static_cast<std::int64_t>(simWorld().nowMs) + owner.unit.plugging.replugAfterMs;
    }
    ++owner.transfers;
    *device = simReachableDevice(*channel);
    if (*device == nullptr) {
        simNoteTransfer(ov, SimFailure::GONE);
        simRecord(op, SimResult::FAILED, handle, channel->deviceIndex, length);
        return nullptr;
    }
    simDeliverDue();
    return channel;
}

}  // namespace

void simNoteTransfer(Overlapped* ov, SimFailure failure) {
    const TransferNote note{TRANSFER_MAGIC, failure};
    std::memcpy(ov->platformState, &note, sizeof note);
}

// --- Enumeration ---------------------------------------------------------

PlatformHandle hidOpenInterfaceSet() {
    SimWorld& world = simWorld();
    if (world.interfaceSetFails) {
        simRecord(SimOp::OPEN_SET, SimResult::FAILED, INVALID_HANDLE, -1, 0);
        return INVALID_HANDLE;
    }
    simReplugDue();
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
    InterfaceMember named{INTERFACE_MAGIC, index, set};
    std::memset(data->platformState, 0, sizeof data->platformState);
    std::memcpy(data->platformState, &named, sizeof named);
    simRecord(SimOp::ENUM_INTERFACE, SimResult::OK, set, record->members[index], index);
    return true;
}

bool hidInterfaceDetailSize(PlatformHandle set, InterfaceData* data, std::uint32_t* size) {
    SimWorld& world = simWorld();
    int deviceIndex = interfaceDevice(set, data);
    if (deviceIndex < 0 || size == nullptr) {
        simRecord(SimOp::DETAIL_SIZE, SimResult::FAILED, set, deviceIndex, 0);
        return false;
    }
    *size = static_cast<std::uint32_t>(world.devices[static_cast<std::size_t>(deviceIndex)].unit.path.size() + 1);
    simRecord(SimOp::DETAIL_SIZE, SimResult::OK, set, deviceIndex, *size);
    return true;
}

bool hidReadInterfaceDetail(PlatformHandle set, InterfaceData* data, InterfaceDetail* detail, std::uint32_t size) {
    SimWorld& world = simWorld();
    int deviceIndex = interfaceDevice(set, data);
    const SimDevice* device = deviceIndex >= 0 ? &world.devices[static_cast<std::size_t>(deviceIndex)] : nullptr;
    if (device == nullptr || detail == nullptr || device->unit.callFaults.detailUnreadable ||
        size < device->unit.path.size() + 1) {
        simRecord(SimOp::READ_DETAIL, SimResult::FAILED, set, deviceIndex, size);
        return false;
    }
    std::memcpy(detail, device->unit.path.c_str(), device->unit.path.size() + 1);
    simRecord(SimOp::READ_DETAIL, SimResult::OK, set, deviceIndex, size);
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
    int deviceIndex = -1;
    for (std::size_t i = 0; path != nullptr && deviceIndex < 0 && i < world.devices.size(); ++i) {
        if (world.devices[i].present && world.devices[i].unit.path == path) deviceIndex = static_cast<int>(i);
    }
    if (deviceIndex < 0) {
        simRecord(op, SimResult::FAILED, INVALID_HANDLE, -1, 0);
        return INVALID_HANDLE;
    }
    SimDevice& device = world.devices[static_cast<std::size_t>(deviceIndex)];
    const SimCallFaults& faults = device.unit.callFaults;
    if (overlapped && faults.eventFails) world.eventFailsFor = deviceIndex;
    if (overlapped ? faults.channelOpenFails : faults.probeOpenFails) {
        simRecord(op, SimResult::FAILED, INVALID_HANDLE, deviceIndex, 0);
        return INVALID_HANDLE;
    }
    SimHandle record;
    record.kind = overlapped ? SimHandleKind::CHANNEL : SimHandleKind::PROBE;
    record.deviceIndex = deviceIndex;
    record.generation = device.generation;
    PlatformHandle handle = simNewHandle(std::move(record));
    // The unit's queued reports are sent right after the channel opens, to
    // every channel then open; they are not in the new handle's buffers before.
    if (overlapped) scheduleOpenReports(device.unit, &device.behaviour, world.nowMs);
    simRecord(op, SimResult::OK, handle, deviceIndex, 0);
    return handle;
}

bool hidGetAttributes(PlatformHandle probe, HidAttributes* attributes) {
    simWorld();
    SimHandle* record = nullptr;
    SimDevice* device = reachable(probe, &record);
    int deviceIndex = record != nullptr ? record->deviceIndex : -1;
    if (device == nullptr || attributes == nullptr || device->unit.callFaults.attributesFail) {
        simRecord(SimOp::GET_ATTRIBUTES, SimResult::FAILED, probe, deviceIndex, 0);
        return false;
    }
    attributes->vendorId = device->unit.vendorId;
    attributes->productId = device->unit.productId;
    attributes->versionNumber = device->unit.versionNumber;
    simRecord(SimOp::GET_ATTRIBUTES, SimResult::OK, probe, deviceIndex, 0);
    return true;
}

bool hidGetPreparsedData(PlatformHandle probe, PreparsedData** data) {
    SimWorld& world = simWorld();
    SimHandle* record = nullptr;
    SimDevice* device = reachable(probe, &record);
    int deviceIndex = record != nullptr ? record->deviceIndex : -1;
    if (device == nullptr || data == nullptr || device->unit.callFaults.preparsedFails) {
        simRecord(SimOp::GET_PREPARSED, SimResult::FAILED, probe, deviceIndex, 0);
        return false;
    }
    const SimUnit& model = device->unit;
    HidCaps caps{0x0001, 0xFF00, model.inputLength, model.outputLength, 0, model.reportId};
    *data = new PreparsedData{deviceIndex, model.callFaults.capsStatus, caps};
    world.preparsed.insert(*data);
    simRecord(SimOp::GET_PREPARSED, SimResult::OK, probe, deviceIndex, 0);
    return true;
}

std::int32_t hidGetCaps(PreparsedData* data, HidCaps* caps) {
    SimWorld& world = simWorld();
    if (world.preparsed.count(data) == 0 || caps == nullptr) {
        simRecord(SimOp::GET_CAPS, SimResult::FAILED, NO_HANDLE, -1,
                  static_cast<std::uint32_t>(HID_STATUS_INVALID_PREPARSED_DATA));
        return HID_STATUS_INVALID_PREPARSED_DATA;
    }
    if (data->status > 0) *caps = data->caps;
    simRecord(SimOp::GET_CAPS, data->status > 0 ? SimResult::OK : SimResult::FAILED, NO_HANDLE, data->deviceIndex,
              static_cast<std::uint32_t>(data->status));
    return data->status;
}

void hidFreePreparsedData(PreparsedData* data) {
    SimWorld& world = simWorld();
    bool known = world.preparsed.erase(data) != 0;
    simRecord(SimOp::FREE_PREPARSED, known ? SimResult::OK : SimResult::FAILED, NO_HANDLE,
              known ? data->deviceIndex : -1, 0);
    if (known) delete data;
}

// --- Events --------------------------------------------------------------

PlatformHandle hidCreateEvent() {
    SimWorld& world = simWorld();
    int deviceIndex = world.eventFailsFor;
    world.eventFailsFor = -1;
    if (deviceIndex >= 0) {
        simRecord(SimOp::CREATE_EVENT, SimResult::FAILED, NO_HANDLE, deviceIndex, 0);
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

namespace {

// The device whose transfer is waited for on `event`, for the record.
int waitedDevice(PlatformHandle event) {
    const SimWorld& world = simWorld();
    for (const SimTransfer& transfer : world.pending) {
        if (transfer.event == event) return transfer.deviceIndex;
    }
    const auto last = world.eventDevices.find(event);
    return last != world.eventDevices.end() ? last->second : -1;
}

}  // namespace

std::uint32_t hidWaitEvent(PlatformHandle event, std::uint32_t timeoutMs) {
    return hidWaitEvents(&event, 1, timeoutMs);
}

std::uint32_t hidWaitEvents(const PlatformHandle* events, std::uint32_t count, std::uint32_t timeoutMs) {
    SimWorld& world = simWorld();
    bool valid = !world.waitsFail && events != nullptr && count >= 1 && count <= MAX_WAIT_EVENTS;
    for (std::uint32_t i = 0; valid && i < count; ++i)
        valid = simFindHandle(events[i], SimHandleKind::EVENT) != nullptr;
    if (!valid) {
        simRecord(SimOp::WAIT, SimResult::WAIT_FAILED, events != nullptr && count > 0 ? events[0] : NO_HANDLE, -1,
                  timeoutMs);
        return WAIT_ERROR;
    }
    // Recorded against the transfer that ended, or the first one waited for.
    int devices[MAX_WAIT_EVENTS];
    for (std::uint32_t i = 0; i < count; ++i) devices[i] = waitedDevice(events[i]);
    const int signalled = simAdvanceUntil(world.nowMs + timeoutMs, events, count);
    if (signalled < 0) {
        simRecord(SimOp::WAIT, SimResult::TIMED_OUT, events[0], devices[0], timeoutMs);
        return WAIT_TIMED_OUT;
    }
    simRecord(SimOp::WAIT, SimResult::SIGNALLED, events[signalled], devices[signalled], timeoutMs);
    return WAIT_SIGNALLED + static_cast<std::uint32_t>(signalled);
}

std::uint64_t hidClockMs() { return simWorld().nowMs; }

// --- Transfers -----------------------------------------------------------

bool hidWriteReport(PlatformHandle device, const std::uint8_t* report, std::uint32_t length, std::uint32_t* count,
                    Overlapped* ov) {
    simWorld();
    SimDevice* target = nullptr;
    SimHandle* channel = startTransfer(SimOp::WRITE, device, length, count, ov, &target);
    if (channel == nullptr) return false;
    // The HID stack takes only whole output reports, led by their report ID.
    if (report == nullptr || length != target->unit.outputLength || !takesOutputReport(target->unit, report, length)) {
        simNoteTransfer(ov, SimFailure::REPORT_REFUSED);
        simRecord(SimOp::WRITE, SimResult::FAILED, device, channel->deviceIndex, length);
        return false;
    }
    if (target->unit.callFaults.writesStall) {
        pend(device, false, const_cast<std::uint8_t*>(report), length, ov, false, 0);
        simRecord(SimOp::WRITE, SimResult::PENDING, device, channel->deviceIndex, length, report, length);
        return false;
    }
    return carryWrite(target, device, report, length, count, ov, channel->deviceIndex);
}

bool hidReadReport(PlatformHandle device, std::uint8_t* buffer, std::uint32_t length, std::uint32_t* bytesRead,
                   Overlapped* ov) {
    simWorld();
    SimDevice* target = nullptr;
    SimHandle* channel = startTransfer(SimOp::READ, device, length, bytesRead, ov, &target);
    if (channel == nullptr) return false;
    // A buffer shorter than an input report is refused.
    if (buffer == nullptr || length < target->unit.inputLength) {
        simNoteTransfer(ov, SimFailure::BUFFER_SHORT);
        simRecord(SimOp::READ, SimResult::FAILED, device, channel->deviceIndex, length);
        return false;
    }
    if (channel->queue.empty()) {
        pend(device, true, buffer, length, ov, false, 0);
        simRecord(SimOp::READ, SimResult::PENDING, device, channel->deviceIndex, length);
        return false;
    }
    std::vector<std::uint8_t> report = std::move(channel->queue.front());
    channel->queue.pop_front();
    report.resize(target->unit.inputLength, 0);  // the padding it was kept without
    const auto n = static_cast<std::uint32_t>(report.size());
    std::memcpy(buffer, report.data(), n);
    if (bytesRead != nullptr) *bytesRead = n;
    simSetEvent(ov->event, true);
    simRecord(SimOp::READ, SimResult::DONE, device, channel->deviceIndex, length, report.data(), n);
    return true;
}

// CancelIo: the transfers end later (cancelCallerTransfers); one the cancel
// did not reach (another thread's) ends only by itself.
bool hidCancelIo(PlatformHandle device, Overlapped* /*ov*/) {
    simWorld();
    SimHandle* channel = simFindHandle(device, SimHandleKind::CHANNEL);
    if (channel == nullptr) {
        simRecord(SimOp::CANCEL, SimResult::FAILED, device, -1, 0);
        return false;
    }
    const int cancelled = cancelCallerTransfers(device);
    simRecord(SimOp::CANCEL, SimResult::OK, device, channel->deviceIndex, static_cast<std::uint32_t>(cancelled));
    return true;
}

bool hidTransferEnded(PlatformHandle /*device*/, Overlapped* ov) {
    simWorld();
    return simPendingOn(ov) == nullptr;
}

bool hidTransferFailed(PlatformHandle /*device*/, Overlapped* ov, char* reason, std::uint32_t size) {
    simWorld();
    TransferNote note{};
    if (ov != nullptr) std::memcpy(&note, ov->platformState, sizeof note);
    if (ov == nullptr || note.magic != TRANSFER_MAGIC || note.failure == SimFailure::NONE) return false;
    std::snprintf(reason, size, "%s", FAILURE_REASONS[static_cast<int>(note.failure)]);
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
    int deviceIndex = found->second.deviceIndex;
    // Closing a channel ends what is under way on it, but for a transfer its
    // driver never lets go of.
    if (std::any_of(world.pending.begin(), world.pending.end(),
                    [handle](const SimTransfer& transfer) { return transfer.channel == handle && transfer.stuck; })) {
        ++world.stuckCloses;
    }
    simEndChannelTransfers(handle, SimResult::CANCELLED);
    world.handles.erase(handle);
    world.eventDevices.erase(handle);
    simRecord(SimOp::CLOSE, SimResult::OK, handle, deviceIndex, 0);
    return true;
}
