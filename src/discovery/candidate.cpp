/*
 * Takes one enumerated interface from lookup to slot. probeCandidate gathers the detail record, a
 * probe handle and the ids; the caller then drops them with releaseCandidate or passes them to
 * placeAndOpenCandidate, which fills the slot and releases them itself.
 */
#include "discovery/candidate.h"

#include <cstdlib>

#include "registry/model_list.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"

// Resets the candidate before anything can fail, so releaseCandidate works after a failure at any
// step. A candidate still holding something must be released before it is reused here, or its
// record and handle are lost.
CandidateResult probeCandidate(PlatformHandle set, std::uint32_t memberIndex, Candidate* candidate) {
    *candidate = Candidate{nullptr, INVALID_HANDLE, {}};
    InterfaceData data{};
    if (set == INVALID_HANDLE || !hidEnumInterface(set, memberIndex, &data)) return CANDIDATE_END;

    std::uint32_t size = 0;
    if (!hidInterfaceDetailSize(set, &data, &size) || size == 0) return CANDIDATE_SKIPPED;
    candidate->detail = static_cast<InterfaceDetail*>(std::calloc(1, size));
    if (candidate->detail == nullptr || !hidReadInterfaceDetail(set, &data, candidate->detail, size)) {
        releaseCandidate(candidate);
        return CANDIDATE_SKIPPED;
    }
    candidate->probe = hidOpenDevice(hidDetailPath(candidate->detail), false);
    if (candidate->probe == INVALID_HANDLE || !hidGetAttributes(candidate->probe, &candidate->attributes)) {
        releaseCandidate(candidate);
        return CANDIDATE_SKIPPED;
    }
    return CANDIDATE_READY;
}

void closeProbe(Candidate* candidate) {
    if (candidate->probe != INVALID_HANDLE) hidCloseHandle(candidate->probe);
    // Makes a repeated close harmless: placeAndOpenCandidate closes the probe, then comes here
    // again through releaseCandidate.
    candidate->probe = INVALID_HANDLE;
}

void releaseCandidate(Candidate* candidate) {
    closeProbe(candidate);
    std::free(candidate->detail);
    candidate->detail = nullptr;
}

std::int32_t placeAndOpenCandidate(Candidate* candidate, std::int32_t slotIndex) {
    DeviceSlot* slot = slotAt(slotIndex);
    slot->productId = candidate->attributes.productId;
    slot->vendorId = candidate->attributes.vendorId;
    slot->modelClass = modelClassOf(slot->productId, slot->vendorId);
    // Borrowed, not copied: the candidate still owns this record, so the slot's pointer is cleared
    // once the record is freed.
    slot->devicePath = candidate->detail;
    const std::int32_t caps = queryCaps(candidate->probe, slotIndex);
    closeProbe(candidate);
    if (caps > 0) openSlot(slotIndex);
    // The channel is open (or failed to open): the path is needed no longer.
    releaseCandidate(candidate);
    slot->devicePath = nullptr;
    return caps;
}
