/*
 * Turns a SimUnit into fleet text by walking the FLEET_SETTINGS table: fleetUnitText asks
 * settingLines for the text of each row, and the row's kind decides how the value is fetched and
 * spelled. Faults go through a second table, FLEET_FAULTS. What counts as a default is read from a
 * freshly built SimUnit, not from constants here. Byte strings pass through visibleText for
 * escaping and then fleetString for quoting. No state is kept between calls.
 */
#include "fleet/fleet_writer.h"

#include <cstdio>

#include "fleet/fleet_file.h"
#include "fleet/hex_digits.h"

namespace {

constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE = 0x7F;

// Pads to at least four digits, so 255 gives 0x00FF. A 32-bit value takes at most eight digits,
// which with the prefix and the NUL fits the buffer.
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
        // A zero pause is left out, as it is the segment's default. An answer to Q and CR with a
        // second segment after 200 ms reads: answer "Q\r" "abc" pause 200 "def".
        if (segment.pauseMs != 0) line += " pause " + std::to_string(segment.pauseMs);
        line += ' ' + fleetString(segment.bytes);
    }
    return line + "\n";
}

// Every fault the unit shows, in FLEET_FAULTS' order.
std::string faultLines(const SimUnit& unit) {
    const SimUnit fresh;
    std::string lines;
    for (const FleetFault& fault : FLEET_FAULTS) {
        const std::int64_t value = fault.get(unit);
        // Compared with the fresh unit's value, not with zero, because some faults rest at another
        // number: unplugAfter is -1 when unused.
        if (value == fault.get(fresh)) continue;
        lines += setting("fault", fault.takesNumber ? std::string(fault.name) + " " + std::to_string(value)
                                                    : std::string(fault.name));
    }
    return lines;
}

std::string numberText(const FleetSetting& row, std::int64_t value) {
    return row.hex ? hexNumber(static_cast<unsigned>(value)) : std::to_string(value);
}

std::string shapeName(DescriptorShape shape) {
    for (const FleetDescriptorShape& known : FLEET_DESCRIPTOR_SHAPES) {
        if (known.shape == shape) return known.name;
    }
    return "";
}

// The line or lines of one setting; none where it is not written.
std::string settingLines(const FleetSetting& row, const SimUnit& unit, bool versionKnown) {
    // Changing an initialiser in SimUnit also changes which settings are left out here.
    const SimUnit fresh;
    switch (row.kind) {
    case FleetSettingKind::NUMBER: {
        const std::int64_t value = row.get(unit);
        const bool written = row.write == FleetWrite::ALWAYS || (row.write == FleetWrite::WHEN_KNOWN && versionKnown) ||
                             (row.write == FleetWrite::UNLESS_DEFAULT && value != row.get(fresh));
        return written ? setting(row.word, numberText(row, value)) : "";
    }
    case FleetSettingKind::FLAG:
        return row.get(unit) != 0 ? std::string("  ") + row.word + "\n" : "";
    case FleetSettingKind::PATH:
        return unit.path.empty() ? "" : setting(row.word, fleetString(unit.path));
    case FleetSettingKind::LABEL:
        return unit.label.empty() ? "" : setting(row.word, unit.label);
    case FleetSettingKind::SHAPE:
        return unit.descriptor == fresh.descriptor ? "" : setting(row.word, shapeName(unit.descriptor));
    case FleetSettingKind::SPEED:
        return unit.usb.speed == fresh.usb.speed ? ""
                                                 : setting(row.word, unit.usb.speed == UsbSpeed::LOW ? "low" : "full");
    case FleetSettingKind::QUEUED: {
        if (unit.queued.empty()) return "";
        std::string strings;
        // A quoted string holds at least its two quotes, so strings is empty only before the first
        // item, even when a queued string is itself empty.
        for (const std::string& queued : unit.queued) strings += (strings.empty() ? "" : " ") + fleetString(queued);
        return setting(row.word, strings);
    }
    case FleetSettingKind::ANSWER: {
        std::string lines;
        // Order matters: chooseAnswer plays several answers to one command in turn.
        for (const SimAnswer& answer : unit.answers) lines += answerLine(answer);
        return lines;
    }
    case FleetSettingKind::FAULT:
        return faultLines(unit);
    }
    return "";
}

}  // namespace

std::string visibleText(const char* bytes, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        // Where char is signed, bytes from 0x80 up would be negative; as unsigned they compare
        // correctly and 0xB0 comes out as \xb0.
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
    std::string text = "unit\n";
    for (const FleetSetting& row : FLEET_SETTINGS) text += settingLines(row, unit, versionKnown);
    return text + "end\n";
}
