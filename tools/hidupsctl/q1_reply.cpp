/*
 * Turns a Q1 reply into a Q1Status, and that into text or JSON. parseQ1 fills the struct only once
 * the whole line has passed its checks, so a refused reply leaves the caller's struct as it was.
 * q1Text and q1Json share format for the numbers and bitNames for the status, which reads eight
 * characters and so relies on the bits parseQ1 stored.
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

std::string format(const char* pattern, double value) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string bitNames(const std::string& bits, const char* separator, const char* quote) {
    std::string names;
    for (int i = 0; i < BIT_COUNT; ++i) {
        // "00001001" has '1' at positions 4 and 7, which gives "line-interactive" and "beeper on".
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
        // strtod alone would skip leading spaces and take a sign, "inf" or "nan"; asking for a
        // digit first refuses them all.
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        number = std::strtod(p, &end);
        // Each of the seven numbers must end at a space, so a reply with too few fields fails here
        // when strtod stops at the CR.
        if (*end != ' ') return false;
        p = end + 1;
    }
    const std::string bits(p);
    // The first character other than 0 or 1 must be the ninth and last: "00001001\r" has size 9
    // and its CR at index 8.
    if (bits.size() != BIT_COUNT + 1 || bits.find_first_not_of("01") != BIT_COUNT) return false;
    *status = Q1Status{numbers[0], numbers[1], numbers[2], static_cast<int>(numbers[3]),
                       numbers[4], numbers[5], numbers[6], bits.substr(0, BIT_COUNT)};
    return true;
}

std::string q1Text(const Q1Status& s) {
    std::string text = format("in %.1f V", s.inputV) + format("  out %.1f V", s.outputV) + "  load " +
                       std::to_string(s.loadPercent) + "%" + format("  %.1f Hz", s.frequencyHz) +
                       format("  battery %.1f V", s.batteryV) + format("  %.1f C", s.temperatureC);
    const std::string names = bitNames(s.bits, ", ", "");
    return names.empty() ? text : text + "  " + names;
}

std::string q1Json(const Q1Status& s) {
    return format("\"input_v\":%.1f", s.inputV) + format(",\"input_fault_v\":%.1f", s.inputFaultV) +
           format(",\"output_v\":%.1f", s.outputV) + ",\"load_percent\":" + std::to_string(s.loadPercent) +
           format(",\"frequency_hz\":%.1f", s.frequencyHz) + format(",\"battery_v\":%.1f", s.batteryV) +
           format(",\"temperature_c\":%.1f", s.temperatureC) + ",\"status\":[" + bitNames(s.bits, ",", "\"") + "]";
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}
