/*
 * Checks the text format that describes simulated units from both ends: text goes through
 * parseFleet or loadFleetFile into SimUnit values, and fleetUnitText turns a unit back into text
 * that the reader must accept unchanged in meaning. Bad input has to fail with the source name, a
 * line number and a phrase that names the problem. Many texts are built by unitWith, and the
 * expected line numbers rest on its fixed layout. The last test walks the setting and fault
 * tables, so a new number, flag or fault row is tried there without being named. The tests share
 * no state, as they declare their own unit vectors and error strings.
 */
#include "fleet/fleet_file.h"
#include "fleet/fleet_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Passing the size along lets a NUL inside the text reach the reader instead of ending it early.
// The fixed name is the prefix that the error checks look for.
bool parse(const std::string& text, std::vector<SimUnit>* units, std::string* error) {
    return parseFleet(text.data(), text.size(), "units.fleet", units, error);
}

// A unit block around `settings`, with the four required settings first.
std::string unitWith(const std::string& settings) {
    return "unit\n vendor 1\n product 2\n input 9\n output 9\n" + settings + "end\n";
}

// The first unit sets its values away from the defaults; the second leaves many of them out, so
// that the defaults can be read from it, and carries the faults that the first one lacks.
TEST(FleetFile, ReadsEverySetting) {
    // The text mixes hex and decimal numbers, indented and blank lines, a trailing comment and one
    // CR LF line end. Backslashes are escaped twice, once for C++ and once for the fleet format.
    const std::string text =
        "# two units\n"
        "unit\n"
        "  vendor 0x0665\n"
        "  product 0x5161   # trailing comment\n"
        "  version 0x0102\n"
        "  input 9\r\n"
        "  output 65535\n"
        "  report-id 3\n"
        "  descriptor full-size\n"
        "  path \"\\\\\\\\?\\\\hid#1\"\n"
        "  delay 0\n"
        "  answer \"SASV07?\\r\" \"NAK\\r\"\n"
        "  answer \"SASV07?\\r\" \"GASV0001\\r\"\n"
        "  answer \"Q2\\r\" \"PQRSTUVW\" pause 1500 \"XY\\r\"\n"
        "  answer any \"?\\r\"\n"
        "  queued \"OLD\\r\" \"MORE\"\n"
        "  fault unplug-after 6\n"
        "  fault replug-after 2500\n"
        "  fault caps-status 0xC0110001\n"
        "  fault writes-stall\n"
        "  speed low\n"
        "  out-endpoint\n"
        "  interval 255\n"
        "  fault nak-output 7000\n"
        "  fault stall-output\n"
        "end\n"
        "\n"
        "unit\n vendor 1\n product 2\n input 0\n output 1\n silent\n"
        " fault detail-unreadable\n fault probe-open-fails\n fault attributes-fail\n fault preparsed-fails\n"
        " fault channel-open-fails\n fault event-fails\n fault caps-status -5\n"
        "end\n";
    std::vector<SimUnit> units;
    std::string error;
    // This must stop the test on failure, because units[0] and units[1] are indexed below.
    ASSERT_TRUE(parse(text, &units, &error)) << error;
    ASSERT_EQ(units.size(), 2u);

    const SimUnit& a = units[0];
    EXPECT_EQ(a.vendorId, 0x0665);
    EXPECT_EQ(a.productId, 0x5161);
    EXPECT_EQ(a.versionNumber, 0x0102);
    EXPECT_EQ(a.inputLength, 9);
    EXPECT_EQ(a.outputLength, 65535);
    EXPECT_EQ(a.reportId, 3);
    EXPECT_EQ(a.descriptor, DescriptorShape::FULL_SIZE);
    // The second unit has no descriptor line, so this is the default shape.
    EXPECT_EQ(units[1].descriptor, DescriptorShape::VENDOR);
    // The '#' stands inside quotes and so does not start a comment. The fleet text holds four
    // backslashes, '?', two backslashes and the rest; unescaped, that is two, '?' and one.
    EXPECT_EQ(a.path, "\\\\?\\hid#1");
    EXPECT_EQ(a.delayMs, 0u);
    EXPECT_FALSE(a.silent);
    // Two lines with the same command stay two entries in the order written, so four answer lines
    // give the indexes 0 to 3.
    ASSERT_EQ(a.answers.size(), 4u);
    EXPECT_EQ(a.answers[0].command, "SASV07?\r");
    EXPECT_EQ(a.answers[1].reply[0].bytes, "GASV0001\r");
    ASSERT_EQ(a.answers[2].reply.size(), 2u);
    // A pause belongs to the string after it: the first string of the reply keeps 0 and "XY\r"
    // gets the 1500.
    EXPECT_EQ(a.answers[2].reply[0].pauseMs, 0u);
    EXPECT_EQ(a.answers[2].reply[1].pauseMs, 1500u);
    EXPECT_EQ(a.answers[2].reply[1].bytes, "XY\r");
    EXPECT_TRUE(a.answers[3].anyCommand);
    EXPECT_EQ(a.queued, (std::vector<std::string>{"OLD\r", "MORE"}));
    EXPECT_EQ(a.plugging.unplugAfter, 6);
    EXPECT_EQ(a.plugging.replugAfterMs, 2500);
    // 0xC0110001 is above the largest signed 32-bit number, yet it must arrive as the negative
    // status with the same bits, -1072627711. The second unit gives -5 to show that a minus sign
    // is taken as well.
    EXPECT_EQ(a.callFaults.capsStatus, HID_STATUS_INVALID_PREPARSED_DATA);
    EXPECT_TRUE(a.callFaults.writesStall);
    EXPECT_FALSE(a.callFaults.eventFails);
    EXPECT_EQ(a.usb.speed, UsbSpeed::LOW);
    EXPECT_TRUE(a.usb.outEndpoint);
    EXPECT_EQ(a.usb.intervalMs, 255);
    EXPECT_EQ(a.usb.nakOutputMs, 7000u);
    EXPECT_TRUE(a.usb.stallOutput);

    const SimUnit& b = units[1];
    EXPECT_EQ(b.inputLength, 0);
    EXPECT_TRUE(b.silent);
    // From here on the second unit shows values it was not given: a delay of 5 ms, an empty path,
    // -1 where no plugging fault is set, full speed and an interval of 10 ms.
    EXPECT_EQ(b.delayMs, 5u);
    EXPECT_EQ(b.path, "");
    EXPECT_TRUE(b.callFaults.detailUnreadable && b.callFaults.probeOpenFails && b.callFaults.attributesFail &&
                b.callFaults.preparsedFails && b.callFaults.channelOpenFails && b.callFaults.eventFails);
    EXPECT_EQ(b.callFaults.capsStatus, -5);
    EXPECT_EQ(b.plugging.unplugAfter, -1);
    EXPECT_EQ(b.plugging.replugAfterMs, -1);
    EXPECT_EQ(b.usb.speed, UsbSpeed::FULL);
    EXPECT_FALSE(b.usb.outEndpoint || b.usb.stallOutput);
    EXPECT_EQ(b.usb.intervalMs, 10);
    EXPECT_EQ(b.usb.nakOutputMs, 0u);
}

