// The status command every exchange benchmark sends, and the 47-byte reply
// its units give.
#pragma once

#include <cstdint>

constexpr char Q1_COMMAND[] = "Q1\r";
constexpr char Q1_REPLY[] = "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r";
constexpr std::uint32_t Q1_REPLY_LENGTH = sizeof Q1_REPLY - 1;
