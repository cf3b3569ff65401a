#include "unit_descriptor.h"

#include <initializer_list>

namespace {

// Short-item prefixes: the tag and type with the data size in the low bits.
constexpr std::uint8_t USAGE_PAGE_1 = 0x05;
constexpr std::uint8_t USAGE_PAGE_2 = 0x06;
constexpr std::uint8_t USAGE_1 = 0x09;
constexpr std::uint8_t COLLECTION = 0xA1;
constexpr std::uint8_t END_COLLECTION = 0xC0;
constexpr std::uint8_t REPORT_ID = 0x85;
constexpr std::uint8_t REPORT_SIZE_1 = 0x75;
constexpr std::uint8_t REPORT_SIZE_2 = 0x76;
constexpr std::uint8_t REPORT_COUNT_1 = 0x95;
constexpr std::uint8_t REPORT_COUNT_2 = 0x96;
constexpr std::uint8_t LOGICAL_MINIMUM_1 = 0x15;
constexpr std::uint8_t LOGICAL_MAXIMUM_1 = 0x25;
constexpr std::uint8_t LOGICAL_MAXIMUM_2 = 0x26;
constexpr std::uint8_t INPUT = 0x81;
constexpr std::uint8_t OUTPUT = 0x91;
constexpr std::uint8_t FEATURE = 0xB1;

constexpr std::uint8_t APPLICATION = 0x01;
constexpr std::uint8_t LOGICAL = 0x02;
constexpr std::uint8_t DATA_VARIABLE = 0x02;
constexpr std::uint8_t POWER_DEVICE_PAGE = 0x84;
constexpr std::uint8_t UPS_USAGE = 0x04;
constexpr std::uint8_t POWER_SUMMARY_USAGE = 0x24;

// The power-device shapes' feature reports: IDs from 1, each a logical
// collection of one field of 1 or 2 bytes, as a UPS lists its status values.
constexpr int POWER_DEVICE_FEATURES = 24;
constexpr int FULL_SIZE_FEATURES = 200;
constexpr int FEATURE_IDS_FEATURES = 3;

struct Writer {
    std::uint8_t* out;
    std::size_t size;
};

void put(Writer* w, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        w->out[w->size++] = b;
    }
}

std::uint8_t low(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }
std::uint8_t high(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }

// A byte field of the report's data bytes (the length less the ID byte) as one
// main item; its count in one data byte when it fits, as short descriptors have it.
void putField(Writer* w, std::uint16_t length, std::uint8_t mainItem, bool shortCount) {
    if (length < 2) {
        return;
    }
    const auto count = static_cast<std::uint16_t>(length - 1);
    if (shortCount && count <= 0xFF) {
        put(w, {REPORT_COUNT_1, low(count)});
    } else {
        put(w, {REPORT_COUNT_2, low(count), high(count)});
    }
    put(w, {USAGE_1, 0x01, mainItem, DATA_VARIABLE});
}

// The unit's own reports, under its report ID if it has one.
void putUnitReports(Writer* w, const SimUnit& unit, bool shortItems) {
    if (unit.reportId != 0) {
        put(w, {REPORT_ID, unit.reportId});
    }
    put(w, {LOGICAL_MINIMUM_1, 0x00, LOGICAL_MAXIMUM_2, 0xFF, 0x00, REPORT_SIZE_1, 0x08});
    putField(w, unit.inputLength, INPUT, shortItems);
    putField(w, unit.outputLength, OUTPUT, shortItems);
}

// Feature reports 1..count, each in its own logical collection, every third
// one 16 bits wide; all 2-byte items.
void putPowerFeatures(Writer* w, int count) {
    for (int id = 1; id <= count; ++id) {
        const auto usage = static_cast<std::uint8_t>(0x30 + id % 0x40);
        const std::uint8_t bits = id % 3 == 0 ? 16 : 8;
        put(w, {USAGE_1, usage, COLLECTION, LOGICAL, REPORT_ID, static_cast<std::uint8_t>(id), USAGE_1, usage,
                REPORT_SIZE_1, bits, REPORT_COUNT_1, 0x01, LOGICAL_MINIMUM_1, 0x00, LOGICAL_MAXIMUM_1, 0x7F, FEATURE,
                DATA_VARIABLE, END_COLLECTION});
    }
}

// Fills up to `total` bytes, the closing End Collection included, with
// global items that no main item follows.
void padTo(Writer* w, std::size_t total) {
    std::size_t left = total - 1 - w->size;
    if (left % 2 == 1) {
        put(w, {REPORT_SIZE_2, 0x08, 0x00});
        left -= 3;
    }
    for (; left > 0; left -= 2) {
        put(w, {REPORT_SIZE_1, 0x08});
    }
}

}  // namespace

// NOLINTNEXTLINE(readability-non-const-parameter): written through the Writer
std::size_t buildUnitDescriptor(const SimUnit& unit, std::uint8_t* out) {
    Writer w{out, 0};
    switch (unit.descriptor) {
    case DescriptorShape::VENDOR:
    case DescriptorShape::FEATURE_IDS:
        put(&w, {USAGE_PAGE_2, 0x00, 0xFF, USAGE_1, 0x01, COLLECTION, APPLICATION});
        putUnitReports(&w, unit, false);
        if (unit.descriptor == DescriptorShape::FEATURE_IDS) {
            for (int id = 1; id <= FEATURE_IDS_FEATURES; ++id) {
                put(&w, {REPORT_ID, static_cast<std::uint8_t>(id), REPORT_COUNT_1, static_cast<std::uint8_t>(4 * id),
                         USAGE_1, static_cast<std::uint8_t>(0x10 + id), FEATURE, DATA_VARIABLE});
            }
        }
        break;
    case DescriptorShape::BRIDGE:
        put(&w, {USAGE_PAGE_2, 0xA0, 0xFF, USAGE_1, 0x01, COLLECTION, APPLICATION});
        putUnitReports(&w, unit, true);
        break;
    case DescriptorShape::POWER_DEVICE:
    case DescriptorShape::FULL_SIZE:
        put(&w, {USAGE_PAGE_1, POWER_DEVICE_PAGE, USAGE_1, UPS_USAGE, COLLECTION, APPLICATION});
        putUnitReports(&w, unit, true);
        put(&w, {USAGE_1, POWER_SUMMARY_USAGE, COLLECTION, LOGICAL});
        putPowerFeatures(&w,
                         unit.descriptor == DescriptorShape::FULL_SIZE ? FULL_SIZE_FEATURES : POWER_DEVICE_FEATURES);
        put(&w, {END_COLLECTION});
        if (unit.descriptor == DescriptorShape::FULL_SIZE) {
            padTo(&w, UNIT_DESCRIPTOR_MAX);
        }
        break;
    }
    put(&w, {END_COLLECTION});
    return w.size;
}