TEST(FleetFile, EmptyTextHasNoUnits) {
    // The vector starts with one unit, so the check below shows that a successful parse empties it
    // first.
    std::vector<SimUnit> units(1);
    std::string error;
    EXPECT_TRUE(parse("# nothing\n\n   \n", &units, &error));
    EXPECT_TRUE(units.empty());
}

TEST(FleetFile, ByteOrderMarkOnlyAtTheStart) {
    // These are the three bytes of the UTF-8 byte order mark.
    const std::string bom = "\xEF\xBB\xBF";
    std::vector<SimUnit> units;
    std::string error;
    EXPECT_TRUE(parse(bom + unitWith(""), &units, &error)) << error;
    EXPECT_EQ(units.size(), 1u);
    // The mark alone counts as an empty text, not as an error, and the unit left by the parse
    // before must be gone.
    EXPECT_TRUE(parse(bom, &units, &error)) << error;
    EXPECT_TRUE(units.empty());
    EXPECT_FALSE(parse(unitWith("") + bom + unitWith(""), &units, &error));
    EXPECT_NE(error.find("units.fleet:7:"), std::string::npos) << error;
}

TEST(FleetFile, Escapes) {
    const struct {
        // The raw literals hold the characters just as a fleet file would. The tab case is an
        // ordinary literal, because it needs a real tab byte between the quotes.
        const char* written;
        // This is a std::string because one case contains NUL bytes: "\0\x00z" must give three
        // bytes, and a plain C string would end at the first.
        std::string bytes;
    } cases[] = {
        {R"("\r\n\t")", "\r\n\t"},
        {R"("a\\b\"c")", "a\\b\"c"},
        {R"("\x41\x7e\xFF")", "A~\xFF"},
        {R"("\0\x00z")", std::string("\0\0z", 3)},
        {R"("#not a comment")", "#not a comment"},
        {"\"\ttab\"", "\ttab"},
    };
    for (const auto& c : cases) {
        std::vector<SimUnit> units;
        std::string error;
        // The strings are tried as a queued report, since a queued string may hold a NUL while the
        // command of an answer may not.
        ASSERT_TRUE(parse(unitWith(std::string(" queued ") + c.written + "\n"), &units, &error)) << c.written << error;
        EXPECT_EQ(units[0].queued.at(0), c.bytes) << c.written;
    }
}

