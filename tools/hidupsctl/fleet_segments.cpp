/*
 * Brings a recording within `limit` strings by joining each report that has no pause to the string
 * before it, where the text bound allows, then cuts off what is still too many.
 */
#include "fleet_segments.h"

#include <algorithm>
#include <string>

#include "fleet/fleet_file.h"

namespace {

// The bytes of whole reports that `bytes` fill, an empty string one report of zeros.
std::size_t paddedLength(const std::string& bytes, std::size_t dataPerReport) {
    // Rounds up: 9 bytes at 8 per report fill 2 reports, so 16.
    const std::size_t reports = std::max<std::size_t>(1, (bytes.size() + dataPerReport - 1) / dataPerReport);
    return reports * dataPerReport;
}

}  // namespace

std::vector<SimSegment> fleetSegments(std::vector<SimSegment> reports, std::size_t dataPerReport, std::size_t limit,
                                      std::size_t* left) {
    std::vector<SimSegment> segments;
    const bool joining = reports.size() > limit;
    for (SimSegment& report : reports) {
        if (joining && !segments.empty() && report.pauseMs == 0) {
            std::string& joined = segments.back().bytes;
            // The next report must start on a report boundary: after 3 bytes at 8 per report it
            // starts at 8, behind 5 zeros.
            const std::size_t start = paddedLength(joined, dataPerReport);
            const std::size_t added = report.bytes.empty() ? dataPerReport : report.bytes.size();
            if (start + added <= FLEET_MAX_TEXT) {
                joined.resize(start, '\0');
                joined += report.bytes.empty() ? std::string(dataPerReport, '\0') : report.bytes;
                continue;
            }
        }
        // A report with a pause needs its own segment, which holds one pause.
        segments.push_back(std::move(report));
    }
    *left = segments.size() > limit ? segments.size() - limit : 0;
    segments.resize(std::min(segments.size(), limit));
    return segments;
}
