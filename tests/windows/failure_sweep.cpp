// The failure sweep of hidups.dll's OS calls, in the manner of SQLite's
// allocation-failure tests: for each scenario of the table below, the
// scenario runs once to count its calls to the OS and the heap; then, for
// k = 1..N, it runs again with the k-th call ending in each way that call can
// fail (win32_verifier.h, outcomesOf). The Win32 verifier plays the units of
// sweep.fleet behind the calls on a played clock, so a case takes
// microseconds and needs no device. Each case must
//   - break no rule of the verifier;
//   - give what the host guide documents for a failure (an empty list or a
//     unit left out, 0, an empty or shorter reply, an empty serial number);
//   - leave nothing open, pending or allocated once closeUSB and freeList have run;
//   - keep within the host guide's bound for the call;
//   - and leave the library so that the same scenario without a fault gives
//     what it gave at first.
//   hidups_failure_sweep FLEET
// Prints each scenario's calls and outcomes, and each case that broke one of
// the above; the cases of KNOWN_TRANSFER_FAULTS are reported, not failed.
#include <windows.h>

#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_jni_env.h"
#include "fleet/fleet_file.h"
#include "native_methods.h"
#include "verified_natives.h"

namespace {

// Faults in the exchange's wait and cancel code, which is being reshaped
// (a bounded wait after a cancel): each entry is a call, its outcome and a
// piece of the fault it leads to, in any scenario and at any k.
struct KnownFault {
    const char* call;
    Outcome outcome;
    const char* fault;
};
const KnownFault KNOWN_TRANSFER_FAULTS[] = {
    // A cancelled transfer that does not end holds the call, and every
    // other call after it, for ever.
    {"ReadFile", Outcome::PENDS_IGNORING_CANCEL_FOR_EVER, "never ends: the call hangs"},
    {"WriteFile", Outcome::PENDS_IGNORING_CANCEL_FOR_EVER, "never ends: the call hangs"},
    {"ReadFile", Outcome::PENDS_IGNORING_CANCEL_FOR_EVER, "in the returned call's stack"},
    {"WriteFile", Outcome::PENDS_IGNORING_CANCEL_FOR_EVER, "in the returned call's stack"},
    {"ReadFile", Outcome::PENDS_IGNORING_CANCEL_FOR_EVER, "closes a channel with a transfer pending"},
    {"WriteFile", Outcome::PENDS_IGNORING_CANCEL_FOR_EVER, "closes a channel with a transfer pending"},
    {"ReadFile", Outcome::PENDS_IGNORING_CANCEL_FOR_EVER, "OVERLAPPED whose transfer is still pending"},
    {"WriteFile", Outcome::PENDS_IGNORING_CANCEL_FOR_EVER, "OVERLAPPED whose transfer is still pending"},
    // One that ends 5 s after its cancel is waited for: past the bound.
    {"ReadFile", Outcome::PENDS_IGNORING_CANCEL_5S, "over the bound"},
    {"WriteFile", Outcome::PENDS_IGNORING_CANCEL_5S, "over the bound"},
    // A start that fails at once leaves its event unsignalled: the
    // exchange waits out its time-out and cancels nothing.
    {"ReadFile", Outcome::FAILS_NOT_CONNECTED, "reaches no pending transfer"},
    {"ReadFile", Outcome::FAILS_INVALID_USER_BUFFER, "reaches no pending transfer"},
    {"ReadFile", Outcome::FAILS_NO_RESOURCES, "reaches no pending transfer"},
    {"WriteFile", Outcome::FAILS_NOT_CONNECTED, "reaches no pending transfer"},
    {"WriteFile", Outcome::FAILS_INVALID_USER_BUFFER, "reaches no pending transfer"},
    {"WriteFile", Outcome::FAILS_NO_RESOURCES, "reaches no pending transfer"},
    // A failed wait returns with the transfer pending, its buffer on the stack.
    {"WaitForSingleObject", Outcome::WAIT_FAILS, "still pending"},
    {"WaitForSingleObject", Outcome::WAIT_FAILS, "in the returned call's stack"},
    {"WaitForSingleObject", Outcome::WAIT_FAILS, "OVERLAPPED whose transfer is still pending"},
    {"WaitForSingleObject", Outcome::WAIT_FAILS, "closes a channel with a transfer pending"},
    // GetOverlappedResult's FALSE is not looked at: the transfer may still be pending.
    {"GetOverlappedResult", Outcome::RESULT_FALSE, "still pending"},
    {"GetOverlappedResult", Outcome::RESULT_FALSE, "in the returned call's stack"},
    {"GetOverlappedResult", Outcome::RESULT_FALSE, "OVERLAPPED whose transfer is still pending"},
    {"GetOverlappedResult", Outcome::RESULT_FALSE, "closes a channel with a transfer pending"},
    // A cancel that fails leaves the read to end by itself, which a silent
    // unit's read never does.
    {"CancelIo", Outcome::CANCEL_FAILS, "never ends: the call hangs"},
    {"CancelIo", Outcome::CANCEL_FAILS, "in the returned call's stack"},
    {"CancelIo", Outcome::CANCEL_FAILS, "closes a channel with a transfer pending"},
    {"CancelIo", Outcome::CANCEL_FAILS, "OVERLAPPED whose transfer is still pending"},
};

// Faults in the choice of the output report ID (the ID of the longest output
// report, which leads every write), which is being rewritten: when the value
// caps cannot be read or their array cannot be allocated, the ID falls back
// to 0, and a unit with numbered reports refuses every write. The array comes
// from new (std::nothrow), which in the static C++ runtime fails by throwing
// and catching: the first failure leaves the unwinder's caches allocated for
// the process's life.
const KnownFault KNOWN_OUTPUT_ID_FAULTS[] = {
    {"malloc", Outcome::NO_MEMORY, "not an output report ID"},
    {"malloc", Outcome::NO_MEMORY, "reaches no pending transfer"},
    {"malloc", Outcome::NO_MEMORY, "heap block"},
    {"HidP_GetValueCaps", Outcome::PARSER_ERROR, "not an output report ID"},
    {"HidP_GetValueCaps", Outcome::PARSER_ERROR, "reaches no pending transfer"},
};

constexpr std::uint64_t REPORT_WAIT_MS = 1000;
constexpr int IDENTITY_LENGTH = 28;
constexpr int IDENTITY_ASKS = 3;
constexpr jint SEARCH_SLOT = 7;
constexpr USHORT MOUSE_VENDOR = 0x845E;
constexpr const char* ORDER = "Q1\r";
constexpr jint ORDER_LENGTH = 47;
constexpr std::size_t UNPLUGGED_UNIT = 1;
// "vvvv:pppp " before a slot's serial number.
constexpr std::size_t IDS_TEXT = 10;
constexpr std::size_t SERIAL_SIZE = 28;

Natives natives{};
std::vector<SimUnit> fleet;
int failures = 0;

JNIEnv* env() { return fakeJniEnv(); }
jclass hostClass() {
    static int marker;
    return reinterpret_cast<jclass>(&marker);
}

std::string textOf(jstring string) {
    const char* text = fakeStringText(string);
    return text != nullptr ? text : "<not a string>";
}

jlong handleOfSlot(jint slot) { return natives.getHandleByIndex(env(), hostClass(), slot); }

// What a scenario's call gave, in terms that do not depend on where the
// table lies.
struct Result {
    std::vector<jlong> handles;
    std::vector<std::string> slots;  // "vvvv:pppp serial" of each handle's slot
    jint found = 0;
    std::string reply;
    bool listed = true;
};

std::string slotText(jint slot) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04X:%04X ",
                  static_cast<unsigned>(natives.getVendorIdByIndex(env(), hostClass(), slot)),
                  static_cast<unsigned>(natives.getProductIdByIndex(env(), hostClass(), slot)));
    return ids + textOf(natives.getSeviralNumByIndex(env(), hostClass(), slot));
}

