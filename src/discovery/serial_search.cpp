/*
 * Walks the HID interface set until a unit with the wanted ids gives a matching identity reply.
 * Each candidate is probed, compared by ids and opened into the caller's slot before it is
 * queried, because the exchange runs on that slot.
 */
#include "discovery/serial_search.h"

#include <cstring>

#include "discovery/candidate.h"
#include "discovery/identity.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"
#include "transport/report_exchange.h"

bool serialMatches(const char* reply, const char* wantedSerial) {
    // The reply keeps its CR in these tests; serial numbers decide only when
    // one of the two carries the serial mark.
    if (textContains(reply, wantedSerial)) return true;
    // Without the guard an empty reply would match a wanted serial that carries the mark, since
    // every text contains the empty text.
    if (!replyIsEmpty(reply) && textContains(wantedSerial, reply)) return true;
    // With the mark in neither text the ids alone decide, so "ABC" matches "XYZ"; an empty reply
    // to a wanted "GASV1" does not match.
    return !textContains(reply, SERIAL_MARK) && !textContains(wantedSerial, SERIAL_MARK);
}

std::int32_t findDeviceBySerial(const char* wantedSerial, std::int32_t productId, std::int32_t vendorId,
                                std::int32_t slotIndex) {
    if (slotIndex < 0 || slotIndex >= MAX_SLOTS) return 0;
    if (!hasSlotTable()) allocateSlotTable();
    DeviceSlot* slot = slotAt(slotIndex);
    if (slot == nullptr) return 0;

    const PlatformHandle set = hidOpenInterfaceSet();
    std::int32_t accepted = 0;
    Candidate candidate;
    for (std::uint32_t member = 0;; ++member) {
        const CandidateResult found = probeCandidate(set, member, &candidate);
        if (found == CANDIDATE_END) break;
        if (found == CANDIDATE_SKIPPED) continue;
        if (candidate.attributes.vendorId != vendorId || candidate.attributes.productId != productId) {
            releaseCandidate(&candidate);
            continue;
        }
        const std::int32_t caps = placeAndOpenCandidate(&candidate, slotIndex);
        if (caps < 0) break;
        const char* reply = exchange(IDENTITY_QUERY, IDENTITY_REPLY_LENGTH, slot);
        if (serialMatches(reply, wantedSerial)) {
            takeSerialNumber(slot, reply);
            accepted = 1;
            break;
        }
        // Wipes the rejected unit's serial number before the next candidate uses the same slot.
        std::memset(slot->serialNum, 0, sizeof slot->serialNum);
    }
    if (set != INVALID_HANDLE) hidCloseInterfaceSet(set);
    return accepted;
}
