// The UPS models the full scan accepts, with what each one's replies need.
// This table is the one list of them: the scan, the exchange, hidupsctl and
// the fuzz target read it, and the host guide's model table and the udev
// rule are written from it (tools/docs-blocks, checked by the ctest
// docs_generated_blocks).
#pragma once

#include <cstddef>
#include <cstdint>

// The class of every model without a class of its own.
constexpr std::int32_t BASIC_MODEL_CLASS = 8;
// Replies of this product are read only up to the report that holds their CR.
constexpr std::uint16_t CR_STOP_PRODUCT_ID = 0x5161;

struct SupportedModel {
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::int32_t modelClass;
    // Its reply ends at the first report that holds a CR rather than after
    // the expected length.
    bool stopsAtCr;
};

inline constexpr SupportedModel SUPPORTED_MODELS[] = {
    {0x0665, CR_STOP_PRODUCT_ID, BASIC_MODEL_CLASS, true},
    {0x06DA, 0x0003, 64, false},
    {0x06DA, 0x0004, 64, false},
    {0x06DA, 0x0005, 80, false},
    {0x06DA, 0x0201, 128, false},
    {0x14F0, 0x00C9, 80, false},
    {0x03F0, 0x001F, BASIC_MODEL_CLASS, false},
};
inline constexpr std::size_t SUPPORTED_MODEL_COUNT = sizeof SUPPORTED_MODELS / sizeof SUPPORTED_MODELS[0];

// The table's entry for a pair of ids, vendor id first; null when the pair is
// not a supported model.
const SupportedModel* findSupportedModel(std::int32_t vendorId, std::int32_t productId);

// True exactly for the supported (vendor id, product id) pairs.
bool isSupportedModel(std::uint16_t vendorId, std::uint16_t productId);

// The model class for any pair of ids: 8, 64, 80 or 128. Product id first, the
// order the JNI layer's callers have always used; new callers that hold both
// ids use findSupportedModel.
std::int32_t modelClassOf(std::int32_t productId, std::int32_t vendorId);

// Models above the basic class drop the reports already queued when a reply is read.
inline bool dropsQueuedReports(std::int32_t modelClass) { return modelClass > BASIC_MODEL_CLASS; }

// Whether a reply is read only up to the report holding its CR. The product id
// alone decides, whatever the vendor, as a unit placed by a search may be a
// pair the table does not hold.
bool repliesStopAtCr(std::int32_t productId);
