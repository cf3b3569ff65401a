// Access diagnosis on Windows: the ids come from the device path
// ("\\?\hid#vid_0665&pid_5161#..."), the reason from opening the device as
// the platform opens it. A unit that another program opened without sharing
// it cannot be opened by anyone else until that program lets it go; mouse and
// keyboard collections Windows itself holds so.
#include <windows.h>

// MinGW-w64's HID headers declare C functions without a C++ guard.
extern "C" {
#include <hidsdi.h>
}

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "node_access.h"
#include "transport/platform/windows/error_text.h"

namespace {

// The four hex digits after `key` ("vid_", "pid_") in the path, case aside.
bool pathId(const std::string& path, const char* key, std::uint16_t* id) {
    constexpr std::size_t DIGITS = 4;
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find(key);
    if (at == std::string::npos) return false;
    const std::string digits = lower.substr(at + std::strlen(key), DIGITS);
    if (digits.size() != DIGITS || digits.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    *id = static_cast<std::uint16_t>(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

constexpr USHORT GENERIC_DESKTOP_PAGE = 0x01;
constexpr USHORT MOUSE_USAGE = 0x02;
constexpr USHORT KEYBOARD_USAGE = 0x06;

// Whether the collection is a mouse or a keyboard, which Windows opens for
// itself alone: an open that asks for no access still reads its usage.
bool keptBySystem(const std::string& path) {
    const HANDLE device =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return false;
    PHIDP_PREPARSED_DATA data = nullptr;
    HIDP_CAPS caps{};
    const bool read = HidD_GetPreparsedData(device, &data) != FALSE;
    const bool known = read && HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS;
    if (read) HidD_FreePreparsedData(data);
    CloseHandle(device);
    return known && caps.UsagePage == GENERIC_DESKTOP_PAGE &&
           (caps.Usage == MOUSE_USAGE || caps.Usage == KEYBOARD_USAGE);
}

}  // namespace

bool readNodeIds(const std::string& path, HidAttributes* ids) {
    HidAttributes read{};
    if (!pathId(path, "vid_", &read.vendorId) || !pathId(path, "pid_", &read.productId)) return false;
    *ids = read;
    return true;
}

std::string whyNotOpened(const std::string& path, bool* permission) {
    *permission = false;
    const HANDLE device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
        CloseHandle(device);
        return "it refused to be opened, and opened when asked again";
    }
    const DWORD error = GetLastError();
    std::string reason = windowsErrorText(error);
    if (error == ERROR_ACCESS_DENIED && keptBySystem(path)) {
        reason += ": a mouse or keyboard, which Windows keeps for itself";
    } else if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
        reason += ": another program holds it open without sharing it, such as the UPS maker's own software";
    }
    return reason;
}

std::string accessAdvice() { return {}; }

std::string platformMissing() { return {}; }

std::string unitChecks() {
    return "Check that:\n"
           "  - the UPS is plugged in by USB and switched on: Device Manager lists it under Human\n"
           "    Interface Devices, its Hardware Ids as VID_0665&PID_5161 or another pair above\n"
           "  - no other program holds it open without sharing it, such as the UPS maker's own\n"
           "    software or its service: stop it, then ask again\n";
}
