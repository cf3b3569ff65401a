/*
 * Stands between a module and the Win32, SetupAPI, HID and heap functions it imports. Its import
 * table is repointed to wrappers that check a call against a shadow record of handles, transfers,
 * preparsed data and heap blocks, then pass it on, fail it as a chosen fault, or answer it from
 * played units on a clock of their own. startVerifying must come first. Apart from the lock
 * wrappers, checking is on only between enterNativeMethod and leaveNativeMethod or checkCallsOf
 * and stopCheckingCalls. Leaving a native method compares what is still held with the slot table.
 * A broken rule ends the process or, when recording, is kept.
 */
#include "win32_verifier.h"

extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <type_traits>

#include "fleet/unit_behaviour.h"
#include "import_table.h"

namespace {

// --- The real functions ------------------------------------------------------

// Found by name in the system's DLLs, so that the verifier reaches them
// whichever module's imports are repointed.
struct RealCalls {
    decltype(&::CancelIo) CancelIo;
    decltype(&::CancelIoEx) CancelIoEx;
    decltype(&::CloseHandle) CloseHandle;
    decltype(&::CreateEventA) CreateEventA;
    decltype(&::CreateFileA) CreateFileA;
    decltype(&::GetOverlappedResult) GetOverlappedResult;
    decltype(&::GetOverlappedResultEx) GetOverlappedResultEx;
    decltype(&::ReadFile) ReadFile;
    decltype(&::ResetEvent) ResetEvent;
    decltype(&::SetEvent) SetEvent;
    decltype(&::GetTickCount64) GetTickCount64;
    decltype(&::WaitForSingleObject) WaitForSingleObject;
    decltype(&::WaitForMultipleObjects) WaitForMultipleObjects;
    decltype(&::WriteFile) WriteFile;
    decltype(&::AcquireSRWLockExclusive) AcquireSRWLockExclusive;
    decltype(&::ReleaseSRWLockExclusive) ReleaseSRWLockExclusive;
    decltype(&::SetupDiDestroyDeviceInfoList) SetupDiDestroyDeviceInfoList;
    decltype(&::SetupDiEnumDeviceInterfaces) SetupDiEnumDeviceInterfaces;
    decltype(&::SetupDiGetClassDevsA) SetupDiGetClassDevsA;
    decltype(&::SetupDiGetDeviceInterfaceDetailA) SetupDiGetDeviceInterfaceDetailA;
    decltype(&::HidD_FreePreparsedData) HidD_FreePreparsedData;
    decltype(&::HidD_GetAttributes) HidD_GetAttributes;
    decltype(&::HidD_GetPreparsedData) HidD_GetPreparsedData;
    decltype(&::HidP_GetButtonCaps) HidP_GetButtonCaps;
    decltype(&::HidP_GetCaps) HidP_GetCaps;
    decltype(&::HidP_GetValueCaps) HidP_GetValueCaps;
    void* (*malloc)(std::size_t);
    void* (*calloc)(std::size_t, std::size_t);
    void* (*realloc)(void*, std::size_t);
    void (*free)(void*);
};
// Null until findRealCalls has run. The verifier's own calls go through it too, so they are
// neither checked nor counted.
RealCalls real{};

// A name the module does not export leaves a null pointer. The step through void (*)() is the
// neutral type GCC accepts in casts between function types without a warning.
template <typename Function>
void find(HMODULE module, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// kernel32.dll is loaded in any Win32 process, so its handle is enough. The others are loaded here
// and their references are never given back, which keeps the pointers valid until the process
// ends. The heap functions come from one runtime, as a block must be freed by the runtime that
// allocated it.
void findRealCalls() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    HMODULE setup = LoadLibraryA("setupapi.dll");
    HMODULE hid = LoadLibraryA("hid.dll");
    HMODULE crt = LoadLibraryA("msvcrt.dll");
    find(kernel, "CancelIo", &real.CancelIo);
    find(kernel, "CancelIoEx", &real.CancelIoEx);
    find(kernel, "CloseHandle", &real.CloseHandle);
    find(kernel, "CreateEventA", &real.CreateEventA);
    find(kernel, "CreateFileA", &real.CreateFileA);
    find(kernel, "GetOverlappedResult", &real.GetOverlappedResult);
    find(kernel, "GetOverlappedResultEx", &real.GetOverlappedResultEx);
    find(kernel, "ReadFile", &real.ReadFile);
    find(kernel, "ResetEvent", &real.ResetEvent);
    find(kernel, "SetEvent", &real.SetEvent);
    find(kernel, "GetTickCount64", &real.GetTickCount64);
    find(kernel, "WaitForSingleObject", &real.WaitForSingleObject);
    find(kernel, "WaitForMultipleObjects", &real.WaitForMultipleObjects);
    find(kernel, "WriteFile", &real.WriteFile);
    find(kernel, "AcquireSRWLockExclusive", &real.AcquireSRWLockExclusive);
    find(kernel, "ReleaseSRWLockExclusive", &real.ReleaseSRWLockExclusive);
    find(setup, "SetupDiDestroyDeviceInfoList", &real.SetupDiDestroyDeviceInfoList);
    find(setup, "SetupDiEnumDeviceInterfaces", &real.SetupDiEnumDeviceInterfaces);
    find(setup, "SetupDiGetClassDevsA", &real.SetupDiGetClassDevsA);
    find(setup, "SetupDiGetDeviceInterfaceDetailA", &real.SetupDiGetDeviceInterfaceDetailA);
    find(hid, "HidD_FreePreparsedData", &real.HidD_FreePreparsedData);
    find(hid, "HidD_GetAttributes", &real.HidD_GetAttributes);
    find(hid, "HidD_GetPreparsedData", &real.HidD_GetPreparsedData);
    find(hid, "HidP_GetButtonCaps", &real.HidP_GetButtonCaps);
    find(hid, "HidP_GetCaps", &real.HidP_GetCaps);
    find(hid, "HidP_GetValueCaps", &real.HidP_GetValueCaps);
    find(crt, "malloc", &real.malloc);
    find(crt, "calloc", &real.calloc);
    find(crt, "realloc", &real.realloc);
    find(crt, "free", &real.free);
}

// --- Shadow state ----------------------------------------------------------------

constexpr ULONG_PTR STATUS_PENDING_VALUE = 0x103;
// These are the NTSTATUS values the kernel leaves in OVERLAPPED.Internal. endTransfer stores them,
// and overlappedResult turns them back into Win32 errors: this one into ERROR_OPERATION_ABORTED,
// any other non-zero one into ERROR_DEVICE_NOT_CONNECTED.
constexpr ULONG_PTR STATUS_CANCELLED_VALUE = 0xC0000120;
constexpr ULONG_PTR STATUS_NOT_CONNECTED_VALUE = 0xC000009D;
// The largest value, so that "later than" tests and std::min work on it unchanged. Nothing may be
// added to it, as the sum would wrap round to an early time; code that computes a deadline picks
// NEVER instead of adding INFINITE.
constexpr std::uint64_t NEVER = std::numeric_limits<std::uint64_t>::max();
// Milliseconds of the played clock, so a run does not really wait for them.
constexpr std::uint32_t IGNORED_CANCEL_MS = 5000;
// The input buffers hidclass keeps for each handle by default.
constexpr std::size_t RING_REPORTS = 32;

// How much more a detail record needs when its size grows between two calls.
constexpr DWORD DETAIL_GROWTH = 8;
constexpr USHORT VENDOR_PAGE = 0xFF00;
constexpr USHORT GENERIC_DESKTOP = 0x01;
constexpr USHORT MOUSE = 0x02;
constexpr USHORT KEYBOARD = 0x06;
constexpr USHORT WINE_VIRTUAL_VENDOR = 0x845E;
// Apart from every status a tested program gives of its own (EX_SOFTWARE).
constexpr DWORD STOP_STATUS = 70;

enum class Kind { CHANNEL, PROBE, EVENT, SET };
const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::CHANNEL:
        return "channel";
    case Kind::PROBE:
        return "probe handle";
    case Kind::EVENT:
        return "event";
    case Kind::SET:
        return "device-information set";
    }
    return "handle";
}

// What is known of one handle. The record stays after the close with open set to false, so that a
// later use is reported as a closed handle and not as an unknown one. When the system gives out
// the same value again, addHandle replaces the record.
struct HandleRecord {
    Kind kind;
    bool open;
    const char* madeBy;
    bool manualReset;
    int unit;  // the played unit, -1 for the system's devices
    // Turns on the length and report ID rules in checkStart. It stays false for a system device
    // whose capabilities could not be read.
    bool capsKnown;
    USHORT inputLength;
    USHORT outputLength;
    std::set<UCHAR> outputIds;
    bool orphan;  // left open by a slot table the library released, as it documents
    bool lent;    // the device or event of a cancelled transfer the library left pending, set aside
    // A played channel's input ring: the unit's reports that reached it, not yet read.
    std::deque<std::vector<std::uint8_t>> ring;
    bool overflowed;  // since the ring was last empty
};

// FAILED_AT_START means that nothing is under way, so waiting for the transfer is a broken rule.
// While PENDING, the OVERLAPPED and the buffer belong to the kernel. ENDED does not yet mean that
// the library knows; endSeen says that.
enum class State { FAILED_AT_START, PENDING, ENDED };

// One transfer, kept under the address of its OVERLAPPED. A new transfer on the same OVERLAPPED
// replaces the record.
struct Transfer {
    HANDLE device;
    HANDLE event;
    // CancelIo reaches the calling thread's transfers only, so cancelTransfers compares this with
    // the caller. leaveNativeMethod needs it to judge only transfers whose stack is the returning
    // thread's.
    DWORD thread;
    BYTE* buffer;
    DWORD length;
    bool write;
    State state;
    bool endSeen;  // the library has seen it end (its wait or GetOverlappedResult)
    // Played transfers.
    std::uint64_t startMs;
    // Set only by a cancel that takes effect on a played transfer; cancelEndMs has a meaning only
    // then. A cancel made to fail sets cancelAsked but not this.
    bool cancelled;
    std::uint64_t cancelEndMs;
    ULONG_PTR endStatus;            // when it ends without data; 0: as the unit makes it
    bool stalls;                    // never ends until cancelled
    std::uint64_t ignoresCancelMs;  // how long a cancel takes to end it: 0, or NEVER
    // Cancelled, it ends a moment after CancelIo returns: a look that does
    // not wait finds it under way, any wait finds it ended at once.
    bool endsAfterReturn;
    bool memoryGone;   // its OVERLAPPED was freed under it
    bool cancelAsked;  // a cancel of the library's has reached it
};

// A fleet unit with its state in this run. Its index in `played` is its identity: it is part of
// the device path, HandleRecord.unit holds it, and Reserved holds it plus one.
struct PlayedUnit {
    SimUnit unit;
    UnitBehaviour behaviour;
    bool plugged;
    // Transfers started on the unit since the last restart, compared with its unplugAfter.
    std::int64_t transfers;
};

