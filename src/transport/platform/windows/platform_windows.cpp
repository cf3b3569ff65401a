// The HID platform on Windows: device-setup services for enumeration, HID
// services for ids and capabilities, overlapped file I/O for reports.
#include <windows.h>

// MinGW-w64's HID headers declare C functions without a C++ guard.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "transport/platform/hid_platform.h"
#include "transport/platform/windows/error_text.h"

namespace {

static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) <= sizeof(InterfaceData::platformState));
static_assert(alignof(SP_DEVICE_INTERFACE_DATA) <= alignof(InterfaceData));
static_assert(WAIT_SIGNALLED == WAIT_OBJECT_0 && WAIT_TIMED_OUT == WAIT_TIMEOUT && WAIT_ERROR == WAIT_FAILED);

// What a channel's transfer keeps in Overlapped::platformState: the OVERLAPPED
// the system writes into until the transfer ends, and whether it really is
// under way. Only a pending transfer is waited for after a cancellation; one
// that failed at its start may never signal its event, and keeps the error.
struct TransferState {
    OVERLAPPED overlapped;
    bool pending;
    DWORD startError;  // GetLastError of a start that failed, else 0
};
static_assert(sizeof(TransferState) <= sizeof(Overlapped::platformState));
static_assert(alignof(TransferState) <= alignof(Overlapped));

HANDLE toHandle(PlatformHandle handle) { return reinterpret_cast<HANDLE>(handle); }
PlatformHandle fromHandle(HANDLE handle) { return reinterpret_cast<PlatformHandle>(handle); }

SP_DEVICE_INTERFACE_DATA loadInterface(const InterfaceData* data) {
    SP_DEVICE_INTERFACE_DATA interfaceData;
    std::memcpy(&interfaceData, data->platformState, sizeof interfaceData);
    return interfaceData;
}

TransferState* transferOf(Overlapped* ov) { return std::launder(reinterpret_cast<TransferState*>(ov->platformState)); }

// Starts one report transfer through `call` (ReadFile or WriteFile) on a
// fresh OVERLAPPED made from the caller's offsets and event, and records
// whether it went on in the background. The handle 0 is refused here rather
// than passed on, so a closed channel fails at once with the count 0 and
// leaves nothing to wait for.
template <typename Call>
bool startTransfer(PlatformHandle device, std::uint32_t* count, Overlapped* ov, Call call) {
    auto* transfer = new (ov->platformState) TransferState{};
    transfer->overlapped.Offset = ov->offset;
    transfer->overlapped.OffsetHigh = ov->offsetHigh;
    transfer->overlapped.hEvent = toHandle(ov->event);
    if (device == NO_HANDLE) {
        *count = 0;
        transfer->startError = ERROR_INVALID_HANDLE;
        return false;
    }
    DWORD stored = *count;
    const BOOL started = call(toHandle(device), &stored, &transfer->overlapped);
    const DWORD error = started ? ERROR_SUCCESS : GetLastError();
    transfer->pending = error == ERROR_IO_PENDING;
    transfer->startError = transfer->pending ? ERROR_SUCCESS : error;
    *count = stored;
    return started != FALSE;
}

constexpr int REPORT_IDS = 256;
constexpr ULONG ALL_BITS = 0xFFFFFFFFu;

// No HIDP status names a lack of memory; the parser's own failure stands for it.
constexpr NTSTATUS NO_MEMORY_STATUS = HIDP_STATUS_INTERNAL_ERROR;

// The output caps of one kind (value or button caps) through `get`, into a
// heap array in *caps that the caller frees (null when there are none). The
// parser's status, or NO_MEMORY_STATUS.
template <typename Cap, typename Get>
NTSTATUS outputCaps(PHIDP_PREPARSED_DATA data, USHORT count, Cap** caps, USHORT* got, Get get) {
    *caps = nullptr;
    *got = 0;
    if (count == 0) return HIDP_STATUS_SUCCESS;
    *caps = static_cast<Cap*>(std::calloc(count, sizeof(Cap)));
    if (*caps == nullptr) return NO_MEMORY_STATUS;
    USHORT length = count;
    const NTSTATUS status = get(HidP_Output, *caps, &length, data);
    if (status != HIDP_STATUS_SUCCESS) return status;
    *got = length < count ? length : count;
    return HIDP_STATUS_SUCCESS;
}

// The usages a cap covers, as the first usage and how many follow it: a
// range as the parser's data indexes number its fields, so that a range
// whose UsageMax lies below its UsageMin counts one usage rather than wrapping.
template <typename Cap>
void usagesOf(const Cap& cap, USAGE* first, std::uint32_t* count) {
    if (!cap.IsRange) {
        *first = cap.NotRange.Usage;
        *count = 1;
        return;
    }
    *first = cap.Range.UsageMin;
    const std::uint32_t usages =
        cap.Range.UsageMax >= cap.Range.UsageMin ? std::uint32_t{cap.Range.UsageMax} - cap.Range.UsageMin + 1u : 1u;
    const std::uint32_t fields = cap.Range.DataIndexMax >= cap.Range.DataIndexMin
                                     ? std::uint32_t{cap.Range.DataIndexMax} - cap.Range.DataIndexMin + 1u
                                     : 1u;
    *count = usages < fields ? usages : fields;
}

