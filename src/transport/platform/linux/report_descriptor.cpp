/*
 * Adds up the bits of every report a HID descriptor declares, then turns the longest report of
 * each kind into a byte length. parseReportLengths cuts the bytes into items and hands each short
 * one, by type, to mainItem, globalItem or localItem, which share one ParseState. Global and local
 * items only set up state; a main item consumes it, so the order of the items decides the result.
 * The caller's record is filled only after the whole descriptor has passed.
 */
#include "transport/platform/linux/report_descriptor.h"

namespace {

// Item types and tags of the HID short-item encoding.
constexpr unsigned TYPE_MAIN = 0;
constexpr unsigned TYPE_GLOBAL = 1;
constexpr unsigned TYPE_LOCAL = 2;

constexpr unsigned MAIN_INPUT = 0x8;
constexpr unsigned MAIN_OUTPUT = 0x9;
constexpr unsigned MAIN_COLLECTION = 0xA;
constexpr unsigned MAIN_FEATURE = 0xB;
constexpr unsigned MAIN_END_COLLECTION = 0xC;

constexpr unsigned GLOBAL_USAGE_PAGE = 0x0;
constexpr unsigned GLOBAL_REPORT_SIZE = 0x7;
constexpr unsigned GLOBAL_REPORT_ID = 0x8;
constexpr unsigned GLOBAL_REPORT_COUNT = 0x9;
constexpr unsigned GLOBAL_PUSH = 0xA;
constexpr unsigned GLOBAL_POP = 0xB;

constexpr unsigned LOCAL_USAGE = 0x0;

constexpr std::uint8_t LONG_ITEM_PREFIX = 0xFE;

constexpr int KIND_INPUT = 0;
constexpr int KIND_OUTPUT = 1;
constexpr int KIND_FEATURE = 2;
constexpr int KIND_COUNT = 3;

// Report IDs index the table directly, with slot 0 for reports declared before any ID.
constexpr int REPORT_IDS = 256;
constexpr int GLOBAL_STACK_DEPTH = 8;
// A report of more bits than this would not fit a 16-bit length with its ID byte.
constexpr std::uint64_t MAX_REPORT_BITS = (0xFFFFull - 1) * 8;

struct GlobalState {
    std::uint32_t usagePage;
    std::uint32_t reportSize;
    std::uint32_t reportCount;
    std::uint32_t reportId;
};

// Must start zeroed: the totals only ever grow, and a report ID of 0 stands for no ID seen yet.
struct ParseState {
    GlobalState global;
    GlobalState stack[GLOBAL_STACK_DEPTH];
    int stackDepth;
    int collectionDepth;
    bool numbered[KIND_COUNT];
    bool haveTopLevel;
    bool haveUsage;
    std::uint32_t usage;  // first usage since the last main item, extended to 32 bits
    std::uint16_t topUsagePage;
    std::uint16_t topUsage;
    std::uint32_t bits[KIND_COUNT][REPORT_IDS];
};

// Starts from the last byte, so 34 12 goes through 0x12 to 0x1234. A size of 0 gives 0, the value
// of an item without data.
std::uint32_t littleEndian(const std::uint8_t* data, unsigned size) {
    std::uint32_t value = 0;
    for (unsigned i = size; i > 0; --i) {
        value = (value << 8) | data[i - 1];
    }
    return value;
}

int reportKind(unsigned tag) {
    switch (tag) {
    case MAIN_INPUT:
        return KIND_INPUT;
    case MAIN_OUTPUT:
        return KIND_OUTPUT;
    case MAIN_FEATURE:
        return KIND_FEATURE;
    default:
        return -1;
    }
}

bool mainItem(ParseState* st, unsigned tag) {
    int kind = reportKind(tag);
    if (kind >= 0) {
        // Both factors can be full 32-bit values from the descriptor; in 32 bits, 0x10000 times
        // 0x10000 would wrap to 0 and slip past the limit below.
        std::uint64_t fieldBits = std::uint64_t{st->global.reportSize} * st->global.reportCount;
        std::uint64_t total = st->bits[kind][st->global.reportId] + fieldBits;
        if (total > MAX_REPORT_BITS) {
            return false;
        }
        st->bits[kind][st->global.reportId] = static_cast<std::uint32_t>(total);
        // As the kernel registers the report: every main item of the kind
        // under a report ID numbers the kind, padding included.
        st->numbered[kind] = st->numbered[kind] || st->global.reportId != 0;
    } else if (tag == MAIN_COLLECTION) {
        // Only the first top-level collection names the device; later and nested ones just move
        // the depth. A usage above 0xFFFF brings its own page: 0x000C0001 gives page 0x0C and
        // usage 1, while a plain 1 takes the current global page.
        if (st->collectionDepth == 0 && !st->haveTopLevel) {
            st->haveTopLevel = true;
            std::uint32_t page = st->usage > 0xFFFF ? st->usage >> 16 : st->global.usagePage;
            st->topUsagePage = static_cast<std::uint16_t>(page);
            st->topUsage = static_cast<std::uint16_t>(st->usage);
        }
        ++st->collectionDepth;
    } else if (tag == MAIN_END_COLLECTION) {
        if (st->collectionDepth == 0) {
            return false;
        }
        --st->collectionDepth;
    }
    // A usage holds only up to the next main item, whichever that is, so one meant for a field
    // cannot name a later collection.
    st->haveUsage = false;
    st->usage = 0;
    return true;
}

bool globalItem(ParseState* st, unsigned tag, std::uint32_t value) {
    switch (tag) {
    case GLOBAL_USAGE_PAGE:
        st->global.usagePage = value;
        break;
    case GLOBAL_REPORT_SIZE:
        st->global.reportSize = value;
        break;
    case GLOBAL_REPORT_COUNT:
        st->global.reportCount = value;
        break;
    case GLOBAL_REPORT_ID:
        // 0 would be mistaken for no ID, and 256 or more would index past the bit totals.
        if (value == 0 || value >= REPORT_IDS) {
            return false;
        }
        st->global.reportId = value;
        break;
    case GLOBAL_PUSH:
        if (st->stackDepth == GLOBAL_STACK_DEPTH) {
            return false;
        }
        // The whole global state is saved, the report ID included, so a pop can lead later fields
        // back to an earlier report.
        st->stack[st->stackDepth++] = st->global;
        break;
    case GLOBAL_POP:
        if (st->stackDepth == 0) {
            return false;
        }
        st->global = st->stack[--st->stackDepth];
        break;
    default:
        break;
    }
    return true;
}

void localItem(ParseState* st, unsigned tag, std::uint32_t value, unsigned size) {
    // The first usage wins; further ones are ignored until a main item clears the flag.
    if (tag == LOCAL_USAGE && !st->haveUsage) {
        st->haveUsage = true;
        // A four-byte usage carries its own page in the high half.
        st->usage = size == 4 ? value : (value & 0xFFFF);
    }
}

// The ID of the longest report of a kind, the lowest of a tie; -1 when the
// kind has no report.
int longestReportId(const std::uint32_t* bits) {
    int longest = -1;
    for (int id = 0; id < REPORT_IDS; ++id) {
        // Compares whole bytes, not bits: 9 and 16 bits both take 2 bytes, so the lower ID keeps
        // its place.
        if (bits[id] > 0 && (longest < 0 || (bits[id] + 7) / 8 > (bits[longest] + 7) / 8)) {
            longest = id;
        }
    }
    return longest;
}

// Rounds up to bytes and adds the ID byte: 64 bits give 9. The limit in mainItem keeps the result
// within 65535.
std::uint16_t longestReport(const std::uint32_t* bits) {
    int id = longestReportId(bits);
    return id < 0 ? 0 : static_cast<std::uint16_t>((bits[id] + 7) / 8 + 1);
}

}  // namespace