// The verifier's picture of what the library holds. The maps are ordered by address, and their
// elements do not move, so a pointer to a record stays good until that record is erased.
struct Shadow {
    std::map<HANDLE, HandleRecord> handles;
    std::map<OVERLAPPED*, Transfer> transfers;
    std::map<void*, bool> preparsed;  // live or freed
    std::map<void*, std::size_t> blocks;
    // The block taken to be the slot table, recognised in verifiedCalloc by its count and element
    // size. Null when there is none, and then no channel or event left open at a method's return
    // is accounted for.
    void* tableBlock = nullptr;
    // Heap blocks holding a set-aside transfer's OVERLAPPED or buffer, which
    // the library keeps for the kernel until the transfer ends.
    std::set<void*> lentBlocks;
    // The thread holding the call lock, 0 while it is free.
    DWORD lockOwner = 0;
    // Null until the lock is first taken, and then kept after the release too. From that first
    // time on, counted reports a call made without the lock; a program that never takes it is not
    // held to the rule.
    SRWLOCK* lock = nullptr;
};
Shadow shadow;
// Created by startVerifying, so nothing here may be used before it. Its enter and leave functions
// are not among the patches, so taking it is not itself seen as a call.
CRITICAL_SECTION guard;

struct Guard {
    Guard() { EnterCriticalSection(&guard); }
    ~Guard() { LeaveCriticalSection(&guard); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// Set by playUnits and not cleared again. When it is true, device and set handles are placeholder
// events and the library's clock is nowMs.
bool playing = false;
std::vector<PlayedUnit> played;
// The units as they were given, from which restartPlayedUnits builds `played` afresh.
std::vector<SimUnit> playedFleet;
// The played clock in milliseconds. Played waits and letPlayedTimePass move it forward, and
// restarting the units does not set it back.
std::uint64_t nowMs = 0;
PlayedChoices choices{};
std::map<void*, int> playedPreparsed;  // token -> unit

// When false, the first broken rule ends the process; when true, lines gather in `broken` and the
// run goes on.
bool recording = false;
std::vector<std::string> broken;
// The native method running; calls are the library's while one runs, on
// whichever thread makes them (a thread of the library's would be its too).
const char* currentMethod = "outside any native method";
// The library's own runtime calls the system too (at its loading and
// unloading): only the native methods' calls are the library's.
std::atomic<int> methodDepth{0};
bool outsideNativeMethods() { return methodDepth == 0; }

// Calls counted since restartCallCount. The first is number 1, so names[0] belongs to call 1.
int calls = 0;
std::vector<const char*> names;
// The number of the call to fail. As calls count from 1, 0 means none.
int faultCall = 0;
Outcome faultOutcome = Outcome::NO_MEMORY;
bool faultReached = false;

// Comes back only when recording. A caller must therefore go on sensibly after it: the wrappers
// either return a failure or carry on with the call, but do not use a record that is missing.
void violation(const char* call, const std::string& rule) {
    std::string line = std::string(currentMethod) + ": " + call + ": " + rule;
    if (!recording) {
        std::printf("FAIL verifier stops the run in %s\n", line.c_str());
        std::fflush(stdout);
        // What the runtime does on the way out is not the library's.
        methodDepth = 0;
        ExitProcess(STOP_STATUS);
    }
    broken.push_back(line);
}

// Counts a call; true when it is the one to fail.
bool counted(const char* call) {
    ++calls;
    names.push_back(call);
    // Checked before the fault, so a call that is made to fail must hold the lock as well.
    if (shadow.lock != nullptr && shadow.lockOwner != GetCurrentThreadId())
        violation(call, "called without holding the library's call lock");
    // Equality makes just one call of a run fail; the calls after it work again, which shows how
    // the library recovers.
    if (calls != faultCall) return false;
    faultReached = true;
    return true;
}

// Counts the call as well, so a wrapper must use either this or counted, and only once. A second
// count would shift the numbers of the calls after it, and a fault would hit another call than the
// one named. Without a fault `outcome` is left alone.
bool faulted(const char* call, Outcome* outcome) {
    if (!counted(call)) return false;
    *outcome = faultOutcome;
    return true;
}

std::string hex(const void* value) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", value);
    return text;
}

// Null for a handle that was never recorded. A closed handle still gives its record.
HandleRecord* recordOf(HANDLE handle) {
    auto found = shadow.handles.find(handle);
    return found == shadow.handles.end() ? nullptr : &found->second;
}

// The rules for a handle handed to a call: never 0 or -1, known, still open.
HandleRecord* checkedHandle(const char* call, HANDLE handle) {
    // Tested before the lookup, since these two are what a failed CreateEventA and a failed
    // CreateFileA return: the message then points at an unchecked result and not at a stray
    // handle.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        violation(call, "a handle of " + std::string(handle == nullptr ? "0" : "-1 (INVALID_HANDLE_VALUE)"));
        return nullptr;
    }
    HandleRecord* record = recordOf(handle);
    if (record == nullptr) {
        violation(call, "an unknown handle " + hex(handle));
        return nullptr;
    }
    if (!record->open) {
        violation(call, "the " + std::string(kindName(record->kind)) + " " + hex(handle) + " was closed");
        return nullptr;
    }
    return record;
}

// A real, unsignalled event that stands for a played device or set. It gives a value no other open
// handle has and can be closed with the real CloseHandle. Being made through `real`, it is not
// recorded as an event of the library's.
HANDLE placeholder() { return real.CreateEventA(nullptr, TRUE, FALSE, nullptr); }

// True for played devices and sets, even after they are closed. Events carry unit -1 in a played
// run as well, as they are real ones.
bool isPlayedHandle(HANDLE handle) {
    const HandleRecord* record = recordOf(handle);
    return record != nullptr && record->unit >= 0;
}

// Replaces whatever was recorded under a reused handle value, including its ring and its orphan
// and lent marks. The caller holds the guard.
void addHandle(HANDLE handle, Kind kind, const char* madeBy, int unit) {
    HandleRecord record{};
    record.kind = kind;
    record.open = true;
    record.madeBy = madeBy;
    record.unit = unit;
    shadow.handles[handle] = record;
}

// The end is not part of the block: with 16 bytes at 0x1000, 0x100F is inside and 0x1010 is not.
bool inBlock(const void* address, void* block, std::size_t size) {
    const auto* at = static_cast<const BYTE*>(address);
    const auto* start = static_cast<const BYTE*>(block);
    return at >= start && at < start + size;
}

// --- Played devices ---------------------------------------------------------------

const char* PLAYED_PREFIX = "\\\\?\\hid#played_unit_";

// Unit 2 with vendor 0x1234 and product 0x5678 gets the prefix followed by "2#vid_1234&pid_5678#"
// and the interface class GUID of HID devices. The number after the prefix is what
// playedIndexOfPath reads back.
std::string playedPath(std::size_t index) {
    char path[128];
    std::snprintf(path, sizeof path, "%s%zu#vid_%04x&pid_%04x#{4d1e55b2-f16f-11cf-88cb-001111000030}", PLAYED_PREFIX,
                  index, played[index].unit.vendorId, played[index].unit.productId);
    return path;
}

// atoi stops at the '#' after the number. The result is -1 for a path without the played prefix or
// with an index outside the fleet.
int playedIndexOfPath(const char* path) {
    const std::size_t prefix = std::strlen(PLAYED_PREFIX);
    if (std::strncmp(path, PLAYED_PREFIX, prefix) != 0) return -1;
    const int index = std::atoi(path + prefix);
    return index >= 0 && static_cast<std::size_t>(index) < played.size() ? index : -1;
}

// A unit of this vendor plays the part of a system mouse: it refuses an open for reading or
// writing and reports the mouse usage in its capabilities.
bool isMouse(const SimUnit& unit) { return unit.vendorId == WINE_VIRTUAL_VENDOR; }

// The units listed now: those plugged in, in order.
std::vector<std::size_t> listedUnits() {
    // A position in this list is what the enumeration counts by, not the unit's index: with unit 1
    // unplugged, position 1 is unit 2.
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < played.size(); ++i) {
        if (played[i].plugged) listed.push_back(i);
    }
    return listed;
}

// Leaves the result as the kernel would: the status in Internal, the byte count in InternalHigh,
// and the event signalled last, when both can be read. endSeen is not touched, as the library has
// yet to look.
void endTransfer(OVERLAPPED* ov, Transfer* transfer, ULONG_PTR status, DWORD bytes) {
    transfer->state = State::ENDED;
    ov->Internal = status;
    ov->InternalHigh = bytes;
    if (transfer->event != nullptr) real.SetEvent(transfer->event);
}

// Hands the unit's reports that are due by now to every channel open on it:
// each handle has a ring of its own, which keeps the newest 32.
void deliverDue(int unitIndex) {
    PlayedUnit& unit = played[static_cast<std::size_t>(unitIndex)];
    std::vector<std::uint8_t> report;
    // The unit gives up its due reports whether or not a channel is open, so those that fall due
    // with none open are lost.
    while (takeDueReport(&unit.behaviour, nowMs, &report)) {
        for (auto& [handle, record] : shadow.handles) {
            if (!record.open || record.kind != Kind::CHANNEL || record.unit != unitIndex) continue;
            record.ring.push_back(report);
            // A 33rd unread report drops the first one, and the mark lets takeFromRing change the
            // order later.
            if (record.ring.size() > RING_REPORTS) {
                record.ring.pop_front();
                record.overflowed = true;
            }
        }
    }
}

// The next report of a channel's ring; false when it is empty. Where an
// overflow has been, wine hands the oldest report kept back last.
bool takeFromRing(HandleRecord* record, std::vector<std::uint8_t>* report) {
    if (record->ring.empty()) return false;
    // Moves the oldest kept report to the back. After an overflow, a ring of 2, 3, 4 is read as 3,
    // 4, 2.
    if (record->overflowed && choices.overflowOldestLast && record->ring.size() > 1) {
        record->ring.push_back(record->ring.front());
        record->ring.pop_front();
    }
    // Cleared by the first read after an overflow, so that the reports are turned round once and
    // not at each read.
    record->overflowed = false;
    *report = record->ring.front();
    record->ring.pop_front();
    return true;
}

// When a played transfer ends, on the played clock.
std::uint64_t playedEndMs(const Transfer& transfer) {
    // The order of these tests decides which cause wins: a cancel comes before a fault, a fault
    // before an unplugged unit, and that before the unit's own timing. finishPlayed tests in the
    // same order and must be kept in step.
    if (transfer.cancelled) return transfer.cancelEndMs;
    HandleRecord* record = recordOf(transfer.device);
    PlayedUnit& unit = played[static_cast<std::size_t>(record->unit)];
    // A faulted transfer ends 1 ms after its start, or not at all until it is cancelled if it
    // stalls.
    if (transfer.endStatus != 0) return transfer.stalls ? NEVER : transfer.startMs + 1;
    // Gone units end their transfers at the next look, whatever those were waiting for.
    if (!unit.plugged) return nowMs;
    // A write started at 100 on a unit with a latency of 20 ends at 120.
    if (transfer.write) return transfer.stalls ? NEVER : transfer.startMs + unit.unit.writeLatencyMs;
    // Asking for a read's end has a side effect: reports due by now move into the rings of the
    // channels open on the unit.
    deliverDue(record->unit);
    if (!record->ring.empty()) return nowMs;
    std::uint64_t due = 0;
    // With an empty ring the read ends when the next report falls due, but not before its own
    // start. A unit with nothing scheduled leaves it pending.
    return nextDueMs(unit.behaviour, &due) ? std::max(due, transfer.startMs) : NEVER;
}

