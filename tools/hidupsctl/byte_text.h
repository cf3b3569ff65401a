// Bytes as the user types them and as hidupsctl shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fleet/hex_digits.h"

// Decodes the C escapes \r \n \t \\ and \xNN. EXIT_OK, or EXIT_BAD_ARGUMENTS
// with the reason in *error; a NUL cannot be sent, so \x00 is refused.
int decodeEscapes(const char* text, std::string* bytes, std::string* error);

// The bytes with every one outside printable ASCII made visible as \r, \n,
// \t or \xNN, and the backslash as \\, so the text reads back through decodeEscapes.
std::string visibleText(const char* bytes, std::size_t length);
inline std::string visibleText(const std::string& bytes) { return visibleText(bytes.data(), bytes.size()); }

// A report's data bytes (from byte 1, the report ID left out) as visibleText
// shows them, its trailing zeros left out: they are the report's padding.
std::string reportDataText(const std::uint8_t* report, std::size_t length);

// USB ids as "0665:5161".
std::string idsText(std::uint16_t vendorId, std::uint16_t productId);

// "00 51 31 0d"
std::string hexBytes(const std::uint8_t* bytes, std::size_t length);
