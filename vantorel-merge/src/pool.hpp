#pragma once

// The shapes of parallel work the merges use, on the process-wide oneTBB pool. Each task writes
// its own slots only, so results are in index order whatever the number of threads.

#include <algorithm>
#include <cstddef>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace vantorel::merge {

// f(i) for every i < n.
template <typename F>
void parallel_each(std::size_t n, const F& f) {
    if (n == 1) return f(0);
    tbb::parallel_for(std::size_t{0}, n, [&](std::size_t i) { f(i); });
}

// f(i) for every i < n, collected in index order.
template <typename T, typename F>
std::vector<T> parallel_map(std::size_t n, const F& f) {
    std::vector<T> out(n);
    parallel_each(n, [&](std::size_t i) { out[i] = f(i); });
    return out;
}

// row(y) for every y < rows, rows grouped so that a task covers about 64k values.
template <typename Row>
void parallel_rows(std::size_t rows, std::size_t row_values, const Row& row) {
    const std::size_t grain = std::max<std::size_t>(1, (std::size_t{1} << 16) / std::max<std::size_t>(1, row_values));
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, grain), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t y = r.begin(); y < r.end(); ++y) row(y);
    });
}

}  // namespace vantorel::merge
