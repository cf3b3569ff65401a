// A verifier for hidups.dll's Win32 calls, in the manner of Application
// Verifier: the DLL's imports from KERNEL32, SETUPAPI, HID and msvcrt are
// pointed at wrappers that call the real functions (or play the devices, see
// below) and keep a shadow of what the DLL holds: each handle by kind and the
// call that made it, each event's kind, each device handle's report lengths
// and output report IDs, each OVERLAPPED's transfer (pending or ended, its
// buffer, the thread that started it), each preparsed-data block,
// device-information set and heap block, and the owner of the call lock.
//
// Each call is checked against the rules Microsoft documents for it: a
// write of OutputReportByteLength bytes led by an output report ID of the
// collection, a read of at least InputReportByteLength; a transfer on an
// OVERLAPPED with a manual-reset event and no transfer of its own pending;
// CancelIo only from the thread that started the transfer, and only with one
// to reach; GetOverlappedResult(TRUE) only with something pending that can
// end; no close or wait on a handle of 0, -1, unknown or closed, no close
// with a transfer pending; each cbSize and Size as the width's structure
// has it; preparsed data and device-information sets released once; every
// call made under the library's call lock. Each native method's return is
// checked against the library's own promises: nothing pending, no buffer of
// the kernel on the returned call's stack, no probe handle, set or
// preparsed data left, and no channel, event or heap block that the slot
// table does not account for. A broken rule stops the run with a line that
// names the native method, the call and the rule; the failure sweep records
// it instead.
//
// Where wine is more lenient than Windows the verifier plays Windows: a
// read/write open of a mouse or keyboard collection fails with
// ERROR_ACCESS_DENIED. It can also play the devices itself (playUnits): a
// fleet's units behind the wrapped calls, on a played clock, so that tests
// need neither wine's devices nor a guest, and any call can be made to fail.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fleet/unit_model.h"
#include "registry/device_slot.h"

// Repoints the module's imports; false when it has none of the calls the
// verifier knows. The system's own devices are used until playUnits. With
// `heap` false the heap calls are left alone: for a program that links the
// platform itself, whose own allocations are not the library's.
bool startVerifying(HMODULE module, bool heap);

// --- The devices -----------------------------------------------------------
// The DLL meets these units instead of the system's HID devices, on a played
// clock that only waits advance. A unit on wine's virtual vendor (0x845E) is
// a mouse collection.
void playUnits(const std::vector<SimUnit>& units);
// The units back to their state at playUnits: plugged in, nothing heard,
// nothing queued.
void restartPlayedUnits();
// Unplugs (false) or plugs in again (true) the played unit `index`.
void plugPlayedUnit(std::size_t index, bool plugged);
std::uint64_t playedNowMs();
void letPlayedTimePass(std::uint32_t ms);
// Where Windows leaves a choice open, which way the played devices take it;
// by default the way wine takes it.
struct PlayedChoices {
    bool writesEndAtOnce = false;       // a write ends in its call rather than pending
    bool cancelEndsAfterReturn = true;  // a cancelled transfer ends after CancelIo has returned
    bool deadEventSignalled = false;    // a transfer that fails at its start leaves its event signalled
    bool overflowOldestLast = true;     // after an overflow a handle's ring hands back the oldest report last
};
void choosePlayed(const PlayedChoices& choices);

// --- Native methods ----------------------------------------------------------
// Brackets each native method's call (verified_natives.h). The checks at
// the return run under the library's own call lock, so calls from other
// threads do not meet them half done.
void enterNativeMethod(const char* name);
// `callerStack` is the address of a local of the function that made the
// call: the stack below it is what the call used.
void leaveNativeMethod(const char* name, const void* callerStack);

// Checks the calls made between these two, by a program that calls the
// platform's procedures itself: each call's rules, not a native method's return.
void checkCallsOf(const char* what);
void stopCheckingCalls();

// --- What the DLL holds ----------------------------------------------------
struct HeldByLibrary {
    int channels;  // device handles opened for overlapped transfers
    int probes;    // device handles opened without
    int events;
    int sets;  // device-information sets
    int preparsed;
    int blocks;   // heap blocks
    int pending;  // transfers not ended and never cancelled
    // What the library keeps for the kernel, set aside after a cancel that did
    // not end its transfer: the transfer, its device, event and memory.
    int setAside;
};
HeldByLibrary heldByLibrary();
// Channels and events the DLL holds: what a test counts as open handles.
int libraryHandles();

// --- Rules broken ------------------------------------------------------------
// Stop: print the rule and end the process (the default). Record: keep it in
// the list and go on.
void recordViolations(bool record);
const std::vector<std::string>& violations();
void clearViolations();

// --- Failing calls on purpose (the failure sweep) ------------------------------
// Each documented way a call can fail or end.
enum class Outcome {
    ACCESS_DENIED,
    SHARING_VIOLATION,
    NOT_FOUND,
    NO_EVENT,
    FAILS_NOT_CONNECTED,
    FAILS_INVALID_USER_BUFFER,
    FAILS_NO_RESOURCES,
    PENDS_THEN_ABORTED,
    PENDS_THEN_NOT_CONNECTED,
    PENDS_IGNORING_CANCEL_5S,
    PENDS_IGNORING_CANCEL_FOR_EVER,
    WAIT_FAILS,
    RESULT_FALSE,
    CANCEL_FAILS,
    RESET_FAILS,
    INVALID_SET,
    EARLY_END,
    DETAIL_FAILS,
    DETAIL_GROWS,
    HID_FALSE,
    PARSER_ERROR,
    NO_MEMORY,
};
const char* outcomeName(Outcome outcome);
// The outcomes the sweep tries for a call, by the call's name.
std::vector<Outcome> outcomesOf(const std::string& call);

// Counted calls are every call to the OS or the heap the DLL makes; counting
// starts again at 1 here, and the names of the calls are kept.
void restartCallCount();
int callCount();
const std::vector<const char*>& callNames();
// The call numbered `call` from the last restart ends with `outcome`; 0 fails nothing.
void failCall(int call, Outcome outcome);
// Whether the call chosen by failCall has been reached.
bool failedCallReached();

// After a case of the sweep: closes what the library left open, forgets its
// transfers, preparsed data and heap blocks, so that the next case starts
// from nothing. What was left is the case's fault, already recorded.
void forgetLeftovers();
