/*
 * Checks the simulated unit's side of an exchange, with the time passed in as a plain number.
 * Output reports are gathered into a command, an answer is chosen and cut into input reports, and
 * these wait with their due times until takeDueReport hands them out. UnitBehaviour carries the
 * half-heard command, the answers' turns and the waiting reports between calls, so the order of
 * calls within a test matters.
 */
#include "fleet/unit_behaviour.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Report = std::vector<std::uint8_t>;

// Byte 0 is the report id and stays 0, so length - 1 characters fit; further ones are dropped and
// a shorter text is padded with zeros.
Report outputReport(std::size_t length, const std::string& data) {
    Report report(length, 0);
    for (std::size_t i = 0; i < data.size() && i + 1 < length; ++i) report[i + 1] = static_cast<std::uint8_t>(data[i]);
    return report;
}

bool hear(const SimUnit& unit, UnitBehaviour* behaviour, const Report& report, std::uint64_t nowMs = 0) {
    return hearOutputReport(unit, behaviour, report.data(), report.size(), nowMs);
}

// The data bytes of every scheduled report, as text, with their due times.
std::vector<std::pair<std::uint64_t, std::string>> schedule(const UnitBehaviour& behaviour) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const SimScheduledReport& report : behaviour.outgoing) {
        std::vector<std::uint8_t> full = report.bytes;
        // Waiting reports are stored without trailing zeros, so the full length is restored before
        // comparing the data.
        full.resize(report.length, 0);
        out.emplace_back(report.dueMs, std::string(full.begin() + 1, full.end()));
    }
    return out;
}

