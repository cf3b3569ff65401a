/*
 * Calls the library's native methods through a fake JNI environment while failing one OS call per
 * run, and judges what the run gives, how long it takes on the played clock and what it leaves
 * held. sweepFailures sets the file-level pointers, builds the scenario table and passes its
 * entries to sweepScenario, which runs a case once without a fault, then once per call and
 * outcome, with an unfaulted run after each. sweepScenario, the bounds and the fault collectors
 * take the system as an argument instead of reading those pointers, so a table of other commands
 * can use them too.
 */
#include "failure_sweep.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fake_jni_env.h"

namespace {

constexpr std::uint64_t REPORT_WAIT_MS = 1000;
constexpr int IDENTITY_LENGTH = 28;
constexpr int IDENTITY_ASKS = 3;
constexpr std::uint16_t MOUSE_VENDOR = 0x845E;

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

constexpr jint SEARCH_SLOT = 7;
constexpr int UNPLUGGED_UNIT = 1;
// "vvvv:pppp " before a slot's serial number.
constexpr std::size_t IDS_TEXT = 10;
constexpr std::size_t SERIAL_SIZE = 28;

const Natives* methods = nullptr;
const SweptSystem* swept = nullptr;
const std::vector<SimUnit>* units = nullptr;

JNIEnv* env() { return fakeJniEnv(); }
jclass hostClass() {
    static int marker;
    return reinterpret_cast<jclass>(&marker);
}

std::string textOf(jstring string) {
    const char* text = fakeStringText(string);
    return text != nullptr ? text : "<not a string>";
}

jlong handleOfSlot(jint slot) { return methods->getHandleByIndex(env(), hostClass(), slot); }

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
    // Vendor 0x06DA and product 0x0004 give "06DA:0004 ", the ten characters IDS_TEXT counts;
    // documentedScan compares just that prefix with the baseline's.
    std::snprintf(ids, sizeof ids, "%04X:%04X ",
                  static_cast<unsigned>(methods->getVendorIdByIndex(env(), hostClass(), slot)),
                  static_cast<unsigned>(methods->getProductIdByIndex(env(), hostClass(), slot)));
    return ids + textOf(methods->getSeviralNumByIndex(env(), hostClass(), slot));
}

std::string describe(const Result& result) {
    std::string text = "found " + std::to_string(result.found) + ", reply " + result.reply + ", slots";
    for (const std::string& slot : result.slots) text += " [" + slot + "]";
    return text;
}

bool sameResult(const Result& a, const Result& b) {
    return a.slots == b.slots && a.found == b.found && a.reply == b.reply && a.listed == b.listed &&
           a.handles.size() == b.handles.size();
}

Result scan() {
    Result result;
    result.listed = fakeListValues(methods->findAllUSB(env(), hostClass()), &result.handles);
    // Handle i of the list is taken to belong to slot i, so the table has to fill from slot 0
    // without gaps.
    for (std::size_t i = 0; i < result.handles.size(); ++i) result.slots.push_back(slotText(static_cast<jint>(i)));
    return result;
}

void closeAll(const Result& result) {
    for (jlong handle : result.handles) methods->closeUSB(env(), hostClass(), handle);
}

void freeList() { methods->freeList(env(), hostClass()); }

jint search(const char* serial, jint productId, jint vendorId, jint slot) {
    return methods->findUSBDevices(env(), hostClass(), fakeString(serial), productId, vendorId, slot);
}

// --- The scenarios ---------------------------------------------------------------

void noSetup() {}

Result runScan() { return scan(); }
void endScan(const Result& result) {
    closeAll(result);
    freeList();
}

Result runSearch() {
    Result result;
    result.found = search("GASV0002", 0x0004, 0x06DA, SEARCH_SLOT);
    // Read even when nothing was found, so that slots[0] exists for documentedSearch's message.
    result.slots.push_back(slotText(SEARCH_SLOT));
    return result;
}
void endSearch(const Result&) {
    methods->closeUSB(env(), hostClass(), handleOfSlot(SEARCH_SLOT));
    freeList();
}

