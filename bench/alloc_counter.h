// Counts the process's heap allocations: every malloc, calloc and realloc,
// and so every operator new, which libstdc++ builds on malloc.
#pragma once

#include <cstdint>

std::uint64_t heapAllocations();
