// Report lengths from a HID report descriptor, counted the way the library's
// callers expect them: the longest report of each kind in bytes, plus one for
// the report-ID byte that leads every report even on devices that use no IDs.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReportLengths {
    std::uint16_t inputLength;  // 0 when the device has no report of the kind
    std::uint16_t outputLength;
    std::uint16_t featureLength;
    std::uint16_t usagePage;  // of the first top-level collection
    std::uint16_t usage;
    // Whether reports of each kind carry their ID byte. The kernel numbers
    // each kind on its own: a kind is numbered once one of its reports has a
    // report ID, whatever the other kinds have.
    bool inputNumbered;
    bool outputNumbered;
    bool featureNumbered;
    std::uint8_t outputReportId;  // of the longest output report (the lowest ID of a tie); 0 unnumbered
};

// Parses `size` bytes of descriptor; never reads outside them. False when the
// descriptor is malformed, truncated, has no top-level collection or describes
// reports longer than a 16-bit length can count; `out` is then left unchanged.
bool parseReportLengths(const std::uint8_t* desc, std::size_t size, ReportLengths* out);
