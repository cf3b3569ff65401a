// Bytes as the user types them and as hidupsctl shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fleet/fleet_writer.h"
#include "fleet/hex_digits.h"

// Decodes the C escapes \r \n \t \\ and \xNN. EXIT_OK, or EXIT_BAD_ARGUMENTS
// with the reason in *error; a NUL cannot be sent, so \x00 is refused.
int decodeEscapes(const char* text, std::string* bytes, std::string* error);

// visibleText (fleet/fleet_writer.h) gives bytes as decodeEscapes reads them back.

// A report's data bytes (from byte 1, the report ID left out), its trailing
// zeros left out: they are the report's padding.
std::string reportData(const std::uint8_t* report, std::size_t length);
// The same as visibleText shows them.
inline std::string reportDataText(const std::uint8_t* report, std::size_t length) {
    return visibleText(reportData(report, length));
}

// USB ids as "0665:5161".
std::string idsText(std::uint16_t vendorId, std::uint16_t productId);

// "00 51 31 0d"
std::string hexBytes(const std::uint8_t* bytes, std::size_t length);
