#include "transport/platform/linux/report_descriptor.h"
#include "unit_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Boot mouse: three buttons, five bits padding, X and Y; no report IDs.
const Bytes MOUSE = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
                     0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
                     0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15,
                     0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};

// Boot keyboard: modifiers, reserved byte, six key codes in; five LEDs and
// three bits padding out.
const Bytes KEYBOARD = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
                        0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
                        0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
                        0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

// Keyboard with media keys: report 1 the boot keyboard's reports, report 2 a
// 16-bit consumer-control usage in its own top-level collection.
const Bytes KEYBOARD_WITH_MEDIA_KEYS = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08,
    0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00,
    0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0, 0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85,
    0x02, 0x15, 0x00, 0x26, 0xFF, 0x03, 0x19, 0x00, 0x2A, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0};

// UPS-like unit on a vendor-defined page: eight data bytes each way, no IDs.
const Bytes VENDOR_UNIT = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                           0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0x95, 0x08, 0x09, 0x01, 0x91, 0x02, 0xC0};

// Several reports of each kind: inputs 1 (8 bytes), 2 (2) and 3 (31); outputs
// 4 (16) and 5 (1); features 6 (63) and 7 (3). Report 1 is continued after
// report 2, so fields of one ID add up across the descriptor.
const Bytes MANY_REPORTS = {0x06, 0xA0, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x08, 0x15, 0x00, 0x26, 0xFF, 0x00,
                            0x85, 0x01, 0x95, 0x05, 0x09, 0x01, 0x81, 0x02, 0x85, 0x02, 0x95, 0x02, 0x09, 0x02,
                            0x81, 0x02, 0x85, 0x01, 0x95, 0x03, 0x09, 0x01, 0x81, 0x02, 0x85, 0x03, 0x95, 0x1F,
                            0x09, 0x03, 0x81, 0x02, 0x85, 0x04, 0x95, 0x10, 0x09, 0x04, 0x91, 0x02, 0x85, 0x05,
                            0x95, 0x01, 0x09, 0x05, 0x91, 0x02, 0x85, 0x06, 0x95, 0x3F, 0x09, 0x06, 0xB1, 0x02,
                            0x85, 0x07, 0x95, 0x03, 0x09, 0x07, 0xB1, 0x02, 0xC0};

// Push and Pop around a differently sized field, a long item that must be
// skipped, and the collection's page given inside a four-byte usage.
const Bytes PUSH_POP_LONG_ITEM = {0x0B, 0x01, 0x00, 0xA0, 0xFF, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04,
                                  0x81, 0x02, 0xA4, 0x75, 0x20, 0x95, 0x02, 0x81, 0x02, 0xB4, 0xFE,
                                  0x02, 0x10, 0xAA, 0xBB, 0x95, 0x02, 0x81, 0x02, 0x91, 0x02, 0xC0};

struct GoodCase {
    const char* name;
    const Bytes* desc;
    ReportLengths expected;
    std::vector<std::size_t> wholeCuts;  // lengths of leading parts that are whole descriptors
};

const GoodCase GOOD_CASES[] = {
    {"mouse", &MOUSE, {4, 0, 0, 0x01, 0x02, false, false, false, 0}, {}},
    {"keyboard", &KEYBOARD, {9, 2, 0, 0x01, 0x06, false, false, false, 0}, {}},
    {"keyboard with media keys", &KEYBOARD_WITH_MEDIA_KEYS, {9, 2, 0, 0x01, 0x06, true, true, false, 1}, {65, 67, 69}},
    {"vendor unit", &VENDOR_UNIT, {9, 9, 0, 0xFF00, 0x01, false, false, false, 0}, {}},
    {"many reports", &MANY_REPORTS, {32, 17, 64, 0xFFA0, 0x02, true, true, true, 4}, {}},
    {"push, pop, long item", &PUSH_POP_LONG_ITEM, {15, 3, 0, 0xFFA0, 0x01, false, false, false, 0}, {}},
};

