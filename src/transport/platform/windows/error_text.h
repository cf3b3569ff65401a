// A Windows error code as the system says it: "The device is not connected.
// (error 1167)". For the platform and for the tools on Windows.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

inline std::string windowsErrorText(DWORD error) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    text[std::strcspn(text, "\r\n")] = '\0';  // the message ends with a line break
    return std::string(text) + " (error " + std::to_string(error) + ")";
}
