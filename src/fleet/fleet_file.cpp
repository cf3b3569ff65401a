/*
 * Turns fleet text into a list of SimUnit records, one text line at a time. parseFleet cuts out
 * each line, splitLine breaks it into tokens, and parseLine opens or closes a unit or passes the
 * line to parseSetting, which picks the handler by the matching row of FLEET_SETTINGS. One
 * FleetParse is shared by all these steps and holds the position, the units so far and the names
 * already used. The first failure writes its message through fail, and the false it returns stops
 * the parse at every level. The caller's list gets the units only after the whole text has been
 * accepted.
 */
#include "fleet/fleet_file.h"

#include "fleet/hex_digits.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

// One word or string of a line. The quoted flag keeps the string "any" apart from the bare word
// any, and text holds a string's bytes after its escapes are decoded. A quoted token may be empty;
// a bare word has at least one character.
struct Token {
    bool quoted;
    std::string text;
};

// Where the parse stands; one per call.
struct FleetParse {
    // Neither this pointer nor error has a default, so parseFleet must set both before anything
    // can call fail.
    const char* fileName;
    std::size_t line = 0;
    std::string* error;
    std::vector<SimUnit> units;
    bool inUnit = false;
    // Kept apart from line, so that a message about a missing setting or a missing 'end' can point
    // back to where the unit began.
    std::size_t unitLine = 0;
    std::set<std::string> seen;  // settings given in the current unit
    // Paths and labels live as long as the whole parse, unlike seen, which is cleared at each
    // 'unit'; that makes them unique across the file.
    std::set<std::string> paths;
    std::set<std::string> labels;
};

// Returns false in every case, so a caller can report and stop with a single return statement.
bool fail(FleetParse* parse, const std::string& what) {
    *parse->error = std::string(parse->fileName) + ":" + std::to_string(parse->line) + ": " + what;
    return false;
}

// "more than LIMIT WHAT", built piece by piece: GCC 12 warns wrongly
// (-Wrestrict) on the sum in one expression in the 32-bit Windows build.
bool failMoreThan(FleetParse* parse, std::size_t limit, const char* what) {
    std::string text = "more than ";
    text += std::to_string(limit);
    text += what;
    return fail(parse, text);
}

// A token as it may be shown in a message, whatever bytes it holds.
std::string shown(const std::string& text) {
    std::string out = "'";
    // At most 32 bytes of the text are shown, and a byte outside printable ASCII goes out as an
    // escape, so control bytes never reach the message raw.
    for (std::size_t i = 0; i < text.size() && i < 32; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            appendHexByte(&out, c);
        }
    }
    if (text.size() > 32) out += "...";
    return out + "'";
}

// Reads the string that starts at the quote `line[*at]`, leaving *at after its closing quote.
bool readString(FleetParse* parse, const std::string& line, std::size_t* at, std::string* out) {
    std::size_t i = *at + 1;
    while (i < line.size() && line[i] != '"') {
        char c = line[i];
        // This tests the raw bytes of the file, not decoded ones: an escape may still produce any
        // control byte. The cast to unsigned lets bytes from 0x80 up, such as UTF-8 text, pass.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            return fail(parse, "control byte in a string; write it as an escape such as \\x01");
        }
        if (c == '\\') {
            if (i + 1 >= line.size()) {
                i = line.size();  // a closing quote cannot follow
                break;
            }
            char e = line[i + 1];
            // Steps over the backslash and the escape letter together, so in the 'x' case i
            // already stands on the first hex digit.
            i += 2;
            switch (e) {
            case 'r':
                c = '\r';
                break;
            case 'n':
                c = '\n';
                break;
            case 't':
                c = '\t';
                break;
            case '0':
                c = '\0';
                break;
            case '\\':
                c = '\\';
                break;
            case '"':
                c = '"';
                break;
            case 'x': {
                // Each digit's position is checked against the line's end before it is read. For
                // \x41, high is 4 and low is 1, giving byte 65, and i then moves past both digits.
                int high = i < line.size() ? hexDigitValue(line[i]) : -1;
                int low = i + 1 < line.size() ? hexDigitValue(line[i + 1]) : -1;
                if (high < 0 || low < 0) return fail(parse, "\\x needs two hex digits");
                c = static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return fail(parse, "unknown escape " + shown(std::string("\\") + e));
            }
        } else {
            ++i;
        }
        // Tested before the byte is added, so a string of exactly FLEET_MAX_TEXT bytes is
        // accepted. The count is of decoded bytes: \x41 takes four characters in the file but
        // counts as one.
        if (out->size() >= FLEET_MAX_TEXT) {
            return fail(parse, "string longer than " + std::to_string(FLEET_MAX_TEXT) + " bytes");
        }
        out->push_back(c);
    }
    // The loop ends either on the closing quote or at the line's end; only the second leaves i at
    // line.size(). Strings therefore cannot run over several lines.
    if (i >= line.size()) return fail(parse, "string not closed with \"");
    *at = i + 1;
    return true;
}

