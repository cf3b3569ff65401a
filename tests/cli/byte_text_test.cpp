// Escapes in commands and control bytes shown in replies.
#include <gtest/gtest.h>

#include <string>

#include "byte_text.h"
#include "exit_codes.h"

namespace {

// An \x escape takes exactly two hex digits, in either case: \x0d1 decodes to a carriage return
// followed by the plain character 1. Empty input is accepted and gives no bytes.
TEST(ByteText, DecodesEscapes) {
    const struct {
        const char* typed;
        std::string bytes;
    } cases[] = {
        {"Q1\\r", "Q1\r"},  {"\\t\\n\\r", "\t\n\r"},
        {"a\\\\b", "a\\b"}, {"\\x41\\x7f\\xFf", std::string("A\x7f\xff")},
        {"\\x0d1", "\r1"},  {"", ""},
    };
    for (const auto& c : cases) {
        std::string bytes;
        std::string error;
        EXPECT_EQ(decodeEscapes(c.typed, &bytes, &error), EXIT_OK) << c.typed << ": " << error;
        EXPECT_EQ(bytes, c.bytes) << c.typed;
    }
}

// The zero byte is refused although its two digits are well formed, since writeCommand sends only
// what comes before the NUL.
TEST(ByteText, RefusesBadEscapes) {
    const struct {
        const char* typed;
        const char* reason;
    } cases[] = {
        {"\\x4", "two hex digits"},         {"\\xg1", "two hex digits"}, {"\\x", "two hex digits"},
        {"A\\x00", "\\x00 cannot be sent"}, {"end\\", "a lone \\"},      {"\\q", "\\q is no escape"},
    };
    for (const auto& c : cases) {
        std::string bytes;
        std::string error;
        EXPECT_EQ(decodeEscapes(c.typed, &bytes, &error), EXIT_BAD_ARGUMENTS) << c.typed;
        // Only a fragment of the message has to match, so the wording around it may change freely.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.typed << ": " << error;
    }
}

// Space and ~ stay as they are while their neighbours 0x1f and 0x7f become escapes, and bytes
// above that are escaped one by one. A backslash is doubled, so it can't be mistaken for the start
// of an escape.
TEST(ByteText, ShowsControlBytes) {
    const struct {
        std::string bytes;
        const char* shown;
    } cases[] = {
        {"(230.0 13.6 00001001\r", "(230.0 13.6 00001001\\r"},
        {"\x01"
         "A\r\n\t",
         "\\x01A\\r\\n\\t"},
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},
        {"a\\b", "a\\\\b"},
        {" ~\x7f\x1f", " ~\\x7f\\x1f"},
    };
    for (const auto& c : cases) EXPECT_EQ(visibleText(c.bytes), c.shown);
}

TEST(ByteText, ShownTextReadsBackAsTheSameBytes) {
    std::string every;
    // Zero is left out because decodeEscapes refuses it.
    for (int byte = 1; byte < 256; ++byte) every.push_back(static_cast<char>(byte));
    std::string back;
    std::string error;
    ASSERT_EQ(decodeEscapes(visibleText(every).c_str(), &back, &error), EXIT_OK) << error;
    EXPECT_EQ(back, every);
}

TEST(ByteText, HexBytes) {
    const std::uint8_t report[] = {0x00, 0x51, 0x31, 0x0d, 0xff};
    EXPECT_EQ(hexBytes(report, sizeof report), "00 51 31 0d ff");
    EXPECT_EQ(hexBytes(report, 0), "");
}

}  // namespace
