// One line of --trace, on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The time, what happened and, for a report, its bytes and its data bytes as
// text (from byte 1, the report ID left out, trailing zeros trimmed).
void printTraceLine(std::uint64_t ms, const std::string& what, const std::uint8_t* report = nullptr,
                    std::size_t length = 0);
