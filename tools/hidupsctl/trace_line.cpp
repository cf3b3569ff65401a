/*
 * Writes one trace line to stderr, padding the text to 12 characters only when bytes follow, so
 * that the bytes after "read" and "write waits" start in one column.
 */
#include "trace_line.h"

#include <cstdio>

#include "byte_text.h"

void printTraceLine(std::uint64_t ms, const std::string& what, const std::uint8_t* report, std::size_t length) {
    std::fprintf(stderr, "%8llu ms  ", static_cast<unsigned long long>(ms));
    if (report == nullptr || length == 0) {
        std::fprintf(stderr, "%s", what.c_str());
    } else {
        std::fprintf(stderr, "%-12s", what.c_str());
        std::fprintf(stderr, " %s  \"%s\"", hexBytes(report, length).c_str(), reportDataText(report, length).c_str());
    }
    std::fputc('\n', stderr);
}
