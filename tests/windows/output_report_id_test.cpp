// The output report ID the Windows platform puts in byte 0 of every output
// report, on report descriptors with several numbered output reports: value
// fields, value arrays and ranges, button bitmaps and button arrays. Under
// wine the preparsed data comes from wine's own HID parser (hidparse.sys,
// which also gives each report ID's length: the one to pick is the longest),
// and the capabilities from hid.dll, as for a device. The parser is the
// prefix's own, or wine's build of it for this width named by the argument
// (a 64-bit prefix holds no 32-bit one). Windows loads hidparse.sys in its
// kernel only, so there the test is skipped. Prints PASS/FAIL lines; exits
// non-zero on any failure.
//   hidups_output_report_test [HIDPARSE_SYS]
#include <windows.h>

extern "C" {
#include <hidsdi.h>
}

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "transport/platform/hid_platform.h"

namespace {

// The parser's description of a report descriptor, as the WDK's hidpddi.h
// lays it out (MinGW-w64 has no such header).
struct CollectionDescription {
    USAGE usagePage;
    USAGE usage;
    UCHAR collectionNumber;
    UCHAR reserved[15];
    USHORT inputLength;
    USHORT outputLength;
    USHORT featureLength;
    USHORT preparsedDataLength;
    PHIDP_PREPARSED_DATA preparsedData;
};
struct ReportIdLengths {
    UCHAR reportId;
    UCHAR collectionNumber;
    USHORT inputLength;
    USHORT outputLength;
    USHORT featureLength;
};
struct DeviceDescription {
    CollectionDescription* collections;
    ULONG collectionCount;
    ReportIdLengths* reportIds;
    ULONG reportIdCount;
    ULONG debug[8];
};
using GetCollectionDescription = NTSTATUS(NTAPI*)(const UCHAR*, ULONG, int, DeviceDescription*);
using FreeCollectionDescription = void(NTAPI*)(DeviceDescription*);
constexpr int NON_PAGED_POOL = 0;

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// A vendor-page application collection of 8-bit fields with logical range
// 0..255 around `items`.
std::vector<UCHAR> collection(std::initializer_list<UCHAR> items) {
    std::vector<UCHAR> descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00};
    // Item by item: GCC 12 warns wrongly (-Warray-bounds) on inserting the list whole.
    for (const UCHAR item : items) descriptor.push_back(item);
    descriptor.push_back(0xC0);
    return descriptor;
}

struct Case {
    const char* name;
    std::vector<UCHAR> descriptor;
};

const Case CASES[] = {
    {"4 value bytes (ID 1) beside a button array of 6 bytes (ID 2)",
     collection({0x85, 0x01, 0x09, 0x02, 0x75, 0x08, 0x95, 0x04, 0x91, 0x02,                          //
                 0x85, 0x02, 0x05, 0x09, 0x19, 0x01, 0x29, 0x10, 0x25, 0x10, 0x75, 0x08, 0x95, 0x06,  //
                 0x91, 0x00})},
    {"a button array of 8 nibbles (ID 5) beside 3 value bytes (ID 6)",
     collection({0x85, 0x05, 0x05, 0x09, 0x19, 0x01, 0x29, 0x0F, 0x25, 0x0F, 0x75, 0x04, 0x95, 0x08,  //
                 0x91, 0x00,                                                                          //
                 0x85, 0x06, 0x06, 0x00, 0xFF, 0x09, 0x02, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x03,  //
                 0x91, 0x02})},
    {"a range of 8 value bytes (ID 1) beside two 16-bit values (ID 2)",
     collection({0x85, 0x01, 0x19, 0x01, 0x29, 0x08, 0x75, 0x08, 0x95, 0x08, 0x91, 0x02,  //
                 0x85, 0x02, 0x09, 0x05, 0x09, 0x06, 0x27, 0xFF, 0xFF, 0x00, 0x00, 0x75,
                 0x10, 0x95, 0x02, 0x91, 0x02})},
    {"16 buttons of a bitmap (ID 1) beside a value byte (ID 2) and three 12-bit values (ID 3)",
     collection({0x85, 0x01, 0x05, 0x09, 0x19, 0x01, 0x29, 0x10, 0x25, 0x01, 0x75, 0x01, 0x95, 0x10,  //
                 0x91, 0x02,                                                                          //
                 0x85, 0x02, 0x06, 0x00, 0xFF, 0x09, 0x02, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x01,  //
                 0x91, 0x02,                                                                          //
                 0x85, 0x03, 0x09, 0x07, 0x26, 0xFF, 0x0F, 0x75, 0x0C, 0x95, 0x03, 0x91, 0x02})},
    {"buttons whose usage range runs backwards (ID 1) beside 3 value bytes (ID 2)",
     collection({0x85, 0x01, 0x05, 0x09, 0x19, 0x10, 0x29, 0x01, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08,  //
                 0x91, 0x02,                                                                          //
                 0x85, 0x02, 0x06, 0x00, 0xFF, 0x09, 0x02, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x03,  //
                 0x91, 0x02})},
    {"the same lengths under IDs 3 and 2: the lower ID",
     collection({0x85, 0x03, 0x09, 0x02, 0x75, 0x08, 0x95, 0x04, 0x91, 0x02,  //
                 0x85, 0x02, 0x09, 0x03, 0x75, 0x08, 0x95, 0x04, 0x91, 0x02})},
    {"no report IDs: 0",
     collection({0x09, 0x02, 0x75, 0x08, 0x95, 0x08, 0x91, 0x02, 0x09, 0x03, 0x95, 0x08, 0x81, 0x02})},
};