// Parses from a heap block of exactly the descriptor's size, so that a read
// past its end shows under the sanitizers.
bool parseExact(const Bytes& desc, std::size_t size, ReportLengths* out) {
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size == 0 ? 1 : size]);
    for (std::size_t i = 0; i < size; ++i) {
        copy[i] = desc[i];
    }
    return parseReportLengths(copy.get(), size, out);
}

TEST(ReportDescriptor, RealDescriptorsGiveTheirReportLengths) {
    for (const GoodCase& c : GOOD_CASES) {
        SCOPED_TRACE(c.name);
        ReportLengths got{};
        ASSERT_TRUE(parseExact(*c.desc, c.desc->size(), &got));
        EXPECT_EQ(got.inputLength, c.expected.inputLength);
        EXPECT_EQ(got.outputLength, c.expected.outputLength);
        EXPECT_EQ(got.featureLength, c.expected.featureLength);
        EXPECT_EQ(got.usagePage, c.expected.usagePage);
        EXPECT_EQ(got.usage, c.expected.usage);
        EXPECT_EQ(got.inputNumbered, c.expected.inputNumbered);
        EXPECT_EQ(got.outputNumbered, c.expected.outputNumbered);
        EXPECT_EQ(got.featureNumbered, c.expected.featureNumbered);
        EXPECT_EQ(got.outputReportId, c.expected.outputReportId);
    }
}

// Every cut of a real descriptor is refused without a read past the cut, as it
// ends inside an item or an open collection; only cuts between items after a
// whole top-level collection still parse.
TEST(ReportDescriptor, TruncatedDescriptorsAreRefusedWithoutOverreading) {
    for (const GoodCase& c : GOOD_CASES) {
        SCOPED_TRACE(c.name);
        for (std::size_t cut = 0; cut < c.desc->size(); ++cut) {
            ReportLengths got{};
            bool whole = std::find(c.wholeCuts.begin(), c.wholeCuts.end(), cut) != c.wholeCuts.end();
            EXPECT_EQ(parseExact(*c.desc, cut, &got), whole) << "cut at " << cut;
        }
    }
}

struct BadCase {
    const char* name;
    Bytes desc;
};

