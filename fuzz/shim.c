// GCC's -fsanitize-coverage=trace-pc calls __sanitizer_cov_trace_pc at every basic block; clang's
// libFuzzer runtime has no such hook. The shim hashes each caller's address into a table in the
// section libFuzzer reads as "extra counters", so GCC-built code gets coverage feedback. The
// integer trace-cmp hooks GCC emits are libFuzzer's own.

#include <stdint.h>

#define VANTOREL_COUNTERS (1u << 16)

__attribute__((section("__libfuzzer_extra_counters"), used)) static uint8_t counters[VANTOREL_COUNTERS];

__attribute__((no_sanitize_coverage, no_sanitize_address, no_sanitize_undefined)) void __sanitizer_cov_trace_pc(void) {
    const uintptr_t pc = (uintptr_t)__builtin_return_address(0);
    // Fibonacci hashing spreads nearby call sites over the table.
    const uint32_t slot = (uint32_t)((pc * 11400714819323198485ull) >> 48) & (VANTOREL_COUNTERS - 1);
    counters[slot]++;
}

// GCC also reports floating-point comparisons, which libFuzzer has no use for.
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float a, float b) {
    (void)a;
    (void)b;
}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double a, double b) {
    (void)a;
    (void)b;
}
