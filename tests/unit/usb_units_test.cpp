// usb-units' side of USB/IP and the descriptors it gives the kernel: a
// command split across reads must wait for its end, the reply headers must be
// the bytes vhci-hcd reads, and the configuration must add up, or the kernel
// drops the device. No two units of a fleet may carry one serial string.
#include "discovery/identity.h"
#include "fleet/unit_model.h"
#include "usb_descriptors.h"
#include "usbip_wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t USB_DT_ENDPOINT = 0x05;
// Byte offsets in the descriptors, where USB 1.1 places the fields.
constexpr std::size_t DEVICE_MAX_PACKET0 = 7;
constexpr std::size_t DEVICE_VENDOR = 8;
constexpr std::size_t CONFIG_TOTAL_LENGTH = 2;
constexpr std::size_t FIRST_INTERFACE_ENDPOINTS = 9 + 4;  // after the 9-byte configuration
constexpr std::size_t ENDPOINT_ADDRESS = 2;
constexpr std::size_t ENDPOINT_MAX_PACKET = 4;
constexpr std::size_t ENDPOINT_INTERVAL = 6;
constexpr std::size_t HID_REPORT_LENGTH = 7;

void put32(std::vector<std::uint8_t>* bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes->push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A CMD_SUBMIT as vhci-hcd sends it, with `data` after its header.
std::vector<std::uint8_t> submit(std::uint32_t seqnum, std::uint32_t direction, std::uint32_t endpoint,
                                 std::uint32_t length, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t field : {USBIP_CMD_SUBMIT, seqnum, 0x00010002u, direction, endpoint, 0u, length, 0u, 0u, 10u}) {
        put32(&bytes, field);
    }
    bytes.insert(bytes.end(), {0x21, 0x09, 0x00, 0x02, 0x00, 0x00, 0x09, 0x00});  // SET_REPORT, output
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

TEST(UsbipWire, CommandsAreTakenWholeOrNotAtAll) {
    const std::vector<std::uint8_t> out = submit(7, USBIP_DIR_OUT, 0, 9, {0, 'Q', '1', '\r', 0, 0, 0, 0, 0});
    UsbipCommand command;
    for (std::size_t size : {std::size_t{0}, USBIP_HEADER_SIZE - 1, USBIP_HEADER_SIZE, out.size() - 1}) {
        EXPECT_EQ(parseUsbipCommand(out.data(), size, &command), 0) << size;
    }
    ASSERT_EQ(parseUsbipCommand(out.data(), out.size(), &command), static_cast<std::ptrdiff_t>(out.size()));
    EXPECT_EQ(command.seqnum, 7u);
    EXPECT_EQ(command.devid, 0x00010002u);
    EXPECT_EQ(command.transferLength, 9u);
    EXPECT_EQ(command.setup[1], 0x09);
    ASSERT_EQ(command.outData, out.data() + USBIP_HEADER_SIZE);
    EXPECT_EQ(command.outData[1], 'Q');

    // An IN transfer carries no data; the buffer length is what may come back.
    const std::vector<std::uint8_t> in = submit(8, USBIP_DIR_IN, INTERRUPT_IN_ENDPOINT, 64, {});
    EXPECT_EQ(parseUsbipCommand(in.data(), in.size(), &command), static_cast<std::ptrdiff_t>(USBIP_HEADER_SIZE));
    EXPECT_EQ(command.transferLength, 64u);
    EXPECT_EQ(command.outData, nullptr);

    std::vector<std::uint8_t> unlink;
    for (std::uint32_t field : {USBIP_CMD_UNLINK, 9u, 0u, 0u, 0u, 7u}) {
        put32(&unlink, field);
    }
    unlink.resize(USBIP_HEADER_SIZE);
    EXPECT_EQ(parseUsbipCommand(unlink.data(), unlink.size(), &command),
              static_cast<std::ptrdiff_t>(USBIP_HEADER_SIZE));
    EXPECT_EQ(command.command, USBIP_CMD_UNLINK);
    EXPECT_EQ(command.unlinkSeqnum, 7u);
}

TEST(UsbipWire, WhatNoHidHostSendsIsRefused) {
    UsbipCommand command;
    std::vector<std::uint8_t> reply = submit(1, USBIP_DIR_IN, 0, 8, {});
    reply[3] = static_cast<std::uint8_t>(USBIP_RET_SUBMIT);  // a reply, not a command
    EXPECT_EQ(parseUsbipCommand(reply.data(), reply.size(), &command), -1);
    const std::vector<std::uint8_t> huge = submit(1, USBIP_DIR_OUT, 0, USBIP_MAX_TRANSFER + 1, {});
    EXPECT_EQ(parseUsbipCommand(huge.data(), huge.size(), &command), -1);
}

TEST(UsbipWire, RepliesAreBigEndianHeaders) {
    UsbipCommand command;
    command.seqnum = 0x01020304;
    command.devid = 0x00010002;
    std::uint8_t header[USBIP_HEADER_SIZE];
    putRetSubmit(header, command, -32, 0x0A0B);
    const std::uint8_t submitStart[] = {0, 0, 0, 3, 1, 2, 3,    4,    0,    1,    0, 2, 0,    0,
                                        0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xE0, 0, 0, 0x0A, 0x0B};
    EXPECT_EQ(std::vector<std::uint8_t>(header, header + sizeof submitStart),
              std::vector<std::uint8_t>(submitStart, submitStart + sizeof submitStart));
    putRetUnlink(header, command, -104);
    const std::uint8_t unlinkStart[] = {0, 0, 0, 4, 1, 2, 3, 4, 0,    1,    0,    2,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x98};
    EXPECT_EQ(std::vector<std::uint8_t>(header, header + sizeof unlinkStart),
              std::vector<std::uint8_t>(unlinkStart, unlinkStart + sizeof unlinkStart));
    EXPECT_EQ(header[USBIP_HEADER_SIZE - 1], 0);
}

// The descriptors walk as the kernel walks them: each one's bLength to the
// next, adding up to wTotalLength, with the endpoints the fleet asks for.
TEST(UsbDescriptors, ConfigurationAddsUp) {
    const struct {
        UsbSpeed speed;
        bool outEndpoint;
        std::uint8_t packet;
    } cases[] = {
        {UsbSpeed::LOW, false, 8}, {UsbSpeed::LOW, true, 8}, {UsbSpeed::FULL, false, 64}, {UsbSpeed::FULL, true, 64}};
    for (const auto& c : cases) {
        SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
        unit.usb.speed = c.speed;
        unit.usb.outEndpoint = c.outEndpoint;
        unit.usb.intervalMs = 20;
        const std::vector<std::uint8_t> device = deviceDescriptor(unit);
        ASSERT_EQ(device.size(), device[0]);
        EXPECT_EQ(device[DEVICE_MAX_PACKET0], c.packet);
        EXPECT_EQ(device[DEVICE_VENDOR] | device[DEVICE_VENDOR + 1] << 8, 0x0665);

        const std::vector<std::uint8_t> config = configurationDescriptor(unit, 27);
        ASSERT_EQ(config.size(),
                  static_cast<std::size_t>(config[CONFIG_TOTAL_LENGTH] | config[CONFIG_TOTAL_LENGTH + 1] << 8));
        std::vector<std::uint8_t> types;
        std::vector<std::uint8_t> endpoints;
        for (std::size_t at = 0; at < config.size(); at += config[at]) {
            ASSERT_GT(config[at], 1);
            types.push_back(config[at + 1]);
            if (config[at + 1] == USB_DT_ENDPOINT) {
                endpoints.push_back(config[at + ENDPOINT_ADDRESS]);
                EXPECT_EQ(config[at + ENDPOINT_MAX_PACKET], c.packet);
                EXPECT_EQ(config[at + ENDPOINT_INTERVAL], 20);
            }
            if (config[at + 1] == HID_DT_HID) {
                EXPECT_EQ(config[at + HID_REPORT_LENGTH] | config[at + HID_REPORT_LENGTH + 1] << 8, 27);
            }
        }
        EXPECT_EQ(config[FIRST_INTERFACE_ENDPOINTS], c.outEndpoint ? 2 : 1);
        std::vector<std::uint8_t> expected{0x81};
        if (c.outEndpoint) expected.push_back(0x02);
        EXPECT_EQ(endpoints, expected);
        EXPECT_EQ(types.front(), USB_DT_CONFIG);
    }
}

TEST(UsbDescriptors, StringsAreUtf16) {
    EXPECT_EQ(stringDescriptor(STRING_LANGUAGES, ""), (std::vector<std::uint8_t>{4, USB_DT_STRING, 0x09, 0x04}));
    EXPECT_EQ(stringDescriptor(STRING_SERIAL, "G1"), (std::vector<std::uint8_t>{6, USB_DT_STRING, 'G', 0, '1', 0}));
    // bLength is one byte: a long text is cut, never wrapped round.
    const std::vector<std::uint8_t> longest = stringDescriptor(STRING_PRODUCT, std::string(300, 'x'));
    EXPECT_EQ(longest.size(), longest[0]);
}

// Each unit's node is found by its HID_UNIQ, the serial string: a fleet where
// two units would share one is refused, naming both and the serial.
TEST(UsbSerials, SharedSerialsAreRefused) {
    const std::string longSerial(SERIAL_MAX_CHARS, 'S');
    const struct {
        const char* name;
        std::vector<std::string> identities;  // "": no identity answer
        const char* units;                    // the pair named; nullptr: the fleet is played
        std::string serial;
    } cases[] = {
        {"every serial its own", {"GASV0001\r", "GASV0002\r", ""}, nullptr, ""},
        {"one serial twice", {"GASV0001\r", "GASV0002\r", "GASV0001\r"}, "units 0 and 2", "GASV0001"},
        {"the first repeat, with what it repeats", {"A\r", "B\r", "B\r", "A\r"}, "units 1 and 2", "B"},
        {"the text after the CR is no part of it", {"GASV0001\r", "GASV0001\r  "}, "units 0 and 1", "GASV0001"},
        {"units without one are told apart", {"", "", "NAK\r", "NAK\r"}, nullptr, ""},
        {"alike as far as HID_UNIQ keeps", {longSerial + "A\r", longSerial + "B\r"}, "units 0 and 1", longSerial},
    };
    for (const auto& c : cases) {
        std::vector<SimUnit> units;
        for (const std::string& identity : c.identities) {
            SimUnit unit = simUnitWith(0x0665, 0x5161, 9, 9);
            addAnswer(&unit, "Q1\r", "(230.0\r");
            if (!identity.empty()) {
                addAnswer(&unit, IDENTITY_QUERY, identity);
            }
            units.push_back(unit);
        }
        std::string error;
        EXPECT_EQ(serialsAreDistinct(units, &error), c.units == nullptr) << c.name;
        if (c.units != nullptr) {
            EXPECT_NE(error.find(c.units), std::string::npos) << c.name << ": " << error;
            EXPECT_NE(error.find('"' + c.serial + '"'), std::string::npos) << c.name << ": " << error;
        }
    }
}

}  // namespace