const BadCase BAD_CASES[] = {
    {"two-byte item cut after its prefix", {0xA1, 0x01, 0x26, 0xFF}},
    {"four-byte item cut short", {0xA1, 0x01, 0x27, 0x01, 0x02, 0xC0}},
    {"long item longer than the rest", {0xFE, 0x05, 0x10, 0x01, 0x02}},
    {"long item header cut", {0xFE, 0x01}},
    {"end collection without collection", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0}},
    {"collection never closed", {0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
    {"report ID 0", {0xA1, 0x01, 0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0}},
    {"report ID above 255", {0xA1, 0x01, 0x86, 0x00, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0}},
    {"pop without push", {0xA1, 0x01, 0xB4, 0xC0}},
    {"fields but no collection", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
    {"push nine deep", {0xA1, 0x01, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xC0}},
    {"report longer than 16 bits can count", {0xA1, 0x01, 0x75, 0x08, 0x96, 0xFF, 0xFF, 0x81, 0x02, 0xC0}},
    {"size times count overflowing 32 bits",
     {0xA1, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0xC0}},
};

TEST(ReportDescriptor, MalformedDescriptorsAreRefusedAndLeaveTheResultAlone) {
    for (const BadCase& c : BAD_CASES) {
        SCOPED_TRACE(c.name);
        ReportLengths got{77, 77, 77, 77, 77, true, true, true, 77};
        EXPECT_FALSE(parseExact(c.desc, c.desc.size(), &got));
        EXPECT_EQ(got.inputLength, 77);
        EXPECT_EQ(got.outputLength, 77);
    }
}

TEST(ReportDescriptor, LongestReportJustFitsSixteenBits) {
    // 65534 data bytes and the ID byte make 65535.
    const Bytes desc = {0xA1, 0x01, 0x75, 0x08, 0x96, 0xFE, 0xFF, 0x81, 0x02, 0xC0};
    ReportLengths got{};
    ASSERT_TRUE(parseExact(desc, desc.size(), &got));
    EXPECT_EQ(got.inputLength, 0xFFFF);
}

TEST(ReportDescriptor, NullAndEmptyInputsAreRefused) {
    ReportLengths got{};
    const std::uint8_t one = 0xC0;
    EXPECT_FALSE(parseReportLengths(nullptr, 4, &got));
    EXPECT_FALSE(parseReportLengths(&one, 0, &got));
    EXPECT_FALSE(parseReportLengths(VENDOR_UNIT.data(), VENDOR_UNIT.size(), nullptr));
}

}  // namespace

namespace {

// The descriptors the virtual units show the kernel give back the unit's
// report lengths; input and output reports are numbered exactly when the unit
// has a report ID, whatever IDs the shape gives its feature reports.
TEST(ReportDescriptor, VirtualUnitDescriptorsGiveBackTheUnitsLengths) {
    struct UnitCase {
        DescriptorShape shape;
        std::uint16_t input;
        std::uint16_t output;
        std::uint8_t reportId;
        std::size_t size;  // of the descriptor; 0: not looked at
        std::uint16_t feature;
        std::uint16_t usagePage;
    };
    const UnitCase cases[] = {
        {DescriptorShape::VENDOR, 9, 9, 0, 29, 0, 0xFF00},
        {DescriptorShape::VENDOR, 65, 33, 5, 31, 0, 0xFF00},
        {DescriptorShape::VENDOR, 2, 2, 0, 0, 0, 0xFF00},
        {DescriptorShape::VENDOR, 200, 129, 0xFF, 0, 0, 0xFF00},
        {DescriptorShape::VENDOR, 4096, 4096, 1, 0, 0, 0xFF00},
        {DescriptorShape::VENDOR, 9, 256, 0, 0, 0, 0xFF00},
        {DescriptorShape::BRIDGE, 9, 9, 0, 27, 0, 0xFFA0},
        {DescriptorShape::BRIDGE, 65, 9, 0, 27, 0, 0xFFA0},
        {DescriptorShape::BRIDGE, 9, 300, 0, 0, 0, 0xFFA0},
        {DescriptorShape::POWER_DEVICE, 5, 9, 0x20, 0, 3, 0x84},
        {DescriptorShape::FEATURE_IDS, 9, 9, 0, 0, 13, 0xFF00},
        {DescriptorShape::FULL_SIZE, 9, 9, 0x20, UNIT_DESCRIPTOR_MAX, 3, 0x84},
        {DescriptorShape::FULL_SIZE, 33, 9, 0, UNIT_DESCRIPTOR_MAX, 3, 0x84},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.shape) << ": " << c.input << "/" << c.output << " id "
                                        << int{c.reportId});
        SimUnit unit = simUnitWith(0x0665, 0x5161, c.input, c.output);
        unit.reportId = c.reportId;
        unit.descriptor = c.shape;
        std::vector<std::uint8_t> desc(UNIT_DESCRIPTOR_MAX);
        std::size_t size = buildUnitDescriptor(unit, desc.data());
        ASSERT_LE(size, UNIT_DESCRIPTOR_MAX);
        EXPECT_TRUE(c.size == 0 || size == c.size) << size;
        ReportLengths got{};
        ASSERT_TRUE(parseExact(desc, size, &got));
        EXPECT_EQ(got.inputLength, c.input);
        EXPECT_EQ(got.outputLength, c.output);
        EXPECT_EQ(got.featureLength, c.feature);
        EXPECT_EQ(got.usagePage, c.usagePage);
        EXPECT_EQ(got.inputNumbered, c.reportId != 0);
        EXPECT_EQ(got.outputNumbered, c.reportId != 0);
        EXPECT_EQ(got.featureNumbered, c.feature != 0);
        EXPECT_EQ(got.outputReportId, c.reportId);
    }
}

}  // namespace
