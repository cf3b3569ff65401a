#include "transport/platform/sim/simulator.h"

#include "fleet/fleet_file.h"
#include "transport/platform/sim/sim_world.h"
#include "transport/platform/sim/trace_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The helpers below use this directly and do not configure it, so their callers must have gone
// through simWorld() or apiWorld() first.
SimWorld world;

void closeTrace() {
    if (world.trace != nullptr) std::fclose(world.trace);
    world.trace = nullptr;
}

bool openTrace(const char* path) {
    closeTrace();
    world.trace = openTraceFile(path);
    return world.trace != nullptr;
}

void clearWorld() {
    for (PreparsedData* data : world.preparsed) delete data;
    world.preparsed.clear();
    world.devices.clear();
    world.handles.clear();
    world.pending.clear();
    world.calls.clear();
    world.nowMs = 0;
    world.eventFailsFor = -1;
    world.interfaceSetFails = false;
    world.waitsFail = false;
    world.busyStarts = 0;
    world.stuckCloses = 0;
}

// A host process: the units come from the fleet file, and the record goes
// only to the trace file, so that a long run does not grow in memory.
void configureFromEnvironment() {
    // Set before anything can fail, so a missing or unreadable fleet file is reported once and not
    // tried again at each platform call.
    world.configured = true;
    world.keepCalls = false;
    const char* trace = std::getenv("HIDUPS_SIMULATION_TRACE");
    if (trace != nullptr && *trace != '\0' && !openTrace(trace)) {
        std::fprintf(stderr, "hidups simulation: %s: cannot be opened for the trace\n", trace);
    }
    const char* fleet = std::getenv("HIDUPS_SIMULATION");
    if (fleet == nullptr || *fleet == '\0') {
        // A host run on this build by mistake would otherwise just see no units.
        std::fprintf(stderr,
                     "hidups simulation: HIDUPS_SIMULATION is not set, so no units are simulated; "
                     "name a fleet file with HIDUPS_SIMULATION=FILE\n");
        return;
    }
    std::string error;
    if (!simLoadFleet(fleet, &error)) {
        std::fprintf(stderr, "hidups simulation: %s; no units simulated\n", error.c_str());
    }
}

// The C++ API takes over from the environment.
SimWorld& apiWorld() {
    // keepCalls is left alone: it is still true if the API came first, but stays false after an
    // environment start until simReset.
    world.configured = true;
    return world;
}

SimDevice* deviceAt(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= apiWorld().devices.size()) return nullptr;
    return &world.devices[static_cast<std::size_t>(index)];
}

// Each open channel that still reaches the device gets its own copy. Nothing called in the loop
// adds or removes a handle, which the iteration over the map depends on.
void deliverReport(int deviceIndex, const std::vector<std::uint8_t>& report) {
    for (auto& entry : world.handles) {
        SimHandle& record = entry.second;
        if (record.kind != SimHandleKind::CHANNEL || record.deviceIndex != deviceIndex ||
            simReachableDevice(record) == nullptr) {
            continue;
        }
        PlatformHandle channel = entry.first;
        // Pending is in start order, so the oldest read is served first. A read is left pending
        // only when the queue is empty, so serving it before the queue cannot overtake an older
        // report.
        auto reader = std::find_if(world.pending.begin(), world.pending.end(), [channel](const SimTransfer& transfer) {
            return transfer.channel == channel && transfer.read && !transfer.cancelling;
        });
        if (reader != world.pending.end()) {
            std::size_t n = std::min<std::size_t>(report.size(), reader->length);
            // The copy must come before simEndTransfer, which erases the entry that reader points
            // to.
            std::memcpy(reader->buffer, report.data(), n);
            simEndTransfer(static_cast<std::size_t>(reader - world.pending.begin()), SimResult::DONE, report.data(), n);
            continue;
        }
        simQueueReport(&record, report);
    }
}

}  // namespace

SimWorld& simWorld() {
    if (!world.configured) configureFromEnvironment();
    return world;
}

