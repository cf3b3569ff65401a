// The UPS models the full scan accepts and the model class that steers reply reading.
#pragma once

#include <cstdint>

// The class of every model without a class of its own.
constexpr std::int32_t BASIC_MODEL_CLASS = 8;

// True exactly for the supported (vendor id, product id) pairs.
bool isSupportedModel(std::uint16_t vendorId, std::uint16_t productId);

// The model class for any pair of ids, product id first: 8, 64, 80 or 128.
std::int32_t modelClassOf(std::int32_t productId, std::int32_t vendorId);

// Models above the basic class drop the reports already queued when a reply is read.
inline bool dropsQueuedReports(std::int32_t modelClass) { return modelClass > BASIC_MODEL_CLASS; }