// Used as a setup, so its OS calls come before the count starts and are not failed in turn. The
// runs and endSlot0 look for the handle in slot 0.
void placeFirstUnit() { search(SWEEP_FIRST_SERIAL, 0x5161, 0x0665, 0); }
Result runExchange() {
    Result result;
    result.reply =
        textOf(methods->OrderUPS(env(), hostClass(), fakeString(SWEEP_ORDER), SWEEP_ORDER_LENGTH, handleOfSlot(0)));
    return result;
}
void endSlot0(const Result&) {
    methods->closeUSB(env(), hostClass(), handleOfSlot(0));
    freeList();
}

Result runClose() {
    methods->closeUSB(env(), hostClass(), handleOfSlot(0));
    return Result{};
}
void endFreeList(const Result&) { freeList(); }

void scanAndClose() { closeAll(scan()); }
Result runFreeList() {
    freeList();
    return Result{};
}
void endNothing(const Result&) {}

// No freeList comes between the two scans, so the rescan starts from the table the first one left
// and not from an empty one.
void scanCloseUnplug() {
    scanAndClose();
    swept->plug(UNPLUGGED_UNIT, false);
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
        // At most 10 + 28 - 1 = 37 characters: the ids and a serial number of up to 27, which must
        // not contain a CR.
        if (!known || slot.size() > IDS_TEXT + SERIAL_SIZE - 1 || slot.find('\r') != std::string::npos)
            return *why = "slot \"" + slot + "\" is no unit's ids with a serial number", false;
    }
    return true;
}

bool documentedSearch(const Result& result, const Result& baseline, std::string* why) {
    // Finding nothing is allowed whatever the slot says. A find must match the baseline's slot
    // text in full, so an odd serial number that documentedScan accepts fails here.
    if (result.found == 0) return true;
    if (result.found != 1 || result.slots != baseline.slots)
        return *why = "findUSBDevices gave " + std::to_string(result.found) + " with slot \"" + result.slots[0] + "\"",
               false;
    return true;
}

bool documentedReply(const Result& result, const Result&, std::string* why) {
    // A read that ends without a report leaves zeros, and the text ends at
    // the first of them: it may end without a CR.
    const std::string& reply = result.reply;
    // "(230.0\r" passes; "A\rB" fails, as its CR is at 1 and not at 2. An empty reply passes too,
    // and size() - 1 is not evaluated for it, since no CR was found.
    const std::size_t cr = reply.find('\r');
    if (reply.size() > static_cast<std::size_t>(SWEEP_ORDER_LENGTH) ||
        (cr != std::string::npos && cr != reply.size() - 1))
        return *why = "a reply \"" + reply + "\" that is no reply text", false;
    return true;
}

bool anything(const Result&, const Result&, std::string*) { return true; }

// runOnce calls setup before the count and the clock start, run with the fault armed, and end once
// it is disarmed. `documented` takes the result, the baseline and the place for the reason. A
// boundMs of 0 allows an unfaulted run no played time at all.
struct Scenario {
    const char* name;
    void (*setup)();
    Result (*run)();
    void (*end)(const Result&);
    bool (*documented)(const Result&, const Result&, std::string*);
    std::uint64_t boundMs;
};

// The bounds read `swept` and `units`, so use() has to come first. The fleet needs at least two
// units, and unit 1 must be the one runSearch asks for, since its report length sets that bound.
std::vector<Scenario> scenarios() {
    return {
        {"a scan of a unit of each shape", noSetup, runScan, endScan, documentedScan, scanBoundMs(*swept, *units, -1)},
        {"a search by serial number", noSetup, runSearch, endSearch, documentedSearch,
         identityBoundMs(*swept, (*units)[1])},
        {"an exchange with a reply", placeFirstUnit, runExchange, endSlot0, documentedReply,
         exchangeBoundMs(*swept, (*units)[0], std::strlen(SWEEP_ORDER), SWEEP_ORDER_LENGTH)},
        {"closeUSB", placeFirstUnit, runClose, endFreeList, anything, 0},
        {"freeList", scanAndClose, runFreeList, endNothing, anything, 0},
        {"a rescan after an unplug", scanCloseUnplug, runScan, endScan, documentedScan,
         scanBoundMs(*swept, *units, UNPLUGGED_UNIT)},
    };
}