// Tokens need no blank between them: a quote or a '#' also ends a word, so ab"cd" gives the word
// ab and the string cd. A '#' inside a string is ordinary text, because readString consumes the
// string whole.
bool splitLine(FleetParse* parse, const std::string& line, std::vector<Token>* tokens) {
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token token{true, {}};
            if (!readString(parse, line, &i, &token.text)) return false;
            tokens->push_back(std::move(token));
        } else {
            Token token{false, {}};
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '"' && line[i] != '#') {
                if (static_cast<unsigned char>(line[i]) < 0x20) return fail(parse, "control byte outside a string");
                token.text.push_back(line[i++]);
            }
            tokens->push_back(std::move(token));
        }
    }
    return true;
}

// A decimal or 0x-hexadecimal integer, optionally negative, within [low, high].
bool readNumber(FleetParse* parse, const std::vector<Token>& tokens, std::size_t index, std::int64_t low,
                std::int64_t high, std::int64_t* value) {
    // The first token names the setting in each message, so tokens must not be empty. Callers
    // reading a number further along the line pass a shortened list that starts at the word the
    // message should name.
    const std::string& word = tokens[0].text;
    if (index >= tokens.size()) return fail(parse, "'" + word + "' needs a number");
    const Token& token = tokens[index];
    const std::string& text = token.text;
    std::size_t i = 0;
    bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    int base = 10;
    // The prefix is taken off even when nothing follows it; "0x" and a lone "-" then leave no
    // digits and are refused below as not being numbers.
    if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    bool digits = i < text.size() && !token.quoted;
    bool tooLarge = false;
    std::int64_t magnitude = 0;
    for (; digits && i < text.size(); ++i) {
        int d = hexDigitValue(text[i]);
        // hexDigitValue also accepts letters, so the comparison with base is what refuses 1F
        // without a 0x prefix.
        if (d < 0 || d >= base) {
            digits = false;
        } else if (!tooLarge) {
            magnitude = magnitude * base + d;
            // Once set, this stops the arithmetic. Before that the magnitude is at most 2^40, so
            // one more step stays below 2^45 and cannot overflow 64 bits. The remaining characters
            // are still checked, so a long number is reported as out of range and a malformed one
            // as no number.
            tooLarge = magnitude > (std::int64_t{1} << 40);  // far beyond any range here; the digits still count
        }
    }
    if (!digits) return fail(parse, "'" + word + "' needs a number, not " + shown(text));
    *value = negative ? -magnitude : magnitude;
    // The value has been stored even when this check fails, so callers may use it only after true
    // is returned.
    if (tooLarge || *value < low || *value > high) {
        return fail(parse, "'" + word + "' value " + shown(text) + " is out of range, outside " + std::to_string(low) +
                               ".." + std::to_string(high));
    }
    return true;
}

// The count includes the setting's own word: 2 allows the word and one value.
bool noMore(FleetParse* parse, const std::vector<Token>& tokens, std::size_t count) {
    if (tokens.size() > count) {
        return fail(parse, "unexpected " + shown(tokens[count].text) + " after '" + tokens[0].text + "'");
    }
    return true;
}

bool readText(FleetParse* parse, const Token& token, const std::string& what, std::string* text) {
    if (!token.quoted) return fail(parse, what + " must be a quoted string, not " + shown(token.text));
    *text = token.text;
    return true;
}

