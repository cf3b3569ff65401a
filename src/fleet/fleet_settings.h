// Every setting of a unit in a fleet file, in one table, and every fault in
// another: the reader (fleet_file.cpp), the writer (fleet_writer.cpp), the
// settings and faults tables of docs/simulation.md (generated blocks,
// tools/docs-blocks) and the round trip of each row (sim_fleet_test.cpp)
// follow them, so a new setting is one row and cannot be forgotten in one of
// them. SimUnit's comparison covers every field for the fuzz target.
#pragma once

#include <cstdint>

#include "fleet/unit_model.h"

constexpr std::uint32_t FLEET_MAX_MS = 3600000;      // any delay or pause
constexpr std::int64_t FLEET_MAX_INTERVAL_MS = 255;  // bInterval is one byte

enum class FleetSettingKind : std::uint8_t {
    NUMBER,  // a number within [low, high], through get and set
    FLAG,    // the word alone: set(1); get gives 0 or 1
    PATH,    // a quoted device path, non-empty and unique in the file
    LABEL,   // a word the tests name the unit by, unique in the file
    SHAPE,   // a descriptor shape's name (FLEET_DESCRIPTOR_SHAPES)
    SPEED,   // low or full
    ANSWER,  // a command and its reply; given any number of times
    QUEUED,  // strings; given any number of times
    FAULT,   // a row of FLEET_FAULTS; given any number of times
};

// When the writer writes a setting.
enum class FleetWrite : std::uint8_t {
    ALWAYS,          // in every unit
    WHEN_KNOWN,      // in every unit whose writer knows it (the version: hidraw does not tell it)
    UNLESS_DEFAULT,  // where it differs from a new unit's
};

struct FleetSetting {
    const char* word;
    FleetSettingKind kind;
    FleetWrite write;
    bool required;  // every unit gives it
    bool hex;       // a NUMBER written as 0x%04X
    std::int64_t low;
    std::int64_t high;
    std::int64_t (*get)(const SimUnit& unit);  // NUMBER and FLAG
    void (*set)(SimUnit* unit, std::int64_t value);
    const char* syntax;       // the docs' form, as "vendor N"
    const char* meaning;      // the docs' text; a NUMBER's range follows it
    const char* defaultText;  // the docs' default where it is no number of a new unit
};

