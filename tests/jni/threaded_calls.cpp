/*
 * Makes random native calls from several threads and collects a line for each result the fleet
 * could not have given. answersOf first turns the units into sets of allowed results;
 * runThreadedCalls then starts threads that loop over oneCall and check against those sets. The
 * threads share one Run, whose handle list and failure lines each have their own mutex, while the
 * allowed sets are only read. closeEverything is a separate step that empties the table through
 * the same native methods.
 */
#include "threaded_calls.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>

#include "../support/fake_jni_env.h"
#include "linked_natives.h"
#include "registry/device_slot.h"
#include "registry/model_list.h"

namespace {

constexpr jint SLOTS = 32;
constexpr std::size_t SERIAL_LENGTH = SERIAL_SIZE - 1;
const char* const COMMANDS[] = {"Q1\r", "I\r", "SASV07?\r", "F\r", ""};

// Every handle a thread has seen, so that calls take handles of any age.
struct SeenHandles {
    std::mutex guard;
    // The two starting values keep the list from being empty, where size() - 1 in any() would wrap
    // around.
    std::vector<jlong> handles{0, -1};

    // Handles are not removed when closed, so later calls also draw stale ones.
    void add(jlong handle) {
        const std::lock_guard<std::mutex> lock(guard);
        handles.push_back(handle);
    }
    jlong any(std::mt19937* random) {
        const std::lock_guard<std::mutex> lock(guard);
        return handles[std::uniform_int_distribution<std::size_t>(0, handles.size() - 1)(*random)];
    }
};

// fleet and lengths are borrowed and must outlive the threads.
struct Run {
    const FleetAnswers* fleet;
    const std::vector<jint>* lengths;
    SeenHandles seen;
    std::mutex guard;
    std::vector<std::string> wrong;

    void expect(bool ok, const std::string& what) {
        if (ok) return;
        const std::lock_guard<std::mutex> lock(guard);
        wrong.push_back(what);
    }
};

// Gives 0 to count - 1, so count must be at least 1: a fleet without units or an empty list of
// lengths breaks this.
int pick(std::mt19937* random, int count) { return std::uniform_int_distribution<int>(0, count - 1)(*random); }

// A null text becomes a marker that the sets of allowed texts do not hold, so the caller's check
// reports it.
std::string textOf(jstring string) {
    const char* text = fakeStringText(string);
    return text != nullptr ? text : "(not a string)";
}

void oneCall(Run* run, std::mt19937* random) {
    JNIEnv* env = fakeJniEnv();
    const FleetAnswers& fleet = *run->fleet;
    // pick gives 0 to 33, so the slot runs from -1 to 32: one index below the slots 0 to 31 and
    // one above.
    const jint slot = pick(random, SLOTS + 2) - 1;
    switch (pick(random, 9)) {
    case 0: {
        std::vector<jlong> units;
        const bool isList = fakeListValues(Java_monitor1_WindowsUSB_findAllUSB(env, nullptr), &units);
        run->expect(isList && units.size() <= fleet.supportedUnits, "findAllUSB gave no list or too many units");
        for (jlong handle : units) run->seen.add(handle);
        break;
    }
    case 1: {
        // The ids and the serial are drawn independently, so a search may name a pair that no unit
        // has; 0 is therefore as valid a result as 1.
        const auto& ids = fleet.ids[static_cast<std::size_t>(pick(random, static_cast<int>(fleet.ids.size())))];
        auto serial = fleet.serials.begin();
        std::advance(serial, pick(random, static_cast<int>(fleet.serials.size())));
        const jint found = Java_monitor1_WindowsUSB_findUSBDevices(env, nullptr, fakeString(serial->c_str()), ids.first,
                                                                   ids.second, slot);
        run->expect(found == 0 || found == 1, "findUSBDevices gave " + std::to_string(found));
        break;
    }
    case 2:
    case 3: {
        const char* command = COMMANDS[pick(random, sizeof COMMANDS / sizeof COMMANDS[0])];
        const jint length =
            (*run->lengths)[static_cast<std::size_t>(pick(random, static_cast<int>(run->lengths->size())))];
        const std::string reply =
            textOf(Java_monitor1_WindowsUSB_OrderUPS(env, nullptr, fakeString(command), length, run->seen.any(random)));
        // The handle may be of any unit, or closed by another thread meanwhile, so any reply of
        // the fleet passes, the empty text included.
        run->expect(fleet.replies.count(reply) == 1, "OrderUPS gave '" + reply + "'");
        break;
    }
    case 4:
        Java_monitor1_WindowsUSB_closeUSB(env, nullptr, run->seen.any(random));
        break;
    case 5: {
        const std::string serial = textOf(Java_monitor1_WindowsUSB_getSeviralNumByIndex(env, nullptr, slot));
        run->expect(fleet.serials.count(serial) == 1, "getSeviralNumByIndex gave '" + serial + "'");
        break;
    }
    case 6: {
        // Another thread may change the slot between these two calls, so each id is checked
        // against its own set and not as a pair.
        const jint vendorId = Java_monitor1_WindowsUSB_getVendorIdByIndex(env, nullptr, slot);
        const jint productId = Java_monitor1_WindowsUSB_getProductIdByIndex(env, nullptr, slot);
        run->expect(fleet.vendorIds.count(vendorId) == 1 && fleet.productIds.count(productId) == 1,
                    "ids " + std::to_string(vendorId) + " " + std::to_string(productId));
        break;
    }
    case 7:
        run->seen.add(Java_monitor1_WindowsUSB_getHandleByIndex(env, nullptr, slot));
        break;
    default:
        Java_monitor1_WindowsUSB_freeList(env, nullptr);
        break;
    }
}

}  // namespace