TEST(FleetFile, ErrorsNameFileLineAndProblem) {
    const struct {
        std::string text;
        const char* where;
        const char* what;
    } cases[] = {
        {"vendor 1\n", "units.fleet:1:", "outside a unit"},
        {"unit\nunit\n", "units.fleet:2:", "before the 'end'"},
        {"unit\n vendor 1\n", "units.fleet:2:", "no 'end'"},
        {"unit\n vendor 1\n product 2\n input 9\nend\n", "units.fleet:5:", "no 'output'"},
        {"end\n", "units.fleet:1:", "outside a unit"},
        {unitWith(" colour red\n"), "units.fleet:6:", "unknown setting 'colour'"},
        {unitWith(" vendor 3\n"), "units.fleet:6:", "given twice"},
        {"unit\n vendor 65536\n", "units.fleet:2:", "is out of range, outside 0..65535"},
        {"unit\n vendor -1\n", "units.fleet:2:", "outside"},
        {"unit\n vendor 0x\n", "units.fleet:2:", "needs a number"},
        {"unit\n vendor 12ab\n", "units.fleet:2:", "needs a number"},
        {"unit\n vendor \"1\"\n", "units.fleet:2:", "needs a number"},
        {"unit\n vendor\n", "units.fleet:2:", "needs a number"},
        {"unit\n vendor 99999999999999999999999\n", "units.fleet:2:", "is out of range, outside 0..65535"},
        {"unit\n vendor 1 2\n", "units.fleet:2:", "unexpected '2'"},
        {unitWith(" report-id 256\n"), "units.fleet:6:", "outside 0..255"},
        {unitWith(" descriptor round\n"), "units.fleet:6:", "unknown descriptor shape 'round'"},
        {unitWith(" descriptor \"bridge\"\n"), "units.fleet:6:", "needs a shape name"},
        {unitWith(" descriptor bridge bridge\n"), "units.fleet:6:", "unexpected 'bridge'"},
        {unitWith(" delay 3600001\n"), "units.fleet:6:", "outside"},
        {unitWith(" answer\n"), "units.fleet:6:", "command string or 'any'"},
        {unitWith(" answer \"Q\\r\"\n"), "units.fleet:6:", "needs a reply string"},
        {unitWith(" answer Q \"A\"\n"), "units.fleet:6:", "quoted string"},
        {unitWith(" answer \"Q\\0\" \"A\"\n"), "units.fleet:6:", "NUL"},
        {unitWith(" answer \"Q\" \"A\" pause 5\n"), "units.fleet:6:", "followed by a reply string"},
        {unitWith(" answer \"Q\" pause x \"A\"\n"), "units.fleet:6:", "'pause' needs a number"},
        {unitWith(" answer \"Q\" \"A\" later\n"), "units.fleet:6:", "not 'later'"},
        {unitWith(" queued\n"), "units.fleet:6:", "needs a string"},
        {unitWith(" queued \"abc\n"), "units.fleet:6:", "not closed"},
        {unitWith(" queued \"abc\\\n"), "units.fleet:6:", "not closed"},
        {unitWith(" queued \"\\q\"\n"), "units.fleet:6:", "unknown escape '\\q'"},
        {unitWith(" queued \"\\x4\"\n"), "units.fleet:6:", "two hex digits"},
        {unitWith(" queued \"a\x01\"\n"), "units.fleet:6:", "control byte"},
        {unitWith(" queued x\x01\n"), "units.fleet:6:", "control byte"},
        {unitWith(std::string(" queued \"a\0\"\n", 11)), "units.fleet:6:", "control byte"},
        {unitWith(" fault\n"), "units.fleet:6:", "needs a fault name"},
        {unitWith(" fault melts\n"), "units.fleet:6:", "unknown fault 'melts'"},
        {unitWith(" fault writes-stall now\n"), "units.fleet:6:", "unexpected 'now'"},
        {unitWith(" fault unplug-after\n"), "units.fleet:6:", "needs a number"},
        {unitWith(" fault replug-after 3600001\n"), "units.fleet:6:", "outside"},
        {unitWith(" fault caps-status 0x100000000\n"), "units.fleet:6:", "outside"},
        {unitWith(" path \"\"\n"), "units.fleet:6:", "non-empty"},
        {unitWith(" path \"p\"\n") + unitWith(" path \"p\"\n"), "units.fleet:13:", "used twice"},
        {unitWith(" label\n"), "units.fleet:6:", "'label' needs a word"},
        {unitWith(" label \"held\"\n"), "units.fleet:6:", "'label' needs a word"},
        {unitWith(" label held_write\n"), "units.fleet:6:", "not 'held_write'"},
        {unitWith(" label held write\n"), "units.fleet:6:", "unexpected 'write'"},
        {unitWith(" label held\n") + unitWith(" label held\n"), "units.fleet:13:", "used twice"},
        {unitWith(" silent yes\n"), "units.fleet:6:", "unexpected 'yes'"},
        {unitWith(" speed high\n"), "units.fleet:6:", "'low' or 'full'"},
        {unitWith(" speed \"low\"\n"), "units.fleet:6:", "'low' or 'full'"},
        {unitWith(" interval 0\n"), "units.fleet:6:", "outside 1..255"},
        {unitWith(" interval 256\n"), "units.fleet:6:", "outside 1..255"},
        {unitWith(" out-endpoint 2\n"), "units.fleet:6:", "unexpected '2'"},
        {unitWith(" fault nak-output\n"), "units.fleet:6:", "needs a number"},
        {unitWith(" fault stall-output now\n"), "units.fleet:6:", "unexpected 'now'"},
        {"\"unit\"\n", "units.fleet:1:", "starts with a word"},
        {"unit \x80\xff\n", "units.fleet:1:", "unexpected '\\x80\\xff'"},
    };
    for (const auto& c : cases) {
        // The vector starts with a unit, so the last check of the loop proves that a failed parse
        // clears it. The cases with a good first unit show that this one is not handed out either.
        std::vector<SimUnit> units(1);
        std::string error;
        EXPECT_FALSE(parse(c.text, &units, &error)) << c.text;
        // Searching backwards from position 0 can match only at position 0, so this tests that the
        // message starts with `where`.
        EXPECT_EQ(error.rfind(c.where, 0), 0u) << c.text << " gave: " << error;
        EXPECT_NE(error.find(c.what), std::string::npos) << c.text << " gave: " << error;
        EXPECT_TRUE(units.empty()) << c.text;
    }
}