inline constexpr FleetSetting FLEET_SETTINGS[] = {
    {"vendor", FleetSettingKind::NUMBER, FleetWrite::ALWAYS, true, true, 0, 0xFFFF,
     [](const SimUnit& u) -> std::int64_t { return u.vendorId; },
     [](SimUnit* u, std::int64_t v) { u->vendorId = static_cast<std::uint16_t>(v); }, "vendor N", "USB vendor id",
     "required"},
    {"product", FleetSettingKind::NUMBER, FleetWrite::ALWAYS, true, true, 0, 0xFFFF,
     [](const SimUnit& u) -> std::int64_t { return u.productId; },
     [](SimUnit* u, std::int64_t v) { u->productId = static_cast<std::uint16_t>(v); }, "product N", "USB product id",
     "required"},
    {"version", FleetSettingKind::NUMBER, FleetWrite::WHEN_KNOWN, false, true, 0, 0xFFFF,
     [](const SimUnit& u) -> std::int64_t { return u.versionNumber; },
     [](SimUnit* u, std::int64_t v) { u->versionNumber = static_cast<std::uint16_t>(v); }, "version N",
     "device version", nullptr},
    {"input", FleetSettingKind::NUMBER, FleetWrite::ALWAYS, true, false, 0, 0xFFFF,
     [](const SimUnit& u) -> std::int64_t { return u.inputLength; },
     [](SimUnit* u, std::int64_t v) { u->inputLength = static_cast<std::uint16_t>(v); }, "input N",
     "input report length, counting the report-ID byte", "required"},
    {"output", FleetSettingKind::NUMBER, FleetWrite::ALWAYS, true, false, 0, 0xFFFF,
     [](const SimUnit& u) -> std::int64_t { return u.outputLength; },
     [](SimUnit* u, std::int64_t v) { u->outputLength = static_cast<std::uint16_t>(v); }, "output N",
     "output report length, counting the report-ID byte", "required"},
    {"report-id", FleetSettingKind::NUMBER, FleetWrite::UNLESS_DEFAULT, false, false, 0, 0xFF,
     [](const SimUnit& u) -> std::int64_t { return u.reportId; },
     [](SimUnit* u, std::int64_t v) { u->reportId = static_cast<std::uint8_t>(v); }, "report-id N",
     "the ID of the unit's input and output reports (0: its reports carry no ID)", nullptr},
    {"descriptor", FleetSettingKind::SHAPE, FleetWrite::UNLESS_DEFAULT, false, false, 0, 0, nullptr, nullptr,
     "descriptor SHAPE", "the report descriptor `uhid-units` shows the kernel; the simulator has none", "`vendor`"},
    {"path", FleetSettingKind::PATH, FleetWrite::UNLESS_DEFAULT, false, false, 0, 0, nullptr, nullptr, "path \"...\"",
     "device path; unique, non-empty", "`sim-unit-<index>`"},
    {"label", FleetSettingKind::LABEL, FleetWrite::UNLESS_DEFAULT, false, false, 0, 0, nullptr, nullptr, "label NAME",
     "what the unit is for, which tests name it by (letters, digits and `-`; unique); the simulator and the unit "
     "players ignore it",
     "none"},
    {"delay", FleetSettingKind::NUMBER, FleetWrite::ALWAYS, false, false, 0, FLEET_MAX_MS,
     [](const SimUnit& u) -> std::int64_t { return u.delayMs; },
     [](SimUnit* u, std::int64_t v) { u->delayMs = static_cast<std::uint32_t>(v); }, "delay N",
     "ms before each input report of a reply", nullptr},
    {"write-latency", FleetSettingKind::NUMBER, FleetWrite::UNLESS_DEFAULT, false, false, 0, FLEET_MAX_MS,
     [](const SimUnit& u) -> std::int64_t { return u.writeLatencyMs; },
     [](SimUnit* u, std::int64_t v) { u->writeLatencyMs = static_cast<std::uint32_t>(v); }, "write-latency N",
     "ms from a write's start, when the unit hears it, to its end", nullptr},
    {"silent", FleetSettingKind::FLAG, FleetWrite::UNLESS_DEFAULT, false, false, 0, 1,
     [](const SimUnit& u) -> std::int64_t { return u.silent ? 1 : 0; },
     [](SimUnit* u, std::int64_t v) { u->silent = v != 0; }, "silent", "hears commands, never answers", nullptr},
    {"queued", FleetSettingKind::QUEUED, FleetWrite::UNLESS_DEFAULT, false, false, 0, 0, nullptr, nullptr,
     "queued \"...\" ...", "reports the unit sends right after each channel open", "none"},
    {"answer", FleetSettingKind::ANSWER, FleetWrite::UNLESS_DEFAULT, false, false, 0, 0, nullptr, nullptr,
     "answer COMMAND REPLY", "see below", "none"},
    {"speed", FleetSettingKind::SPEED, FleetWrite::UNLESS_DEFAULT, false, false, 0, 0, nullptr, nullptr,
     "speed low\\|full",
     "the USB speed `usb-units` attaches the unit at; low speed carries reports of 8 bytes at most on the wire",
     "`full`"},
    {"out-endpoint", FleetSettingKind::FLAG, FleetWrite::UNLESS_DEFAULT, false, false, 0, 1,
     [](const SimUnit& u) -> std::int64_t { return u.usb.outEndpoint ? 1 : 0; },
     [](SimUnit* u, std::int64_t v) { u->usb.outEndpoint = v != 0; }, "out-endpoint",
     "`usb-units` gives the unit an interrupt OUT endpoint for its output reports; without it they come as "
     "SET_REPORT requests",
     nullptr},
    {"interval", FleetSettingKind::NUMBER, FleetWrite::UNLESS_DEFAULT, false, false, 1, FLEET_MAX_INTERVAL_MS,
     [](const SimUnit& u) -> std::int64_t { return u.usb.intervalMs; },
     [](SimUnit* u, std::int64_t v) { u->usb.intervalMs = static_cast<std::uint8_t>(v); }, "interval N",
     "bInterval of the unit's interrupt endpoints under `usb-units`, in ms: an input report at most once per N ms",
     nullptr},
    {"fault", FleetSettingKind::FAULT, FleetWrite::UNLESS_DEFAULT, false, false, 0, 0, nullptr, nullptr,
     "fault NAME [N]", "see below", "none"},
};

// Which of the unit's records a fault lands in.
enum class FleetFaultRecord : std::uint8_t {
    CALL,      // SimCallFaults: one platform call breaks; the simulator's only
    PLUGGING,  // SimPlugging: the unit leaves and comes back
    USB,       // SimUsb: its output pipe, as usb-units plays it
};

struct FleetFault {
    const char* name;
    FleetFaultRecord record;
    bool takesNumber;  // else the name alone: set(1)
    std::int64_t low;
    std::int64_t high;
    std::int64_t (*get)(const SimUnit& unit);
    void (*set)(SimUnit* unit, std::int64_t value);
    const char* effect;  // the docs' text
};