FleetAnswers answersOf(const std::vector<SimUnit>& units) {
    // The empty text and id 0 are allowed from the start, for calls that find nothing; the values
    // follow the order of the struct's fields.
    FleetAnswers fleet{{""}, {""}, {0}, {0}, {}, 0};
    for (const SimUnit& unit : units) {
        fleet.vendorIds.insert(unit.vendorId);
        fleet.productIds.insert(unit.productId);
        fleet.ids.emplace_back(unit.productId, unit.vendorId);
        if (isSupportedModel(unit.vendorId, unit.productId)) ++fleet.supportedUnits;
        for (const SimAnswer& answer : unit.answers) {
            const std::string reply = replyText(answer);
            fleet.replies.insert(reply);
            // Any reply may meet an identity query: one that was still on its
            // way when a search opened another channel of the unit, say. Its
            // text before the CR, at most SERIAL_LENGTH bytes, is then the serial.
            fleet.serials.insert(reply.substr(0, std::min(reply.find('\r'), SERIAL_LENGTH)));
        }
    }
    return fleet;
}

std::vector<std::string> runThreadedCalls(const FleetAnswers& fleet, const std::vector<jint>& lengths, int threads,
                                          int callsPerThread) {
    Run run;
    run.fleet = &fleet;
    run.lengths = &lengths;
    // The misuse counter may already be above zero, so only its change counts as a failure of this
    // run.
    const int misusesBefore = fakeJniMisuses();
    std::vector<std::thread> running;
    running.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&run, t, callsPerThread] {
            // Each thread has a fixed seed, 1000 for the first and 1001 for the next, but how
            // their calls interleave still differs between runs.
            std::mt19937 random(1000u + static_cast<unsigned>(t));
            for (int call = 0; call < callsPerThread; ++call) oneCall(&run, &random);
        });
    }
    // Once all threads are joined, wrong can be read and extended without its mutex.
    for (std::thread& thread : running) thread.join();
    if (fakeJniMisuses() != misusesBefore) run.wrong.push_back("JNI misuses (printed above)");
    if (fakeOpenUtfChars() != 0) run.wrong.push_back("string bytes not given back");
    return run.wrong;
}

void closeEverything() {
    JNIEnv* env = fakeJniEnv();
    // The handles come from the table, so the channels are closed before freeList releases it.
    for (jint index = 0; index < SLOTS; ++index) {
        Java_monitor1_WindowsUSB_closeUSB(env, nullptr, Java_monitor1_WindowsUSB_getHandleByIndex(env, nullptr, index));
    }
    Java_monitor1_WindowsUSB_freeList(env, nullptr);
}
