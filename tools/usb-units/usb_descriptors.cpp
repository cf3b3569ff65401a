/*
 * Builds the bytes the player returns for the kernel's GET_DESCRIPTOR requests, appending fields
 * in wire order with 16-bit values low byte first. The configuration embeds hidDescriptor's own
 * output, so the host reads the same HID descriptor inside it or alone. The serial string comes
 * from the unit's fleet answers, and the fleet check derives it through the same usbSerial call as
 * a plug does, so both see the same text.
 */
#include "usb_descriptors.h"

#include "discovery/identity.h"

#include <algorithm>

namespace {

constexpr std::uint8_t USB_DT_INTERFACE = 0x04;
constexpr std::uint8_t USB_DT_ENDPOINT = 0x05;
constexpr std::uint8_t DEVICE_SIZE = 18;
constexpr std::uint8_t CONFIG_SIZE = 9;
constexpr std::uint8_t INTERFACE_SIZE = 9;
constexpr std::uint8_t HID_SIZE = 9;
constexpr std::uint8_t ENDPOINT_SIZE = 7;

constexpr std::uint16_t BCD_USB_1_1 = 0x0110;
constexpr std::uint16_t BCD_HID_1_11 = 0x0111;
constexpr std::uint8_t FULL_SPEED_PACKET0 = 64;
constexpr std::uint8_t FULL_SPEED_PACKET = 64;
constexpr std::uint8_t CLASS_HID = 0x03;
constexpr std::uint8_t CONFIGURATION_VALUE = 1;
constexpr std::uint8_t BUS_POWERED = 0x80;
constexpr std::uint8_t MAX_POWER_100_MA = 50;  // in units of 2 mA
constexpr std::uint8_t ENDPOINT_IN = 0x80;
constexpr std::uint8_t TRANSFER_INTERRUPT = 0x03;
constexpr std::uint16_t LANGUAGE_EN_US = 0x0409;
// The header takes 2 bytes and each character 2, so 126 give 254; one more would make 256, which
// wraps to 0 in the length byte.
constexpr std::size_t MAX_STRING_CHARS = 126;  // bLength is one byte

void put16(std::vector<std::uint8_t>* out, std::uint16_t value) {
    out->push_back(static_cast<std::uint8_t>(value & 0xFF));
    out->push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

bool fitsLowSpeed(const SimUnit& unit) {
    // With no report ID a fleet length of 9 passes, as 8 bytes travel; with one, 8 is the limit.
    const std::size_t most = LOW_SPEED_PACKET + (unit.reportId == 0 ? 1 : 0);
    return unit.inputLength <= most && unit.outputLength <= most;
}

namespace {

std::uint8_t packetSize(const SimUnit& unit) {
    return unit.usb.speed == UsbSpeed::LOW ? static_cast<std::uint8_t>(LOW_SPEED_PACKET) : FULL_SPEED_PACKET;
}

void putEndpoint(std::vector<std::uint8_t>* out, const SimUnit& unit, std::uint8_t address) {
    out->insert(out->end(), {ENDPOINT_SIZE, USB_DT_ENDPOINT, address, TRANSFER_INTERRUPT});
    put16(out, packetSize(unit));
    // Interrupt intervals at low and full speed count 1 ms frames, so the milliseconds need no
    // conversion.
    out->push_back(unit.usb.intervalMs);
}

}  // namespace

std::vector<std::uint8_t> deviceDescriptor(const SimUnit& unit) {
    std::vector<std::uint8_t> out{DEVICE_SIZE, USB_DT_DEVICE};
    put16(&out, BCD_USB_1_1);
    // The class is given by the interface.
    out.insert(
        out.end(),
        {0, 0, 0, unit.usb.speed == UsbSpeed::LOW ? static_cast<std::uint8_t>(LOW_SPEED_PACKET) : FULL_SPEED_PACKET0});
    put16(&out, unit.vendorId);
    put16(&out, unit.productId);
    put16(&out, unit.versionNumber);
    // These indexes must match the order of the texts the player picks from; the final 1 is the
    // number of configurations.
    out.insert(out.end(), {STRING_MANUFACTURER, STRING_PRODUCT, STRING_SERIAL, 1});
    return out;
}

std::vector<std::uint8_t> hidDescriptor(std::size_t reportDescriptorSize) {
    std::vector<std::uint8_t> out{HID_SIZE, HID_DT_HID};
    put16(&out, BCD_HID_1_11);
    out.insert(out.end(), {0, 1, HID_DT_REPORT});  // no country; one report descriptor
    put16(&out, static_cast<std::uint16_t>(reportDescriptorSize));
    return out;
}

std::vector<std::uint8_t> configurationDescriptor(const SimUnit& unit, std::size_t reportDescriptorSize) {
    const std::uint8_t endpoints = unit.usb.outEndpoint ? 2 : 1;
    // Must equal the bytes appended below, since a host reads the header first and then asks for
    // this many: 9 + 9 + 9 + 7 = 34, or 41 with an OUT endpoint.
    const auto total = static_cast<std::uint16_t>(CONFIG_SIZE + INTERFACE_SIZE + HID_SIZE + endpoints * ENDPOINT_SIZE);
    std::vector<std::uint8_t> out{CONFIG_SIZE, USB_DT_CONFIG};
    put16(&out, total);
    out.insert(out.end(), {1, CONFIGURATION_VALUE, 0, BUS_POWERED, MAX_POWER_100_MA});
    out.insert(out.end(), {INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, endpoints, CLASS_HID, 0, 0, 0});
    const std::vector<std::uint8_t> hid = hidDescriptor(reportDescriptorSize);
    // The HID descriptor goes between the interface and its endpoints, the order the HID class
    // lays down.
    out.insert(out.end(), hid.begin(), hid.end());
    putEndpoint(&out, unit, ENDPOINT_IN | INTERRUPT_IN_ENDPOINT);
    if (unit.usb.outEndpoint) {
        putEndpoint(&out, unit, INTERRUPT_OUT_ENDPOINT);
    }
    return out;
}

std::vector<std::uint8_t> stringDescriptor(std::uint8_t index, const std::string& text) {
    // The 0 holds the place of the length, set once the text is in: three characters give 8.
    std::vector<std::uint8_t> out{0, USB_DT_STRING};
    if (index == STRING_LANGUAGES) {
        put16(&out, LANGUAGE_EN_US);
    } else {
        // The texts are ASCII: each byte is one UTF-16 unit.
        for (std::size_t i = 0; i < std::min(text.size(), MAX_STRING_CHARS); ++i) {
            // Going through unsigned char keeps a byte above 0x7F from being sign-extended into
            // the high half.
            put16(&out, static_cast<unsigned char>(text[i]));
        }
    }
    out[0] = static_cast<std::uint8_t>(out.size());
    return out;
}

// Takes the first usable answer in fleet order. A catch-all answer does not count as an identity,
// nor does an empty or NAK reply; the search then goes on to the next answer.
std::string usbSerial(const SimUnit& unit, int index) {
    for (const SimAnswer& answer : unit.answers) {
        const std::string reply = replyText(answer);
        const std::string text = reply.substr(0, reply.find('\r'));
        if (!answer.anyCommand && answer.command == IDENTITY_QUERY && !text.empty() &&
            text.find(NAK_MARK) == std::string::npos) {
            return text.substr(0, SERIAL_MAX_CHARS);
        }
    }
    // The index keeps units that fall back to this name distinct from one another.
    return "usb-units-" + std::to_string(index);
}

// Compares the strings after usbSerial's cut, so two serials that differ only past character 63
// count as the same.
bool serialsAreDistinct(const std::vector<SimUnit>& units, std::string* error) {
    std::vector<std::string> serials;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::string serial = usbSerial(units[i], static_cast<int>(i));
        // One serial is stored per unit passed, so a position in the list is also the unit's
        // index: serials A, B, A report units 0 and 2.
        const auto earlier = std::find(serials.begin(), serials.end(), serial);
        if (earlier != serials.end()) {
            *error = "units " + std::to_string(earlier - serials.begin()) + " and " + std::to_string(i) +
                     " have the same USB serial string \"" + serial +
                     "\" (their HID_UNIQ): each unit needs an identity reply of its own";
            return false;
        }
        serials.push_back(serial);
    }
    return true;
}
