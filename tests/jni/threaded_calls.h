// Calls of the nine native methods from several threads at once, in random
// order, through the fake JNIEnv (tests/support/fake_jni_env.h): scans,
// searches into random slots, commands and closes on handles of any age,
// freeList and the readers. The simulator's tests and the kernel guest run it.
#pragma once

#include <jni.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fleet/unit_model.h"

// What the native methods may return on a fleet: its units' replies (and the
// empty text), serial numbers and ids. Every reply must fit one input report,
// so that a reply read at any moment is whole.
struct FleetAnswers {
    std::set<std::string> replies;
    std::set<std::string> serials;
    std::set<jint> vendorIds;
    std::set<jint> productIds;
    std::vector<std::pair<jint, jint>> ids;  // product id, vendor id: what a search names
    std::size_t supportedUnits;              // the most a scan can find
};

FleetAnswers answersOf(const std::vector<SimUnit>& units);

// Runs `threads` threads of `callsPerThread` calls each; OrderUPS takes its
// expected lengths from `lengths`. Gives one line for each result the fleet
// cannot give, and for each JNI misuse.
std::vector<std::string> runThreadedCalls(const FleetAnswers& fleet, const std::vector<jint>& lengths, int threads,
                                          int callsPerThread);

// Closes every slot's channel and releases the table, through the native methods.
void closeEverything();
