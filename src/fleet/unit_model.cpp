/*
 * Small helpers that build a SimUnit from its ids and report lengths, give it answers segment by
 * segment, and join an answer's bytes again.
 */
#include "fleet/unit_model.h"

SimUnit simUnitWith(std::uint16_t vendorId, std::uint16_t productId, std::uint16_t inputLength,
                    std::uint16_t outputLength) {
    SimUnit unit;
    unit.vendorId = vendorId;
    unit.productId = productId;
    unit.inputLength = inputLength;
    unit.outputLength = outputLength;
    return unit;
}

SimAnswer& addAnswer(SimUnit* unit, const char* command, const std::string& reply) {
    SimAnswer answer;
    answer.anyCommand = command == nullptr;
    if (command != nullptr) answer.command = command;
    answer.reply.push_back(SimSegment{0, reply});
    unit->answers.push_back(answer);
    // The reference points into the answers vector, so adding another answer may invalidate it;
    // append further segments first.
    return unit->answers.back();
}

void addSegment(SimAnswer* answer, std::uint32_t pauseMs, const std::string& bytes) {
    answer->reply.push_back(SimSegment{pauseMs, bytes});
}

std::string replyText(const SimAnswer& answer) {
    std::string text;
    for (const SimSegment& segment : answer.reply) text += segment.bytes;
    return text;
}
