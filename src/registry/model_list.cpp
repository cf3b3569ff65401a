/*
 * Answers both whether a vendor and product pair is supported and which class it has from one
 * constant table, through one shared search.
 */
#include "registry/model_list.h"

namespace {

struct SupportedModel {
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::int32_t modelClass;
};

constexpr SupportedModel SUPPORTED_MODELS[] = {
    {0x0665, 0x5161, BASIC_MODEL_CLASS},
    {0x06DA, 0x0003, 64},
    {0x06DA, 0x0004, 64},
    {0x06DA, 0x0005, 80},
    {0x06DA, 0x0201, 128},
    {0x14F0, 0x00C9, 80},
    {0x03F0, 0x001F, BASIC_MODEL_CLASS},
};

// The ids are compared at 32 bits, so 0x10665 matches no row instead of being cut to 0x0665.
const SupportedModel* findModel(std::int32_t vendorId, std::int32_t productId) {
    for (const SupportedModel& model : SUPPORTED_MODELS) {
        if (model.vendorId == vendorId && model.productId == productId) return &model;
    }
    return nullptr;
}

}  // namespace

bool isSupportedModel(std::uint16_t vendorId, std::uint16_t productId) {
    return findModel(vendorId, productId) != nullptr;
}

// An unlisted pair gets the basic class, so the result doesn't show whether a model is supported.
std::int32_t modelClassOf(std::int32_t productId, std::int32_t vendorId) {
    const SupportedModel* model = findModel(vendorId, productId);
    return model != nullptr ? model->modelClass : BASIC_MODEL_CLASS;
}
