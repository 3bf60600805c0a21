#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <tbb/task_arena.h>

#include "vantorel/codecs/zeroed_buffer.hpp"

namespace vantorel::codecs {

// Releases a large scratch buffer of `bytes` on the pool instead of the calling thread: unmapping
// a picture-sized allocation takes milliseconds that the caller need not wait for. Small ones are
// freed here (a task still queued when the process ends would hold its buffer).
template <typename T>
void release_later(T&& scratch, std::size_t bytes) {
    constexpr std::size_t kWorthDeferring = std::size_t{16} << 20;
    std::decay_t<T> held = std::forward<T>(scratch);
    if (bytes < kWorthDeferring) return;
    tbb::this_task_arena::enqueue([owned = std::make_shared<std::decay_t<T>>(std::move(held))] {});
}

// Samples between the readers and the colour step: allocated without zeroing (every reader writes
// each sample) and not faulted in, so pages are committed only as decoded rows arrive and a file
// that claims more than it holds costs what it holds.
template <typename T>
class Buffer {
public:
    using value_type = T;

    Buffer() = default;
    explicit Buffer(std::size_t n) : data_(std::make_unique_for_overwrite<T[]>(n)), size_(n) {}
    Buffer(const T* first, std::size_t n) : Buffer(n) { std::copy(first, first + n, data_.get()); }

    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_.get(); }
    T* end() { return data_.get() + size_; }
    const T* begin() const { return data_.get(); }
    const T* end() const { return data_.get() + size_; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

}  // namespace vantorel::codecs