// The line reads as the command or the word any, then reply strings, each with optional pauses
// before it. The answer is built in a local and joins the unit only once the whole line is
// accepted.
bool parseAnswer(FleetParse* parse, const std::vector<Token>& tokens, SimUnit* unit) {
    if (unit->answers.size() >= FLEET_MAX_ANSWERS) {
        return failMoreThan(parse, FLEET_MAX_ANSWERS, " answers in one unit");
    }
    if (tokens.size() < 2) return fail(parse, "'answer' needs a command string or 'any'");
    SimAnswer answer;
    // Only the bare word means every command; the quoted "any" is a command of those three
    // letters.
    if (!tokens[1].quoted && tokens[1].text == "any") {
        answer.anyCommand = true;
    } else {
        if (!readText(parse, tokens[1], "the command", &answer.command)) return false;
        if (answer.command.find('\0') != std::string::npos) {
            return fail(parse, "a command cannot hold a NUL byte: the unit hears up to the first NUL");
        }
    }
    std::int64_t pause = 0;
    bool pausePending = false;
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        if (!tokens[i].quoted && tokens[i].text == "pause") {
            // The copy starts at the word pause, so readNumber finds the number at index 1 and
            // names 'pause' in its messages.
            std::vector<Token> pauseTokens(tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.end());
            std::int64_t ms = 0;
            if (!readNumber(parse, pauseTokens, 1, 0, FLEET_MAX_MS, &ms)) return false;
            // Pauses in a row add up, but the sum stops at FLEET_MAX_MS: two pauses of 2000000
            // give 3600000, not 4000000.
            pause = std::min<std::int64_t>(pause + ms, FLEET_MAX_MS);
            pausePending = true;
            // Skips the number just read; the loop's own step then moves to the token after it.
            ++i;
        } else if (tokens[i].quoted) {
            if (answer.reply.size() >= FLEET_MAX_SEGMENTS) {
                return failMoreThan(parse, FLEET_MAX_SEGMENTS, " strings in one reply");
            }
            // A pause belongs to the string after it and is then reset, so pause 50 "AB" "C" gives
            // the segments 50 with AB and 0 with C.
            answer.reply.push_back(SimSegment{static_cast<std::uint32_t>(pause), tokens[i].text});
            pause = 0;
            pausePending = false;
        } else {
            return fail(parse, "a reply holds strings and 'pause N', not " + shown(tokens[i].text));
        }
    }
    // The flag is needed besides the sum, because a trailing 'pause 0' leaves the sum at zero and
    // is refused all the same.
    if (pausePending) return fail(parse, "'pause' must be followed by a reply string");
    if (answer.reply.empty()) return fail(parse, "'answer' needs a reply string after the command");
    unit->answers.push_back(std::move(answer));
    return true;
}

bool parseFault(FleetParse* parse, const std::vector<Token>& tokens, SimUnit* unit) {
    if (tokens.size() < 2) return fail(parse, "'fault' needs a fault name");
    const std::string name = tokens[1].quoted ? std::string() : tokens[1].text;  // a string names no fault
    // Starts at the fault's name, so the number is at index 1 and messages name the fault rather
    // than the word 'fault'.
    std::vector<Token> rest(tokens.begin() + 1, tokens.end());
    for (const FleetFault& fault : FLEET_FAULTS) {
        if (name != fault.name) continue;
        // A fault without a number is switched on by passing 1 to its setter. Giving the same
        // fault again is allowed, and the later value replaces the earlier one.
        std::int64_t value = 1;
        if (fault.takesNumber && !readNumber(parse, rest, 1, fault.low, fault.high, &value)) return false;
        if (!noMore(parse, rest, fault.takesNumber ? 2 : 1)) return false;
        fault.set(unit, value);
        return true;
    }
    return fail(parse, "unknown fault " + shown(tokens[1].text));
}

bool parseDescriptorShape(FleetParse* parse, const std::vector<Token>& tokens, DescriptorShape* shape) {
    if (tokens.size() < 2 || tokens[1].quoted) return fail(parse, "'descriptor' needs a shape name");
    for (const FleetDescriptorShape& known : FLEET_DESCRIPTOR_SHAPES) {
        if (tokens[1].text == known.name) {
            *shape = known.shape;
            return noMore(parse, tokens, 2);
        }
    }
    // The names in this message are written out by hand, so a new row in FLEET_DESCRIPTOR_SHAPES
    // has to be added here as well.
    return fail(parse, "unknown descriptor shape " + shown(tokens[1].text) +
                           " (vendor, bridge, power-device, feature-ids, full-size)");
}

bool parseUsbSpeed(FleetParse* parse, const std::vector<Token>& tokens, UsbSpeed* speed) {
    if (tokens.size() < 2 || tokens[1].quoted || (tokens[1].text != "low" && tokens[1].text != "full")) {
        return fail(parse, "'speed' is 'low' or 'full'");
    }
    *speed = tokens[1].text == "low" ? UsbSpeed::LOW : UsbSpeed::FULL;
    return noMore(parse, tokens, 2);
}

