// A simulated UPS unit: what it looks like on the bus and how it answers.
//
// Plain data shared by the in-process simulator and by anything else that
// plays units from a fleet file; no handles, no clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transport/platform/hid_platform.h"

// A run of reply bytes, started in a fresh input report after `pauseMs` of
// extra silence on top of the unit's usual delay.
struct SimSegment {
    std::uint32_t pauseMs = 0;
    std::string bytes;
    bool operator==(const SimSegment&) const = default;
};

// What the unit sends back when it hears `command` (exact bytes, the CR
// included) or, with `anyCommand`, any command that has no exact answer.
struct SimAnswer {
    bool anyCommand = false;
    std::string command;
    std::vector<SimSegment> reply;
    bool operator==(const SimAnswer&) const = default;
};

// Faults of single platform calls a unit shows on demand: each breaks one
// call for this unit. The simulator plays them; a unit on a kernel has no
// counterpart and the unit players ignore them.
struct SimCallFaults {
    bool detailUnreadable = false;  // its interface detail cannot be read
    bool probeOpenFails = false;    // opening without overlapped I/O fails
    bool attributesFail = false;
    bool preparsedFails = false;
    std::int32_t capsStatus = HID_STATUS_SUCCESS;  // 0 or negative breaks the capability read
    bool channelOpenFails = false;                 // opening for overlapped I/O fails
    bool eventFails = false;                       // the event made right after its channel open is not made
    bool writesStall = false;                      // a write never ends until cancelled
    bool operator==(const SimCallFaults&) const = default;
};

// When the unit leaves the bus on its own, and comes back.
struct SimPlugging {
    std::int64_t unplugAfter = -1;    // unplugged when this many transfers were started; -1 never
    std::int64_t replugAfterMs = -1;  // once unplugged so, plugged in again this much later; -1 never
    bool operator==(const SimPlugging&) const = default;
};

// The shape of the report descriptor a unit shows a kernel (uhid-units); the
// in-process simulator has no descriptor and gives the same capabilities for
// every shape. Each holds one input and one output report of the unit's
// lengths, under its report ID if it has one.
enum class DescriptorShape : std::uint8_t {
    VENDOR,        // a vendor-defined page with the two reports and nothing else
    BRIDGE,        // a serial bridge's: vendor page, a usage per byte, no feature report
    POWER_DEVICE,  // a power-device page of 2-byte items, with many numbered feature reports
    FEATURE_IDS,   // vendor page, and numbered feature reports beside the two
    FULL_SIZE,     // a power-device descriptor of 4096 bytes, the most a kernel takes
};

// How a unit shows on a USB bus, and the faults of its output pipe, as
// usb-units plays them; uhid-units and the in-process simulator have no USB
// pipes and leave it all out.
enum class UsbSpeed : std::uint8_t { LOW, FULL };
struct SimUsb {
    UsbSpeed speed = UsbSpeed::FULL;  // low speed: packets, and so reports, of 8 bytes at most
    bool outEndpoint = false;         // output reports on an interrupt OUT endpoint, else as SET_REPORT requests
    std::uint8_t intervalMs = 10;     // bInterval: an interrupt transfer completes at most once per this
    // Faults of the output pipe: each output report is left unanswered
    // (NAKed) for this long before the unit takes it, or stalled.
    std::uint32_t nakOutputMs = 0;
    bool stallOutput = false;
    bool operator==(const SimUsb&) const = default;
};

// Every field is a setting of a fleet file, one row of FLEET_SETTINGS or
// FLEET_FAULTS (fleet/fleet_settings.h); "Adding a fleet setting" in
// docs/test-units.md tells what a new one takes.
struct SimUnit {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0x0100;
    // Both lengths count the report-ID byte, as the capabilities give them.
    std::uint16_t inputLength = 9;
    std::uint16_t outputLength = 9;
    std::uint8_t reportId = 0;  // the ID of its input and output reports; 0: none
    DescriptorShape descriptor = DescriptorShape::VENDOR;
    std::string path;                  // empty: the simulator makes one from the unit's index
    std::string label;                 // what the tests name the unit by; empty: none
    std::uint32_t delayMs = 5;         // before each input report of a reply
    std::uint32_t writeLatencyMs = 2;  // from a write's start, when the unit hears it, to its end
    bool silent = false;               // hears commands, never answers
    std::vector<SimAnswer> answers;    // same command several times: used in turn, the last repeats
    std::vector<std::string> queued;   // sent right after each channel open; each starts a report
    SimCallFaults callFaults;
    SimPlugging plugging;
    SimUsb usb;
    // Every field, so that a comparison (the fleet fuzz target's round trip)
    // cannot leave a new one out.
    bool operator==(const SimUnit&) const = default;
};

// One-line builders for tests and tools.
SimUnit simUnitWith(std::uint16_t vendorId, std::uint16_t productId, std::uint16_t inputLength,
                    std::uint16_t outputLength);
// Adds an answer of one segment; `command` nullptr answers any command. Returns the answer
// so that more segments (with pauses) can be appended.
SimAnswer& addAnswer(SimUnit* unit, const char* command, const std::string& reply);
void addSegment(SimAnswer* answer, std::uint32_t pauseMs, const std::string& bytes);
// The answer's reply bytes, its segments joined and its pauses left out.
std::string replyText(const SimAnswer& answer);