TEST(UnitBehaviour, AReportWaitingKeepsItsBytesWithoutItsPaddingAndIsTakenInFull) {
    // The longest reports, queued and in replies: what waits holds their data only.
    SimUnit unit = simUnitWith(1, 2, 65535, 9);
    unit.reportId = 7;
    unit.queued.assign(64, "");
    unit.queued[0] = "AB";
    addAnswer(&unit, "Q\r", "");
    UnitBehaviour behaviour;
    scheduleOpenReports(unit, &behaviour, 0);
    ASSERT_TRUE(hear(unit, &behaviour, {0, 'Q', '\r', 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(behaviour.outgoing.size(), 65u);
    for (const SimScheduledReport& report : behaviour.outgoing) {
        EXPECT_EQ(report.length, 65535u);
        // Three bytes hold the id, 'A' and 'B'. Capacity is checked because size would not show
        // spare memory; 65 full-length reports would need over 4 MB.
        EXPECT_LE(report.bytes.capacity(), 3u);
    }
    std::vector<std::uint8_t> taken;
    ASSERT_TRUE(takeDueReport(&behaviour, 1000, &taken));
    std::vector<std::uint8_t> expected(65535, 0);
    expected[0] = 7;
    expected[1] = 'A';
    expected[2] = 'B';
    EXPECT_EQ(taken, expected);
}

TEST(UnitBehaviour, CommandEndsAtCrOrAtAReportThatIsNotFull) {
    SimUnit unit = simUnitWith(1, 2, 9, 5);
    addAnswer(&unit, "ABCDEFGH", "1");  // two full reports, then an empty one
    addAnswer(&unit, "ABC\r", "2");     // CR in the last position of a full report
    addAnswer(&unit, "XY", "3");        // ends with a NUL
    addAnswer(&unit, "", "4");          // the all-zero report
    UnitBehaviour behaviour;
    // A report holds four characters here. ABCD and EFGH fill theirs without a CR, so the command
    // stays open until the empty report ends it.
    EXPECT_FALSE(hear(unit, &behaviour, outputReport(5, "ABCD")));
    EXPECT_FALSE(hear(unit, &behaviour, outputReport(5, "EFGH")));
    EXPECT_TRUE(hear(unit, &behaviour, outputReport(5, "")));
    EXPECT_TRUE(hear(unit, &behaviour, outputReport(5, "ABC\r")));
    EXPECT_TRUE(hear(unit, &behaviour, outputReport(5, "XY")));
    EXPECT_TRUE(hear(unit, &behaviour, outputReport(5, "")));
    // Bytes after the first NUL of a report are not heard.
    Report gap = outputReport(5, "XY");
    gap[4] = 'Z';
    EXPECT_TRUE(hear(unit, &behaviour, gap));
    // Everything was heard at time 0 and a reply leaves 5 ms after the one before it, hence 5 to
    // 25. The gap report is heard as XY and gets answer 3 again. Explicit lengths keep the NULs in
    // the texts.
    const std::vector<std::pair<std::uint64_t, std::string>> expected = {{5, std::string("1\0\0\0\0\0\0\0", 8)},
                                                                         {10, std::string("2\0\0\0\0\0\0\0", 8)},
                                                                         {15, std::string("3\0\0\0\0\0\0\0", 8)},
                                                                         {20, std::string("4\0\0\0\0\0\0\0", 8)},
                                                                         {25, std::string("3\0\0\0\0\0\0\0", 8)}};
    EXPECT_EQ(schedule(behaviour), expected);
}

TEST(UnitBehaviour, AnswersTakeTurnsAndTheLastRepeats) {
    SimUnit unit = simUnitWith(1, 2, 9, 9);
    unit.delayMs = 0;
    addAnswer(&unit, "Q\r", "NAK\r");
    addAnswer(&unit, "Q\r", "S1\r");
    addAnswer(&unit, nullptr, "ANY\r");
    UnitBehaviour behaviour;
    std::vector<std::string> replies;
    // Q\r gets NAK, then S1, then S1 again as its last answer. The R\r in between falls to the
    // nullptr answer and does not advance Q\r's turn.
    for (const char* command : {"Q\r", "R\r", "Q\r", "Q\r", "S\r"}) {
        const SimAnswer* answer = chooseAnswer(unit, &behaviour, command);
        replies.push_back(answer != nullptr ? answer->reply[0].bytes : "-");
    }
    EXPECT_EQ(replies, (std::vector<std::string>{"NAK\r", "ANY\r", "S1\r", "S1\r", "ANY\r"}));

    SimUnit mute = simUnitWith(1, 2, 9, 9);
    addAnswer(&mute, "Q\r", "A");
    EXPECT_EQ(chooseAnswer(mute, &behaviour, "X\r"), nullptr);
    mute.silent = true;
    UnitBehaviour heard;
    // A silent unit still hears the command to its end; just the reply is left out.
    EXPECT_TRUE(hear(mute, &heard, outputReport(9, "Q\r")));
    EXPECT_TRUE(heard.outgoing.empty());
}

TEST(UnitBehaviour, RepliesAreCutIntoFullInputReports) {
    SimUnit unit = simUnitWith(1, 2, 4, 9);
    unit.reportId = 7;
    const std::vector<Report> expected = {{7, 'A', 'B', 'C'}, {7, 'D', 'E', 'F'}, {7, 'G', 0, 0}};
    EXPECT_EQ(cutIntoReports(unit, "ABCDEFG"), expected);
    EXPECT_EQ(cutIntoReports(unit, ""), (std::vector<Report>{{7, 0, 0, 0}}));
    // These lengths leave no room for data behind the id byte, so no report can be made.
    for (std::uint16_t tiny : {0, 1}) {
        unit.inputLength = tiny;
        EXPECT_TRUE(cutIntoReports(unit, "ABC").empty()) << tiny;
    }
    unit.inputLength = 65535;
    std::vector<Report> huge = cutIntoReports(unit, std::string(70000, 'x'));
    ASSERT_EQ(huge.size(), 2u);
    EXPECT_EQ(huge[1].size(), 65535u);
    // The first report takes 65534 characters, leaving 4466; behind the id byte they fill indices
    // 1 to 4466.
    EXPECT_EQ(huge[1][70000 - 65534], 'x');
    EXPECT_EQ(huge[1][70000 - 65534 + 1], 0);

    unit.inputLength = 3;
    unit.queued = {"ABC", "D"};
    // Queued texts are cut separately: C is padded rather than joined with D.
    EXPECT_EQ(queuedReports(unit), (std::vector<Report>{{7, 'A', 'B'}, {7, 'C', 0}, {7, 'D', 0}}));
}

TEST(UnitBehaviour, ReportsFallDueAfterDelaysAndPauses) {
    SimUnit unit = simUnitWith(1, 2, 9, 9);
    unit.delayMs = 5;
    SimAnswer& answer = addAnswer(&unit, "Q2\r", "PQRSTUVWabc");
    addSegment(&answer, 1500, "XY\r");
    UnitBehaviour behaviour;
    ASSERT_TRUE(hear(unit, &behaviour, outputReport(9, "Q2\r"), 100));
    // A second command is answered after the first reply is out.
    ASSERT_TRUE(hear(unit, &behaviour, outputReport(9, "Q2\r"), 101));
    std::vector<std::uint64_t> due;
    for (const SimScheduledReport& report : behaviour.outgoing) due.push_back(report.dueMs);
    // A report is due delayMs after the one before it, plus its segment's pause: 100 + 5 = 105,
    // then 110, then 110 + 1500 + 5 = 1615. The second reply counts on from 1615, not from 101.
    EXPECT_EQ(due, (std::vector<std::uint64_t>{105, 110, 1615, 1620, 1625, 3130}));

    std::uint64_t next = 0;
    ASSERT_TRUE(nextDueMs(behaviour, &next));
    EXPECT_EQ(next, 105u);
    Report report;
    EXPECT_FALSE(takeDueReport(&behaviour, 104, &report));
    EXPECT_TRUE(takeDueReport(&behaviour, 110, &report));
    EXPECT_EQ(report[1], 'P');
    EXPECT_TRUE(takeDueReport(&behaviour, 110, &report));
    EXPECT_EQ(report[1], 'a');
    EXPECT_FALSE(takeDueReport(&behaviour, 110, &report));

    resetBehaviour(&behaviour);
    EXPECT_FALSE(nextDueMs(behaviour, &next));
}

TEST(UnitBehaviour, HostileInputStaysBounded) {
    SimUnit unit = simUnitWith(1, 2, 9, 9);
    addAnswer(&unit, nullptr, std::string(100, 'r'));
    UnitBehaviour behaviour;
    Report full = outputReport(9, "XXXXXXXX");
    // Without a CR these full reports would gather 16000 characters; the command stays open while
    // the kept text stops growing.
    for (int i = 0; i < 2000; ++i) EXPECT_FALSE(hear(unit, &behaviour, full));
    EXPECT_EQ(behaviour.heard.size(), SIM_MAX_COMMAND);
    // A report of the report-ID byte alone, and none at all.
    EXPECT_TRUE(hear(unit, &behaviour, Report{0}));
    EXPECT_FALSE(hearOutputReport(unit, &behaviour, nullptr, 0, 0));
    for (int i = 0; i < 100; ++i) hear(unit, &behaviour, outputReport(9, "Q\r"));
    // A 100-character reply takes 13 reports of eight, so 100 commands ask for 1300; the queue
    // stops at its limit instead.
    EXPECT_EQ(behaviour.outgoing.size(), SIM_MAX_SCHEDULED_REPORTS);
}

}  // namespace
