/*
 * Asks Windows directly which HID interfaces are present and how many handles this process has
 * open, so the tests can compare the library's results with a second source. Each interface is
 * opened just long enough to read its ids and report lengths, and an entry that fails a step is
 * left out of the list. Probe handles and the device set are closed before returning, so that a
 * later handle count does not include them.
 */
#include "hid_devices.h"

extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <cstdint>
#include <cstdio>

std::vector<HidDevice> usableHidDevices(bool describe) {
    std::vector<HidDevice> devices;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO set = SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return devices;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &interfaceData); ++index) {
        // The first detail call passes no buffer and only fetches the size needed for the
        // variable-length path.
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &size, nullptr);
        std::vector<char> storage(size + sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
        // The API wants the size of the fixed structure here, not of the whole buffer, and rejects
        // the second call otherwise.
        detail->cbSize = sizeof *detail;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, size, nullptr, nullptr)) continue;
        HANDLE probe = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            if (describe) std::printf("  %s: does not open for reading and writing\n", detail->DevicePath);
            continue;
        }
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        HIDP_CAPS caps{};
        // Preparsed data is fetched only after the attributes were read, so the free below runs
        // just when there is something to free.
        if (HidD_GetAttributes(probe, &attributes) && HidD_GetPreparsedData(probe, &preparsed)) {
            if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
                devices.push_back({attributes.VendorID, attributes.ProductID, caps.InputReportByteLength,
                                   caps.OutputReportByteLength});
                if (describe)
                    std::printf("  %s: vendor %04X product %04X, input report %u bytes, output report %u bytes\n",
                                detail->DevicePath, attributes.VendorID, attributes.ProductID,
                                caps.InputReportByteLength, caps.OutputReportByteLength);
            }
            HidD_FreePreparsedData(preparsed);
        }
        CloseHandle(probe);
    }
    SetupDiDestroyDeviceInfoList(set);
    return devices;
}

DWORD handleCount() {
    constexpr std::uintptr_t HANDLE_VALUES_END = 0x10000;
    DWORD count = 0;
    // Handle values are multiples of 4, so this asks for 4, 8 and so on up to 0xFFFC: 16,383
    // questions. A handle above that range would not be counted.
    for (std::uintptr_t value = 4; value < HANDLE_VALUES_END; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}
