#pragma once

// The allocations a benchmark's program makes, counted by a replaced operator new. Include it in one
// file of the program only: it defines the replacements.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vantorel::bench {
inline std::atomic<std::uint64_t> g_allocations{0};
}  // namespace vantorel::bench

// The replacements pair malloc with free on purpose; GCC cannot see that they are the pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    vantorel::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
