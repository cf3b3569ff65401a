// The UPS models the full scan accepts and the model class that steers reply reading.
#pragma once

#include <cstdint>

// True exactly for the supported (vendor id, product id) pairs.
bool isSupportedModel(std::uint16_t vendorId, std::uint16_t productId);

// The model class for any pair of ids, product id first: 8, 64, 80 or 128.
std::int32_t modelClassOf(std::int32_t productId, std::int32_t vendorId);
