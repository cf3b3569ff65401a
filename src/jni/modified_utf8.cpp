#include "jni/modified_utf8.h"

#include <cstdint>

namespace {

bool isContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed modified UTF-8 sequence at `p`, or 0. Its
// forms: one byte 01..7F, two bytes in shortest form or C0 80 (its NUL), three
// bytes in shortest form (surrogates included, as Java encodes them).
std::size_t sequenceLength(const std::uint8_t* p) {
    const std::uint8_t lead = p[0];
    if (lead < 0x80) return 1;
    if (lead == 0xC0) return p[1] == 0x80 ? 2 : 0;
    if (lead >= 0xC2 && lead <= 0xDF) return isContinuation(p[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!isContinuation(p[1]) || (lead == 0xE0 && p[1] < 0xA0)) return 0;
        return isContinuation(p[2]) ? 3 : 0;
    }
    return 0;
}

}  // namespace

void toModifiedUtf8(const char* text, char* out, std::size_t capacity) {
    if (capacity == 0) return;
    const auto* p = reinterpret_cast<const std::uint8_t*>(text);
    std::size_t used = 0;
    // A NUL ends the input, and a continuation byte is never NUL, so looking
    // at p[1] and p[2] never reads past the terminator.
    while (*p != 0) {
        const std::size_t length = sequenceLength(p);
        if (length > 0) {
            if (used + length >= capacity) break;
            for (std::size_t i = 0; i < length; ++i) out[used++] = static_cast<char>(p[i]);
            p += length;
        } else {
            if (used + 2 >= capacity) break;
            out[used++] = static_cast<char>(0xC0 | (*p >> 6));
            out[used++] = static_cast<char>(0x80 | (*p & 0x3F));
            ++p;
        }
    }
    out[used] = '\0';
}