// Required settings are checked only here, since a unit may give its settings in any order. The
// check relies on seen, which parseSetting fills only for settings that may not repeat, so a
// required row must not be of a repeatable kind.
bool endUnit(FleetParse* parse) {
    for (const FleetSetting& setting : FLEET_SETTINGS) {
        if (setting.required && parse->seen.count(setting.word) == 0) {
            return fail(parse,
                        "the unit of line " + std::to_string(parse->unitLine) + " has no '" + setting.word + "'");
        }
    }
    parse->inUnit = false;
    return true;
}

bool parsePath(FleetParse* parse, const std::vector<Token>& tokens, SimUnit* unit) {
    if (tokens.size() < 2) return fail(parse, "'path' needs a string");
    if (!readText(parse, tokens[1], "the path", &unit->path) || !noMore(parse, tokens, 2)) return false;
    // A NUL can get into the path through the \0 or \x00 escape.
    if (unit->path.empty() || unit->path.find('\0') != std::string::npos) {
        return fail(parse, "a path must be non-empty and hold no NUL byte");
    }
    // The insertion does the duplicate test too: second is false when the path was already there.
    // Units that give no path are not compared.
    if (!parse->paths.insert(unit->path).second) return fail(parse, "path " + shown(unit->path) + " used twice");
    return true;
}

// Plain ranges keep the result independent of the locale and refuse bytes outside ASCII.
bool labelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool parseLabel(FleetParse* parse, const std::vector<Token>& tokens, SimUnit* unit) {
    if (tokens.size() < 2 || tokens[1].quoted || tokens[1].text.empty()) return fail(parse, "'label' needs a word");
    if (!std::all_of(tokens[1].text.begin(), tokens[1].text.end(), labelCharacter)) {
        return fail(parse, "a label holds letters, digits and '-', not " + shown(tokens[1].text));
    }
    if (!noMore(parse, tokens, 2)) return false;
    unit->label = tokens[1].text;
    if (!parse->labels.insert(unit->label).second) return fail(parse, "label " + shown(unit->label) + " used twice");
    return true;
}

bool parseQueued(FleetParse* parse, const std::vector<Token>& tokens, SimUnit* unit) {
    if (tokens.size() < 2) return fail(parse, "'queued' needs a string");
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        // The limit covers the whole unit, not one line, because several 'queued' lines add to the
        // same list.
        if (unit->queued.size() >= FLEET_MAX_QUEUED) {
            return failMoreThan(parse, FLEET_MAX_QUEUED, " queued strings in one unit");
        }
        std::string text;
        if (!readText(parse, tokens[i], "what 'queued' holds", &text)) return false;
        unit->queued.push_back(std::move(text));
    }
    return true;
}

// These kinds gather entries over several lines, so parseSetting does not record them in seen.
bool repeatable(FleetSettingKind kind) {
    return kind == FleetSettingKind::ANSWER || kind == FleetSettingKind::QUEUED || kind == FleetSettingKind::FAULT;
}

// One line of a unit, by its setting's row of FLEET_SETTINGS.
bool parseSetting(FleetParse* parse, const std::vector<Token>& tokens, SimUnit* unit) {
    const std::string& word = tokens[0].text;
    const FleetSetting* setting = nullptr;
    for (const FleetSetting& known : FLEET_SETTINGS) {
        if (word == known.word) setting = &known;
    }
    if (setting == nullptr) return fail(parse, "unknown setting " + shown(word));
    // One insertion serves two purposes: it detects a setting given twice and marks it as present
    // for endUnit.
    if (!repeatable(setting->kind) && !parse->seen.insert(word).second) {
        return fail(parse, "'" + word + "' given twice in one unit");
    }
    std::int64_t value = 0;
    switch (setting->kind) {
    case FleetSettingKind::NUMBER:
        if (!readNumber(parse, tokens, 1, setting->low, setting->high, &value) || !noMore(parse, tokens, 2)) {
            return false;
        }
        // The setters narrow the value to the field's type. The range check just made, with the
        // row's low and high, is what keeps that from cutting off bits.
        setting->set(unit, value);
        return true;
    case FleetSettingKind::FLAG:
        if (!noMore(parse, tokens, 1)) return false;
        setting->set(unit, 1);
        return true;
    case FleetSettingKind::PATH:
        return parsePath(parse, tokens, unit);
    case FleetSettingKind::LABEL:
        return parseLabel(parse, tokens, unit);
    case FleetSettingKind::SHAPE:
        return parseDescriptorShape(parse, tokens, &unit->descriptor);
    case FleetSettingKind::SPEED:
        return parseUsbSpeed(parse, tokens, &unit->usb.speed);
    case FleetSettingKind::ANSWER:
        return parseAnswer(parse, tokens, unit);
    case FleetSettingKind::QUEUED:
        return parseQueued(parse, tokens, unit);
    case FleetSettingKind::FAULT:
        return parseFault(parse, tokens, unit);
    }
    return false;
}