// Sets every bit of a value cap's fields in `report`: all ones in each
// value, each element of a value array. False when there was no memory for it.
bool fillValueFields(PHIDP_PREPARSED_DATA data, const HIDP_VALUE_CAPS& cap, char* report, ULONG length) {
    USAGE first = 0;
    std::uint32_t count = 0;
    usagesOf(cap, &first, &count);
    if (!cap.IsRange && cap.ReportCount > 1) {
        const std::uint32_t bytes = (std::uint32_t{cap.BitSize} * cap.ReportCount + 7u) / 8u;
        if (bytes == 0 || bytes > length) return true;  // no field outgrows its report
        char* ones = static_cast<char*>(std::malloc(bytes));
        if (ones == nullptr) return false;
        std::memset(ones, 0xFF, bytes);
        HidP_SetUsageValueArray(HidP_Output, cap.UsagePage, cap.LinkCollection, first, ones, static_cast<USHORT>(bytes),
                                data, report, length);
        std::free(ones);
        return true;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        HidP_SetUsageValue(HidP_Output, cap.UsagePage, cap.LinkCollection, static_cast<USAGE>(first + i), ALL_BITS,
                           data, report, length);
    }
    return true;
}

// Presses every button of a button cap in `report`: each bit of a bitmap,
// each element of an array (with the cap's highest usages first, whose
// indexes are not 0), as many as the report holds. False when there was no
// memory for it.
bool fillButtonFields(PHIDP_PREPARSED_DATA data, const HIDP_BUTTON_CAPS& cap, char* report, ULONG length) {
    USAGE first = 0;
    std::uint32_t count = 0;
    usagesOf(cap, &first, &count);
    USAGE* usages = static_cast<USAGE*>(std::calloc(count, sizeof(USAGE)));
    if (usages == nullptr) return false;
    for (std::uint32_t i = 0; i < count; ++i) usages[i] = static_cast<USAGE>(first + (count - 1 - i));
    ULONG set = count;
    HidP_SetUsages(HidP_Output, cap.UsagePage, cap.LinkCollection, usages, &set, data, report, length);
    std::free(usages);
    return true;
}

// The length of output report `id` as the parser lays it out: the report is
// made for the ID, every field of it is filled, and the length runs to the
// last byte a field took. Trailing padding, which no cap shows, is not
// counted; 0 when the collection has no output report of this ID. False
// when there was no memory to measure it.
bool outputReportLength(PHIDP_PREPARSED_DATA data, const HIDP_CAPS& caps, std::uint8_t id,
                        const HIDP_VALUE_CAPS* valueCaps, USHORT values, const HIDP_BUTTON_CAPS* buttonCaps,
                        USHORT buttons, char* report, std::uint32_t* measured) {
    const ULONG length = caps.OutputReportByteLength;
    *measured = 0;
    std::memset(report, 0, length);
    if (HidP_InitializeReportForID(HidP_Output, id, data, report, length) != HIDP_STATUS_SUCCESS) return true;
    for (USHORT i = 0; i < values; ++i) {
        if (valueCaps[i].ReportID == id && !fillValueFields(data, valueCaps[i], report, length)) return false;
    }
    for (USHORT i = 0; i < buttons; ++i) {
        if (buttonCaps[i].ReportID == id && !fillButtonFields(data, buttonCaps[i], report, length)) return false;
    }
    std::uint32_t last = 1;
    for (ULONG i = 1; i < length; ++i) {
        if (report[i] != 0) last = i + 1;
    }
    *measured = last;
    return true;
}