bool sameResult(const Result& a, const Result& b) {
    return a.slots == b.slots && a.found == b.found && a.reply == b.reply && a.listed == b.listed &&
           a.handles.size() == b.handles.size();
}

std::string describe(const Result& result) {
    std::string text = "found " + std::to_string(result.found) + ", reply " + result.reply + ", slots";
    for (const std::string& slot : result.slots) text += " [" + slot + "]";
    return text;
}

Result scan() {
    Result result;
    result.listed = fakeListValues(natives.findAllUSB(env(), hostClass()), &result.handles);
    for (std::size_t i = 0; i < result.handles.size(); ++i) result.slots.push_back(slotText(static_cast<jint>(i)));
    return result;
}

void closeAll(const Result& result) {
    for (jlong handle : result.handles) natives.closeUSB(env(), hostClass(), handle);
}

void freeList() { natives.freeList(env(), hostClass()); }

jint search(const char* serial, jint productId, jint vendorId, jint slot) {
    return natives.findUSBDevices(env(), hostClass(), fakeString(serial), productId, vendorId, slot);
}

// --- The scenarios ---------------------------------------------------------------

std::uint64_t identityBoundMs(const SimUnit& unit) {
    const int data = unit.inputLength - 1;
    return (1 + (IDENTITY_LENGTH + data - 1) / data) * REPORT_WAIT_MS;
}

