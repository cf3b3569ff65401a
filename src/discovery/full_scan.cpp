#include "discovery/full_scan.h"

#include "discovery/candidate.h"
#include "discovery/identity.h"
#include "registry/model_list.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"
#include "transport/report_exchange.h"

namespace {

// The identity queries of the placed units, side by side: each unit is asked
// up to IDENTITY_ATTEMPTS times while its reply is empty or a refusal, and its
// last reply stands whatever it holds. Every unit gets exactly the queries it
// would get alone; only the waits are shared.
struct IdentityQueries {
    ExchangeRun runs[MAX_SLOTS];
    int asked[MAX_SLOTS];
    std::int32_t count;
};

// Asks again, or takes the serial number from the reply that stands.
void queryEnded(IdentityQueries* queries, int index) {
    ExchangeRun* run = &queries->runs[index];
    DeviceSlot* slot = run->slot;
    const char* reply = slot->response;
    if (queries->asked[index] < IDENTITY_ATTEMPTS && (replyIsEmpty(reply) || textContains(reply, NAK_MARK))) {
        ++queries->asked[index];
        beginExchange(run, slot, IDENTITY_QUERY, IDENTITY_REPLY_LENGTH);
        return;
    }
    takeSerialNumber(slot, reply);
}

// Serves the queries under way until none is, or until `watched` (when not
// null) has written its command and started reading its reply.
void serveQueries(IdentityQueries* queries, const ExchangeRun* watched) {
    for (int ended; (ended = awaitExchanges(queries->runs, queries->count, watched)) >= 0;) queryEnded(queries, ended);
}

// Sends the first query to the unit just placed and serves the queries under
// way until its reply is being read: so the unit's read follows its write as
// closely as it would alone, before the next candidate takes its time.
void askNewUnit(IdentityQueries* queries, DeviceSlot* slot) {
    const std::int32_t index = queries->count++;
    ExchangeRun* run = &queries->runs[index];
    queries->asked[index] = 1;
    beginExchange(run, slot, IDENTITY_QUERY, IDENTITY_REPLY_LENGTH);
    serveQueries(queries, run);
}

}  // namespace

std::int32_t scanAllDevices() {
    closeChannelsAndFreeSlotTable();
    allocateSlotTable();
    if (!hasSlotTable()) return 0;

    // Each unit is placed in enumeration order, and its first identity query
    // goes out as soon as its channel is open, as it would alone.
    IdentityQueries queries;
    queries.count = 0;
    const PlatformHandle set = hidOpenInterfaceSet();
    Candidate candidate;
    for (std::uint32_t member = 0; queries.count < MAX_SLOTS; ++member) {
        const CandidateResult found = probeCandidate(set, member, &candidate);
        if (found == CANDIDATE_END) break;
        if (found == CANDIDATE_SKIPPED) continue;
        if (!isSupportedModel(candidate.attributes.vendorId, candidate.attributes.productId)) {
            releaseCandidate(&candidate);
            continue;
        }
        const std::int32_t caps = placeAndOpenCandidate(&candidate, queries.count);
        if (caps < 0) break;
        askNewUnit(&queries, slotAt(queries.count));
    }
    serveQueries(&queries, nullptr);
    if (set != INVALID_HANDLE) hidCloseInterfaceSet(set);
    return queries.count;
}