// Ends a played transfer whose time has come, as its unit makes it.
void finishPlayed(OVERLAPPED* ov, Transfer* transfer) {
    HandleRecord* record = recordOf(transfer->device);
    PlayedUnit& unit = played[static_cast<std::size_t>(record->unit)];
    // The caller has already moved the clock to the time playedEndMs gave. These tests pick the
    // status that belongs to the same cause.
    if (transfer->cancelled) return endTransfer(ov, transfer, STATUS_CANCELLED_VALUE, 0);
    if (transfer->endStatus != 0) return endTransfer(ov, transfer, transfer->endStatus, 0);
    if (!unit.plugged) return endTransfer(ov, transfer, STATUS_NOT_CONNECTED_VALUE, 0);
    // The unit hears a write at its end, not at its start. One that was cancelled, faulted or cut
    // off by an unplug has returned above, so it has no effect on the unit.
    if (transfer->write) {
        hearOutputReport(unit.unit, &unit.behaviour, transfer->buffer, transfer->length, nowMs);
        return endTransfer(ov, transfer, 0, transfer->length);
    }
    // The clock now stands at or after the report's due time, so this puts it into the ring if it
    // was not there yet.
    deliverDue(record->unit);
    std::vector<std::uint8_t> report;
    takeFromRing(record, &report);
    // Bounded by both sizes, so neither a short report nor a short buffer is overrun.
    std::memcpy(transfer->buffer, report.data(), std::min<std::size_t>(report.size(), transfer->length));
    endTransfer(ov, transfer, 0, static_cast<DWORD>(report.size()));
}

// Lets the played clock run to `untilMs` (NEVER: as far as any transfer on
// `event` needs) and ends each transfer on the event whose time has come;
// true when one on the event has ended.
bool runPlayedClock(HANDLE event, std::uint64_t untilMs, bool look) {
    // Ends one transfer at most and returns. The caller asks again if it needs more.
    for (auto& [ov, transfer] : shadow.transfers) {
        if (transfer.state != State::PENDING || transfer.event != event || !isPlayedHandle(transfer.device)) continue;
        const std::uint64_t end = playedEndMs(transfer);
        // A look that does not wait finds a transfer that ends after its cancel still under way.
        if (end == NEVER || end > untilMs || (transfer.endsAfterReturn && look)) continue;
        // The end may lie in the past, for example after letPlayedTimePass; the maximum keeps the
        // clock from running backwards.
        nowMs = std::max(nowMs, end);
        finishPlayed(ov, &transfer);
        return true;
    }
    return false;
}

