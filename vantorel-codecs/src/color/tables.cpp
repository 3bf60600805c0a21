/*
 * Builds the sRGB lookup tables, each once on first use in a function-local static, so concurrent
 * first callers wait for a single build. The decoding tables sample the curve directly. The
 * encoding tables are derived from reference_byte, the full formula, so that a lookup by bucket
 * and threshold can reproduce its result.
 */
#include "color/tables.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "vantorel/codecs/color/color.hpp"

namespace vantorel::codecs::tables {

const std::array<float, 256>& srgb_decode_u8() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v) t[v] = color::srgb_decode(static_cast<float>(v) / 255.0f);
        return t;
    }();
    return table;
}

const std::vector<float>& srgb_decode_u16() {
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (int v = 0; v < 65536; ++v) t[v] = color::srgb_decode(static_cast<float>(v) / 65535.0f);
        return t;
    }();
    return table;
}

namespace {

constexpr int kFineSteps = EncodeTables::kFineSteps;

const std::vector<float>& fine_decode() {
    static const std::vector<float> table = [] {
        std::vector<float> t(kFineSteps + 1);
        for (int i = 0; i <= kFineSteps; ++i) {
            t[i] = static_cast<float>(color::srgb_decode(static_cast<float>(i) / kFineSteps));
        }
        return t;
    }();
    return table;
}

std::uint8_t reference_byte(float x) {
    const float e = std::copysign(color::srgb_encode(std::fabs(x)), x);
    const float scaled = std::min(std::max(e, 0.0f), 1.0f) * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(std::min(std::max(scaled, 0.0f), 255.0f));
}

}  // namespace

const EncodeTables& encode_tables() {
    static const EncodeTables tables = [] {
        EncodeTables t;
        const auto one = std::bit_cast<std::uint32_t>(1.0f);
        for (int k = 1; k < 256; ++k) {
            // Non-negative floats order like their bit patterns.
            std::uint32_t lo = 0, hi = one;
            // Binary search for the smallest bit pattern whose byte reaches k. It relies on
            // reference_byte not falling as its input grows; hi can start at 1.0 because that
            // already gives 255.
            while (lo < hi) {
                const std::uint32_t mid = lo + (hi - lo) / 2;
                if (reference_byte(std::bit_cast<float>(mid)) >= k) hi = mid;
                else lo = mid + 1;
            }
            t.threshold[k] = std::bit_cast<float>(lo);
        }
        t.bucket.resize(kFineSteps + 1);
        for (int i = 0; i <= kFineSteps; ++i) t.bucket[i] = reference_byte(static_cast<float>(i) / kFineSteps);
        return t;
    }();
    return tables;
}

float srgb_decode_signed(float v) {
    const float m = std::fabs(v);
    float d;
    if (m <= 1.0f) {
        const auto& t = fine_decode();
        const float pos = m * kFineSteps;
        // The cap keeps t[i + 1] inside the table. For m = 1, pos is 4096, i becomes 4095 and f is
        // 1, which gives exactly the last entry.
        const int i = std::min(static_cast<int>(pos), kFineSteps - 1);
        const float f = pos - static_cast<float>(i);
        d = t[i] + (t[i + 1] - t[i]) * f;
    } else {
        d = color::srgb_decode(m);  // also passes NaN and infinity through
    }
    return std::copysign(d, v);
}

}  // namespace vantorel::codecs::tables