// --- Running a case ------------------------------------------------------------------

struct Run {
    Result result;
    std::uint64_t elapsedMs = 0;
    std::vector<std::string> faults;
};

// One run of the scenario from nothing; `call` 0 fails nothing.
Run runOnce(const Scenario& scenario, int call, const char* name, std::size_t outcome, const Result* baseline) {
    swept->restart();
    // What an earlier case left set aside for the system is released here.
    freeList();
    scenario.setup();
    // Calls are numbered from here, so call 1 is the first that run makes, not one of setup's.
    swept->restartCalls();
    swept->failCall(call, name, outcome);
    Run run;
    const std::uint64_t start = swept->nowMs();
    run.result = scenario.run();
    run.elapsedMs = swept->nowMs() - start;
    // Disarmed before end, so that the closing calls meet no fault of their own and held() is
    // judged after a full clean-up.
    swept->failCall(0, "", 0);
    scenario.end(run.result);
    addBrokenRules(*swept, &run.faults);
    std::string why;
    if (baseline != nullptr && !scenario.documented(run.result, *baseline, &why)) run.faults.push_back(why);
    addBoundAndHeld(*swept, call, name, outcome, scenario.boundMs, run.elapsedMs, "after closeUSB and freeList",
                    &run.faults);
    return run;
}

int sweep(const Scenario& scenario) {
    Run baseline;
    return sweepScenario(
        *swept, scenario.name,
        [&](int call, const char* name, std::size_t outcome) {
            const Run run = runOnce(scenario, call, name, outcome, call == 0 ? nullptr : &baseline.result);
            if (call == 0) baseline = run;
            return run.faults;
        },
        [&]() -> std::string {
            const Run next = runOnce(scenario, 0, "", 0, &baseline.result);
            if (sameResult(next.result, baseline.result) && next.faults.empty()) return "";
            return "the next run without a fault gives \"" + describe(next.result) + "\", not \"" +
                   describe(baseline.result) + "\"" + (next.faults.empty() ? "" : " (" + next.faults.front() + ")");
        });
}

void use(const Natives& natives, const SweptSystem& system, const std::vector<SimUnit>& fleet) {
    methods = &natives;
    swept = &system;
    units = &fleet;
}

}  // namespace

// One write and the waits for the reply: with 9-byte input reports, 28 bytes take 4 reads, so the
// bound is 4000 ms over writeBoundMs.
std::uint64_t identityBoundMs(const SweptSystem& system, const SimUnit& unit) {
    return system.writeBoundMs + ceilDiv(IDENTITY_LENGTH, unit.inputLength - 1u) * REPORT_WAIT_MS;
}

std::uint64_t scanBoundMs(const SweptSystem& system, const std::vector<SimUnit>& fleet, int unplugged) {
    std::uint64_t bound = 0;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        const SimUnit& unit = fleet[i];
        // An `unplugged` of -1 matches no index and so leaves out nothing. Units with MOUSE_VENDOR
        // add nothing to the bound; the others are allowed three identity queries, 12000 ms of
        // reads with 9-byte reports.
        if (unit.vendorId == MOUSE_VENDOR || static_cast<int>(i) == unplugged) continue;
        bound += IDENTITY_ASKS * identityBoundMs(system, unit);
    }
    return bound;
}

std::uint64_t exchangeBoundMs(const SweptSystem& system, const SimUnit& unit, std::size_t commandLength,
                              std::int32_t expectedLength) {
    // In 9-byte reports a 3-byte command and a 47-byte reply make 1 write and 6 reads: one
    // writeBoundMs and 6000 ms.
    return ceilDiv(commandLength, unit.outputLength - 1u) * system.writeBoundMs +
           ceilDiv(static_cast<std::uint64_t>(expectedLength), unit.inputLength - 1u) * REPORT_WAIT_MS;
}

