// The lines the benchmark programs print for bench/run, which makes them into
// one table: a figure measured through the library beside its baseline, or a
// figure with a note in place of a measurement.
#pragma once

#include <cstdio>

// `unit` is one of: ns, us, ms, instructions, allocations, kB, ratio.
inline void printPairRow(const char* figure, double library, double baseline, const char* unit) {
    std::printf("pair\t%s\t%.6g\t%.6g\t%s\n", figure, library, baseline, unit);
}

inline void printNoteRow(const char* figure, const char* note) { std::printf("note\t%s\t%s\n", figure, note); }
