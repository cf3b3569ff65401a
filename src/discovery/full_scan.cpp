#include "discovery/full_scan.h"

#include "discovery/candidate.h"
#include "discovery/identity.h"
#include "registry/model_list.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"
#include "transport/report_exchange.h"

namespace {

// Asks up to IDENTITY_ATTEMPTS times while the reply is empty or a refusal;
// the last reply stands whatever it holds.
const char* askIdentity(DeviceSlot* slot) {
    const char* reply = exchange(IDENTITY_QUERY, IDENTITY_REPLY_LENGTH, slot);
    for (int attempt = 1; attempt < IDENTITY_ATTEMPTS; ++attempt) {
        if (!replyIsEmpty(reply) && !textContains(reply, NAK_MARK)) break;
        reply = exchange(IDENTITY_QUERY, IDENTITY_REPLY_LENGTH, slot);
    }
    return reply;
}

}  // namespace

std::int32_t scanAllDevices() {
    std::int32_t count = 0;
    closeChannelsAndFreeSlotTable();
    allocateSlotTable();
    if (!hasSlotTable()) return 0;

    const PlatformHandle set = hidOpenInterfaceSet();
    Candidate candidate;
    for (std::uint32_t member = 0;; ++member) {
        const CandidateResult found = probeCandidate(set, member, &candidate);
        if (found == CANDIDATE_END) break;
        if (found == CANDIDATE_SKIPPED) continue;
        if (!isSupportedModel(candidate.attributes.vendorId, candidate.attributes.productId)) {
            releaseCandidate(&candidate);
            continue;
        }
        DeviceSlot* slot = slotAt(count);
        const std::int32_t caps = placeAndOpenCandidate(&candidate, count);
        if (caps < 0) break;
        takeSerialNumber(slot, askIdentity(slot));
        ++count;
        if (count == MAX_SLOTS) break;
    }
    if (set != INVALID_HANDLE) hidCloseInterfaceSet(set);
    return count;
}