// The limits on units and on string length are tried both at the limit and one past it, those on
// answers and reply strings one past it.
TEST(FleetFile, Limits) {
    std::string many;
    for (std::size_t i = 0; i < FLEET_MAX_UNITS; ++i) many += unitWith("");
    std::vector<SimUnit> units;
    std::string error;
    ASSERT_TRUE(parse(many, &units, &error)) << error;
    EXPECT_EQ(units.size(), FLEET_MAX_UNITS);
    EXPECT_FALSE(parse(many + unitWith(""), &units, &error));
    // With six lines to a unit, 64 units fill 384 lines, and the one too many is reported at its
    // first line, 385.
    EXPECT_EQ(error, "units.fleet:" + std::to_string(FLEET_MAX_UNITS * 6 + 1) + ": more than 64 units");

    const std::string longest(FLEET_MAX_TEXT, 'x');
    ASSERT_TRUE(parse(unitWith(" queued \"" + longest + "\"\n"), &units, &error)) << error;
    EXPECT_EQ(units[0].queued[0].size(), FLEET_MAX_TEXT);
    // The escape is four characters of text but one byte of data, which brings the string to 4097
    // bytes. The limit must therefore hold for escaped bytes as well as plain ones.
    EXPECT_FALSE(parse(unitWith(" queued \"" + longest + "\\x00\"\n"), &units, &error));
    EXPECT_NE(error.find("longer than 4096"), std::string::npos) << error;

    std::string answers;
    // The loop runs up to and including the limit, which gives 257 answers.
    for (std::size_t i = 0; i <= FLEET_MAX_ANSWERS; ++i) answers += " answer any \"A\"\n";
    EXPECT_FALSE(parse(unitWith(answers), &units, &error));
    EXPECT_NE(error.find("more than 256 answers"), std::string::npos) << error;

    std::string segments = " answer any";
    // These 65 strings belong to one answer on one line, so it is the limit on strings that they
    // pass and not the one on answers.
    for (std::size_t i = 0; i <= FLEET_MAX_SEGMENTS; ++i) segments += " \"A\"";
    EXPECT_FALSE(parse(unitWith(segments + "\n"), &units, &error));
    EXPECT_NE(error.find("more than 64 strings"), std::string::npos) << error;
}

