// The report descriptor parser of the Linux platform on any bytes: it reads
// only the bytes it is given (the input lives in a buffer of exactly its
// size), leaves the result alone when it refuses, and gives report lengths
// that are either 0 (no report of the kind) or count at least the report-ID
// byte and one data byte.
#include <cstring>

#include "fuzz_check.h"
#include "transport/platform/linux/report_descriptor.h"

namespace {

bool sameLengths(const ReportLengths& a, const ReportLengths& b) {
    return a.inputLength == b.inputLength && a.outputLength == b.outputLength && a.featureLength == b.featureLength &&
           a.usagePage == b.usagePage && a.usage == b.usage && a.inputNumbered == b.inputNumbered &&
           a.outputNumbered == b.outputNumbered && a.featureNumbered == b.featureNumbered &&
           a.outputReportId == b.outputReportId;
}

bool plausible(std::uint16_t length) { return length == 0 || length >= 2; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ReportLengths untouched{0xBEEF, 0xCAFE, 0xF00D, 0x1234, 0x5678, true, false, true, 0xA5};
    ReportLengths lengths = untouched;
    if (!parseReportLengths(data, size, &lengths)) {
        fuzzCheck(sameLengths(lengths, untouched), "a refused descriptor leaves the result alone");
        return 0;
    }
    fuzzCheck(size > 0, "an empty descriptor is refused");
    fuzzCheck(plausible(lengths.inputLength) && plausible(lengths.outputLength) && plausible(lengths.featureLength),
              "a length is 0 or counts the report-ID byte and data");

    // A further whole top-level collection after an accepted descriptor adds
    // no report and keeps the first collection's usage.
    static const std::uint8_t EMPTY_COLLECTION[] = {0xA1, 0x01, 0xC0};
    static std::uint8_t longer[1 << 16];
    if (size + sizeof EMPTY_COLLECTION > sizeof longer) return 0;
    std::memcpy(longer, data, size);
    std::memcpy(longer + size, EMPTY_COLLECTION, sizeof EMPTY_COLLECTION);
    ReportLengths again = untouched;
    fuzzCheck(parseReportLengths(longer, size + sizeof EMPTY_COLLECTION, &again), "an extra collection is accepted");
    fuzzCheck(sameLengths(lengths, again), "an extra collection changes nothing");
    return 0;
}
