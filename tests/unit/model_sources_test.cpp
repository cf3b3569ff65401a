// Everything outside the library that names the supported models agrees with
// its table: a model added to the table alone would pass every other test,
// yet its users would need root to open it, and the docs would not know it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "registry/model_list.h"

namespace {

using IdPair = std::pair<unsigned, unsigned>;

std::string readSourceFile(const std::string& name) {
    std::ifstream file(std::string(HIDUPS_SOURCE_DIR) + "/" + name);
    EXPECT_TRUE(file) << name;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string hex4(unsigned value, bool upper) {
    char text[5];
    std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value);
    return text;
}

std::set<IdPair> tablePairs() {
    std::set<IdPair> pairs;
    for (const SupportedModel& model : SUPPORTED_MODELS) pairs.insert({model.vendorId, model.productId});
    return pairs;
}

// The rule's lines: one for each model's USB device, then one for each
// model's virtual HID device, in the table's order.
std::vector<std::string> expectedRules() {
    const std::string access = R"(MODE="0660", GROUP="plugdev", TAG+="uaccess")";
    std::vector<std::string> rules;
    for (const SupportedModel& model : SUPPORTED_MODELS) {
        rules.push_back(R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}==")" + hex4(model.vendorId, false) +
                        R"(", ATTRS{idProduct}==")" + hex4(model.productId, false) + "\", " + access);
    }
    for (const SupportedModel& model : SUPPORTED_MODELS) {
        rules.push_back(R"(SUBSYSTEM=="hidraw", KERNELS=="0003:)" + hex4(model.vendorId, true) + ":" +
                        hex4(model.productId, true) + ".*\", " + access);
    }
    return rules;
}

TEST(ModelSources, UdevRuleOpensExactlyTheTablesModels) {
    std::vector<std::string> rules;
    std::istringstream lines(readSourceFile("packaging/70-hidups.rules"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != '#') rules.push_back(line);
    }
    std::string wanted;
    for (const std::string& rule : expectedRules()) wanted += rule + "\n";
    EXPECT_EQ(rules, expectedRules()) << "packaging/70-hidups.rules should hold these rules:\n" << wanted;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A hex id of exactly four digits at `at`.
bool idAt(const std::string& text, std::size_t at, unsigned* value) {
    if (at + 4 > text.size()) return false;
    for (std::size_t i = at; i < at + 4; ++i) {
        if (!isHex(text[i])) return false;
    }
    if (at + 4 < text.size() && isHex(text[at + 4])) return false;
    *value = static_cast<unsigned>(std::stoul(text.substr(at, 4), nullptr, 16));
    return true;
}

// Every pair of USB ids a text names: "0665:5161" or "0x0665/0x5161", and the
// further products of a list that names its vendor once ("06DA:0003, 0004").
// Ids that run on with another colon (a kernel device name) are left out.
std::set<IdPair> pairsNamedIn(const std::string& text) {
    std::set<IdPair> pairs;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (at > 0 && (isHex(text[at - 1]) || text[at - 1] == ':')) continue;
        unsigned vendor = 0;
        unsigned product = 0;
        std::size_t end = 0;
        if (idAt(text, at, &vendor) && text.compare(at + 4, 1, ":") == 0 && idAt(text, at + 5, &product)) {
            end = at + 9;
        } else if (text.compare(at, 2, "0x") == 0 && idAt(text, at + 2, &vendor) &&
                   text.compare(at + 6, 3, "/0x") == 0 && idAt(text, at + 9, &product)) {
            end = at + 13;
        } else {
            continue;
        }
        if (end < text.size() && text[end] == ':') continue;
        pairs.insert({vendor, product});
        // ", 0004" or ", 0x0004" after a pair, not itself a vendor's ("..., 14F0:00C9").
        for (;;) {
            std::size_t next = end;
            if (text.compare(next, 1, ",") != 0) break;
            ++next;
            while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next])) != 0) ++next;
            if (text.compare(next, 2, "0x") == 0) next += 2;
            if (!idAt(text, next, &product) || text.compare(next + 4, 1, ":") == 0 ||
                text.compare(next + 4, 1, "/") == 0) {
                break;
            }
            pairs.insert({vendor, product});
            end = next + 4;
        }
        at = end - 1;
    }
    return pairs;
}

const char* const DOCS[] = {"README.md",   "docs/host-guide.md",   "docs/performance.md",
                            "docs/cli.md", "docs/architecture.md", "docs/simulation.md"};

// The guides that tell each model's reply reading apart name every model.
const char* const MODEL_GUIDES[] = {"docs/host-guide.md", "docs/cli.md"};

TEST(ModelSources, DocsNameOnlyTheTablesModelsOfItsVendors) {
    std::set<unsigned> vendors;
    for (const SupportedModel& model : SUPPORTED_MODELS) vendors.insert(model.vendorId);
    const std::set<IdPair> table = tablePairs();
    for (const char* doc : DOCS) {
        for (const IdPair& pair : pairsNamedIn(readSourceFile(doc))) {
            if (vendors.count(pair.first) == 0) continue;
            EXPECT_EQ(table.count(pair), 1U) << doc << " names " << hex4(pair.first, true) << ":"
                                             << hex4(pair.second, true) << ", a model the table does not hold";
        }
    }
    for (const char* doc : MODEL_GUIDES) {
        const std::set<IdPair> named = pairsNamedIn(readSourceFile(doc));
        for (const IdPair& pair : table) {
            EXPECT_EQ(named.count(pair), 1U)
                << doc << " leaves out " << hex4(pair.first, true) << ":" << hex4(pair.second, true);
        }
    }
}

TEST(ModelSources, HostGuideTableIsTheModelTable) {
    std::string rows = "| USB ids | Class | Reply read until |\n|---|---|---|\n";
    for (const SupportedModel& model : SUPPORTED_MODELS) {
        rows += "| " + hex4(model.vendorId, true) + ":" + hex4(model.productId, true) + " | " +
                std::to_string(model.modelClass) + " | " +
                (model.stopsAtCr ? "the report with its CR" : "the expected length") + " |\n";
    }
    EXPECT_NE(readSourceFile("docs/host-guide.md").find(rows), std::string::npos)
        << "docs/host-guide.md should list the supported models as:\n"
        << rows;
}

TEST(ModelSources, ReadmeCountsTheModels) {
    const char* const COUNT_WORDS[] = {"no",    "one",   "two",  "three", "four",   "five",  "six",
                                       "seven", "eight", "nine", "ten",   "eleven", "twelve"};
    ASSERT_LT(SUPPORTED_MODEL_COUNT, std::size(COUNT_WORDS));
    const std::string phrase = std::string("the ") + COUNT_WORDS[SUPPORTED_MODEL_COUNT] + " supported models";
    EXPECT_NE(readSourceFile("README.md").find(phrase), std::string::npos) << "README.md should say " << phrase;
}

// The pair finder itself, on the forms the docs use.
TEST(ModelSources, PairsAreFoundInEveryFormTheDocsUse) {
    const std::set<IdPair> found =
        pairsNamedIn("06DA:0003, 0004,\n  0005, 14F0:00C9; 0x03F0/0x001F, 0x0201 and 0003:0665:5161.0001 or 845e:0001");
    const std::set<IdPair> expected = {{0x06DA, 0x0003}, {0x06DA, 0x0004}, {0x06DA, 0x0005}, {0x14F0, 0x00C9},
                                       {0x03F0, 0x001F}, {0x03F0, 0x0201}, {0x845E, 0x0001}};
    EXPECT_EQ(found, expected);
}

}  // namespace