bool parseLine(FleetParse* parse, const std::vector<Token>& tokens) {
    // Blank lines and lines with only a comment give no tokens and are accepted anywhere, even
    // outside a unit.
    if (tokens.empty()) return true;
    const Token& first = tokens[0];
    if (first.quoted) return fail(parse, "a line starts with a word, not a string");
    // 'unit' and 'end' are handled before the settings table is searched, so a setting with either
    // word would never be reached.
    if (first.text == "unit") {
        if (parse->inUnit) {
            return fail(parse, "'unit' before the 'end' of the unit of line " + std::to_string(parse->unitLine));
        }
        if (!noMore(parse, tokens, 1)) return false;
        if (parse->units.size() >= FLEET_MAX_UNITS) {
            return failMoreThan(parse, FLEET_MAX_UNITS, " units");
        }
        parse->inUnit = true;
        parse->unitLine = parse->line;
        parse->seen.clear();
        parse->units.emplace_back();
        return true;
    }
    if (!parse->inUnit) return fail(parse, shown(first.text) + " outside a unit; start one with 'unit'");
    if (first.text == "end") return noMore(parse, tokens, 1) && endUnit(parse);
    // The address is taken afresh for each line, because adding a unit may move the vector's
    // elements.
    return parseSetting(parse, tokens, &parse->units.back());
}

}  // namespace

// The text needs no terminating NUL; length alone bounds every read.
bool parseFleet(const char* text, std::size_t length, const char* fileName, std::vector<SimUnit>* units,
                std::string* error) {
    FleetParse parse;
    parse.fileName = fileName;
    parse.error = error;
    units->clear();
    // Windows editors may save the file with a UTF-8 byte-order mark.
    constexpr char UTF8_BOM[] = "\xEF\xBB\xBF";
    // The array also holds a terminating NUL, so its size of 4 less 1 gives the mark's 3 bytes.
    constexpr std::size_t BOM_LENGTH = sizeof UTF8_BOM - 1;
    std::size_t start = length >= BOM_LENGTH && std::memcmp(text, UTF8_BOM, BOM_LENGTH) == 0 ? BOM_LENGTH : 0;
    bool ok = true;
    while (ok && start < length) {
        std::size_t stop = start;
        while (stop < length && text[stop] != '\n') ++stop;
        std::string line(text + start, stop - start);
        // Accepts Windows line ends. Left in place, the CR would be refused as a control byte
        // outside a string.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++parse.line;
        std::vector<Token> tokens;
        ok = splitLine(&parse, line, &tokens) && parseLine(&parse, tokens);
        // Steps past the newline. A last line without one is still parsed, and a newline at the
        // very end adds no empty line.
        start = stop + 1;
    }
    if (ok && parse.inUnit) {
        ok = fail(&parse, "the unit of line " + std::to_string(parse.unitLine) + " has no 'end'");
    }
    if (!ok) return false;
    *units = std::move(parse.units);
    return true;
}

// Failures to open or read the file, or its being too large, are reported with the path alone, as
// no line has been reached yet.
bool loadFleetFile(const char* path, std::vector<SimUnit>* units, std::string* error) {
    units->clear();
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *error = std::string(path) + ": cannot be opened";
        return false;
    }
    // Room for one byte beyond the limit shows that a file is too large without reading all of it:
    // 1048576 bytes pass, while a count of 1048577 is refused below.
    std::string text(FLEET_MAX_FILE + 1, '\0');
    std::size_t length = std::fread(text.data(), 1, text.size(), file);
    // Must be asked before fclose, after which the stream may no longer be used.
    bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError) {
        *error = std::string(path) + ": cannot be read";
        return false;
    }
    if (length > FLEET_MAX_FILE) {
        *error = std::string(path) + ": larger than " + std::to_string(FLEET_MAX_FILE) + " bytes";
        return false;
    }
    return parseFleet(text.data(), length, path, units, error);
}
