// watch's Q1 decoder on any reply, and on Q1 lines whose seven numbers are
// any text: a reply is decoded only when it is one Q1 line, every field it
// keeps is within Q1_FIELD_MAX, and the text and JSON shown of it are
// printable ASCII of a bounded length whatever the unit sent.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_check.h"
#include "q1_reply.h"

namespace {

constexpr int FIELD_COUNT = 7;
constexpr std::size_t FIELD_TEXT_MAX = 24;
// Seven fields of at most "1000000.0", the status names: far below this.
constexpr std::size_t SHOWN_MAX = 512;

bool inRange(const std::optional<double>& field) {
    return !field.has_value() || (*field >= 0.0 && *field <= Q1_FIELD_MAX);
}

bool printable(const std::string& text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return text.size() <= SHOWN_MAX;
}

void decode(const std::string& reply) {
    Q1Status status{};
    if (!parseQ1(reply, &status)) return;
    fuzzCheck(reply.front() == '(' && reply.back() == '\r', "only a Q1 line is decoded");
    fuzzCheck(inRange(status.inputV) && inRange(status.inputFaultV) && inRange(status.outputV) &&
                  inRange(status.frequencyHz) && inRange(status.batteryV) && inRange(status.temperatureC),
              "a field kept is within its range");
    fuzzCheck(!status.loadPercent.has_value() || (*status.loadPercent >= 0 && *status.loadPercent <= Q1_FIELD_MAX),
              "the load kept is within its range");
    fuzzCheck(status.bits.size() == 8 && status.bits.find_first_not_of("01") == std::string::npos, "eight status bits");
    fuzzCheck(printable(q1Text(status)), "the text shown is printable and bounded");
    fuzzCheck(printable(q1Json(status)), "the JSON shown is printable and bounded");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // A Q1 line of any field texts, so that most inputs reach the numbers.
    std::string line = "(";
    for (int i = 0; i < FIELD_COUNT; ++i) line += input.ConsumeRandomLengthString(FIELD_TEXT_MAX) + " ";
    const auto bits = input.ConsumeIntegral<std::uint8_t>();
    for (int bit = 7; bit >= 0; --bit) line += (bits >> bit & 1) != 0 ? '1' : '0';
    decode(line + "\r");
    // The rest as a whole reply.
    decode(input.ConsumeRemainingBytesAsString());
    return 0;
}
