#include "registry/model_list.h"

namespace {

struct SupportedModel {
    std::uint16_t vendorId;
    std::uint16_t productId;
};

constexpr SupportedModel SUPPORTED_MODELS[] = {
    {0x0665, 0x5161}, {0x06DA, 0x0003}, {0x06DA, 0x0004}, {0x06DA, 0x0005},
    {0x06DA, 0x0201}, {0x14F0, 0x00C9}, {0x03F0, 0x001F},
};

constexpr std::int32_t BASIC_CLASS = 8;

}  // namespace

bool isSupportedModel(std::uint16_t vendorId, std::uint16_t productId) {
    for (const SupportedModel& model : SUPPORTED_MODELS) {
        if (model.vendorId == vendorId && model.productId == productId) return true;
    }
    return false;
}

std::int32_t modelClassOf(std::int32_t productId, std::int32_t vendorId) {
    if (vendorId == 0x06DA) {
        if (productId == 0x0003 || productId == 0x0004) return 64;
        if (productId == 0x0005) return 80;
        if (productId == 0x0201) return 128;
        return BASIC_CLASS;
    }
    if (vendorId == 0x14F0 && productId == 0x00C9) return 80;
    return BASIC_CLASS;
}
