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

// An action through the App and its undo, timed in turn with the calls they stand for (each with
// its reload), iteration by iteration (ms), with the ratios of each to its parts.
struct BesideParts {
    std::vector<double> action, undo, in, out, action_ratio, undo_ratio;

    // One turn; false when `undo_fn` undid nothing.
    template <class Action, class Undo, class In, class Out>
    bool turn(Action&& action_fn, Undo&& undo_fn, In&& in_fn, Out&& out_fn) {
        double t = wall_ms();
        action_fn();
        const double acted = wall_ms() - t;
        t = wall_ms();
        if (!undo_fn()) return false;
        const double undone = wall_ms() - t;
        t = wall_ms();
        in_fn();
        const double put_in = wall_ms() - t;
        t = wall_ms();
        out_fn();
        const double taken_out = wall_ms() - t;
        action.push_back(acted);
        undo.push_back(undone);
        in.push_back(put_in);
        out.push_back(taken_out);
        action_ratio.push_back(acted / put_in);
        undo_ratio.push_back(undone / taken_out);
        return true;
    }
};

}  // namespace vantorel::bench