// Three calls with two outcomes apiece mean 1 + 6 * 2 = 13 runs: the first without a fault, then
// for each outcome the faulted run and the unfaulted one that nextDiffers makes. `runCase` gets
// call 0 before any other, which lets a caller store its baseline there.
int sweepScenario(const SweptSystem& system, const char* scenario, const SweepCase& runCase,
                  const std::function<std::string()>& nextDiffers) {
    int failures = 0;
    for (const std::string& fault : runCase(0, "", 0)) {
        std::printf("FAIL %s without a fault: %s\n", scenario, fault.c_str());
        ++failures;
    }
    // Read before another run restarts the count. Failing call k under the name found here relies
    // on the faulted run going the same way up to that call.
    const std::vector<const char*> names = system.callNames();
    int outcomes = 0;
    int faulty = 0;
    for (std::size_t k = 1; k <= names.size(); ++k) {
        const std::vector<std::string> ways = system.outcomesOf(names[k - 1]);
        for (std::size_t way = 0; way < ways.size(); ++way) {
            ++outcomes;
            std::vector<std::string> faults = runCase(static_cast<int>(k), names[k - 1], way);
            const std::string next = nextDiffers();
            if (!next.empty()) faults.push_back(next);
            if (faults.empty()) continue;
            ++faulty;
            // A faulty case counts once however many faults it has, while the unfaulted run above
            // adds one for each of its faults.
            ++failures;
            std::printf("FAIL %s, call %zu (%s) %s:\n", scenario, k, names[k - 1], ways[way].c_str());
            for (const std::string& fault : faults) std::printf("    %s\n", fault.c_str());
        }
    }
    std::printf("SWEPT %s: %zu calls, %d outcomes, %d faulty cases\n", scenario, names.size(), outcomes, faulty);
    return failures;
}

void addBrokenRules(const SweptSystem& system, std::vector<std::string>* faults) {
    for (const std::string& fault : system.broken()) {
        if (std::find(faults->begin(), faults->end(), fault) == faults->end()) faults->push_back(fault);
    }
}

void addBoundAndHeld(const SweptSystem& system, int call, const char* name, std::size_t outcome, std::uint64_t boundMs,
                     std::uint64_t elapsedMs, const char* when, std::vector<std::string>* faults) {
    // extraBoundMs is asked only when a call was failed, since call 0 comes with an empty name.
    // Taking exactly the bound passes.
    const std::uint64_t bound = boundMs + (call != 0 ? system.extraBoundMs(name, outcome) : 0);
    if (elapsedMs > bound)
        faults->push_back("took " + std::to_string(elapsedMs) + " ms, over the bound of " + std::to_string(bound) +
                          " ms");
    const std::string held = system.held();
    if (!held.empty()) faults->push_back(std::string(when) + " the library still holds " + held);
}

int sweepFailures(const Natives& natives, const SweptSystem& system, const std::vector<SimUnit>& fleet) {
    use(natives, system, fleet);
    int failures = 0;
    for (const Scenario& scenario : scenarios()) failures += sweep(scenario);
    return failures;
}

std::vector<std::string> unfaultedResults(const Natives& natives, const SweptSystem& system,
                                          const std::vector<SimUnit>& fleet) {
    use(natives, system, fleet);
    std::vector<std::string> results;
    for (const Scenario& scenario : scenarios()) {
        // With no baseline passed, `documented` is not consulted; broken rules, an overrun bound
        // or something still held show up in the returned text instead.
        const Run run = runOnce(scenario, 0, "", 0, nullptr);
        std::string text = std::string(scenario.name) + ": " + describe(run.result);
        for (const std::string& fault : run.faults) text += "; " + fault;
        results.push_back(text);
    }
    return results;
}
