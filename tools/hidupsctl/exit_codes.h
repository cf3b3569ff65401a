// What hidupsctl's exit status tells a script.
#pragma once

constexpr int EXIT_OK = 0;
constexpr int EXIT_PLATFORM_ERROR = 1;  // the HID interfaces cannot be listed at all
constexpr int EXIT_BAD_ARGUMENTS = 2;   // nothing was sent to any device
constexpr int EXIT_NO_UNIT = 3;         // no unit matches the selection
constexpr int EXIT_NO_ANSWER = 4;       // the unit was found but gave no reply
