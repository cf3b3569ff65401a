// The Q1 status reply, "(231.2 231.2 230.1 018 50.0 13.6 27.5 00001001\r",
// decoded for watch.
#pragma once

#include <string>

struct Q1Status {
    double inputV;
    double inputFaultV;
    double outputV;
    int loadPercent;
    double frequencyHz;
    double batteryV;
    double temperatureC;
    std::string bits;  // eight '0' or '1', left to right as the names below
};

// True when the reply is exactly one Q1 line, its CR included.
bool parseQ1(const std::string& reply, Q1Status* status);

// "in 231.2 V  out 230.1 V  load 18%  50.0 Hz  battery 13.6 V  27.5 C  line-interactive, beeper on"
std::string q1Text(const Q1Status& status);

// The fields as the members of a JSON object, the status bits as an array of their names.
std::string q1Json(const Q1Status& status);

// Printable text (as visibleText gives it) as a JSON string, quotes included.
std::string jsonString(const std::string& text);
