/*
 * Narrows the system's HID interfaces in three steps: forEachHidInterface hands out device paths,
 * usableHidDevices opens each path and keeps the devices whose attributes and capabilities can be
 * read, and awaitFleetUnits repeats that until the number of fleet units is exact. Nothing is kept
 * between calls, so each poll enumerates and opens the devices anew.
 */
#include "hid_devices.h"

extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr DWORD FLEET_POLL_MS = 200;

// A unit of a fleet has reports; wine's own virtual devices and the device
// without ids or reports that wine's HID bus now and then adds beside the
// units are not units.
bool isFleetUnit(const HidDevice& device) {
    return device.vendorId != WINE_VIRTUAL_VENDOR && (device.inputLength > 0 || device.outputLength > 0);
}

}  // namespace

void forEachHidInterface(const std::function<void(const char* path)>& visit) {
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO set = SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &interfaceData); ++index) {
        DWORD size = 0;
        // Meant to fail for want of a buffer: it only fills in the size that the second call
        // needs.
        SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &size, nullptr);
        // The extra structure keeps the cbSize write inside the storage even if the size came back
        // as 0.
        std::vector<char> storage(size + sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
        // SetupAPI expects the size of the fixed structure here, not that of the buffer with the
        // path.
        detail->cbSize = sizeof *detail;
        if (SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, size, nullptr, nullptr)) {
            // The path lies in this turn's storage, so a visitor that keeps it must copy it.
            visit(detail->DevicePath);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
}

std::vector<HidDevice> usableHidDevices(bool describe) {
    std::vector<HidDevice> devices;
    forEachHidInterface([&](const char* path) {
        HANDLE probe = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            if (describe) std::printf("  %s: does not open for reading and writing\n", path);
            return;
        }
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        HIDP_CAPS caps{};
        if (HidD_GetAttributes(probe, &attributes) && HidD_GetPreparsedData(probe, &preparsed)) {
            if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
                // The lengths count the report ID byte: 8 bytes of data show as 9, and 0 means no
                // such report.
                devices.push_back({attributes.VendorID, attributes.ProductID, caps.InputReportByteLength,
                                   caps.OutputReportByteLength});
                if (describe)
                    std::printf("  %s: vendor %04X product %04X, input report %u bytes, output report %u bytes\n", path,
                                attributes.VendorID, attributes.ProductID, caps.InputReportByteLength,
                                caps.OutputReportByteLength);
            }
            HidD_FreePreparsedData(preparsed);
        }
        CloseHandle(probe);
    });
    return devices;
}

// Surplus units keep it waiting just as missing ones do. The limit is tested after a look, so even
// a limit of 0 gets one, and on false `units` holds what the last look found.
bool awaitFleetUnits(std::size_t count, ULONGLONG limitMs, std::vector<HidDevice>* units) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        units->clear();
        for (const HidDevice& device : usableHidDevices(false)) {
            if (isFleetUnit(device)) units->push_back(device);
        }
        if (units->size() == count) return true;
        if (GetTickCount64() - start > limitMs) return false;
        Sleep(FLEET_POLL_MS);
    }
}
