// One enumerated HID interface on its way into a slot: shared by the full
// scan and the search by serial number.
#pragma once

#include <cstdint>

#include "transport/platform/hid_platform.h"

struct Candidate {
    InterfaceDetail* detail;
    PlatformHandle probe;
    HidAttributes attributes;
};

enum CandidateResult {
    CANDIDATE_END,      // no interface with this member index: the list is over
    CANDIDATE_SKIPPED,  // path, probe or attributes could not be had; nothing held
    CANDIDATE_READY,    // detail held, probe open, attributes read
};

CandidateResult probeCandidate(PlatformHandle set, std::uint32_t memberIndex, Candidate* candidate);

// Closes the probe handle if it is still open.
void closeProbe(Candidate* candidate);

// Closes the probe if open and releases the detail record.
void releaseCandidate(Candidate* candidate);

// Writes the candidate's ids, model class and device path into slot
// `slotIndex`, reads the unit's capabilities through the probe and closes the
// probe; when they could be read, opens the slot's channel. The candidate is
// released either way. The result of the capability query: positive on
// success.
std::int32_t placeAndOpenCandidate(Candidate* candidate, std::int32_t slotIndex);