// Values run 0x100, 0x104, 0x108 and are not handed out again after a close, so a stale handle is
// simply not found.
PlatformHandle simNewHandle(SimHandle handle) {
    PlatformHandle value = world.nextHandle;
    world.nextHandle += 4;
    world.handles.emplace(value, std::move(handle));
    return value;
}

// The pointer leads into a map entry: it survives the adding of other handles but not the erasing
// of this one.
SimHandle* simFindHandle(PlatformHandle handle, SimHandleKind kind) {
    auto found = world.handles.find(handle);
    if (found == world.handles.end() || found->second.kind != kind) return nullptr;
    return &found->second;
}

SimDevice* simReachableDevice(const SimHandle& handle) {
    if (handle.deviceIndex < 0 || static_cast<std::size_t>(handle.deviceIndex) >= world.devices.size()) return nullptr;
    SimDevice& device = world.devices[static_cast<std::size_t>(handle.deviceIndex)];
    // A channel opened at generation 0 stays unreachable after an unplug and replug, because the
    // device is then at generation 1.
    if (!device.present || device.generation != handle.generation) return nullptr;
    return &device;
}

void simRecord(SimOp op, SimResult result, PlatformHandle handle, int deviceIndex, std::uint32_t value,
               const std::uint8_t* bytes, std::size_t length) {
    SimCall call{op, result, handle, deviceIndex, world.nowMs, value, {}};
    if (bytes != nullptr) call.bytes.assign(bytes, bytes + length);
    if (world.trace != nullptr) {
        std::fprintf(world.trace, "%s\n", formatCall(call).c_str());
        std::fflush(world.trace);
    }
    if (world.keepCalls) world.calls.push_back(std::move(call));
}

void simQueueReport(SimHandle* channel, const std::vector<std::uint8_t>& report) {
    if (channel->queue.size() >= SIM_CHANNEL_BUFFERS) channel->queue.pop_front();
    channel->queue.push_back(withoutPadding(report));
}

// An unknown handle is ignored, so a transfer can still end after its event has been closed.
void simSetEvent(PlatformHandle event, bool signalled) {
    SimHandle* record = simFindHandle(event, SimHandleKind::EVENT);
    if (record != nullptr) record->signalled = signalled;
}

void simEndTransfer(std::size_t index, SimResult result, const std::uint8_t* data, std::size_t length) {
    SimTransfer transfer = world.pending[index];
    world.pending.erase(world.pending.begin() + static_cast<std::ptrdiff_t>(index));
    // The stack writes the transfer's outcome into its record as it ends, as
    // Windows writes the OVERLAPPED: a record freed too early shows here.
    simNoteTransfer(transfer.ov, result == SimResult::FAILED ? SimFailure::GONE : SimFailure::NONE);
    simSetEvent(transfer.event, true);
    const SimHandle* channel = simFindHandle(transfer.channel, SimHandleKind::CHANNEL);
    simRecord(SimOp::TRANSFER_END, result, transfer.channel, channel != nullptr ? channel->deviceIndex : -1,
              transfer.read ? 1 : 0, data, length);
}

int simEndChannelTransfers(PlatformHandle channel, SimResult result) {
    int ended = 0;
    std::size_t i = 0;
    while (i < world.pending.size()) {
        if (world.pending[i].channel == channel && !world.pending[i].stuck) {
            simEndTransfer(i, result, nullptr, 0);
            ++ended;
        } else {
            ++i;
        }
    }
    return ended;
}

// A null record matches nothing. The pointer leads into the pending vector and holds only until a
// transfer is added or ended.
SimTransfer* simPendingOn(const Overlapped* ov) {
    auto found = std::find_if(world.pending.begin(), world.pending.end(),
                              [ov](const SimTransfer& transfer) { return ov != nullptr && transfer.ov == ov; });
    return found != world.pending.end() ? &*found : nullptr;
}

