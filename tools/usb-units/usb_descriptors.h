// The standard and HID class descriptors of a played USB unit: one
// configuration, one HID interface with an interrupt IN endpoint, and an
// interrupt OUT endpoint where the fleet gives the unit one; and its serial
// string.
#pragma once

#include "fleet/unit_model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint8_t USB_DT_DEVICE = 0x01;
constexpr std::uint8_t USB_DT_CONFIG = 0x02;
constexpr std::uint8_t USB_DT_STRING = 0x03;
constexpr std::uint8_t HID_DT_HID = 0x21;
constexpr std::uint8_t HID_DT_REPORT = 0x22;

// The endpoint numbers, as the kernel's USB/IP commands name them.
constexpr std::uint32_t INTERRUPT_IN_ENDPOINT = 1;
constexpr std::uint32_t INTERRUPT_OUT_ENDPOINT = 2;

// The string descriptor indexes.
constexpr std::uint8_t STRING_LANGUAGES = 0;
constexpr std::uint8_t STRING_MANUFACTURER = 1;
constexpr std::uint8_t STRING_PRODUCT = 2;
constexpr std::uint8_t STRING_SERIAL = 3;

// The most data bytes of one packet at low speed, and so of one report on the wire.
constexpr std::size_t LOW_SPEED_PACKET = 8;

// Whether the unit's reports fit the one packet low speed carries: the
// fleet's lengths count an ID byte that unnumbered reports leave off the wire.
bool fitsLowSpeed(const SimUnit& unit);

// What the kernel keeps of a serial string as the device's HID_UNIQ (usbhid
// reads it into 64 bytes, its NUL among them).
constexpr std::size_t SERIAL_MAX_CHARS = 63;

std::vector<std::uint8_t> deviceDescriptor(const SimUnit& unit);
// The whole configuration: its interface, HID and endpoint descriptors after it.
std::vector<std::uint8_t> configurationDescriptor(const SimUnit& unit, std::size_t reportDescriptorSize);
// The interface's HID descriptor alone, as a GET_DESCRIPTOR for it gives it.
std::vector<std::uint8_t> hidDescriptor(std::size_t reportDescriptorSize);
// String descriptor `index`: the language list, or `text` in UTF-16.
std::vector<std::uint8_t> stringDescriptor(std::uint8_t index, const std::string& text);

// The serial string of the fleet's unit `index`: the serial number its
// identity query gives (the reply's text before the CR), as a real unit
// carries it, cut to what HID_UNIQ keeps; a unit without one is told apart
// by its place.
std::string usbSerial(const SimUnit& unit, int index);
// A unit's hidraw node is found by its HID_UNIQ, so two units with one serial
// cannot be told apart: false for such a fleet, with `error` naming the first
// unit that repeats a serial, the unit it repeats, and the serial.
bool serialsAreDistinct(const std::vector<SimUnit>& units, std::string* error);
