// Text from a unit made safe for NewStringUTF.
#pragma once

#include <cstddef>

// Room for any text of `inputLength` bytes after toModifiedUtf8, its NUL included.
constexpr std::size_t modifiedUtf8Capacity(std::size_t inputLength) { return 2 * inputLength + 1; }

// Copies `text` to `out` as modified UTF-8: sequences that already are valid
// modified UTF-8 pass unchanged, every other byte of 0x80 or above becomes
// the character of the same value (U+0080..U+00FF). `out` holds
// modifiedUtf8Capacity(strlen(text)) bytes at least; the copy is cut, never
// overrun, when `capacity` is smaller.
void toModifiedUtf8(const char* text, char* out, std::size_t capacity);
