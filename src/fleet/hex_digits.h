// Hexadecimal digits of the \xNN escapes that fleet files and command texts share.
#pragma once

#include <string>

// The value of a hex digit of either case, or -1.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the byte's two lower-case hex digits.
inline void appendHexByte(std::string* out, unsigned char byte) {
    constexpr char HEX_DIGITS[] = "0123456789abcdef";
    out->push_back(HEX_DIGITS[byte >> 4]);
    out->push_back(HEX_DIGITS[byte & 15]);
}
