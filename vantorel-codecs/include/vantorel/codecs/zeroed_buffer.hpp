#pragma once

// Large filled buffers whose pages are faulted in by several threads at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <tbb/parallel_for.h>

namespace vantorel::codecs {

// Faults in the pages of a fresh large allocation from several threads at once (Linux
// MADV_POPULATE_WRITE) before it is zeroed: first-touch page faults, not the writing, dominate the
// cost of a picture-sized buffer. Where the kernel lacks the advice, nothing happens.
inline void prefault(void* data, std::size_t bytes) {
    constexpr std::size_t kChunk = std::size_t{8} << 20;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (end <= begin + kChunk) return;
    // Huge pages where the kernel gives them on request: a 512th of the faults.
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    const std::size_t chunks = (end - begin + kChunk - 1) / kChunk;
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
        const std::uintptr_t first = begin + c * kChunk;
        const std::size_t length = std::min<std::size_t>(kChunk, end - first);
        ::madvise(reinterpret_cast<void*>(first), length, MADV_POPULATE_WRITE);
    });
}

// A vector of n copies of `value` whose pages were faulted in parallel.
template <typename T>
std::vector<T> filled_buffer(std::size_t n, const T& value) {
    std::vector<T> v;
    v.reserve(n);
    prefault(v.data(), n * sizeof(T));
    v.resize(n, value);
    return v;
}

// A zero-filled vector of n values whose pages were faulted in parallel.
template <typename T>
std::vector<T> zeroed_buffer(std::size_t n) {
    return filled_buffer(n, T{});
}

}  // namespace vantorel::codecs
