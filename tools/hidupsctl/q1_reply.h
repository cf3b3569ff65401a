// The Q1 status reply, "(231.2 231.2 230.1 018 50.0 13.6 27.5 00001001\r",
// decoded for watch.
#pragma once

#include <optional>
#include <string>

// A field is empty when the unit's number is past any value a Q1 field
// holds (Q1_FIELD_MAX): it is shown as unreadable.
struct Q1Status {
    std::optional<double> inputV;
    std::optional<double> inputFaultV;
    std::optional<double> outputV;
    std::optional<int> loadPercent;
    std::optional<double> frequencyHz;
    std::optional<double> batteryV;
    std::optional<double> temperatureC;
    std::string bits;  // eight '0' or '1', left to right as the names below
};

// Far past the volts, percent, hertz and degrees of any unit, and within int.
constexpr double Q1_FIELD_MAX = 1e6;

// True when the reply is exactly one Q1 line, its CR included.
bool parseQ1(const std::string& reply, Q1Status* status);

// "in 231.2 V  out 230.1 V  load 18%  50.0 Hz  battery 13.6 V  27.5 C  line-interactive, beeper on",
// an unreadable field as "?".
std::string q1Text(const Q1Status& status);

// The fields as the members of a JSON object (null when unreadable), the
// status bits as an array of their names.
std::string q1Json(const Q1Status& status);

// Printable text (as visibleText gives it) as a JSON string, quotes included.
std::string jsonString(const std::string& text);