inline constexpr FleetFault FLEET_FAULTS[] = {
    {"detail-unreadable", FleetFaultRecord::CALL, false, 0, 1,
     [](const SimUnit& u) -> std::int64_t { return u.callFaults.detailUnreadable ? 1 : 0; },
     [](SimUnit* u, std::int64_t v) { u->callFaults.detailUnreadable = v != 0; },
     "the interface detail (device path) cannot be read"},
    {"probe-open-fails", FleetFaultRecord::CALL, false, 0, 1,
     [](const SimUnit& u) -> std::int64_t { return u.callFaults.probeOpenFails ? 1 : 0; },
     [](SimUnit* u, std::int64_t v) { u->callFaults.probeOpenFails = v != 0; }, "opening without overlapped I/O fails"},
    {"attributes-fail", FleetFaultRecord::CALL, false, 0, 1,
     [](const SimUnit& u) -> std::int64_t { return u.callFaults.attributesFail ? 1 : 0; },
     [](SimUnit* u, std::int64_t v) { u->callFaults.attributesFail = v != 0; }, "the attributes cannot be read"},
    {"preparsed-fails", FleetFaultRecord::CALL, false, 0, 1,
     [](const SimUnit& u) -> std::int64_t { return u.callFaults.preparsedFails ? 1 : 0; },
     [](SimUnit* u, std::int64_t v) { u->callFaults.preparsedFails = v != 0; }, "the preparsed data cannot be had"},
    // Either a signed value or its 32-bit pattern, as 0xC0110001.
    {"caps-status", FleetFaultRecord::CALL, true, INT32_MIN, UINT32_MAX,
     [](const SimUnit& u) -> std::int64_t { return u.callFaults.capsStatus; },
     [](SimUnit* u, std::int64_t v) {
         u->callFaults.capsStatus = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
     },
     "the capability read returns N: `0`, or negative as `-5` or `0xC0110001`"},
    {"channel-open-fails", FleetFaultRecord::CALL, false, 0, 1,
     [](const SimUnit& u) -> std::int64_t { return u.callFaults.channelOpenFails ? 1 : 0; },
     [](SimUnit* u, std::int64_t v) { u->callFaults.channelOpenFails = v != 0; }, "opening for overlapped I/O fails"},
    {"event-fails", FleetFaultRecord::CALL, false, 0, 1,
     [](const SimUnit& u) -> std::int64_t { return u.callFaults.eventFails ? 1 : 0; },
     [](SimUnit* u, std::int64_t v) { u->callFaults.eventFails = v != 0; },
     "the event created right after this unit's channel open is not made"},
    {"writes-stall", FleetFaultRecord::CALL, false, 0, 1,
     [](const SimUnit& u) -> std::int64_t { return u.callFaults.writesStall ? 1 : 0; },
     [](SimUnit* u, std::int64_t v) { u->callFaults.writesStall = v != 0; },
     "a write never ends until it is cancelled"},
    {"unplug-after", FleetFaultRecord::PLUGGING, true, 0, 1000000000,
     [](const SimUnit& u) -> std::int64_t { return u.plugging.unplugAfter; },
     [](SimUnit* u, std::int64_t v) { u->plugging.unplugAfter = v; },
     "the unit is unplugged when N transfers (writes and reads on its channels) have been started: transfer N+1 "
     "finds it gone"},
    {"replug-after", FleetFaultRecord::PLUGGING, true, 0, FLEET_MAX_MS,
     [](const SimUnit& u) -> std::int64_t { return u.plugging.replugAfterMs; },
     [](SimUnit* u, std::int64_t v) { u->plugging.replugAfterMs = v; },
     "with `unplug-after`: the unit is plugged in again N ms (virtual time) after it went, as a new device, and the "
     "first enumeration from then on lists it; `uhid-units` ignores it (`plug I` brings a unit back there)"},
    {"nak-output", FleetFaultRecord::USB, true, 0, FLEET_MAX_MS,
     [](const SimUnit& u) -> std::int64_t { return u.usb.nakOutputMs; },
     [](SimUnit* u, std::int64_t v) { u->usb.nakOutputMs = static_cast<std::uint32_t>(v); },
     "`usb-units` only: each output report (a SET_REPORT request, or a transfer on the OUT endpoint) is left "
     "unanswered for N ms before the unit takes it; the kernel gives up after `KERNEL_USB_WRITE_TIMEOUT_MS` and "
     "cancels"},
    {"stall-output", FleetFaultRecord::USB, false, 0, 1,
     [](const SimUnit& u) -> std::int64_t { return u.usb.stallOutput ? 1 : 0; },
     [](SimUnit* u, std::int64_t v) { u->usb.stallOutput = v != 0; },
     "`usb-units` only: each output report is stalled, so the write fails at once"},
};