// Up to three identity queries for each supported unit listed.
std::uint64_t scanBoundMs(bool unplugged) {
    std::uint64_t bound = 0;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        if (fleet[i].vendorId == MOUSE_VENDOR || (unplugged && i == UNPLUGGED_UNIT)) continue;
        bound += IDENTITY_ASKS * identityBoundMs(fleet[i]);
    }
    return bound;
}

void noSetup() {}

Result runScan() { return scan(); }
void endScan(const Result& result) {
    closeAll(result);
    freeList();
}

Result runSearch() {
    Result result;
    result.found = search("GASV0002", 0x0004, 0x06DA, SEARCH_SLOT);
    result.slots.push_back(slotText(SEARCH_SLOT));
    return result;
}
void endSearch(const Result&) {
    natives.closeUSB(env(), hostClass(), handleOfSlot(SEARCH_SLOT));
    freeList();
}

void placeFirstUnit() { search("GASV0001", 0x5161, 0x0665, 0); }
Result runExchange() {
    Result result;
    result.reply = textOf(natives.OrderUPS(env(), hostClass(), fakeString(ORDER), ORDER_LENGTH, handleOfSlot(0)));
    return result;
}
void endSlot0(const Result&) {
    natives.closeUSB(env(), hostClass(), handleOfSlot(0));
    freeList();
}

Result runClose() {
    natives.closeUSB(env(), hostClass(), handleOfSlot(0));
    return Result{};
}
void endFreeList(const Result&) { freeList(); }

void scanAndClose() { closeAll(scan()); }
Result runFreeList() {
    freeList();
    return Result{};
}
void endNothing(const Result&) {}

void scanCloseUnplug() {
    scanAndClose();
    plugPlayedUnit(UNPLUGGED_UNIT, false);
}

// What the host guide lets a failure give, beside what the run without a fault gave.
bool documentedScan(const Result& result, const Result& baseline, std::string* why) {
    if (!result.listed) return *why = "findAllUSB gave no list", false;
    if (result.handles.size() > baseline.handles.size()) return *why = "more units than there are", false;
    // A lost report leaves the unit's later reports to start the next
    // reply, so a serial number may be any text that a reply can hold.
    for (const std::string& slot : result.slots) {
        bool known = false;
        for (const std::string& unit : baseline.slots) known |= unit.compare(0, IDS_TEXT, slot, 0, IDS_TEXT) == 0;
        if (!known || slot.size() > IDS_TEXT + SERIAL_SIZE - 1 || slot.find('\r') != std::string::npos)
            return *why = "slot \"" + slot + "\" is no unit's ids with a serial number", false;
    }
    return true;
}

bool documentedSearch(const Result& result, const Result& baseline, std::string* why) {
    if (result.found == 0) return true;
    if (result.found != 1 || result.slots != baseline.slots)
        return *why = "findUSBDevices gave " + std::to_string(result.found) + " with slot \"" + result.slots[0] + "\"",
               false;
    return true;
}

bool documentedReply(const Result& result, const Result&, std::string* why) {
    const std::string& reply = result.reply;
    // A read that ends without a report leaves zeros, and the text ends at
    // the first of them: it may end without a CR.
    const std::size_t cr = reply.find('\r');
    if (reply.size() > static_cast<std::size_t>(ORDER_LENGTH) || (cr != std::string::npos && cr != reply.size() - 1))
        return *why = "a reply \"" + reply + "\" that is no reply text", false;
    return true;
}

