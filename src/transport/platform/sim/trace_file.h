// The simulator's trace file, opened for appending and not inherited by the
// programs a host starts (a JVM that runs a command would otherwise hand it
// on). One source per system: trace_file_posix.cpp, trace_file_windows.cpp.
#pragma once

#include <cstdio>

// nullptr when the file cannot be opened.
std::FILE* openTraceFile(const char* path);