// A wait of 0 ms does not block, and on a manual-reset event it does not use up the signal.
// checkStart insists on such events for overlapped transfers.
bool eventSignalled(HANDLE event) { return real.WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// A played wait: the clock runs until the event's transfer ends or the
// time-out has passed.
DWORD playedWait(const char* call, HANDLE event, DWORD timeoutMs) {
    const std::uint64_t until = timeoutMs == INFINITE ? NEVER : nowMs + timeoutMs;
    // The event itself is tried first: one made signalled, or signalled by a transfer that has
    // already ended, is met without any time passing.
    if (eventSignalled(event) || runPlayedClock(event, until, timeoutMs == 0)) return WAIT_OBJECT_0;
    // No transfer on the event can end, so the real wait would hang. When recording, the failure
    // returned lets the run go on.
    if (timeoutMs == INFINITE) {
        violation(call, "waits for ever: nothing will signal the event");
        return WAIT_FAILED;
    }
    // The clock jumps by the whole time-out without a real wait: at 500 with a time-out of 200 it
    // goes to 700.
    nowMs = until;
    return WAIT_TIMEOUT;
}

// Called when a wait has found the event signalled. For a system transfer the signal is taken as
// its end. A played one is ended by finishPlayed alone, so its state is not changed here.
void markEndSeen(HANDLE event) {
    for (auto& [ov, transfer] : shadow.transfers) {
        if (transfer.event != event) continue;
        if (transfer.state == State::PENDING && !isPlayedHandle(transfer.device)) transfer.state = State::ENDED;
        if (transfer.state == State::ENDED) transfer.endSeen = true;
    }
}

// A system transfer has ended when its OVERLAPPED says so.
void refresh(OVERLAPPED* ov, Transfer* transfer) {
    // After memoryGone the OVERLAPPED may no longer be read. Played transfers change state only on
    // the played clock.
    if (transfer->state != State::PENDING || transfer->memoryGone || isPlayedHandle(transfer->device)) return;
    if (ov->Internal != STATUS_PENDING_VALUE) transfer->state = State::ENDED;
}

// --- Capabilities of a device handle --------------------------------------------------

void addOutputIds(PHIDP_PREPARSED_DATA data, const HIDP_CAPS& caps, HandleRecord* record) {
    // Value and button fields are both asked for, since an output report may consist of either
    // kind, and a report ID found in just one of them is valid too. `count` goes in as the room
    // available and comes back as the number filled in.
    if (caps.NumberOutputValueCaps > 0) {
        std::vector<HIDP_VALUE_CAPS> values(caps.NumberOutputValueCaps);
        USHORT count = caps.NumberOutputValueCaps;
        if (real.HidP_GetValueCaps(HidP_Output, values.data(), &count, data) == HIDP_STATUS_SUCCESS) {
            for (USHORT i = 0; i < count; ++i) record->outputIds.insert(values[i].ReportID);
        }
    }
    if (caps.NumberOutputButtonCaps > 0) {
        std::vector<HIDP_BUTTON_CAPS> buttons(caps.NumberOutputButtonCaps);
        USHORT count = caps.NumberOutputButtonCaps;
        if (real.HidP_GetButtonCaps(HidP_Output, buttons.data(), &count, data) == HIDP_STATUS_SUCCESS) {
            for (USHORT i = 0; i < count; ++i) record->outputIds.insert(buttons[i].ReportID);
        }
    }
}

// Reads a system collection's capabilities through a handle of its own,
// opened for neither reading nor writing, as Windows allows for any collection.
bool systemCaps(const char* path, HIDP_CAPS* caps, HandleRecord* record) {
    HANDLE query = real.CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (query == INVALID_HANDLE_VALUE) return false;
    PHIDP_PREPARSED_DATA data = nullptr;
    bool known = false;
    // Calls through `real` throughout: the query handle and this preparsed data are the verifier's
    // and must not appear among what the library holds.
    if (real.HidD_GetPreparsedData(query, &data)) {
        known = real.HidP_GetCaps(data, caps) == HIDP_STATUS_SUCCESS;
        if (known && record != nullptr) addOutputIds(data, *caps, record);
        real.HidD_FreePreparsedData(data);
    }
    real.CloseHandle(query);
    return known;
}

void setCaps(HandleRecord* record, USHORT input, USHORT output) {
    record->capsKnown = true;
    record->inputLength = input;
    record->outputLength = output;
}

// --- The checking wrappers: enumeration ---------------------------------------------

HDEVINFO WINAPI verifiedSetupDiGetClassDevsA(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags) {
    // The wrappers below open with the same test: outside a checked stretch a call goes straight
    // to the system and leaves no record. In a played run it reaches the system's own devices.
    if (outsideNativeMethods()) return real.SetupDiGetClassDevsA(guid, enumerator, parent, flags);
    Outcome outcome = Outcome::NO_MEMORY;
    // The fault is decided before the real call, so a call made to fail creates nothing that would
    // have to be released.
    if (faulted("SetupDiGetClassDevsA", &outcome)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Unit 0 in the record below only marks the set as played; a set belongs to no single unit.
    HDEVINFO set = playing ? placeholder() : real.SetupDiGetClassDevsA(guid, enumerator, parent, flags);
    if (set != INVALID_HANDLE_VALUE) {
        Guard held;
        addHandle(set, Kind::SET, "SetupDiGetClassDevsA", playing ? 0 : -1);
    }
    return set;
}

// Played interfaces carry their unit's index + 1 in Reserved.
BOOL WINAPI verifiedSetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* guid, DWORD index,
                                                PSP_DEVICE_INTERFACE_DATA data) {
    if (outsideNativeMethods()) return real.SetupDiEnumDeviceInterfaces(set, info, guid, index, data);
    const char* call = "SetupDiEnumDeviceInterfaces";
    {
        Guard held;
        // The arguments are checked before the fault is considered, so a call that is to fail must
        // still be a correct one.
        checkedHandle(call, set);
        if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
            violation(call, "cbSize " + std::to_string(data->cbSize) + ", not " +
                                std::to_string(sizeof(SP_DEVICE_INTERFACE_DATA)));
    }
    Outcome outcome = Outcome::NO_MEMORY;
    if (faulted(call, &outcome)) {
        // An early end gives the same error as the true end of the list, so the caller sees a
        // shorter list and no failure.
        SetLastError(outcome == Outcome::INVALID_SET ? ERROR_INVALID_HANDLE : ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    if (!playing) return real.SetupDiEnumDeviceInterfaces(set, info, guid, index, data);
    // Worked out anew at each call, so an unplug during an enumeration shifts the later positions:
    // if unit 0 of three goes after position 0 was read, position 1 is unit 2.
    const std::vector<std::size_t> listed = listedUnits();
    if (index >= listed.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->InterfaceClassGuid = *guid;
    data->Flags = SPINT_ACTIVE;
    data->Reserved = listed[index] + 1;
    return TRUE;
}

// The size last reported for a detail record, from which a grown one is made up.
DWORD lastDetailSize = 0;

BOOL WINAPI verifiedSetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                     PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                                     PDWORD required, PSP_DEVINFO_DATA info) {
    if (outsideNativeMethods()) return real.SetupDiGetDeviceInterfaceDetailA(set, data, detail, size, required, info);
    const char* call = "SetupDiGetDeviceInterfaceDetailA";
    {
        Guard held;
        checkedHandle(call, set);
        // cbSize is the size of the fixed structure, not of the buffer with the path behind it,
        // and it differs between 32-bit and 64-bit builds.
        if (detail != nullptr && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
            violation(call, "cbSize " + std::to_string(detail->cbSize) + ", not " +
                                std::to_string(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)));
    }
    Outcome outcome = Outcome::NO_MEMORY;
    if (faulted(call, &outcome)) {
        // Plays a path that got longer between asking for the size and reading the record: after a
        // reported size of 100 the call fails and asks for 108, however large the buffer is.
        if (outcome == Outcome::DETAIL_GROWS) {
            lastDetailSize += DETAIL_GROWTH;
            if (required != nullptr) *required = lastDetailSize;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
        } else {
            if (required != nullptr) *required = 0;
            SetLastError(ERROR_INVALID_USER_BUFFER);
        }
        return FALSE;
    }
    if (!playing) {
        const BOOL read = real.SetupDiGetDeviceInterfaceDetailA(set, data, detail, size, required, info);
        if (required != nullptr) lastDetailSize = *required;
        return read;
    }
    // A Reserved of 0, which no played interface carries, wraps round to a huge index and is
    // refused by the range test below.
    const std::size_t index = data->Reserved - 1;
    if (index >= played.size() || played[index].unit.callFaults.detailUnreadable) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = playedPath(index);
    // The bytes before the path, the path and its NUL. A path of 70 characters needs 4 + 70 + 1 =
    // 75 bytes.
    const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    if (required != nullptr) *required = needed;
    // Covers both the first call, which passes no record and wants only the size, and a buffer
    // that is too small.
    if (detail == nullptr || size < needed) {
        lastDetailSize = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    return TRUE;
}

BOOL WINAPI verifiedSetupDiDestroyDeviceInfoList(HDEVINFO set) {
    if (outsideNativeMethods()) return real.SetupDiDestroyDeviceInfoList(set);
    const char* call = "SetupDiDestroyDeviceInfoList";
    // The result is not used: the call takes a number in the count but is not made to fail. The
    // same holds for HidD_FreePreparsedData and CloseHandle, and outcomesOf has no outcomes for
    // the three.
    counted(call);
    {
        Guard held;
        HandleRecord* record = checkedHandle(call, set);
        if (record == nullptr) return FALSE;
        if (record->kind != Kind::SET) violation(call, "destroys a " + std::string(kindName(record->kind)));
        record->open = false;
    }
    // A played set is a placeholder event, so it is closed as a handle and not as a set.
    return playing ? real.CloseHandle(set) : real.SetupDiDestroyDeviceInfoList(set);
}

// --- Devices -------------------------------------------------------------------

HANDLE WINAPI verifiedCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE model) {
    if (outsideNativeMethods()) return real.CreateFileA(path, access, share, security, disposition, flags, model);
    const char* call = "CreateFileA";
    Outcome outcome = Outcome::NO_MEMORY;
    if (faulted(call, &outcome)) {
        SetLastError(outcome == Outcome::ACCESS_DENIED       ? ERROR_ACCESS_DENIED
                     : outcome == Outcome::SHARING_VIOLATION ? ERROR_SHARING_VIOLATION
                                                             : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // This flag alone decides the handle's kind: overlapped handles are channels, which may
    // outlive the method in the slot table, and the others are probes, which must be closed before
    // it returns.
    const bool overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
    // An open that asks for neither is a mere query, which a played mouse and the system's mouse
    // and keyboard allow.
    const bool readWrite = (access & (GENERIC_READ | GENERIC_WRITE)) != 0;
    HandleRecord caps{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    int unitIndex = -1;
    if (playing) {
        unitIndex = playedIndexOfPath(path);
        // The path may have been listed before the unit was unplugged, so being plugged in is
        // tested again at the open.
        if (unitIndex < 0 || !played[static_cast<std::size_t>(unitIndex)].plugged) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        const SimUnit& unit = played[static_cast<std::size_t>(unitIndex)].unit;
        if ((readWrite && isMouse(unit)) || (overlapped && unit.callFaults.channelOpenFails) ||
            (!overlapped && unit.callFaults.probeOpenFails)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // Collected in a temporary record, because the handle the record belongs to does not exist
        // yet.
        setCaps(&caps, unit.inputLength, unit.outputLength);
        caps.outputIds.insert(unit.reportId);
        handle = placeholder();
        if (overlapped) {
            // What was due before this open reaches only the handles open then.
            Guard held;
            deliverDue(unitIndex);
            PlayedUnit& owner = played[static_cast<std::size_t>(unitIndex)];
            scheduleOpenReports(owner.unit, &owner.behaviour, nowMs);
        }
    } else {
        HIDP_CAPS hidCaps{};
        // If this fails, capsKnown stays false: the open goes on, but the handle's transfers are
        // not checked for length and report ID.
        if (systemCaps(path, &hidCaps, &caps)) {
            setCaps(&caps, hidCaps.InputReportByteLength, hidCaps.OutputReportByteLength);
            // Windows opens these collections for itself, exclusively.
            if (readWrite && hidCaps.UsagePage == GENERIC_DESKTOP &&
                (hidCaps.Usage == MOUSE || hidCaps.Usage == KEYBOARD)) {
                // Refused here before the real open, whether or not the system underneath would
                // allow it.
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
        }
        handle = real.CreateFileA(path, access, share, security, disposition, flags, model);
        if (handle == INVALID_HANDLE_VALUE) return handle;
    }
    Guard held;
    addHandle(handle, overlapped ? Kind::CHANNEL : Kind::PROBE, call, unitIndex);
    // addHandle has just made a blank record, so the capabilities are copied in afterwards, and
    // the ring of a new channel starts empty.
    HandleRecord& record = shadow.handles[handle];
    record.capsKnown = caps.capsKnown;
    record.inputLength = caps.inputLength;
    record.outputLength = caps.outputLength;
    record.outputIds = caps.outputIds;
    return handle;
}

BOOLEAN WINAPI verifiedHidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) {
    if (outsideNativeMethods()) return real.HidD_GetAttributes(device, attributes);
    const char* call = "HidD_GetAttributes";
    {
        Guard held;
        checkedHandle(call, device);
        if (attributes->Size != sizeof(HIDD_ATTRIBUTES))
            violation(call,
                      "Size " + std::to_string(attributes->Size) + ", not " + std::to_string(sizeof(HIDD_ATTRIBUTES)));
    }
    Outcome outcome = Outcome::NO_MEMORY;
    if (faulted(call, &outcome)) return FALSE;
    if (!playing) return real.HidD_GetAttributes(device, attributes);
    const HandleRecord* record = recordOf(device);
    if (record == nullptr || record->unit < 0) return FALSE;
    const SimUnit& unit = played[static_cast<std::size_t>(record->unit)].unit;
    // A fault of the fleet file holds for the unit at each call, unlike the numbered fault above,
    // which hits one call.
    if (unit.callFaults.attributesFail) return FALSE;
    attributes->VendorID = unit.vendorId;
    attributes->ProductID = unit.productId;
    attributes->VersionNumber = unit.versionNumber;
    return TRUE;
}

BOOLEAN WINAPI verifiedHidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* data) {
    if (outsideNativeMethods()) return real.HidD_GetPreparsedData(device, data);
    const char* call = "HidD_GetPreparsedData";
    {
        Guard held;
        checkedHandle(call, device);
    }
    Outcome outcome = Outcome::NO_MEMORY;
    if (faulted(call, &outcome)) return FALSE;
    if (!playing) {
        if (!real.HidD_GetPreparsedData(device, data)) return FALSE;
    } else {
        const HandleRecord* record = recordOf(device);
        if (record == nullptr || record->unit < 0 ||
            played[static_cast<std::size_t>(record->unit)].unit.callFaults.preparsedFails)
            return FALSE;
        // Just an address to tell one block from another; nothing reads it as preparsed data. It
        // comes from the real heap and so is not counted among the library's blocks.
        auto* token = static_cast<PHIDP_PREPARSED_DATA>(real.malloc(1));
        playedPreparsed[token] = record->unit;
        *data = token;
    }
    Guard held;
    // When the heap gives out an address again, this turns its freed entry live.
    shadow.preparsed[*data] = true;
    return TRUE;
}

BOOLEAN WINAPI verifiedHidD_FreePreparsedData(PHIDP_PREPARSED_DATA data) {
    if (outsideNativeMethods()) return real.HidD_FreePreparsedData(data);
    const char* call = "HidD_FreePreparsedData";
    counted(call);
    {
        Guard held;
        auto found = shadow.preparsed.find(data);
        if (found == shadow.preparsed.end()) {
            violation(call, "frees preparsed data " + hex(data) + " it was never given");
            return FALSE;
        }
        if (!found->second) {
            violation(call, "frees preparsed data " + hex(data) + " a second time");
            return FALSE;
        }
        // The entry is kept and marked as freed, which is how a second free is told apart from a
        // pointer that was never given out.
        found->second = false;
    }
    if (!playing) return real.HidD_FreePreparsedData(data);
    playedPreparsed.erase(data);
    real.free(data);
    return TRUE;
}

// The played unit a preparsed block belongs to; -1 for the system's.
const SimUnit* playedUnitOf(const char* call, PHIDP_PREPARSED_DATA data) {
    Guard held;
    auto found = shadow.preparsed.find(data);
    if (found == shadow.preparsed.end() || !found->second) violation(call, "preparsed data that is not live");
    // Null stands for the system's data here. In a played run it stands for data that is unknown
    // or already freed, and the callers that use the unit answer it with a parser error.
    if (!playing) return nullptr;
    auto unit = playedPreparsed.find(data);
    return unit == playedPreparsed.end() ? nullptr : &played[static_cast<std::size_t>(unit->second)].unit;
}

NTSTATUS WINAPI verifiedHidP_GetCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) {
    if (outsideNativeMethods()) return real.HidP_GetCaps(data, caps);
    const char* call = "HidP_GetCaps";
    const SimUnit* unit = playedUnitOf(call, data);
    Outcome outcome = Outcome::NO_MEMORY;
    if (faulted(call, &outcome)) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    if (!playing) return real.HidP_GetCaps(data, caps);
    if (unit == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    // A fleet unit may have a parser status of its own, which is handed through unchanged.
    if (unit->callFaults.capsStatus != HID_STATUS_SUCCESS) return static_cast<NTSTATUS>(unit->callFaults.capsStatus);
    *caps = HIDP_CAPS{};
    caps->UsagePage = isMouse(*unit) ? GENERIC_DESKTOP : VENDOR_PAGE;
    caps->Usage = isMouse(*unit) ? MOUSE : 1;
    caps->InputReportByteLength = unit->inputLength;
    caps->OutputReportByteLength = unit->outputLength;
    // A report with a length of 0 does not exist and gets no field, in agreement with
    // verifiedHidP_GetValueCaps.
    caps->NumberInputValueCaps = unit->inputLength > 0 ? 1 : 0;
    caps->NumberOutputValueCaps = unit->outputLength > 0 ? 1 : 0;
    return HIDP_STATUS_SUCCESS;
}

// A played unit's report is one value field of bytes under its report ID.
NTSTATUS WINAPI verifiedHidP_GetValueCaps(HIDP_REPORT_TYPE type, PHIDP_VALUE_CAPS caps, PUSHORT length,
                                          PHIDP_PREPARSED_DATA data) {
    if (outsideNativeMethods()) return real.HidP_GetValueCaps(type, caps, length, data);
    const char* call = "HidP_GetValueCaps";
    const SimUnit* unit = playedUnitOf(call, data);
    Outcome outcome = Outcome::NO_MEMORY;
    if (faulted(call, &outcome)) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    if (!playing) return real.HidP_GetValueCaps(type, caps, length, data);
    if (unit == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    // A feature report has no bytes on a played unit, so it has no fields either.
    const USHORT bytes = type == HidP_Output ? unit->outputLength : type == HidP_Input ? unit->inputLength : 0;
    if (bytes == 0 || *length == 0) {
        *length = 0;
        return HIDP_STATUS_SUCCESS;
    }
    caps[0] = HIDP_VALUE_CAPS{};
    caps[0].UsagePage = VENDOR_PAGE;
    caps[0].ReportID = unit->reportId;
    caps[0].BitSize = 8;
    // Byte 0 of a report is its ID, not data: a length of 9 gives 8 fields of 8 bits.
    caps[0].ReportCount = static_cast<USHORT>(bytes - 1);
    *length = 1;
    return HIDP_STATUS_SUCCESS;
}

NTSTATUS WINAPI verifiedHidP_GetButtonCaps(HIDP_REPORT_TYPE type, PHIDP_BUTTON_CAPS caps, PUSHORT length,
                                           PHIDP_PREPARSED_DATA data) {
    if (outsideNativeMethods()) return real.HidP_GetButtonCaps(type, caps, length, data);
    const char* call = "HidP_GetButtonCaps";
    // Called for its check that the data is live; the unit is not needed, since played units have
    // no buttons and the count is 0.
    playedUnitOf(call, data);
    Outcome outcome = Outcome::NO_MEMORY;
    if (faulted(call, &outcome)) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    if (!playing) return real.HidP_GetButtonCaps(type, caps, length, data);
    *length = 0;
    return HIDP_STATUS_SUCCESS;
}

// --- Events ---------------------------------------------------------------------

HANDLE WINAPI verifiedCreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL signalled, LPCSTR name) {
    if (outsideNativeMethods()) return real.CreateEventA(security, manualReset, signalled, name);
    Outcome outcome = Outcome::NO_MEMORY;
    if (faulted("CreateEventA", &outcome)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE event = real.CreateEventA(security, manualReset, signalled, name);
    if (event == nullptr) return event;
    Guard held;
    addHandle(event, Kind::EVENT, "CreateEventA", -1);
    // checkStart relies on this. An automatic event would lose its signal to the first wait, and
    // the library's later look at it would find nothing.
    shadow.handles[event].manualReset = manualReset != FALSE;
    return event;
}

BOOL WINAPI verifiedResetEvent(HANDLE event) {
    if (outsideNativeMethods()) return real.ResetEvent(event);
    const char* call = "ResetEvent";
    {
        Guard held;
        HandleRecord* record = checkedHandle(call, event);
        if (record != nullptr && record->kind != Kind::EVENT)
            violation(call, "resets a " + std::string(kindName(record->kind)));
    }
    Outcome outcome = Outcome::NO_MEMORY;
    if (faulted(call, &outcome)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return real.ResetEvent(event);
}

// A device handle is signalled by any transfer that ends on it, so a wait on one cannot tell which
// transfer ended. Hence only events are accepted.
HandleRecord* checkedWaitHandle(const char* call, HANDLE handle) {
    HandleRecord* record = checkedHandle(call, handle);
    if (record != nullptr && record->kind != Kind::EVENT)
        violation(call, "waits on a " + std::string(kindName(record->kind)) + ", not an event");
    return record;
}

DWORD WINAPI verifiedWaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
    if (outsideNativeMethods()) return real.WaitForSingleObject(handle, timeoutMs);
    const char* call = "WaitForSingleObject";
    Outcome outcome = Outcome::NO_MEMORY;
    {
        Guard held;
        checkedWaitHandle(call, handle);
        if (faulted(call, &outcome)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        // A played wait does not block, so the guard can be held through it.
        if (playing) {
            const DWORD result = playedWait(call, handle, timeoutMs);
            if (result == WAIT_OBJECT_0) markEndSeen(handle);
            return result;
        }
    }
    // The guard is not held during a real wait, or another thread's checked calls would be blocked
    // for as long as it lasts.
    const DWORD result = real.WaitForSingleObject(handle, timeoutMs);
    Guard held;
    if (result == WAIT_OBJECT_0) markEndSeen(handle);
    return result;
}

DWORD WINAPI verifiedWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL all, DWORD timeoutMs) {
    if (outsideNativeMethods()) return real.WaitForMultipleObjects(count, handles, all, timeoutMs);
    const char* call = "WaitForMultipleObjects";
    Outcome outcome = Outcome::NO_MEMORY;
    {
        Guard held;
        for (DWORD i = 0; i < count; ++i) checkedWaitHandle(call, handles[i]);
        if (faulted(call, &outcome)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (playing) {
            // The clock runs to the first end among the events' transfers.
            const std::uint64_t until = timeoutMs == INFINITE ? NEVER : nowMs + timeoutMs;
            // A round looks for signalled events, finds the earliest end and moves the clock
            // there. With ends at 120 and 150 and a limit of 130, a wait for both passes 120,
            // finds 150 too late and times out at 130.
            for (;;) {
                std::uint64_t first = NEVER;
                for (DWORD i = 0; i < count; ++i) {
                    // Checked in index order, so the lowest signalled event is the one returned,
                    // as Windows does it. Just that one's end counts as seen.
                    if (eventSignalled(handles[i]) && !all) {
                        markEndSeen(handles[i]);
                        return WAIT_OBJECT_0 + i;
                    }
                    for (auto& [ov, transfer] : shadow.transfers) {
                        if (transfer.state == State::PENDING && transfer.event == handles[i] &&
                            isPlayedHandle(transfer.device))
                            first = std::min(first, playedEndMs(transfer));
                    }
                }
                bool allSignalled = all;
                for (DWORD i = 0; i < count && all; ++i) allSignalled &= eventSignalled(handles[i]);
                if (all && allSignalled) {
                    for (DWORD i = 0; i < count; ++i) markEndSeen(handles[i]);
                    return WAIT_OBJECT_0;
                }
                // Nothing ends within the time allowed.
                if (first == NEVER || first > until) break;
                bool ended = false;
                // Runs over the whole list, as several transfers may end at the same moment.
                for (DWORD i = 0; i < count; ++i) ended |= runPlayedClock(handles[i], first, timeoutMs == 0);
                // A look with a time-out of 0 leaves a transfer that ends after its cancel under
                // way although its time has come. Without this exit the loop would find the same
                // end for ever.
                if (!ended) break;
            }
            if (timeoutMs == INFINITE) {
                violation(call, "waits for ever: nothing will signal the events");
                return WAIT_FAILED;
            }
            nowMs = until;
            return WAIT_TIMEOUT;
        }
    }
    const DWORD result = real.WaitForMultipleObjects(count, handles, all, timeoutMs);
    Guard held;
    // A time-out or a failure lies above this range. In a wait for any, the library learns of one
    // event only, so the others are not marked as seen.
    if (result < WAIT_OBJECT_0 + count) {
        for (DWORD i = 0; i < count; ++i) {
            if (all || i == result - WAIT_OBJECT_0) markEndSeen(handles[i]);
        }
    }
    return result;
}

// --- Transfers --------------------------------------------------------------------

// The rules at a transfer's start; false when it must not reach the device.
bool checkStart(const char* call, HANDLE device, DWORD length, const BYTE* report, OVERLAPPED* ov, bool write) {
    HandleRecord* record = checkedHandle(call, device);
    if (record == nullptr) return false;
    if (record->kind != Kind::CHANNEL && record->kind != Kind::PROBE) {
        violation(call, "a transfer on a " + std::string(kindName(record->kind)));
        return false;
    }
    // A write must have exactly the collection's output length, while a read below may have a
    // larger buffer than it needs.
    if (record->capsKnown && write && length != record->outputLength)
        violation(call, "writes " + std::to_string(length) + " bytes, not the OutputReportByteLength " +
                            std::to_string(record->outputLength));
    // The length is tested first so that byte 0 of an empty report is not read.
    if (record->capsKnown && write && length > 0 && record->outputIds.count(report[0]) == 0)
        violation(call, "byte 0 is " + std::to_string(report[0]) + ", not an output report ID of the collection");
    if (record->capsKnown && !write && length < record->inputLength)
        violation(call, "reads into " + std::to_string(length) + " bytes, fewer than the InputReportByteLength " +
                            std::to_string(record->inputLength));
    if (record->kind == Kind::CHANNEL && ov == nullptr) {
        violation(call, "no OVERLAPPED on a channel opened for overlapped transfers");
        return false;
    }
    // Without an OVERLAPPED the transfer is synchronous, so the event and reuse rules do not
    // apply.
    if (ov == nullptr) return true;
    HandleRecord* event = ov->hEvent != nullptr ? recordOf(ov->hEvent) : nullptr;
    if (event == nullptr || !event->open || event->kind != Kind::EVENT || !event->manualReset)
        violation(call, "an overlapped transfer without a manual-reset event");
    // An OVERLAPPED may be used again once its transfer has failed or ended; the new record then
    // replaces the old one.
    auto found = shadow.transfers.find(ov);
    if (found != shadow.transfers.end() && found->second.state == State::PENDING) {
        // The library made a fresh OVERLAPPED here: the earlier transfer has
        // ended only if its event says so.
        const bool ended = isPlayedHandle(found->second.device) ? false : eventSignalled(found->second.event);
        if (!ended) violation(call, "starts a transfer on an OVERLAPPED whose transfer is still pending");
    }
    return true;
}

template <typename Start>
BOOL verifiedTransfer(const char* call, HANDLE device, BYTE* buffer, DWORD length, LPDWORD count, OVERLAPPED* ov,
                      bool write, Start start) {
    Outcome outcome = Outcome::NO_MEMORY;
    // Counted before the rules are checked, so a call that is refused keeps its number too.
    const bool fail = faulted(call, &outcome);
    Guard held;
    if (!checkStart(call, device, length, buffer, ov, write)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const bool isPlayed = isPlayedHandle(device);
    // A channel without an OVERLAPPED was refused by checkStart, so this is a played probe handle:
    // played transfers exist in overlapped form only.
    if (isPlayed && ov == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Transfer transfer{};
    transfer.device = device;
    transfer.event = ov != nullptr ? ov->hEvent : nullptr;
    transfer.thread = GetCurrentThreadId();
    transfer.buffer = buffer;
    transfer.length = length;
    transfer.write = write;
    transfer.state = State::FAILED_AT_START;
    transfer.startMs = nowMs;
    // These outcomes fail in the call itself. The others need a transfer that pends first, which
    // only a played unit can act out. On a system device they are turned into a failure at once
    // with ERROR_NO_SYSTEM_RESOURCES.
    const bool failsAtOnce =
        fail && (outcome == Outcome::FAILS_NOT_CONNECTED || outcome == Outcome::FAILS_INVALID_USER_BUFFER ||
                 outcome == Outcome::FAILS_NO_RESOURCES);
    if (failsAtOnce || (fail && !isPlayed)) {
        if (ov != nullptr) {
            // Whether the event of a transfer that never started is signalled is one of the open
            // choices. The record is kept so that a later wait for this transfer is noticed.
            real.ResetEvent(ov->hEvent);
            if (choices.deadEventSignalled) real.SetEvent(ov->hEvent);
            shadow.transfers[ov] = transfer;
        }
        if (count != nullptr) *count = 0;
        SetLastError(outcome == Outcome::FAILS_NOT_CONNECTED         ? ERROR_DEVICE_NOT_CONNECTED
                     : outcome == Outcome::FAILS_INVALID_USER_BUFFER ? ERROR_INVALID_USER_BUFFER
                                                                     : ERROR_NO_SYSTEM_RESOURCES);
        return FALSE;
    }
    if (!isPlayed) {
        const BOOL started = start();
        // Read directly after the start, because recording the transfer may change the thread's
        // last error. It is put back before the return.
        const DWORD error = GetLastError();
        if (ov != nullptr) {
            transfer.state = started                     ? State::ENDED
                             : error == ERROR_IO_PENDING ? State::PENDING
                                                         : State::FAILED_AT_START;
            // A transfer that ends in the call has told its result by the return value, so nothing
            // is left to be seen.
            transfer.endSeen = started != FALSE;
            shadow.transfers[ov] = transfer;
        }
        SetLastError(error);
        return started;
    }
    // A played transfer: it fails at once on a unit that is gone or does not
    // take the report, else it pends or, as the unit allows, ends at once.
    PlayedUnit& unit = played[static_cast<std::size_t>(recordOf(device)->unit)];
    ++unit.transfers;
    // Counts the transfers before this one: with unplugAfter at 2 the third transfer finds the
    // unit gone, and with 0 the first one does.
    if (unit.transfers - 1 == unit.unit.plugging.unplugAfter) unit.plugged = false;
    // The kernel resets the event at a transfer's start, so a signal left from an earlier one
    // cannot be taken for this one's end.
    real.ResetEvent(ov->hEvent);
    if (count != nullptr) *count = 0;
    DWORD error = 0;
    // Later tests override earlier ones: a report of the wrong length sent to an absent unit gives
    // ERROR_INVALID_USER_BUFFER.
    if (!unit.plugged) error = ERROR_DEVICE_NOT_CONNECTED;
    if (write && !takesOutputReport(unit.unit, buffer, length)) error = ERROR_INVALID_PARAMETER;
    // Windows refuses a report of another length than the collection's.
    if (write ? length != unit.unit.outputLength : length < unit.unit.inputLength) error = ERROR_INVALID_USER_BUFFER;
    if (error != 0) {
        if (choices.deadEventSignalled) real.SetEvent(ov->hEvent);
        shadow.transfers[ov] = transfer;
        SetLastError(error);
        return FALSE;
    }
    transfer.state = State::PENDING;
    transfer.stalls = write && unit.unit.callFaults.writesStall;
    if (fail) {
        // A non-zero endStatus marks the transfer as faulted for playedEndMs. The two outcomes
        // that ignore a cancel get one as well, but they stall, so they do not end until a cancel
        // has taken its 5000 ms, or not at all.
        transfer.endStatus =
            outcome == Outcome::PENDS_THEN_NOT_CONNECTED ? STATUS_NOT_CONNECTED_VALUE : STATUS_CANCELLED_VALUE;
        transfer.stalls =
            outcome == Outcome::PENDS_IGNORING_CANCEL_5S || outcome == Outcome::PENDS_IGNORING_CANCEL_FOR_EVER;
        transfer.ignoresCancelMs = outcome == Outcome::PENDS_IGNORING_CANCEL_5S         ? IGNORED_CANCEL_MS
                                   : outcome == Outcome::PENDS_IGNORING_CANCEL_FOR_EVER ? NEVER
                                                                                        : 0;
    }
    // The value the kernel sets at the start, by which a caller that looks into the OVERLAPPED
    // sees the transfer as pending.
    ov->Internal = STATUS_PENDING_VALUE;
    // Recorded before the end is worked out, and used by reference from here on, so that finishing
    // it changes the stored record and not the local copy.
    Transfer& kept = shadow.transfers[ov] = transfer;
    // A read ends at once when a report is already waiting for it. For a write it is one of the
    // open choices. A faulted transfer is left pending in either case.
    const bool endsNow = write ? choices.writesEndAtOnce : playedEndMs(kept) <= nowMs;
    if (!fail && endsNow) {
        finishPlayed(ov, &kept);
        // TRUE and the count tell the library of the end, so it need not wait for the event,
        // although that is signalled too.
        kept.endSeen = true;
        if (count != nullptr) *count = static_cast<DWORD>(ov->InternalHigh);
        return TRUE;
    }
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL WINAPI verifiedReadFile(HANDLE device, LPVOID buffer, DWORD length, LPDWORD count, LPOVERLAPPED ov) {
    if (outsideNativeMethods()) return real.ReadFile(device, buffer, length, count, ov);
    return verifiedTransfer("ReadFile", device, static_cast<BYTE*>(buffer), length, count, ov, false,
                            [&] { return real.ReadFile(device, buffer, length, count, ov); });
}

BOOL WINAPI verifiedWriteFile(HANDLE device, LPCVOID report, DWORD length, LPDWORD count, LPOVERLAPPED ov) {
    if (outsideNativeMethods()) return real.WriteFile(device, report, length, count, ov);
    // The const is dropped only to share the code with reads. finishPlayed copies into the buffer
    // for reads alone, so the report is not changed.
    return verifiedTransfer("WriteFile", device, static_cast<BYTE*>(const_cast<void*>(report)), length, count, ov, true,
                            [&] { return real.WriteFile(device, report, length, count, ov); });
}

// A cancel of the transfers on `device` that `only` names (all when null)
// and, for CancelIo, that this thread started. Played transfers end as the
// choices and the fault have them.
BOOL cancelTransfers(const char* call, HANDLE device, OVERLAPPED* only, bool ownThreadOnly,
                     BOOL (*cancel)(HANDLE, OVERLAPPED*)) {
    Outcome outcome = Outcome::NO_MEMORY;
    const bool fail = faulted(call, &outcome);
    Guard held;
    if (checkedHandle(call, device) == nullptr) return FALSE;
    // Compares the thread for CancelIo only; CancelIoEx reaches transfers started by any thread.
    const auto reached = [&](OVERLAPPED* ov, const Transfer& transfer) {
        return transfer.device == device && (only == nullptr || only == ov) &&
               (!ownThreadOnly || transfer.thread == GetCurrentThreadId());
    };
    bool reaches = false;
    for (auto& [ov, transfer] : shadow.transfers) {
        if (transfer.device != device || (only != nullptr && only != ov)) continue;
        refresh(ov, &transfer);
        // A transfer that has ended without the library seeing it counts as well: the library
        // could not know, so its cancel is no mistake.
        const bool open = transfer.state == State::PENDING || (transfer.state == State::ENDED && !transfer.endSeen);
        if (!open) continue;
        // Such a transfer is not counted as reached. If there is no other, the rule below is
        // reported too, so one cancel can leave two lines.
        if (!reached(ov, transfer)) {
            violation(call, "cancels from another thread than the one that started the transfer");
            continue;
        }
        // Set even if the cancel is then made to fail: the library did ask, and leaveNativeMethod
        // treats the transfer as set aside and not as forgotten.
        transfer.cancelAsked = true;
        reaches = true;
    }
    if (!reaches) violation(call, "reaches no pending transfer");
    if (fail) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    if (!playing) return cancel(device, only);
    // Repeats the search, as the checks above must see the transfers before any of them is ended.
    for (auto& [ov, transfer] : shadow.transfers) {
        if (transfer.state != State::PENDING || !reached(ov, transfer)) continue;
        transfer.cancelled = true;
        // Tested before the sum below, which NEVER would make wrap round. A cancel at 1000 that is
        // ignored for 5000 ms ends the transfer at 6000.
        if (transfer.ignoresCancelMs == NEVER) {
            transfer.cancelEndMs = NEVER;
        } else if (transfer.ignoresCancelMs > 0) {
            transfer.cancelEndMs = nowMs + transfer.ignoresCancelMs;
        } else if (choices.cancelEndsAfterReturn) {
            transfer.cancelEndMs = nowMs;
            transfer.endsAfterReturn = true;
        } else {
            transfer.cancelEndMs = nowMs;
            finishPlayed(ov, &transfer);
        }
    }
    return TRUE;
}

BOOL WINAPI verifiedCancelIo(HANDLE device) {
    if (outsideNativeMethods()) return real.CancelIo(device);
    return cancelTransfers("CancelIo", device, nullptr, true,
                           [](HANDLE file, OVERLAPPED*) { return real.CancelIo(file); });
}

BOOL WINAPI verifiedCancelIoEx(HANDLE device, LPOVERLAPPED ov) {
    if (outsideNativeMethods()) return real.CancelIoEx(device, ov);
    return cancelTransfers("CancelIoEx", device, ov, false,
                           [](HANDLE file, OVERLAPPED* which) { return real.CancelIoEx(file, which); });
}

// The result of the transfer on `ov`, waited for up to `waitMs` (0: not at
// all, INFINITE: until it ends), as GetOverlappedResult and its Ex give it.
BOOL overlappedResult(const char* call, HANDLE device, OVERLAPPED* ov, DWORD* count, DWORD waitMs,
                      BOOL (*get)(HANDLE, OVERLAPPED*, DWORD*, DWORD)) {
    Outcome outcome = Outcome::NO_MEMORY;
    {
        Guard held;
        checkedHandle(call, device);
        auto found = shadow.transfers.find(ov);
        Transfer* transfer = found != shadow.transfers.end() ? &found->second : nullptr;
        if (transfer != nullptr) refresh(ov, transfer);
        // A transfer that failed at its start has no end to wait for, so the real call might not
        // return. A look that does not wait is allowed.
        if (waitMs != 0 && (transfer == nullptr || transfer->state == State::FAILED_AT_START))
            violation(call, "waits with nothing pending that could end");
        if (faulted(call, &outcome)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (playing && transfer != nullptr && isPlayedHandle(device)) {
            if (transfer->state == State::PENDING) {
                const std::uint64_t end = playedEndMs(*transfer);
                const std::uint64_t until = waitMs == INFINITE ? NEVER : nowMs + waitMs;
                // The real call would not come back. When recording, an incomplete result is
                // returned so that the run can go on.
                if (end == NEVER && waitMs == INFINITE) {
                    violation(call, "waits for a transfer that never ends: the call hangs");
                    SetLastError(ERROR_IO_INCOMPLETE);
                    return FALSE;
                }
                // With waitMs at 0, `until` is the present time, so a look leaves the clock alone;
                // a timed wait uses up its whole time-out.
                if (end > until || (transfer->endsAfterReturn && waitMs == 0)) {
                    nowMs = until;
                    SetLastError(waitMs == 0 ? ERROR_IO_INCOMPLETE : WAIT_TIMEOUT);
                    return FALSE;
                }
                nowMs = std::max(nowMs, end);
                finishPlayed(ov, transfer);
            }
            // A transfer that failed at its start is the case left here; it has no result to give.
            if (transfer->state != State::ENDED) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            transfer->endSeen = true;
            *count = static_cast<DWORD>(ov->InternalHigh);
            if (ov->Internal == 0) return TRUE;
            SetLastError(ov->Internal == STATUS_CANCELLED_VALUE ? ERROR_OPERATION_ABORTED : ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
    }
    // Made without the guard, because it may block. The transfer is looked up again afterwards, as
    // another thread may have changed the map meanwhile.
    const BOOL result = get(device, ov, count, waitMs);
    const DWORD error = GetLastError();
    Guard held;
    auto found = shadow.transfers.find(ov);
    // Any error but these two is the transfer's own result, so it has ended, if without success.
    // These two say that it is still under way.
    if (found != shadow.transfers.end() && (result || (error != ERROR_IO_INCOMPLETE && error != WAIT_TIMEOUT))) {
        if (found->second.state == State::PENDING) found->second.state = State::ENDED;
        found->second.endSeen = true;
    }
    SetLastError(error);
    return result;
}

BOOL WINAPI verifiedGetOverlappedResult(HANDLE device, LPOVERLAPPED ov, LPDWORD count, BOOL wait) {
    if (outsideNativeMethods()) return real.GetOverlappedResult(device, ov, count, wait);
    // The yes-or-no wait is carried as INFINITE or 0 and turned back in the function that makes
    // the real call.
    return overlappedResult("GetOverlappedResult", device, ov, count, wait ? INFINITE : 0,
                            [](HANDLE file, OVERLAPPED* which, DWORD* moved, DWORD waitMs) {
                                return real.GetOverlappedResult(file, which, moved, waitMs != 0);
                            });
}

BOOL WINAPI verifiedGetOverlappedResultEx(HANDLE device, LPOVERLAPPED ov, LPDWORD count, DWORD waitMs, BOOL alertable) {
    if (outsideNativeMethods()) return real.GetOverlappedResultEx(device, ov, count, waitMs, alertable);
    if (alertable) violation("GetOverlappedResultEx", "an alertable wait, which the library's calls never need");
    return overlappedResult("GetOverlappedResultEx", device, ov, count, waitMs,
                            [](HANDLE file, OVERLAPPED* which, DWORD* moved, DWORD wait) {
                                return real.GetOverlappedResultEx(file, which, moved, wait, FALSE);
                            });
}

BOOL WINAPI verifiedCloseHandle(HANDLE handle) {
    if (outsideNativeMethods()) return real.CloseHandle(handle);
    const char* call = "CloseHandle";
    counted(call);
    Guard held;
    HandleRecord* record = checkedHandle(call, handle);
    if (record == nullptr) return FALSE;
    // Looks at each recorded transfer, since closing either its device or its event takes away
    // something the kernel still uses.
    for (auto& [ov, transfer] : shadow.transfers) {
        refresh(ov, &transfer);
        if (transfer.state != State::PENDING) continue;
        if (transfer.device == handle) violation(call, "closes a channel with a transfer pending");
        if (transfer.event == handle) violation(call, "closes the event of a pending transfer");
        // Treated as ended from here on, so that the same transfer is not reported again at the
        // method's return.
        if (transfer.device == handle) transfer.state = State::ENDED;
    }
    record->open = false;
    return real.CloseHandle(handle);
}

// --- The clock ---------------------------------------------------------------------

// Where the units are played, the library's clock is the played one: its
// deadlines pass as the played waits let time pass.
ULONGLONG WINAPI verifiedGetTickCount64() {
    // Not counted, so it takes no call number and cannot be made to fail. Without played units the
    // library sees the system's clock.
    if (outsideNativeMethods() || !playing) return real.GetTickCount64();
    return nowMs;
}

// --- The call lock --------------------------------------------------------------------

void WINAPI verifiedAcquireSRWLockExclusive(PSRWLOCK lock) {
    // Taken before the guard. The other way round, a thread waiting here with the guard would
    // block the lock's owner at its next checked call, and neither could go on.
    real.AcquireSRWLockExclusive(lock);
    Guard held;
    shadow.lock = lock;
    shadow.lockOwner = GetCurrentThreadId();
}

void WINAPI verifiedReleaseSRWLockExclusive(PSRWLOCK lock) {
    {
        Guard held;
        if (shadow.lockOwner != GetCurrentThreadId())
            violation("ReleaseSRWLockExclusive", "gives back a lock this thread does not hold");
        // Cleared before the real release. Done afterwards, it could wipe out the ID of a thread
        // that had taken the lock in between.
        shadow.lockOwner = 0;
    }
    real.ReleaseSRWLockExclusive(lock);
}

// --- The heap ------------------------------------------------------------------------

void keepBlock(void* block, std::size_t size) {
    // A failed allocation leaves nothing to keep track of.
    if (block == nullptr) return;
    Guard held;
    shadow.blocks[block] = size;
}

void* verifiedMalloc(std::size_t size) {
    if (outsideNativeMethods()) return real.malloc(size);
    Outcome outcome = Outcome::NO_MEMORY;
    if (faulted("malloc", &outcome)) return nullptr;
    void* block = real.malloc(size);
    keepBlock(block, size);
    return block;
}

void* verifiedCalloc(std::size_t count, std::size_t size) {
    if (outsideNativeMethods()) return real.calloc(count, size);
    Outcome outcome = Outcome::NO_MEMORY;
    if (faulted("calloc", &outcome)) return nullptr;
    void* block = real.calloc(count, size);
    keepBlock(block, count * size);
    // The slot table is known by this exact form of the call, so a change to how the library
    // allocates it must be followed here. Otherwise the channels and events it holds are reported
    // as unaccounted for.
    if (block != nullptr && count == MAX_SLOTS && size == sizeof(DeviceSlot)) {
        Guard held;
        shadow.tableBlock = block;
    }
    return block;
}

// A block that is freed while the kernel still owns part of it.
void checkFreed(const char* call, void* block) {
    // Blocks allocated outside the checked calls are unknown here and pass without a check, as
    // does a null pointer.
    auto found = shadow.blocks.find(block);
    if (found == shadow.blocks.end()) return;
    for (auto& [ov, transfer] : shadow.transfers) {
        refresh(ov, &transfer);
        if (transfer.state != State::PENDING) continue;
        if (inBlock(ov, block, found->second) || inBlock(transfer.buffer, block, found->second)) {
            violation(call, "frees memory a pending transfer's OVERLAPPED or buffer lies in");
            // Keeps refresh from reading the OVERLAPPED once its memory is gone.
            transfer.memoryGone = true;
        }
    }
    if (block == shadow.tableBlock) {
        // Channels still open in a released table stay open: the library documents it.
        const auto* table = static_cast<const DeviceSlot*>(block);
        // The slots are read here, which is one reason why the check must come before the real
        // free.
        for (int i = 0; i < MAX_SLOTS; ++i) {
            for (PlatformHandle value : {table[i].deviceHandle, ioEventOf(&table[i])}) {
                HandleRecord* record = recordOf(reinterpret_cast<HANDLE>(value));
                if (record != nullptr && record->open) record->orphan = true;
            }
        }
        shadow.tableBlock = nullptr;
    }
    shadow.lentBlocks.erase(block);
    shadow.blocks.erase(found);
}

void* verifiedRealloc(void* block, std::size_t size) {
    if (outsideNativeMethods()) return real.realloc(block, size);
    Outcome outcome = Outcome::NO_MEMORY;
    if (faulted("realloc", &outcome)) return nullptr;
    {
        Guard held;
        // Checked like a free, since the block may move even if it often grows in place. The
        // result is then recorded as a new block.
        checkFreed("realloc", block);
    }
    void* moved = real.realloc(block, size);
    keepBlock(moved, size);
    return moved;
}

void verifiedFree(void* block) {
    if (outsideNativeMethods()) return real.free(block);
    {
        Guard held;
        // Must precede the real free: the check reads the slot table and the OVERLAPPEDs, which
        // may lie in this very block.
        checkFreed("free", block);
    }
    real.free(block);
}

// --- The import table ---------------------------------------------------------------

template <typename Wrapper, typename Function>
ImportPatch patchOf(const char* name, Wrapper wrapper, Function* original) {
    // The wrapper's address takes the function's place in the import table. With another signature
    // or calling convention the caller's arguments and stack would no longer match.
    static_assert(std::is_same_v<Wrapper, Function>, "a wrapper must have its function's type");
    return {name, reinterpret_cast<void*>(wrapper), reinterpret_cast<void**>(original), nullptr};
}

// The patches hold the addresses of these fields. The wrappers do not call through them but
// through `real`.
RealCalls originals{};

// PATCH(CancelIo) stands for patchOf("CancelIo", &verifiedCancelIo, &originals.CancelIo), so a
// wrapper must be named after its function.
#define PATCH(function) patchOf(#function, &verified##function, &originals.function)

// A new wrapper needs an entry here, above the four heap functions, or the module goes on calling
// the system directly.
ImportPatch patches[] = {
    PATCH(CancelIo),
    PATCH(CancelIoEx),
    PATCH(CloseHandle),
    PATCH(CreateEventA),
    PATCH(CreateFileA),
    PATCH(GetOverlappedResult),
    PATCH(GetOverlappedResultEx),
    PATCH(ReadFile),
    PATCH(ResetEvent),
    PATCH(WaitForSingleObject),
    PATCH(WaitForMultipleObjects),
    PATCH(WriteFile),
    PATCH(GetTickCount64),
    PATCH(AcquireSRWLockExclusive),
    PATCH(ReleaseSRWLockExclusive),
    PATCH(SetupDiDestroyDeviceInfoList),
    PATCH(SetupDiEnumDeviceInterfaces),
    PATCH(SetupDiGetClassDevsA),
    PATCH(SetupDiGetDeviceInterfaceDetailA),
    PATCH(HidD_FreePreparsedData),
    PATCH(HidD_GetAttributes),
    PATCH(HidD_GetPreparsedData),
    PATCH(HidP_GetButtonCaps),
    PATCH(HidP_GetCaps),
    PATCH(HidP_GetValueCaps),
    patchOf("malloc", &verifiedMalloc, &originals.malloc),
    patchOf("calloc", &verifiedCalloc, &originals.calloc),
    patchOf("realloc", &verifiedRealloc, &originals.realloc),
    patchOf("free", &verifiedFree, &originals.free),
};

#undef PATCH

// With 29 entries, a module whose heap is not checked gets the first 25.
constexpr int PATCH_COUNT = sizeof patches / sizeof patches[0];
// The heap's calls come last.
constexpr int HEAP_PATCHES = 4;

// The stack region of this thread below `frame`: what a returning call used.
bool onDeadStack(const void* address, const void* frame) {
    // The stack grows downwards and its reservation begins at AllocationBase, so addresses from
    // there up to `frame` belong to calls that have returned.
    MEMORY_BASIC_INFORMATION region{};
    VirtualQuery(frame, &region, sizeof region);
    const auto* at = static_cast<const BYTE*>(address);
    return at >= static_cast<const BYTE*>(region.AllocationBase) && at < static_cast<const BYTE*>(frame);
}

// A slot's transfer memory is the table's too.
bool heldByTable(const DeviceSlot* table, const void* block) {
    // Compares start addresses, so a slot must hold the very pointer the heap gave out.
    if (table == nullptr) return false;
    for (int i = 0; i < MAX_SLOTS; ++i) {
        if (static_cast<const void*>(table[i].transfer) == block) return true;
    }
    return false;
}

// A handle is accounted for when a slot holds it as its device or as its event; only then can a
// later call still close it.
bool accountedBy(const DeviceSlot* table, HANDLE handle) {
    if (table == nullptr) return false;
    const auto value = reinterpret_cast<PlatformHandle>(handle);
    for (int i = 0; i < MAX_SLOTS; ++i) {
        if (table[i].deviceHandle == value || ioEventOf(&table[i]) == value) return true;
    }
    return false;
}

}  // namespace

// To be called once, before the functions that take the guard. False means that the module imports
// none of the listed functions. Without `heap` the allocations are not recorded, so the block
// rules find nothing to report.
bool startVerifying(HMODULE module, bool heap) {
    InitializeCriticalSection(&guard);
    findRealCalls();
    return patchImports(module, patches, heap ? PATCH_COUNT : PATCH_COUNT - HEAP_PATCHES) > 0;
}

// Brackets a longer stretch of calls under one name. Unlike enterNativeMethod it has no check of
// leftovers at its end; the program asks heldByLibrary itself.
void checkCallsOf(const char* what) {
    currentMethod = what;
    ++methodDepth;
}

// Must match an earlier checkCallsOf. The wrappers compare the depth with 0, so a negative one
// would count as being inside a method.
void stopCheckingCalls() {
    --methodDepth;
    currentMethod = "outside any native method";
}

// Keeps a copy of the fleet, from which the units can be restarted.
void playUnits(const std::vector<SimUnit>& units) {
    playing = true;
    playedFleet = units;
    restartPlayedUnits();
}

void restartPlayedUnits() {
    // Units come back plugged in, with a blank behaviour and no transfers counted. Handles still
    // recorded refer to them by index, which stays right because the fleet's order does not
    // change.
    Guard held;
    played.clear();
    for (const SimUnit& unit : playedFleet) played.push_back({unit, {}, true, 0});
}

// An index outside the fleet is ignored. Unplugging ends no transfer by itself: the next wait or
// look finds it ended as not connected.
void plugPlayedUnit(std::size_t index, bool plugged) {
    Guard held;
    if (index < played.size()) played[index].plugged = plugged;
}

std::uint64_t playedNowMs() { return nowMs; }

// Only moves the clock. Transfers that fall due meanwhile are ended by the next call that looks at
// them.
void letPlayedTimePass(std::uint32_t ms) {
    Guard held;
    nowMs += ms;
}

void choosePlayed(const PlayedChoices& chosen) { choices = chosen; }

void enterNativeMethod(const char* name) {
    currentMethod = name;
    ++methodDepth;
}

void leaveNativeMethod(const char* name, const void* callerStack) {
    const char* call = "return";
    // Lowered first, so the check that follows lies outside the method.
    --methodDepth;
    // Takes the library's own lock, so that no other thread is halfway through changing the slot
    // table. Lock before guard is the order the wrappers use as well.
    if (shadow.lock != nullptr) real.AcquireSRWLockExclusive(shadow.lock);
    {
        Guard held;
        currentMethod = name;
        // A transfer the library cancelled and gave up on waiting for is set
        // aside: its device, event and memory stay the kernel's until it ends.
        for (auto& [ov, transfer] : shadow.transfers) {
            refresh(ov, &transfer);
            if (transfer.state != State::PENDING) continue;
            // Giving up on a transfer is allowed only after trying to cancel it.
            if (!transfer.cancelAsked) violation(call, "a transfer is still pending, never cancelled");
            // The kernel will still write to this memory, which the next calls on this thread
            // reuse. The regions are worked out from this thread's stack, so other threads'
            // transfers are left out.
            if (transfer.thread == GetCurrentThreadId() &&
                (onDeadStack(ov, callerStack) || onDeadStack(transfer.buffer, callerStack)))
                violation(call, "a pending transfer's OVERLAPPED or buffer lies in the returned call's stack");
            // Marked before the handles and blocks are judged below; otherwise what the library
            // rightly keeps for the kernel would be reported as lost.
            for (HANDLE lent : {transfer.device, transfer.event}) {
                if (HandleRecord* record = recordOf(lent)) record->lent = true;
            }
            for (const auto& [block, size] : shadow.blocks) {
                if (inBlock(ov, block, size) || inBlock(transfer.buffer, block, size)) shadow.lentBlocks.insert(block);
            }
        }
        const auto* table = static_cast<const DeviceSlot*>(shadow.tableBlock);
        for (const auto& [handle, record] : shadow.handles) {
            if (!record.open || record.orphan || record.lent) continue;
            // Probes and sets serve one method and must be gone at its return, whereas channels
            // and events may stay if a slot holds them.
            if (record.kind == Kind::PROBE) violation(call, "a probe handle is left open");
            if (record.kind == Kind::SET) violation(call, "a device-information set is never destroyed");
            if ((record.kind == Kind::CHANNEL || record.kind == Kind::EVENT) && !accountedBy(table, handle))
                violation(call, std::string("the slot table does not account for the ") + kindName(record.kind) + " " +
                                    hex(handle) + " made by " + record.madeBy);
        }
        for (const auto& [data, live] : shadow.preparsed) {
            if (live) violation(call, "preparsed data is never freed");
        }
        for (const auto& [block, size] : shadow.blocks) {
            // Three kinds of block may remain: the table itself, a slot's transfer memory and what
            // was set aside.
            if (block != shadow.tableBlock && !heldByTable(table, block) && shadow.lentBlocks.count(block) == 0)
                violation(call,
                          "the slot table does not account for a heap block of " + std::to_string(size) + " bytes");
        }
        currentMethod = "outside any native method";
    }
    if (shadow.lock != nullptr) real.ReleaseSRWLockExclusive(shadow.lock);
}

// Counts what is open or live at this moment. Channels and events of a released table are still
// counted, though leaveNativeMethod no longer objects to them, and the slot table counts as a
// block.
HeldByLibrary heldByLibrary() {
    Guard held;
    HeldByLibrary counts{};
    for (const auto& [handle, record] : shadow.handles) {
        if (!record.open) continue;
        if (record.lent) {
            ++counts.setAside;
            continue;
        }
        switch (record.kind) {
        case Kind::CHANNEL:
            ++counts.channels;
            break;
        case Kind::PROBE:
            ++counts.probes;
            break;
        case Kind::EVENT:
            ++counts.events;
            break;
        case Kind::SET:
            ++counts.sets;
            break;
        }
    }
    for (const auto& [data, live] : shadow.preparsed) counts.preparsed += live ? 1 : 0;
    for (const auto& [block, size] : shadow.blocks) {
        if (shadow.lentBlocks.count(block) != 0) {
            ++counts.setAside;
        } else {
            ++counts.blocks;
        }
    }
    for (auto& [ov, transfer] : shadow.transfers) {
        refresh(ov, &transfer);
        if (transfer.state != State::PENDING) continue;
        // setAside adds up handles, blocks and transfers together: one abandoned transfer with its
        // device, its event and one block makes 4.
        if (transfer.cancelAsked) {
            ++counts.setAside;
        } else {
            ++counts.pending;
        }
    }
    return counts;
}

// Leaves out handles that were set aside, as heldByLibrary counts those apart.
int libraryHandles() {
    const HeldByLibrary held = heldByLibrary();
    return held.channels + held.events;
}

void recordViolations(bool record) { recording = record; }

// A reference to the live list: it grows with later violations and is emptied by clearViolations,
// so copy it to keep it.
const std::vector<std::string>& violations() { return broken; }

void clearViolations() { broken.clear(); }

// Several outcomes share a text, four of them "FALSE", so a message needs the call's name beside
// it.
const char* outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::ACCESS_DENIED:
        return "access denied";
    case Outcome::SHARING_VIOLATION:
        return "sharing violation";
    case Outcome::NOT_FOUND:
        return "not found";
    case Outcome::NO_EVENT:
        return "NULL";
    case Outcome::FAILS_NOT_CONNECTED:
        return "fails at once: device not connected";
    case Outcome::FAILS_INVALID_USER_BUFFER:
        return "fails at once: invalid user buffer";
    case Outcome::FAILS_NO_RESOURCES:
        return "fails at once: no system resources";
    case Outcome::PENDS_THEN_ABORTED:
        return "pends, then ends aborted";
    case Outcome::PENDS_THEN_NOT_CONNECTED:
        return "pends, then ends: device not connected";
    case Outcome::PENDS_IGNORING_CANCEL_5S:
        return "pends and ignores the cancel for 5 s";
    case Outcome::PENDS_IGNORING_CANCEL_FOR_EVER:
        return "pends and ignores the cancel for ever";
    case Outcome::WAIT_FAILS:
        return "WAIT_FAILED";
    case Outcome::RESULT_FALSE:
        return "FALSE";
    case Outcome::CANCEL_FAILS:
        return "FALSE (nothing cancelled)";
    case Outcome::RESET_FAILS:
        return "FALSE";
    case Outcome::INVALID_SET:
        return "an invalid set";
    case Outcome::EARLY_END:
        return "an early end of the list";
    case Outcome::DETAIL_FAILS:
        return "FALSE";
    case Outcome::DETAIL_GROWS:
        return "a size that grew since the first call";
    case Outcome::HID_FALSE:
        return "FALSE";
    case Outcome::PARSER_ERROR:
        return "HIDP_STATUS_INVALID_PREPARSED_DATA";
    case Outcome::NO_MEMORY:
        return "nothing (NULL)";
    }
    return "?";
}

// A sweep picks an outcome by its index here, so reordering a list changes what an outcome number
// means. An empty list means that the call is not made to fail.
std::vector<Outcome> outcomesOf(const std::string& call) {
    if (call == "CreateFileA") return {Outcome::ACCESS_DENIED, Outcome::SHARING_VIOLATION, Outcome::NOT_FOUND};
    if (call == "CreateEventA") return {Outcome::NO_EVENT};
    if (call == "ReadFile" || call == "WriteFile")
        return {Outcome::FAILS_NOT_CONNECTED,
                Outcome::FAILS_INVALID_USER_BUFFER,
                Outcome::FAILS_NO_RESOURCES,
                Outcome::PENDS_THEN_ABORTED,
                Outcome::PENDS_THEN_NOT_CONNECTED,
                Outcome::PENDS_IGNORING_CANCEL_5S,
                Outcome::PENDS_IGNORING_CANCEL_FOR_EVER};
    if (call == "WaitForSingleObject" || call == "WaitForMultipleObjects") return {Outcome::WAIT_FAILS};
    if (call == "GetOverlappedResult" || call == "GetOverlappedResultEx") return {Outcome::RESULT_FALSE};
    if (call == "CancelIo" || call == "CancelIoEx") return {Outcome::CANCEL_FAILS};
    if (call == "ResetEvent") return {Outcome::RESET_FAILS};
    if (call == "SetupDiGetClassDevsA") return {Outcome::INVALID_SET};
    if (call == "SetupDiEnumDeviceInterfaces") return {Outcome::INVALID_SET, Outcome::EARLY_END};
    if (call == "SetupDiGetDeviceInterfaceDetailA") return {Outcome::DETAIL_FAILS, Outcome::DETAIL_GROWS};
    if (call == "HidD_GetAttributes" || call == "HidD_GetPreparsedData") return {Outcome::HID_FALSE};
    if (call == "HidP_GetCaps" || call == "HidP_GetValueCaps" || call == "HidP_GetButtonCaps")
        return {Outcome::PARSER_ERROR};
    if (call == "malloc" || call == "calloc" || call == "realloc") return {Outcome::NO_MEMORY};
    return {};
}

// Leaves the fault chosen by failCall in place, so it may be set before or after the count is
// restarted.
void restartCallCount() {
    calls = 0;
    names.clear();
    faultReached = false;
}

int callCount() { return calls; }

const std::vector<const char*>& callNames() { return names; }

// The number counts from the last restartCallCount. 0 chooses no call.
void failCall(int call, Outcome outcome) {
    faultCall = call;
    faultOutcome = outcome;
    faultReached = false;
}

// False after a run means that the run made fewer calls than the chosen number and was not
// disturbed.
bool failedCallReached() { return faultReached; }

void forgetLeftovers() {
    Guard held;
    // What the library set aside stays its own: the played transfers end now,
    // and its next call releases them. Everything else it left is closed and
    // forgotten.
    for (auto& [ov, transfer] : shadow.transfers) {
        // Ended as cancelled and with the event signalled, so that the library finds the transfer
        // finished when it next looks at what it set aside.
        if (transfer.state == State::PENDING && isPlayedHandle(transfer.device))
            endTransfer(ov, &transfer, STATUS_CANCELLED_VALUE, 0);
    }
    for (auto it = shadow.handles.begin(); it != shadow.handles.end();) {
        // Handles are sorted out before the transfers, because a transfer is kept below only if
        // its device's record is still here.
        if (it->second.lent && it->second.open) {
            ++it;
            continue;
        }
        if (it->second.open) real.CloseHandle(it->first);
        it = shadow.handles.erase(it);
    }
    for (auto it = shadow.transfers.begin(); it != shadow.transfers.end();) {
        const HandleRecord* record = recordOf(it->second.device);
        it = record != nullptr && record->lent ? std::next(it) : shadow.transfers.erase(it);
    }
    // Live and freed entries go alike, so that addresses from an earlier case are not held against
    // the next one.
    shadow.preparsed.clear();
    for (auto it = shadow.blocks.begin(); it != shadow.blocks.end();) {
        // Blocks that were not set aside are dropped from the record but not freed here; a later
        // free of one goes through without a check.
        it = shadow.lentBlocks.count(it->first) != 0 ? std::next(it) : shadow.blocks.erase(it);
    }
    shadow.tableBlock = nullptr;
    // The tokens come from the real heap and are the verifier's own, so they are given back here
    // if the library did not free them.
    for (auto& [token, unit] : playedPreparsed) real.free(token);
    playedPreparsed.clear();
}
