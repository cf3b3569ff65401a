// What the benchmark programs make of their alternating rounds: the median
// round, a percentile of single calls, and the spread of the rounds' ratios.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

constexpr double PERCENT = 100.0;

// The value at or below which `percent` of the values lie (nearest rank).
inline double percentile(std::vector<double> values, double percent) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(percent / PERCENT * static_cast<double>(values.size()) + 0.5);
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct RatioSpread {
    double least;
    double most;
};

// The smallest and largest library / baseline ratio of rounds run side by side.
inline RatioSpread ratioSpread(const std::vector<double>& library, const std::vector<double>& baseline) {
    RatioSpread spread{library[0] / baseline[0], library[0] / baseline[0]};
    for (std::size_t i = 1; i < library.size() && i < baseline.size(); ++i) {
        spread.least = std::min(spread.least, library[i] / baseline[i]);
        spread.most = std::max(spread.most, library[i] / baseline[i]);
    }
    return spread;
}