// The ID of the longest output report by the parser's own lengths, the
// lowest on a tie, and its length.
void longestByParser(const DeviceDescription& description, std::uint8_t* id, USHORT* length) {
    *id = 0;
    *length = 0;
    for (ULONG i = 0; i < description.reportIdCount; ++i) {
        const ReportIdLengths& report = description.reportIds[i];
        if (report.outputLength > *length || (report.outputLength == *length && report.reportId < *id)) {
            *id = report.reportId;
            *length = report.outputLength;
        }
    }
}

bool underWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    char system[MAX_PATH];
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    std::string parserPath = std::string(system, length) + "\\drivers\\hidparse.sys";
    HMODULE parser = LoadLibraryA(parserPath.c_str());
    if (parser == nullptr && argc > 1) {
        parserPath = argv[1];
        parser = LoadLibraryA(parserPath.c_str());
    }
    if (parser == nullptr && !underWine()) {
        std::printf("SKIP %s loads in the kernel only\n", parserPath.c_str());
        return 0;
    }
    check(parser != nullptr, "wine's HID parser loads from " + parserPath);
    if (parser == nullptr) return 1;
    const auto describe = reinterpret_cast<GetCollectionDescription>(
        reinterpret_cast<void (*)()>(GetProcAddress(parser, "HidP_GetCollectionDescription")));
    const auto release = reinterpret_cast<FreeCollectionDescription>(
        reinterpret_cast<void (*)()>(GetProcAddress(parser, "HidP_FreeCollectionDescription")));
    check(describe != nullptr && release != nullptr, "it exports the collection description calls");
    if (describe == nullptr || release == nullptr) return 1;

    for (const Case& test : CASES) {
        DeviceDescription description{};
        const NTSTATUS status =
            describe(test.descriptor.data(), static_cast<ULONG>(test.descriptor.size()), NON_PAGED_POOL, &description);
        check(status == HIDP_STATUS_SUCCESS && description.collectionCount == 1,
              std::string("the parser takes ") + test.name);
        if (status != HIDP_STATUS_SUCCESS || description.collectionCount != 1) continue;
        std::uint8_t wantedId = 0;
        USHORT wantedLength = 0;
        longestByParser(description, &wantedId, &wantedLength);
        HidCaps caps{};
        const std::int32_t capsStatus =
            hidGetCaps(reinterpret_cast<PreparsedData*>(description.collections[0].preparsedData), &caps);
        char result[128];
        std::snprintf(result, sizeof result, ": ID %u of %u bytes (wanted ID %u of %u bytes)",
                      unsigned{caps.outputReportId}, unsigned{caps.outputReportByteLength}, unsigned{wantedId},
                      unsigned{wantedLength});
        check(capsStatus == HID_STATUS_SUCCESS && caps.outputReportId == wantedId &&
                  caps.outputReportByteLength == wantedLength,
              std::string(test.name) + result);
        release(&description);
    }
    std::printf("%s: %d failure(s)\n", failures == 0 ? "PASS" : "FAIL", failures);
    return failures == 0 ? 0 : 1;
}
