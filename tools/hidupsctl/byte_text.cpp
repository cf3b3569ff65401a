#include "byte_text.h"

#include "exit_codes.h"
#include "fleet/hex_digits.h"

int decodeEscapes(const char* text, std::string* bytes, std::string* error) {
    bytes->clear();
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '\\') {
            bytes->push_back(*p);
            continue;
        }
        ++p;
        switch (*p) {
        case 'r':
            bytes->push_back('\r');
            break;
        case 'n':
            bytes->push_back('\n');
            break;
        case 't':
            bytes->push_back('\t');
            break;
        case '\\':
            bytes->push_back('\\');
            break;
        case 'x': {
            const int high = hexDigitValue(p[1]);
            // p[2] is looked at only when p[1] is a hex digit, so text ending right after \x is
            // not read past its NUL.
            const int low = high < 0 ? -1 : hexDigitValue(p[2]);
            if (low < 0) {
                *error = "\\x needs two hex digits, as in \\x0d";
                return EXIT_BAD_ARGUMENTS;
            }
            if (high == 0 && low == 0) {
                *error = "\\x00 cannot be sent: a command ends at its first NUL byte";
                return EXIT_BAD_ARGUMENTS;
            }
            bytes->push_back(static_cast<char>(high * 16 + low));
            // Leaves p on the second digit; the loop's own ++p then moves beyond it.
            p += 2;
            break;
        }
        // This case has to return: p stands on the terminator, and the loop's ++p would step past
        // it.
        case '\0':
            *error = "a lone \\ at the end; write \\\\ for a backslash";
            return EXIT_BAD_ARGUMENTS;
        default:
            *error = std::string("\\") + *p + " is no escape; use \\r \\n \\t \\\\ or \\xNN";
            return EXIT_BAD_ARGUMENTS;
        }
    }
    return EXIT_OK;
}

std::string reportData(const std::uint8_t* report, std::size_t length) {
    std::size_t end = length;
    while (end > 1 && report[end - 1] == 0) --end;
    return end > 1 ? std::string(reinterpret_cast<const char*>(report) + 1, end - 1) : std::string();
}

std::string idsText(std::uint16_t vendorId, std::uint16_t productId) {
    std::string text;
    for (const std::uint16_t id : {vendorId, productId}) {
        if (!text.empty()) text.push_back(':');
        appendHexByte(&text, static_cast<unsigned char>(id >> 8));
        appendHexByte(&text, static_cast<unsigned char>(id & 0xFF));
    }
    return text;
}

std::string hexBytes(const std::uint8_t* bytes, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0) out.push_back(' ');
        appendHexByte(&out, bytes[i]);
    }
    return out;
}
