/*
 * Linear lookups in SUPPORTED_MODELS: the support check and the class share the id-pair search,
 * while the CR test scans separately.
 */
#include "registry/model_list.h"

const SupportedModel* findSupportedModel(std::int32_t vendorId, std::int32_t productId) {
    for (const SupportedModel& model : SUPPORTED_MODELS) {
        // The row's unsigned ids widen to 32 bits, so a negative argument matches nothing.
        if (model.vendorId == vendorId && model.productId == productId) return &model;
    }
    return nullptr;
}

bool isSupportedModel(std::uint16_t vendorId, std::uint16_t productId) {
    return findSupportedModel(vendorId, productId) != nullptr;
}

std::int32_t modelClassOf(std::int32_t productId, std::int32_t vendorId) {
    const SupportedModel* model = findSupportedModel(vendorId, productId);
    // Ids passed in swapped order match no row and silently give 8.
    return model != nullptr ? model->modelClass : BASIC_MODEL_CLASS;
}

bool repliesStopAtCr(std::int32_t productId) {
    for (const SupportedModel& model : SUPPORTED_MODELS) {
        if (model.stopsAtCr && model.productId == productId) return true;
    }
    return false;
}
