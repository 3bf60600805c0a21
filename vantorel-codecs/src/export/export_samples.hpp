#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

namespace vantorel::codecs::export_ {

// The first `channels` (3 or 4) of each of `count` RGBA float pixels as samples of 0..Max: clamp to 0..1
// (NaN gives 0), then trunc(v * Max + 0.5).
template <typename T, int Max, int Channels>
void convert_fixed(const float* in, T* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        for (int k = 0; k < Channels; ++k) {
            // max(0, NaN) is 0: the comparison fails and the first operand is taken.
            const float v = std::min(std::max(0.0f, in[i * 4 + k]), 1.0f);
            out[i * Channels + k] = static_cast<T>(v * static_cast<float>(Max) + 0.5f);
        }
    }
}

template <typename T, int Max>
void convert_pixels(const float* in, T* out, std::size_t count, int channels) {
    if (channels == 4) convert_fixed<T, Max, 4>(in, out, count);
    else convert_fixed<T, Max, 3>(in, out, count);
}

// Rows of samples converted on the pool a few bands ahead of an encoder that consumes them in
// order; the encoder converts a band itself when no worker has taken it yet.
template <typename T, int Max>
class PipelinedRows {
public:
    static constexpr std::uint32_t kBandRows = 16;
    // Bands converted ahead of the encoder: enough to keep it fed, few enough that its samples are
    // still in the cache when it reads them.
    static constexpr std::size_t kLookahead = 24;

    PipelinedRows(std::span<const float> pixels, std::uint32_t width, std::uint32_t height, int channels)
        : pixels_(pixels), width_(width), height_(height), channels_(channels),
          samples_(std::make_unique_for_overwrite<T[]>(std::size_t{width} * height * channels)),
          bands_((height + kBandRows - 1) / kBandRows),
          state_(std::make_unique<std::atomic<int>[]>(bands_)) {
        for (std::size_t b = 0; b < bands_; ++b) state_[b].store(0, std::memory_order_relaxed);
    }
    ~PipelinedRows() { group_.wait(); }
    PipelinedRows(const PipelinedRows&) = delete;
    PipelinedRows& operator=(const PipelinedRows&) = delete;

    const T* row(std::uint32_t y) {
        const std::size_t b = y / kBandRows;
        for (const std::size_t end = std::min(bands_, b + kLookahead); submitted_ < end; ++submitted_) {
            group_.run([this, band = submitted_] { claim(band); });
        }
        if (state_[b].load(std::memory_order_acquire) != 2 && !claim(b)) {
            while (state_[b].load(std::memory_order_acquire) != 2) std::this_thread::yield();
        }
        return samples_.get() + std::size_t{y} * width_ * channels_;
    }

private:
    bool claim(std::size_t b) {
        int expected = 0;
        if (!state_[b].compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return false;
        const std::size_t first = b * kBandRows * std::size_t{width_};
        const std::size_t rows = std::min<std::size_t>(kBandRows, height_ - b * kBandRows);
        convert_pixels<T, Max>(pixels_.data() + first * 4, samples_.get() + first * channels_, rows * width_, channels_);
        state_[b].store(2, std::memory_order_release);
        return true;
    }

    std::span<const float> pixels_;
    std::uint32_t width_, height_;
    int channels_;
    std::unique_ptr<T[]> samples_;
    std::size_t bands_;
    std::unique_ptr<std::atomic<int>[]> state_;
    std::size_t submitted_ = 0;
    tbb::task_group group_;
};

}  // namespace vantorel::codecs::export_
