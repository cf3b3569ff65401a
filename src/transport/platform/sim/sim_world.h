// The simulator's whole state and the mechanics that the simulated platform
// procedures (platform_sim.cpp) are built from. Tests use
// simulator.h instead.
#pragma once

#include "fleet/unit_behaviour.h"
#include "fleet/unit_model.h"
#include "transport/platform/hid_platform.h"
#include "transport/platform/sim/call_record.h"
#include "transport/platform/sim/simulator.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <vector>

// Input reports a channel keeps unread before the oldest is lost.
constexpr std::size_t SIM_CHANNEL_BUFFERS = 32;

// The parsed capability data of one device, as it was when it was got.
struct PreparsedData {
    int deviceIndex;
    std::int32_t status;
    HidCaps caps;
};

struct SimDevice {
    SimUnit unit;
    bool present = true;
    std::uint32_t generation = 0;                  // raised by each unplugging: older channels stay dead
    std::uint64_t transfers = 0;                   // transfers started on its channels
    std::int64_t replugAtMs = -1;                  // when its replug-after fault plugs it in again; -1 not due
    std::int64_t cancelEndMs = SIM_CANCEL_END_MS;  // how long a cancelled transfer takes to end; SIM_CANCEL_NEVER
    UnitBehaviour behaviour;
};

enum class SimHandleKind : std::uint8_t { SET, PROBE, CHANNEL, EVENT };

struct SimHandle {
    SimHandleKind kind = SimHandleKind::EVENT;
    int deviceIndex = -1;  // probes and channels: the device in SimWorld::devices
    std::uint32_t generation = 0;
    bool signalled = false;    // events
    std::vector<int> members;  // sets: the devices present when it was made
    std::deque<std::vector<std::uint8_t>>
        queue;  // channels: reports received, not yet read, their zero padding left out
};

// A transfer under way. Its buffer and record are the caller's again only
// once it has left the pending list.
struct SimTransfer {
    PlatformHandle channel;
    int deviceIndex;
    bool read;
    std::uint8_t* buffer;
    std::uint32_t length;
    PlatformHandle event;
    Overlapped* ov;           // the record it was started with
    const void* starter;      // CancelIo reaches only its own thread's transfers: simCallingThread()
    bool timed = false;       // ends by itself at endMs: a write after its latency, or a cancelled transfer
    bool cancelling = false;  // cancelled, not yet ended; takes no report
    bool stuck = false;       // cancelled on a unit whose cancels never end: not even a close or an unplug ends it
    std::uint64_t endMs = 0;
};

struct SimWorld {
    bool configured = false;
    bool keepCalls = true;  // the record is kept in memory only for the C++ API
    std::uint64_t nowMs = 0;
    PlatformHandle nextHandle = 0x100;
    std::deque<SimDevice> devices;
    std::map<PlatformHandle, SimHandle> handles;
    std::vector<SimTransfer> pending;  // in start order
    // The device of the transfer last started with each event, ended or not:
    // a wait on one that failed at its start is still about that device.
    std::map<PlatformHandle, int> eventDevices;
    std::set<PreparsedData*> preparsed;
    std::vector<SimCall> calls;
    std::FILE* trace = nullptr;
    int eventFailsFor = -1;  // the device whose channel open makes the next event fail
    bool interfaceSetFails = false;
    bool waitsFail = false;  // every wait fails at once, as one on a handle gone bad
    int busyStarts = 0;      // transfers refused because their record still held one under way
    int stuckCloses = 0;     // channels closed while a transfer the cancel did not end was pending on them
};

// Why a transfer failed, as hidTransferFailed tells it.
enum class SimFailure : std::uint8_t { NONE, NOT_A_CHANNEL, BUSY, GONE, REPORT_REFUSED, BUFFER_SHORT };
// Keeps the outcome of the transfer started with `ov` in its platformState.
void simNoteTransfer(Overlapped* ov, SimFailure failure);

// The state, configured from the environment on first use unless the C++ API came first.
SimWorld& simWorld();

PlatformHandle simNewHandle(SimHandle handle);
// The handle if it is open and of this kind, else nullptr.
SimHandle* simFindHandle(PlatformHandle handle, SimHandleKind kind);
// The device behind a probe or channel if that handle still reaches it (present, not replugged since).
SimDevice* simReachableDevice(const SimHandle& handle);

void simRecord(SimOp op, SimResult result, PlatformHandle handle, int deviceIndex, std::uint32_t value,
               const std::uint8_t* bytes = nullptr, std::size_t length = 0);

// Keeps a report in the channel's buffers for a later read; when they are
// full the oldest report is lost, as the HID stack loses it.
void simQueueReport(SimHandle* channel, const std::vector<std::uint8_t>& report);

void simSetEvent(PlatformHandle event, bool signalled);
// Ends pending transfer `index`: signals its event and records the end.
void simEndTransfer(std::size_t index, SimResult result, const std::uint8_t* data, std::size_t length);
// Ends every pending transfer of the channel with `result`; returns how many.
int simEndChannelTransfers(PlatformHandle channel, SimResult result);

// The pending transfer started with `ov`, or nullptr.
SimTransfer* simPendingOn(const Overlapped* ov);

// Hands every report due by now to the channels of its unit, then ends the
// timed transfers due by now.
void simDeliverDue();
// The next moment a report falls due or a timed transfer ends; false when
// nothing more happens by itself.
bool simNextMomentMs(std::uint64_t* ms);
// Lets virtual time run to `deadlineMs`, delivering reports as they fall due,
// but stops at once when one of the `count` events is signalled: its index
// then, else -1.
int simAdvanceUntil(std::uint64_t deadlineMs, const PlatformHandle* events, std::uint32_t count);
void simUnplugDevice(int index);
// Tells the calling thread from the others alive, with no thread library:
// the MinGW runtime of the Windows build has no std::thread.
const void* simCallingThread();
// Plugs in again, as new devices, the units whose replug-after time has come.
void simReplugDue();
