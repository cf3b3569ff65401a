#include "fleet/fleet_writer.h"

#include <cstdio>

#include "fleet/fleet_file.h"
#include "fleet/hex_digits.h"

namespace {

constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE = 0x7F;

std::string hexNumber(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string setting(const char* word, const std::string& value) {
    return std::string("  ") + word + " " + value + "\n";
}

std::string answerLine(const SimAnswer& answer) {
    std::string line = "  answer " + (answer.anyCommand ? std::string("any") : fleetString(answer.command));
    for (const SimSegment& segment : answer.reply) {
        if (segment.pauseMs != 0) line += " pause " + std::to_string(segment.pauseMs);
        line += ' ' + fleetString(segment.bytes);
    }
    return line + "\n";
}

std::string faultLines(const SimFaults& faults) {
    const SimFaults none;
    std::string lines;
    for (const FleetFaultFlag& fault : FLEET_FAULT_FLAGS) {
        if (faults.*fault.flag) lines += setting("fault", fault.name);
    }
    if (faults.capsStatus != none.capsStatus)
        lines += setting("fault", "caps-status " + std::to_string(faults.capsStatus));
    if (faults.unplugAfter != none.unplugAfter) {
        lines += setting("fault", "unplug-after " + std::to_string(faults.unplugAfter));
    }
    if (faults.replugAfterMs != none.replugAfterMs) {
        lines += setting("fault", "replug-after " + std::to_string(faults.replugAfterMs));
    }
    return lines;
}

// The unit's shape on a USB bus and the faults of its output pipe.
std::string usbLines(const SimUsb& usb) {
    const SimUsb fresh;
    std::string lines;
    if (usb.speed != fresh.speed) lines += setting("speed", usb.speed == UsbSpeed::LOW ? "low" : "full");
    if (usb.outEndpoint) lines += "  out-endpoint\n";
    if (usb.intervalMs != fresh.intervalMs) lines += setting("interval", std::to_string(usb.intervalMs));
    if (usb.nakOutputMs != fresh.nakOutputMs) {
        lines += setting("fault", "nak-output " + std::to_string(usb.nakOutputMs));
    }
    if (usb.stallOutput) lines += setting("fault", "stall-output");
    return lines;
}

}  // namespace

std::string visibleText(const char* bytes, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        switch (byte) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (byte >= FIRST_PRINTABLE && byte < DELETE) {
                out.push_back(static_cast<char>(byte));
            } else {
                out += "\\x";
                appendHexByte(&out, byte);
            }
        }
    }
    return out;
}

std::string fleetString(const std::string& bytes) {
    std::string quoted = "\"";
    for (const char c : visibleText(bytes)) {
        if (c == '"') quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

std::string fleetUnitText(const SimUnit& unit, bool versionKnown) {
    const SimUnit fresh;
    std::string text =
        "unit\n" + setting("vendor", hexNumber(unit.vendorId)) + setting("product", hexNumber(unit.productId));
    if (versionKnown) text += setting("version", hexNumber(unit.versionNumber));
    text += setting("input", std::to_string(unit.inputLength)) + setting("output", std::to_string(unit.outputLength));
    if (unit.reportId != fresh.reportId) text += setting("report-id", std::to_string(unit.reportId));
    for (const FleetDescriptorShape& shape : FLEET_DESCRIPTOR_SHAPES) {
        if (shape.shape == unit.descriptor && unit.descriptor != fresh.descriptor) {
            text += setting("descriptor", shape.name);
        }
    }
    if (!unit.path.empty()) text += setting("path", fleetString(unit.path));
    text += setting("delay", std::to_string(unit.delayMs));
    if (unit.writeLatencyMs != fresh.writeLatencyMs) {
        text += setting("write-latency", std::to_string(unit.writeLatencyMs));
    }
    if (unit.silent) text += "  silent\n";
    if (!unit.queued.empty()) {
        std::string strings;
        for (const std::string& queued : unit.queued) strings += (strings.empty() ? "" : " ") + fleetString(queued);
        text += setting("queued", strings);
    }
    for (const SimAnswer& answer : unit.answers) text += answerLine(answer);
    return text + usbLines(unit.usb) + faultLines(unit.faults) + "end\n";
}
