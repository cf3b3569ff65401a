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
// would get alone; only the waits are shared. Each run's first query is
// already under way.
void askIdentities(ExchangeRun* runs, std::int32_t count) {
    int asked[MAX_SLOTS];
    for (std::int32_t i = 0; i < count; ++i) asked[i] = 1;
    for (int i = awaitExchanges(runs, count); i >= 0; i = awaitExchanges(runs, count)) {
        DeviceSlot* slot = runs[i].slot;
        const char* reply = slot->response;
        if (asked[i] < IDENTITY_ATTEMPTS && (replyIsEmpty(reply) || textContains(reply, NAK_MARK))) {
            ++asked[i];
            beginExchange(&runs[i], slot, IDENTITY_QUERY, IDENTITY_REPLY_LENGTH);
            continue;
        }
        takeSerialNumber(slot, reply);
    }
}

}  // namespace

std::int32_t scanAllDevices() {
    std::int32_t count = 0;
    closeChannelsAndFreeSlotTable();
    allocateSlotTable();
    if (!hasSlotTable()) return 0;

    // Each unit is placed in enumeration order, and its first identity query
    // goes out as soon as its channel is open, as it would alone.
    ExchangeRun runs[MAX_SLOTS];
    const PlatformHandle set = hidOpenInterfaceSet();
    Candidate candidate;
    for (std::uint32_t member = 0; count < MAX_SLOTS; ++member) {
        const CandidateResult found = probeCandidate(set, member, &candidate);
        if (found == CANDIDATE_END) break;
        if (found == CANDIDATE_SKIPPED) continue;
        if (!isSupportedModel(candidate.attributes.vendorId, candidate.attributes.productId)) {
            releaseCandidate(&candidate);
            continue;
        }
        const std::int32_t caps = placeAndOpenCandidate(&candidate, count);
        if (caps < 0) break;
        beginExchange(&runs[count], slotAt(count), IDENTITY_QUERY, IDENTITY_REPLY_LENGTH);
        ++count;
    }
    askIdentities(runs, count);
    if (set != INVALID_HANDLE) hidCloseInterfaceSet(set);
    return count;
}
