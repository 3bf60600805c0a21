#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace vantorel::codecs {

// Calls row(y) for every y < rows on the process-wide pool, one row per work item; pictures too
// small to repay waking the workers run on the calling thread.
template <typename Row>
void parallel_rows(std::uint64_t rows, std::uint64_t row_pixels, const Row& row) {
    constexpr std::uint64_t kSerialPixels = 1 << 15;
    if (rows * row_pixels <= kSerialPixels) {
        for (std::uint64_t y = 0; y < rows; ++y) row(y);
        return;
    }
    tbb::parallel_for(std::uint64_t{0}, rows, [&](std::uint64_t y) { row(y); });
}

}  // namespace vantorel::codecs
