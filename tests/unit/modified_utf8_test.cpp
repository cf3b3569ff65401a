/*
 * Checks the conversion of raw bytes to modified UTF-8, the string form JNI uses. Valid sequences
 * of one to three bytes pass unchanged, and a byte outside such a sequence is written as its
 * Latin-1 character in two bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jni/modified_utf8.h"

namespace {

struct TextCase {
    const char* name;
    std::string in;
    std::string out;
};

// For example 0xFF becomes C3 BF: C0 plus its top two bits, then 80 plus its low six. After a
// rejected lead byte, the bytes behind it are judged afresh.
const TextCase TEXT_CASES[] = {
    {"ascii", "(230.0 50.0\r", "(230.0 50.0\r"},
    {"empty", "", ""},
    {"two-byte form", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    {"three-byte form", "\xE2\x82\xAC", "\xE2\x82\xAC"},
    {"encoded NUL", "\xC0\x80", "\xC0\x80"},
    {"surrogate as Java writes it", "\xED\xA0\x80", "\xED\xA0\x80"},
    {"lone high bytes",
     "\xFF\xFE"
     "AB",
     "\xC3\xBF\xC3\xBE"
     "AB"},
    {"stray continuation", "\x80", "\xC2\x80"},
    {"overlong two-byte", "\xC1\x81", "\xC3\x81\xC2\x81"},
    {"overlong three-byte", "\xE0\x80\x80", "\xC3\xA0\xC2\x80\xC2\x80"},
    {"four-byte form is not modified UTF-8", "\xF0\x9F\x98\x80", "\xC3\xB0\xC2\x9F\xC2\x98\xC2\x80"},
    {"truncated at the end", "A\xE2\x82", "A\xC3\xA2\xC2\x82"},
};

TEST(ModifiedUtf8, ValidModifiedUtf8PassesAndOtherBytesBecomeLatin1) {
    for (const TextCase& c : TEXT_CASES) {
        char out[64];
        toModifiedUtf8(c.in.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), c.out) << c.name;
    }
}

TEST(ModifiedUtf8, WorstCaseFitsAndSmallBuffersAreCutNotOverrun) {
    const std::string high(199, '\xFF');
    std::string out(modifiedUtf8Capacity(high.size()) + 8, '#');
    toModifiedUtf8(high.c_str(), out.data(), modifiedUtf8Capacity(high.size()));
    EXPECT_EQ(std::strlen(out.c_str()), 2 * high.size());
    // The '#' just past the stated capacity shows that nothing was written beyond it.
    EXPECT_EQ(out[modifiedUtf8Capacity(high.size())], '#');

    char small[4] = {'#', '#', '#', '#'};
    toModifiedUtf8("\xFF\xFF\xFF", small, 4);
    // Two converted bytes and the terminator take three of the four places; a second pair would
    // need five, so it is dropped whole, not split.
    EXPECT_STREQ(small, "\xC3\xBF");
}

}  // namespace
