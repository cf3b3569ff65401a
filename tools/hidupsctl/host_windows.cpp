/*
 * Clock, sleep and terminal tests on Windows, each passed straight to one system call.
 */
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "host.h"

std::uint64_t hostNowMs() { return GetTickCount64(); }

void hostNap(std::uint32_t ms) { Sleep(ms); }

bool stdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