TEST(FleetFile, LoadNamesTheFile) {
    std::vector<SimUnit> units;
    std::string error;
    EXPECT_FALSE(loadFleetFile("/nonexistent/units.fleet", &units, &error));
    // Nothing was read, so the message has no line number.
    EXPECT_EQ(error, "/nonexistent/units.fleet: cannot be opened");

    std::string path = testing::TempDir() + "sim_fleet_test.txt";
    // Binary mode writes the newlines as they stand.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("unit\n vendor 7\n product 8\n input 9\n output 9\nend\nunit\n", file);
    std::fclose(file);
    EXPECT_FALSE(loadFleetFile(path.c_str(), &units, &error));
    // The first 7 is the line where the text ended, the second the line that opened the unit; they
    // agree here because 'unit' is the last line. The whole message is compared, so its wording is
    // fixed too.
    EXPECT_EQ(error, path + ":7: the unit of line 7 has no 'end'");
    std::remove(path.c_str());
}

TEST(FleetFile, ExamplesAreValid) {
    // HIDUPS_EXAMPLE_FLEETS must be defined as the string of the directory that holds both
    // examples.
    for (const char* name : {"two-units.fleet", "faults.fleet"}) {
        std::vector<SimUnit> units;
        std::string error;
        EXPECT_TRUE(loadFleetFile((std::string(HIDUPS_EXAMPLE_FLEETS) + "/" + name).c_str(), &units, &error)) << error;
        // The count keeps an example that has lost its units from passing, as an empty text is
        // valid.
        EXPECT_GE(units.size(), 3u) << name;
    }
}