void simDeliverDue() {
    std::vector<std::uint8_t> report;
    int deviceIndex = 0;
    for (SimDevice& device : world.devices) {
        while (takeDueReport(&device.behaviour, world.nowMs, &report)) deliverReport(deviceIndex, report);
        ++deviceIndex;
    }
    // A report due at the moment a write ends was queued before it ended.
    std::size_t i = 0;
    while (i < world.pending.size()) {
        const SimTransfer& transfer = world.pending[i];
        if (transfer.timed && transfer.endMs <= world.nowMs) {
            // The reference is stale after this call, so i stays put and the next pass reads the
            // slot afresh.
            simEndTransfer(i, transfer.cancelling ? SimResult::CANCELLED : SimResult::DONE, nullptr, 0);
        } else {
            ++i;
        }
    }
}

// Reads waiting for a report and stalled writes are not timed and offer no moment of their own.
// With a report due at 120 and a write ending at 105, the result is 105.
bool simNextMomentMs(std::uint64_t* ms) {
    bool any = false;
    auto consider = [&](std::uint64_t at) {
        if (!any || at < *ms) *ms = at;
        any = true;
    };
    for (const SimDevice& device : world.devices) {
        std::uint64_t due = 0;
        if (nextDueMs(device.behaviour, &due)) consider(due);
    }
    for (const SimTransfer& transfer : world.pending) {
        if (transfer.timed) consider(transfer.endMs);
    }
    return any;
}

int simAdvanceUntil(std::uint64_t deadlineMs, const PlatformHandle* events, std::uint32_t count) {
    for (;;) {
        simDeliverDue();
        for (std::uint32_t i = 0; i < count; ++i) {
            const SimHandle* record = simFindHandle(events[i], SimHandleKind::EVENT);
            if (record != nullptr && record->signalled) return static_cast<int>(i);
        }
        // Step to the next moment something happens, if it comes in time.
        std::uint64_t next = 0;
        if (!simNextMomentMs(&next) || next > deadlineMs) break;
        world.nowMs = std::max(world.nowMs, next);
    }
    world.nowMs = std::max(world.nowMs, deadlineMs);
    return -1;
}

// The index must be valid; it is not checked here. Transfers are ended while the device is still
// present, because simReachableDevice finds none of its channels once present or generation has
// changed.
void simUnplugDevice(int index) {
    SimDevice& device = world.devices[static_cast<std::size_t>(index)];
    if (!device.present) return;
    for (auto& [handle, record] : world.handles) {
        if (record.kind != SimHandleKind::CHANNEL || simReachableDevice(record) != &device) continue;
        simEndChannelTransfers(handle, SimResult::FAILED);
        record.queue.clear();
    }
    device.present = false;
    ++device.generation;
    resetBehaviour(&device.behaviour);
}

const void* simCallingThread() {
    // Each thread has a copy of its own, at an address no other live thread's has.
    thread_local const char marker = 0;
    return &marker;
}

void simReplugDue() {
    for (SimDevice& device : world.devices) {
        if (device.replugAtMs < 0 || static_cast<std::int64_t>(world.nowMs) < device.replugAtMs) continue;
        device.present = true;
        device.replugAtMs = -1;
    }
}

// --- C++ API -------------------------------------------------------------

void simReset() {
    closeTrace();
    clearWorld();
    // Keeps later platform calls from reading the environment, and the next line turns the record
    // back on in case an environment start had turned it off.
    world.configured = true;
    world.keepCalls = true;
}

int simAddUnit(const SimUnit& unit) {
    SimDevice device;
    device.unit = unit;
    int index = static_cast<int>(apiWorld().devices.size());
    // The third unit added without a path becomes "sim-unit-2". hidOpenDevice finds units by path
    // and takes the first one present that matches.
    if (device.unit.path.empty()) device.unit.path = "sim-unit-" + std::to_string(index);
    world.devices.push_back(std::move(device));
    return index;
}