// The ID of the longest output report, the one OutputReportByteLength
// measures, into *id; 0 on a collection whose output reports carry no ID.
// The lowest ID wins a tie; when no report can be measured, the lowest
// output report ID the caps name, so that byte 0 is always one the HID stack
// takes. The parser's status, or NO_MEMORY_STATUS: without the ID every
// write to a unit with numbered reports would be refused, so a collection
// whose output caps cannot be read fails as one whose caps cannot be read.
NTSTATUS longestOutputReportId(PHIDP_PREPARSED_DATA data, const HIDP_CAPS& caps, std::uint8_t* id) {
    USHORT values = 0;
    USHORT buttons = 0;
    HIDP_VALUE_CAPS* valueCaps = nullptr;
    HIDP_BUTTON_CAPS* buttonCaps = nullptr;
    char* report = nullptr;
    NTSTATUS status = outputCaps(data, caps.NumberOutputValueCaps, &valueCaps, &values, HidP_GetValueCaps);
    if (status == HIDP_STATUS_SUCCESS)
        status = outputCaps(data, caps.NumberOutputButtonCaps, &buttonCaps, &buttons, HidP_GetButtonCaps);
    if (status == HIDP_STATUS_SUCCESS && caps.OutputReportByteLength > 0) {
        report = static_cast<char*>(std::malloc(caps.OutputReportByteLength));
        if (report == nullptr) status = NO_MEMORY_STATUS;
    }
    bool named[REPORT_IDS] = {};
    for (USHORT i = 0; i < values; ++i) named[valueCaps[i].ReportID] = true;
    for (USHORT i = 0; i < buttons; ++i) named[buttonCaps[i].ReportID] = true;

    int longest = -1;
    std::uint32_t longestLength = 0;
    for (int candidate = 0; candidate < REPORT_IDS && status == HIDP_STATUS_SUCCESS; ++candidate) {
        if (!named[candidate]) continue;
        if (longest < 0) longest = candidate;
        if (report == nullptr) break;
        std::uint32_t length = 0;
        if (!outputReportLength(data, caps, static_cast<std::uint8_t>(candidate), valueCaps, values, buttonCaps,
                                buttons, report, &length)) {
            status = NO_MEMORY_STATUS;
        } else if (length > longestLength) {
            longest = candidate;
            longestLength = length;
        }
    }
    std::free(report);
    std::free(buttonCaps);
    std::free(valueCaps);
    *id = static_cast<std::uint8_t>(longest < 0 ? 0 : longest);
    return status;
}

}  // namespace

PlatformHandle hidOpenInterfaceSet() {
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    return fromHandle(SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
}

bool hidEnumInterface(PlatformHandle set, std::uint32_t index, InterfaceData* data) {
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    if (!SetupDiEnumDeviceInterfaces(toHandle(set), nullptr, &hidGuid, index, &interfaceData)) return false;
    std::memcpy(data->platformState, &interfaceData, sizeof interfaceData);
    return true;
}

bool hidInterfaceDetailSize(PlatformHandle set, InterfaceData* data, std::uint32_t* size) {
    SP_DEVICE_INTERFACE_DATA interfaceData = loadInterface(data);
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(toHandle(set), &interfaceData, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return false;
    *size = required;
    return true;
}

bool hidReadInterfaceDetail(PlatformHandle set, InterfaceData* data, InterfaceDetail* detail, std::uint32_t size) {
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return false;
    SP_DEVICE_INTERFACE_DATA interfaceData = loadInterface(data);
    auto* record = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail);
    // The size of the fixed part, not of the whole record, is what the call checks.
    record->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    return SetupDiGetDeviceInterfaceDetailA(toHandle(set), &interfaceData, record, size, nullptr, nullptr) != FALSE;
}

const char* hidDetailPath(const InterfaceDetail* detail) {
    return reinterpret_cast<const SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail)->DevicePath;
}

void hidCloseInterfaceSet(PlatformHandle set) { SetupDiDestroyDeviceInfoList(toHandle(set)); }

PlatformHandle hidOpenDevice(const char* path, bool overlapped) {
    return fromHandle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr));
}

bool hidGetAttributes(PlatformHandle probe, HidAttributes* attributes) {
    HIDD_ATTRIBUTES hidAttributes{};
    hidAttributes.Size = sizeof hidAttributes;
    if (!HidD_GetAttributes(toHandle(probe), &hidAttributes)) return false;
    attributes->vendorId = hidAttributes.VendorID;
    attributes->productId = hidAttributes.ProductID;
    attributes->versionNumber = hidAttributes.VersionNumber;
    return true;
}

bool hidGetPreparsedData(PlatformHandle probe, PreparsedData** data) {
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(toHandle(probe), &preparsed)) return false;
    *data = reinterpret_cast<PreparsedData*>(preparsed);
    return true;
}

std::int32_t hidGetCaps(PreparsedData* data, HidCaps* caps) {
    // Members the call does not write keep the caller's values, as if it
    // wrote into the caller's record.
    HIDP_CAPS hidCaps{};
    hidCaps.Usage = caps->usage;
    hidCaps.UsagePage = caps->usagePage;
    hidCaps.InputReportByteLength = caps->inputReportByteLength;
    hidCaps.OutputReportByteLength = caps->outputReportByteLength;
    hidCaps.FeatureReportByteLength = caps->featureReportByteLength;
    const auto preparsed = reinterpret_cast<PHIDP_PREPARSED_DATA>(data);
    NTSTATUS status = HidP_GetCaps(preparsed, &hidCaps);
    caps->usage = hidCaps.Usage;
    caps->usagePage = hidCaps.UsagePage;
    caps->inputReportByteLength = hidCaps.InputReportByteLength;
    caps->outputReportByteLength = hidCaps.OutputReportByteLength;
    caps->featureReportByteLength = hidCaps.FeatureReportByteLength;
    if (status == HIDP_STATUS_SUCCESS) status = longestOutputReportId(preparsed, hidCaps, &caps->outputReportId);
    return static_cast<std::int32_t>(status);
}

