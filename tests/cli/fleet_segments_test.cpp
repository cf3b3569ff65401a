// A recording's reports as fleet strings: within the reader's bounds, and replayed as the same reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fleet/fleet_file.h"
#include "fleet/fleet_writer.h"
#include "fleet/unit_behaviour.h"
#include "fleet_segments.h"

namespace {

constexpr std::size_t DATA_PER_REPORT = 8;

// The reports the unit's answer replays, and the answer read back from the written unit.
std::vector<std::vector<std::uint8_t>> replayed(const SimUnit& unit, const std::vector<SimSegment>& segments) {
    std::vector<std::vector<std::uint8_t>> reports;
    for (const SimSegment& segment : segments) {
        for (auto& report : cutIntoReports(unit, segment.bytes)) reports.push_back(report);
    }
    return reports;
}

SimUnit unitAnswering(const std::vector<SimSegment>& segments) {
    SimUnit unit = simUnitWith(0x0665, 0x5161, DATA_PER_REPORT + 1, 9);
    SimAnswer& answer = unit.answers.emplace_back();
    answer.command = "Q\r";
    answer.reply = segments;
    return unit;
}

// The written unit as the reader reads it back.
SimUnit readBack(const SimUnit& unit) {
    const std::string text = fleetUnitText(unit, true);
    std::vector<SimUnit> units;
    std::string error;
    EXPECT_TRUE(parseFleet(text.data(), text.size(), "recorded", &units, &error)) << error;
    return units.empty() ? SimUnit{} : units[0];
}

TEST(FleetSegments, JoinsReportsInARowOverTheLimitAndReplaysThemAlike) {
    // Full reports, short ones, an empty one: more than a reply holds strings.
    std::vector<SimSegment> reports;
    for (int i = 0; i < 100; ++i) {
        const std::string data = i % 3 == 0 ? "12345678" : i % 3 == 1 ? "ab" : "";
        reports.push_back(SimSegment{i == 50 ? 40u : 0u, data});
    }
    std::size_t left = 0;
    const std::vector<SimSegment> segments = fleetSegments(reports, DATA_PER_REPORT, FLEET_MAX_SEGMENTS, &left);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(segments.size(), 2u);  // the pause starts the second
    const SimUnit unit = unitAnswering(reports);
    const SimUnit back = readBack(unitAnswering(segments));
    ASSERT_EQ(back.answers.size(), 1u);
    EXPECT_EQ(replayed(back, back.answers[0].reply), replayed(unit, reports));
    EXPECT_EQ(back.answers[0].reply[1].pauseMs, 40u);
}

TEST(FleetSegments, KeepsOneStringPerReportWithinTheLimitAndCutsPausedOnesPastIt) {
    std::vector<SimSegment> reports(FLEET_MAX_SEGMENTS, SimSegment{0, "ab"});
    std::size_t left = 1;
    EXPECT_EQ(fleetSegments(reports, DATA_PER_REPORT, FLEET_MAX_SEGMENTS, &left).size(), FLEET_MAX_SEGMENTS);
    EXPECT_EQ(left, 0u);
    // Each after a pause: none can join.
    reports.assign(FLEET_MAX_SEGMENTS + 6, SimSegment{30, "ab"});
    const std::vector<SimSegment> segments = fleetSegments(reports, DATA_PER_REPORT, FLEET_MAX_SEGMENTS, &left);
    EXPECT_EQ(segments.size(), FLEET_MAX_SEGMENTS);
    EXPECT_EQ(left, 6u);
    EXPECT_EQ(readBack(unitAnswering(segments)).answers.size(), 1u);
    // A joined string stays within a fleet string's bound.
    reports.assign(FLEET_MAX_TEXT, SimSegment{0, "12345678"});
    for (const SimSegment& segment : fleetSegments(reports, DATA_PER_REPORT, FLEET_MAX_SEGMENTS, &left)) {
        EXPECT_LE(segment.bytes.size(), FLEET_MAX_TEXT);
    }
    EXPECT_EQ(left, 0u);
}

}  // namespace
