// Unit text on its way to NewStringUTF, on any bytes and any room: the
// output is always well-formed modified UTF-8 within its room, text that is
// already well-formed (ASCII above all) passes unchanged, and a smaller room
// gives a prefix of the whole output cut between characters.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "jni/modified_utf8.h"

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the modified UTF-8 character at `p` (a NUL-terminated
// text), or 0: 01..7F; C0 80 and two-byte shortest forms; three-byte
// shortest forms, surrogates included as Java writes them. Four-byte forms
// do not exist in modified UTF-8.
std::size_t characterLength(const unsigned char* p) {
    if (p[0] >= 0x01 && p[0] <= 0x7F) return 1;
    if (p[0] == 0xC0) return p[1] == 0x80 ? 2 : 0;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) return continuation(p[1]) ? 2 : 0;
    if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        if (!continuation(p[1]) || !continuation(p[2])) return 0;
        return p[0] == 0xE0 && p[1] < 0xA0 ? 0 : 3;
    }
    return 0;
}

bool wellFormed(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    while (*p != 0) {
        const std::size_t length = characterLength(p);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

bool boundaryAt(const std::string& text, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    std::size_t i = 0;
    while (i < at) i += characterLength(p + i);
    return i == at;
}

// Converts into a buffer of exactly `capacity` bytes, so ASan sees any overrun.
std::string converted(const std::string& text, std::size_t capacity) {
    std::vector<char> out(capacity);
    toModifiedUtf8(text.c_str(), out.data(), capacity);
    if (capacity == 0) return "";
    fuzzCheck(std::memchr(out.data(), 0, capacity) != nullptr, "the output ends inside its room");
    return out.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::size_t room = in.ConsumeIntegralInRange<std::size_t>(0, 64);
    const std::string text = in.ConsumeRemainingBytesAsString();
    const std::string input = text.c_str();  // what a C text holds: up to its first NUL

    const std::string whole = converted(input, modifiedUtf8Capacity(input.size()));
    fuzzCheck(wellFormed(whole), "the output is well-formed modified UTF-8");
    if (wellFormed(input)) fuzzCheck(whole == input, "well-formed text passes unchanged");

    const std::string cut = converted(input, room);
    fuzzCheck(room == 0 || cut.size() < room, "the cut output fits its room");
    fuzzCheck(whole.compare(0, cut.size(), cut) == 0, "the cut output is a prefix of the whole one");
    fuzzCheck(boundaryAt(whole, cut.size()), "the cut falls between characters");
    return 0;
}
