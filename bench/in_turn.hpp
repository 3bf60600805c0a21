#pragma once

// The clocks and the median of the benchmarks that time two ways of one work in turn, iteration by
// iteration, on a loaded machine.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace vantorel::bench {

inline double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace vantorel::bench