bool parseReportLengths(const std::uint8_t* desc, std::size_t size, ReportLengths* out) {
    if (desc == nullptr || size == 0 || out == nullptr) {
        return false;
    }
    ParseState st{};
    std::size_t pos = 0;
    while (pos < size) {
        std::uint8_t prefix = desc[pos];
        // Has to come before the short-item decoding, which would read 0xFE as an item with two
        // data bytes and lose step with the stream.
        if (prefix == LONG_ITEM_PREFIX) {
            // Long items carry no data this parser needs: skip header and data.
            if (size - pos < 3) {
                return false;
            }
            std::size_t dataSize = desc[pos + 1];
            if (size - pos - 3 < dataSize) {
                return false;
            }
            pos += 3 + dataSize;
            continue;
        }
        // The low two bits code the size, where 3 means four bytes. For example 75 08, 95 40, 81
        // 02 are report size 8, report count 64 and an input item: 512 bits, an input length of
        // 65.
        unsigned dataSize = prefix & 0x3;
        dataSize = dataSize == 3 ? 4 : dataSize;
        // Subtracting from what is left cannot wrap, as pos is below size here.
        if (size - pos - 1 < dataSize) {
            return false;
        }
        unsigned type = (prefix >> 2) & 0x3;
        unsigned tag = prefix >> 4;
        std::uint32_t value = littleEndian(desc + pos + 1, dataSize);
        bool ok = true;
        if (type == TYPE_MAIN) {
            ok = mainItem(&st, tag);
        } else if (type == TYPE_GLOBAL) {
            ok = globalItem(&st, tag, value);
        } else if (type == TYPE_LOCAL) {
            localItem(&st, tag, value, dataSize);
        }
        if (!ok) {
            return false;
        }
        pos += 1 + dataSize;
    }
    // Like the hosts' parsers, a device needs one whole top-level collection.
    if (st.collectionDepth != 0 || !st.haveTopLevel) {
        return false;
    }
    out->inputLength = longestReport(st.bits[KIND_INPUT]);
    out->outputLength = longestReport(st.bits[KIND_OUTPUT]);
    out->featureLength = longestReport(st.bits[KIND_FEATURE]);
    out->usagePage = st.topUsagePage;
    out->usage = st.topUsage;
    out->inputNumbered = st.numbered[KIND_INPUT];
    out->outputNumbered = st.numbered[KIND_OUTPUT];
    out->featureNumbered = st.numbered[KIND_FEATURE];
    int outputId = longestReportId(st.bits[KIND_OUTPUT]);
    // Both -1, no output report, and 0, an unnumbered one, come out as 0.
    out->outputReportId = outputId > 0 ? static_cast<std::uint8_t>(outputId) : 0;
    return true;
}
