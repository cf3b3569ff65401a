// Stand-ins for the system calls of the Linux build's hidraw platform, for
// the failure sweep (tests/support/failure_sweep.h): the test links the
// library with -Wl,--wrap for each call the platform makes (open, read,
// write, ioctl, poll, close, opendir, readdir, fts_open, fts_read, readlink,
// clock_gettime and the heap's), and the wrappers play a fleet's units as
// hidraw nodes with their sysfs entries, on a played clock, and fail any
// call on demand. Until playHidraw they pass every call through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fleet/unit_model.h"

void playHidraw(const std::vector<SimUnit>& units);
// Units plugged in and as at the start; leftover descriptors, folders,
// walks and heap blocks forgotten; broken rules cleared.
void restartHidraw();
void plugHidrawUnit(std::size_t index, bool plugged);
std::uint64_t hidrawNowMs();
void letHidrawTimePass(std::uint32_t ms);

void restartHidrawCalls();
std::vector<const char*> hidrawCallNames();
std::vector<std::string> hidrawOutcomesOf(const char* call);
// Fails call number `call` (0: none), named `name`, in outcome `outcome` of hidrawOutcomesOf(name).
void failHidrawCall(int call, const char* name, std::size_t outcome);

// Rules broken since the restart: calls on descriptors that are not open,
// reports of a wrong length or ID.
std::vector<std::string> hidrawBroken();
// What the library still holds: descriptors, folders, walks, heap blocks ("" for nothing).
std::string hidrawHeld();