// A unit with every field at a new unit's value, and the required ids and lengths given.
SimUnit requiredOnly() {
    // Only the ids are assigned; the lengths keep what a SimUnit starts with.
    SimUnit unit;
    unit.vendorId = 1;
    unit.productId = 2;
    return unit;
}

// The unit written out and read back.
SimUnit roundTrip(const SimUnit& unit, std::string* text) {
    *text = fleetUnitText(unit, true);
    std::vector<SimUnit> units;
    std::string error;
    // An ASSERT cannot be used in a function that returns a value. After a failed parse the caller
    // gets a plain SimUnit and carries on with its comparison.
    EXPECT_TRUE(parse(*text, &units, &error)) << error << " in\n" << *text;
    return units.size() == 1 ? units[0] : SimUnit{};
}

// A value of the row's range other than a new unit's.
std::int64_t otherValue(std::int64_t low, std::int64_t high, std::int64_t fresh) { return fresh == high ? low : high; }

// Each setting and each fault of the tables, set away from its default on its
// own, is written by the writer and read back by the reader as the same unit:
// a row that one of them does not follow fails here.
TEST(FleetFile, EverySettingAndFaultReadsBackAsWritten) {
    // Gives the default of each row, read through the row's own getter.
    const SimUnit fresh;
    for (const FleetSetting& row : FLEET_SETTINGS) {
        // Settings of the other kinds have no plain number to set through the row; they are
        // covered together at the end.
        if (row.kind != FleetSettingKind::NUMBER && row.kind != FleetSettingKind::FLAG) continue;
        SimUnit unit = requiredOnly();
        // otherValue picks the top of the range, or the bottom if the default is the top. For a
        // range of 1 to 255 with a default of 10 it picks 255, so the extreme values must read
        // back too.
        row.set(&unit, otherValue(row.low, row.high, row.get(fresh)));
        std::string text;
        EXPECT_EQ(roundTrip(unit, &text), unit) << row.word << " in\n" << text;
        // Equality alone would also hold if the setter changed nothing and the writer left the
        // word out, so the word is looked for in the text.
        EXPECT_NE(text.find(std::string("  ") + row.word), std::string::npos) << row.word << " not written";
    }
    for (const FleetFault& fault : FLEET_FAULTS) {
        SimUnit unit = requiredOnly();
        fault.set(&unit, otherValue(fault.low, fault.high, fault.get(fresh)));
        std::string text;
        EXPECT_EQ(roundTrip(unit, &text), unit) << fault.name << " in\n" << text;
        EXPECT_NE(text.find(std::string("fault ") + fault.name), std::string::npos) << fault.name << " not written";
    }
    // The settings of their own kinds, all at once.
    SimUnit unit = requiredOnly();
    // The quotes inside the path have to be escaped by the writer, or the reader would end the
    // string early.
    unit.path = "sim/\"a\"";
    unit.label = "held-write-2";
    unit.descriptor = DescriptorShape::FULL_SIZE;
    unit.usb.speed = UsbSpeed::LOW;
    // The empty second report must come back as an empty string and not be dropped.
    unit.queued = {"OLD\r", ""};
    // The byte 0x01 can be read back only if it is written as an escape, since the reader refuses
    // a raw control byte. The pause goes with this second string and not with the first.
    addSegment(&addAnswer(&unit, "Q1\r", "(230"), 1500, "\x01\r");
    addAnswer(&unit, nullptr, "NAK\r");
    std::string text;
    EXPECT_EQ(roundTrip(unit, &text), unit) << text;
}

}  // namespace
