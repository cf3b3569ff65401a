/*
 * Turns a raw Q1 reply into a Q1Status and renders that as a line of text or as JSON members.
 * parseQ1 checks the reply's shape before it writes the status, so a refused reply leaves the
 * caller's status as it was. A number above Q1_FIELD_MAX does not refuse the reply: its field is
 * left empty. q1Text and q1Json pass the fields through format, which puts the number, or the
 * caller's word for an unreadable one, into a pattern.
 */
#include "q1_reply.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int BIT_COUNT = 8;
constexpr int NUMBER_COUNT = 7;

// The status bits of a Q1 reply, left to right.
constexpr const char* STATUS_BITS[BIT_COUNT] = {
    "utility fail",     "battery low",      "bypass/boost",    "UPS failed",
    "line-interactive", "test in progress", "shutdown active", "beeper on",
};

// The field as `pattern` shows it, its number given as "%s".
std::string format(const char* pattern, const std::optional<double>& value, const char* unreadable) {
    char number[32];
    // The 0.0 is never shown: an empty value prints the unreadable word instead.
    std::snprintf(number, sizeof number, "%.1f", value.value_or(0.0));
    char text[64];
    std::snprintf(text, sizeof text, pattern, value.has_value() ? number : unreadable);
    return text;
}

std::string format(const char* pattern, const std::optional<int>& value, const char* unreadable) {
    const std::string number = value.has_value() ? std::to_string(*value) : unreadable;
    char text[64];
    std::snprintf(text, sizeof text, pattern, number.c_str());
    return text;
}

// A number the unit gave, if it is one that a Q1 field can hold.
std::optional<double> fieldValue(double number) {
    // The range test is negated so that a NaN, which fails both comparisons, is refused too.
    if (!(number >= 0.0 && number <= Q1_FIELD_MAX)) return std::nullopt;
    return number;
}

// Reads eight characters of bits, so the status must come from a successful parseQ1. With
// "00001001", positions 4 and 7 give line-interactive and beeper on.
std::string bitNames(const std::string& bits, const char* separator, const char* quote) {
    std::string names;
    for (int i = 0; i < BIT_COUNT; ++i) {
        if (bits[static_cast<std::size_t>(i)] != '1') continue;
        if (!names.empty()) names += separator;
        names += std::string(quote) + STATUS_BITS[i] + quote;
    }
    return names;
}

}  // namespace

bool parseQ1(const std::string& reply, Q1Status* status) {
    if (reply.size() < 2 || reply[0] != '(' || reply.back() != '\r') return false;
    const char* p = reply.c_str() + 1;
    double numbers[NUMBER_COUNT];
    for (double& number : numbers) {
        // strtod by itself would skip blanks and accept a sign, "inf" or "nan".
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        number = std::strtod(p, &end);
        // A number that runs into the end of the string stops here, so p never passes the
        // terminator.
        if (*end != ' ') return false;
        p = end + 1;
    }
    const std::string bits(p);
    // Eight bits and one last character: the first that is neither 0 nor 1 must be at index 8.
    if (bits.size() != BIT_COUNT + 1 || bits.find_first_not_of("01") != BIT_COUNT) return false;
    // The range is checked before the cast, as converting a double beyond int's range is
    // undefined. "018" becomes 18.
    const std::optional<double> load = fieldValue(numbers[3]);
    *status =
        Q1Status{fieldValue(numbers[0]), fieldValue(numbers[1]),
                 fieldValue(numbers[2]), load.has_value() ? std::optional<int>(static_cast<int>(*load)) : std::nullopt,
                 fieldValue(numbers[4]), fieldValue(numbers[5]),
                 fieldValue(numbers[6]), bits.substr(0, BIT_COUNT)};
    return true;
}

std::string q1Text(const Q1Status& s) {
    const char* unreadable = "?";
    std::string text = format("in %s V", s.inputV, unreadable) + format("  out %s V", s.outputV, unreadable) +
                       format("  load %s%%", s.loadPercent, unreadable) + format("  %s Hz", s.frequencyHz, unreadable) +
                       format("  battery %s V", s.batteryV, unreadable) + format("  %s C", s.temperatureC, unreadable);
    const std::string names = bitNames(s.bits, ", ", "");
    // With no bit set, the text ends after the temperature, without trailing spaces.
    return names.empty() ? text : text + "  " + names;
}

// The caller adds the enclosing braces. With no bit set, the status is an empty array.
std::string q1Json(const Q1Status& s) {
    const char* unreadable = "null";
    return format("\"input_v\":%s", s.inputV, unreadable) + format(",\"input_fault_v\":%s", s.inputFaultV, unreadable) +
           format(",\"output_v\":%s", s.outputV, unreadable) +
           format(",\"load_percent\":%s", s.loadPercent, unreadable) +
           format(",\"frequency_hz\":%s", s.frequencyHz, unreadable) +
           format(",\"battery_v\":%s", s.batteryV, unreadable) +
           format(",\"temperature_c\":%s", s.temperatureC, unreadable) + ",\"status\":[" + bitNames(s.bits, ",", "\"") +
           "]";
}

// Escapes just the quote and the backslash; a control character would pass through unescaped,
// hence the need for printable text.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}
