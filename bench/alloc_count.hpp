#pragma once

// Heap allocations counted by a replaced operator new: include from the one source file of a
// benchmark program and read bench::allocations() around the code measured.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vantorel::bench {
inline std::atomic<std::uint64_t> g_allocations{0};
inline std::uint64_t allocations() { return g_allocations.load(std::memory_order_relaxed); }
}  // namespace vantorel::bench

// The replacements pair malloc with free on purpose; GCC cannot see that they are the pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++vantorel::bench::g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