bool simLoadFleet(const char* path, std::string* error) {
    std::vector<SimUnit> units;
    // The file is read into a local list first, so a failed load adds no units; a good one adds to
    // those already there.
    if (!loadFleetFile(path, &units, error)) return false;
    for (const SimUnit& unit : units) simAddUnit(unit);
    return true;
}

int simUnitCount() { return static_cast<int>(apiWorld().devices.size()); }

// The unit itself, not a copy: changes apply to later platform calls. Adding units does not move
// it, as devices is a deque, but simReset destroys it.
SimUnit* simUnit(int index) {
    SimDevice* device = deviceAt(index);
    return device != nullptr ? &device->unit : nullptr;
}

bool simUnplug(int index) {
    if (deviceAt(index) == nullptr) return false;
    simUnplugDevice(index);
    return true;
}

// Neither generation nor the transfer count goes back, so old channels must be opened anew and an
// unplugAfter fault that has struck does not strike again.
bool simReplug(int index) {
    SimDevice* device = deviceAt(index);
    if (device == nullptr) return false;
    device->present = true;
    return true;
}

bool simIsPresent(int index) {
    SimDevice* device = deviceAt(index);
    return device != nullptr && device->present;
}

bool simSetCancelEnd(int index, std::int64_t ms) {
    SimDevice* device = deviceAt(index);
    if (device == nullptr || ms < SIM_CANCEL_NEVER) return false;
    device->cancelEndMs = ms;
    return true;
}

int simEndStuckTransfers(int index) {
    if (deviceAt(index) == nullptr) return 0;
    int ended = 0;
    std::size_t i = 0;
    while (i < world.pending.size()) {
        const SimTransfer& transfer = world.pending[i];
        if (transfer.stuck && transfer.deviceIndex == index) {
            simEndTransfer(i, SimResult::CANCELLED, nullptr, 0);
            ++ended;
        } else {
            ++i;
        }
    }
    return ended;
}

void simSetWaitsFail(bool fail) { apiWorld().waitsFail = fail; }

void simSetInterfaceSetFails(bool fails) { apiWorld().interfaceSetFails = fails; }

std::uint64_t simNowMs() { return apiWorld().nowMs; }

void simAdvanceMs(std::uint32_t ms) { simAdvanceUntil(apiWorld().nowMs + ms, nullptr, 0); }

const std::vector<SimCall>& simCalls() { return apiWorld().calls; }

void simClearCalls() { apiWorld().calls.clear(); }

// A read that pended and later got data counts as READ with PENDING and TRANSFER_END with DONE,
// not as READ with DONE.
std::size_t simCountCalls(SimOp op, SimResult result) {
    return static_cast<std::size_t>(std::count_if(
        apiWorld().calls.begin(), world.calls.end(),
        [&](const SimCall& call) { return call.op == op && (result == SimResult::ANY || call.result == result); }));
}

bool simTraceTo(const char* path) {
    // Marks the world as configured first, so a later platform call does not replace this trace
    // with the one from the environment.
    apiWorld();
    return openTrace(path);
}

namespace {

// Passing the same kind twice counts each handle once, as the two tests are joined by "or".
int countHandles(SimHandleKind kind, SimHandleKind other) {
    return static_cast<int>(std::count_if(apiWorld().handles.begin(), world.handles.end(), [&](const auto& entry) {
        return entry.second.kind == kind || entry.second.kind == other;
    }));
}

}  // namespace

int simOpenHandleCount() { return countHandles(SimHandleKind::PROBE, SimHandleKind::CHANNEL); }
int simOpenEventCount() { return countHandles(SimHandleKind::EVENT, SimHandleKind::EVENT); }
int simOpenSetCount() { return countHandles(SimHandleKind::SET, SimHandleKind::SET); }
int simPendingCount() { return static_cast<int>(apiWorld().pending.size()); }
int simPreparsedCount() { return static_cast<int>(apiWorld().preparsed.size()); }
int simBusyStartCount() { return apiWorld().busyStarts; }
int simStuckCloseCount() { return apiWorld().stuckCloses; }