void hidFreePreparsedData(PreparsedData* data) { HidD_FreePreparsedData(reinterpret_cast<PHIDP_PREPARSED_DATA>(data)); }

PlatformHandle hidCreateEvent() { return fromHandle(CreateEventA(nullptr, TRUE, TRUE, nullptr)); }

bool hidResetEvent(PlatformHandle event) { return ResetEvent(toHandle(event)) != FALSE; }

// A closed channel's wait fails at once by this rule, whatever the system
// makes of a null handle.
std::uint32_t hidWaitEvent(PlatformHandle event, std::uint32_t timeoutMs) {
    if (event == NO_HANDLE) return WAIT_ERROR;
    return WaitForSingleObject(toHandle(event), timeoutMs);
}

std::uint32_t hidWaitEvents(const PlatformHandle* events, std::uint32_t count, std::uint32_t timeoutMs) {
    static_assert(MAX_WAIT_EVENTS == MAXIMUM_WAIT_OBJECTS);
    if (events == nullptr || count == 0 || count > MAX_WAIT_EVENTS) return WAIT_ERROR;
    HANDLE handles[MAX_WAIT_EVENTS];
    for (std::uint32_t i = 0; i < count; ++i) {
        if (events[i] == NO_HANDLE) return WAIT_ERROR;
        handles[i] = toHandle(events[i]);
    }
    return WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
}

std::uint64_t hidClockMs() { return GetTickCount64(); }

bool hidWriteReport(PlatformHandle device, const std::uint8_t* report, std::uint32_t length, std::uint32_t* count,
                    Overlapped* ov) {
    return startTransfer(device, count, ov, [&](HANDLE file, DWORD* stored, OVERLAPPED* overlapped) {
        return WriteFile(file, report, length, stored, overlapped);
    });
}

bool hidReadReport(PlatformHandle device, std::uint8_t* buffer, std::uint32_t length, std::uint32_t* bytesRead,
                   Overlapped* ov) {
    return startTransfer(device, bytesRead, ov, [&](HANDLE file, DWORD* stored, OVERLAPPED* overlapped) {
        return ReadFile(file, buffer, length, stored, overlapped);
    });
}

bool hidTransferFailed(PlatformHandle device, Overlapped* ov, char* reason, std::uint32_t size) {
    TransferState* transfer = transferOf(ov);
    DWORD error = transfer->startError;
    DWORD transferred = 0;
    if (error == ERROR_SUCCESS && transfer->pending &&
        !GetOverlappedResult(toHandle(device), &transfer->overlapped, &transferred, FALSE)) {
        // A call that fails for its own reason tells nothing of a transfer
        // still under way: the OVERLAPPED's own status says whether it is.
        error = HasOverlappedIoCompleted(&transfer->overlapped) ? GetLastError() : ERROR_IO_INCOMPLETE;
    }
    if (error == ERROR_SUCCESS || error == ERROR_IO_INCOMPLETE) return false;  // done, or still under way
    std::snprintf(reason, size, "%s", windowsErrorText(error).c_str());
    return true;
}

bool hidCancelIo(PlatformHandle device, Overlapped* /*ov*/) { return CancelIo(toHandle(device)) != FALSE; }

// Asks without waiting: the I/O is over once GetOverlappedResult no longer
// says it is incomplete, whether it succeeded, failed or was cancelled. Until
// then the system may still write the OVERLAPPED and the buffer. The record
// stays as it is, so hidTransferFailed can still read the outcome.
bool hidTransferEnded(PlatformHandle device, Overlapped* ov) {
    TransferState* transfer = transferOf(ov);
    if (!transfer->pending) return true;
    DWORD transferred = 0;
    if (GetOverlappedResult(toHandle(device), &transfer->overlapped, &transferred, FALSE)) return true;
    // A call that fails for its own reason (not the transfer's outcome) tells
    // nothing: the OVERLAPPED's own status still says whether it is over.
    return GetLastError() != ERROR_IO_INCOMPLETE && HasOverlappedIoCompleted(&transfer->overlapped);
}

// INVALID_HANDLE_VALUE is also the current process's pseudo-handle, and
// closing 0 raises under a debugger: neither reaches CloseHandle.
bool hidCloseHandle(PlatformHandle handle) {
    if (handle == NO_HANDLE || handle == INVALID_HANDLE) return false;
    return CloseHandle(toHandle(handle)) != FALSE;
}
