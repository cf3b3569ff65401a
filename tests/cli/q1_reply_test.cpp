// watch's decoding of the Q1 status reply: what is decoded, and what is taken as raw text.
#include <gtest/gtest.h>

#include <string>

#include "q1_reply.h"

namespace {

TEST(Q1Reply, DecodesTheFieldsAndNamesTheStatusBits) {
    Q1Status status{};
    ASSERT_TRUE(parseQ1("(000.0 228.4 229.9 052 50.0 24.1 33.5 11000001\r", &status));
    EXPECT_EQ(q1Text(status),
              "in 0.0 V  out 229.9 V  load 52%  50.0 Hz  battery 24.1 V  33.5 C  utility fail, battery low, beeper on");
    EXPECT_EQ(q1Json(status),
              "\"input_v\":0.0,\"input_fault_v\":228.4,\"output_v\":229.9,\"load_percent\":52,\"frequency_hz\":50.0,"
              "\"battery_v\":24.1,\"temperature_c\":33.5,\"status\":[\"utility fail\",\"battery low\",\"beeper on\"]");
    ASSERT_TRUE(parseQ1("(230.0 230.0 230.0 015 50.0 13.6 25.0 00000000\r", &status));
    EXPECT_EQ(q1Text(status), "in 230.0 V  out 230.0 V  load 15%  50.0 Hz  battery 13.6 V  25.0 C");
}

TEST(Q1Reply, ShowsANumberPastAnyFieldAsUnreadable) {
    Q1Status status{};
    // The load past an int, a voltage past a double, the frequency in range by its exponent.
    ASSERT_TRUE(parseQ1("(9e99999 228.4 1e300 9e99 5e1 24.1 33.5 10000000\r", &status));
    EXPECT_EQ(q1Text(status), "in ? V  out ? V  load ?%  50.0 Hz  battery 24.1 V  33.5 C  utility fail");
    EXPECT_EQ(q1Json(status),
              "\"input_v\":null,\"input_fault_v\":228.4,\"output_v\":null,\"load_percent\":null,\"frequency_hz\":50.0,"
              "\"battery_v\":24.1,\"temperature_c\":33.5,\"status\":[\"utility fail\"]");
}

TEST(Q1Reply, TakesAnythingElseAsRawText) {
    const char* const replies[] = {
        "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001",    // no CR: cut short
        "(230.0 230.0 230.0 015 5",                          // cut in a field
        "(230.0 230.0 230.0 015 50.0 13.6 25.0 0000100\r",   // seven bits
        "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001002\r",  // not a bit
        "(230.0 230.0 230.0 015 50.0 13.6 00001001\r",       // a field missing
        "#230.0 004 012.0 50.0\r",
        "NAK\r",
        "",
        "(\r",
    };
    for (const char* reply : replies) {
        Q1Status status{};
        EXPECT_FALSE(parseQ1(reply, &status)) << reply;
    }
}

TEST(Q1Reply, EscapesJsonStrings) { EXPECT_EQ(jsonString("a\"b\\\\r"), "\"a\\\"b\\\\\\\\r\""); }

}  // namespace