bool anything(const Result&, const Result&, std::string*) { return true; }

struct Scenario {
    const char* name;
    void (*setup)();
    Result (*run)();
    void (*end)(const Result&);
    bool (*documented)(const Result&, const Result&, std::string*);
    std::uint64_t boundMs;
};

std::vector<Scenario> scenarios() {
    const std::uint64_t exchangeBound = (1 + (ORDER_LENGTH + 7) / 8) * REPORT_WAIT_MS;
    return {
        {"a scan of a unit of each shape", noSetup, runScan, endScan, documentedScan, scanBoundMs(false)},
        {"a search by serial number", noSetup, runSearch, endSearch, documentedSearch, identityBoundMs(fleet[1])},
        {"an exchange with a reply", placeFirstUnit, runExchange, endSlot0, documentedReply, exchangeBound},
        {"closeUSB", placeFirstUnit, runClose, endFreeList, anything, 0},
        {"freeList", scanAndClose, runFreeList, endNothing, anything, 0},
        {"a rescan after an unplug", scanCloseUnplug, runScan, endScan, documentedScan, scanBoundMs(true)},
    };
}

// --- Running a case ------------------------------------------------------------------

const char* currentCase = "";

LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception) {
    std::printf("FAIL the case %s crashed (exception %08lX)\n", currentCase,
                static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
    std::fflush(stdout);
    return EXCEPTION_EXECUTE_HANDLER;
}

struct Run {
    Result result;
    std::uint64_t elapsedMs = 0;
    std::vector<std::string> faults;
};

// One run of the scenario from nothing; `call` 0 fails nothing.
Run runOnce(const Scenario& scenario, int call, Outcome outcome, const Result* baseline) {
    forgetLeftovers();
    restartPlayedUnits();
    clearViolations();
    scenario.setup();
    restartCallCount();
    failCall(call, outcome);
    Run run;
    const std::uint64_t start = playedNowMs();
    run.result = scenario.run();
    run.elapsedMs = playedNowMs() - start;
    failCall(0, outcome);
    scenario.end(run.result);
    run.faults = violations();
    std::string why;
    if (baseline != nullptr && !scenario.documented(run.result, *baseline, &why)) run.faults.push_back(why);
    if (run.elapsedMs > scenario.boundMs)
        run.faults.push_back("took " + std::to_string(run.elapsedMs) + " ms, over the bound of " +
                             std::to_string(scenario.boundMs) + " ms");
    const HeldByLibrary held = heldByLibrary();
    if (held.channels + held.probes + held.events + held.sets + held.preparsed + held.blocks + held.pending != 0)
        run.faults.push_back("after closeUSB and freeList the library still holds " + std::to_string(held.channels) +
                             " channels, " + std::to_string(held.events) + " events, " + std::to_string(held.pending) +
                             " pending transfers, " + std::to_string(held.blocks) + " heap blocks");
    return run;
}

template <std::size_t N>
bool listed(const KnownFault (&list)[N], const char* call, Outcome outcome, const std::string& fault) {
    for (const KnownFault& known : list) {
        if (std::strcmp(known.call, call) == 0 && known.outcome == outcome &&
            fault.find(known.fault) != std::string::npos)
            return true;
    }
    return false;
}

bool isKnown(const char* call, Outcome outcome, const std::string& fault) {
    return listed(KNOWN_TRANSFER_FAULTS, call, outcome, fault) || listed(KNOWN_OUTPUT_ID_FAULTS, call, outcome, fault);
}

void sweep(const Scenario& scenario) {
    currentCase = scenario.name;
    const Run baseline = runOnce(scenario, 0, Outcome::NO_MEMORY, nullptr);
    const std::vector<const char*> names = callNames();
    for (const std::string& fault : baseline.faults) {
        std::printf("FAIL %s without a fault: %s\n", scenario.name, fault.c_str());
        ++failures;
    }
    int outcomes = 0;
    int faulty = 0;
    int known = 0;
    for (std::size_t k = 1; k <= names.size(); ++k) {
        for (Outcome outcome : outcomesOf(names[k - 1])) {
            ++outcomes;
            const std::string label = std::string(scenario.name) + ", call " + std::to_string(k) + " (" + names[k - 1] +
                                      ") " + outcomeName(outcome);
            currentCase = label.c_str();
            Run run = runOnce(scenario, static_cast<int>(k), outcome, &baseline.result);
            const Run next = runOnce(scenario, 0, outcome, &baseline.result);
            if (!sameResult(next.result, baseline.result) || !next.faults.empty())
                run.faults.push_back("the next run without a fault gives \"" + describe(next.result) + "\", not \"" +
                                     describe(baseline.result) + "\"" +
                                     (next.faults.empty() ? "" : " (" + next.faults.front() + ")"));
            if (run.faults.empty()) continue;
            // Each fault once, in the order met.
            std::vector<std::string> faults;
            for (const std::string& fault : run.faults) {
                if (std::find(faults.begin(), faults.end(), fault) == faults.end()) faults.push_back(fault);
            }
            run.faults = faults;
            bool allKnown = true;
            for (const std::string& fault : run.faults) allKnown &= isKnown(names[k - 1], outcome, fault);
            ++faulty;
            known += allKnown ? 1 : 0;
            if (!allKnown) ++failures;
            std::printf("%s %s:\n", allKnown ? "KNOWN" : "FAIL", label.c_str());
            for (const std::string& fault : run.faults) std::printf("    %s\n", fault.c_str());
        }
    }
    std::printf("SWEPT %s: %zu calls, %d outcomes, %d faulty cases (%d known)\n", scenario.name, names.size(), outcomes,
                faulty, known);
}

// Where Windows leaves a choice open, each way of taking it: every scenario
// must give what it gives with wine's choices, and break no rule.
void choicesDoNotMatter(const std::vector<Scenario>& table) {
    constexpr int CHOICES = 4;
    std::vector<Result> firsts;
    for (const Scenario& scenario : table) firsts.push_back(runOnce(scenario, 0, Outcome::NO_MEMORY, nullptr).result);
    for (int way = 1; way < (1 << CHOICES); ++way) {
        const PlayedChoices chosen{(way & 1) != 0, (way & 2) != 0, (way & 4) != 0, (way & 8) != 0};
        choosePlayed(chosen);
        for (std::size_t i = 0; i < table.size(); ++i) {
            const Run run = runOnce(table[i], 0, Outcome::NO_MEMORY, nullptr);
            if (sameResult(run.result, firsts[i]) && run.faults.empty()) continue;
            ++failures;
            std::printf(
                "FAIL %s with writes %s, cancels ending %s CancelIo returns, dead events %s, queued reports %s: "
                "\"%s\" against \"%s\"%s\n",
                table[i].name, chosen.writesEndAtOnce ? "ending at once" : "pending",
                chosen.cancelEndsAfterReturn ? "after" : "before",
                chosen.deadEventSignalled ? "signalled" : "unsignalled",
                chosen.ringNewestFirst ? "newest first" : "oldest first", describe(run.result).c_str(),
                describe(firsts[i]).c_str(), run.faults.empty() ? "" : (" (" + run.faults.front() + ")").c_str());
        }
    }
    choosePlayed(PlayedChoices{});
    std::printf("CHOICES %d ways of taking the choices Windows leaves open, %zu scenarios each\n", (1 << CHOICES) - 1,
                table.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 2) {
        std::printf("usage: hidups_failure_sweep FLEET\n");
        return 2;
    }
    std::string error;
    if (!loadFleetFile(argv[1], &fleet, &error)) {
        std::printf("FAIL %s\n", error.c_str());
        return 2;
    }
    SetUnhandledExceptionFilter(reportCrash);
    if (!loadNativesBesideThisProgram(&natives) ||
        !verifyNatives(GetModuleHandleA(dllBesideThisProgram().c_str()), &natives)) {
        std::printf("FAIL hidups.dll and its nine methods under the verifier\n");
        return 1;
    }
    recordViolations(true);
    playUnits(fleet);
    const ULONGLONG start = GetTickCount64();
    const std::vector<Scenario> table = scenarios();
    for (const Scenario& scenario : table) sweep(scenario);
    choicesDoNotMatter(table);
    std::printf("%s: %d failing case(s), %llu ms\n", failures == 0 ? "PASS" : "FAIL", failures,
                GetTickCount64() - start);
    return failures == 0 ? 0 : 1;
}
