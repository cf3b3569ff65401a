#include "alloc_counter.h"

#include <cstddef>

// glibc's own entry points, which its malloc family forwards to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {
std::uint64_t allocations = 0;
}

std::uint64_t heapAllocations() { return allocations; }

// Default visibility, so that the shared libraries' calls (libstdc++'s
// operator new among them) reach these too.
#define VISIBLE __attribute__((visibility("default")))

extern "C" {
VISIBLE void* malloc(std::size_t size) {
    ++allocations;
    return __libc_malloc(size);
}

VISIBLE void* calloc(std::size_t count, std::size_t size) {
    ++allocations;
    return __libc_calloc(count, size);
}

VISIBLE void* realloc(void* block, std::size_t size) {
    ++allocations;
    return __libc_realloc(block, size);
}
}
