/*
 * Joins the usable capture facts into one line of exposure text. A fact that is absent, zero,
 * negative or NaN adds no part, so no separator is left dangling, and with no usable fact the
 * result is empty.
 */
#include "vantorel/contract/capture.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

namespace vantorel {

namespace {

// Rounds half away from zero into the signed 32-bit range.
std::int32_t round_i32(double v) {
    double r = std::round(v);
    // Negated so that NaN lands here too; the cast below is undefined for NaN and for values out
    // of range.
    if (!(r < 2147483647.0)) return std::numeric_limits<std::int32_t>::max();
    if (r < -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

bool usable(const std::optional<double>& v) { return v && *v > 0; }

}  // namespace

std::string exposure_summary(const CaptureFacts& facts) {
    std::vector<std::string> parts;
    if (usable(facts.focal)) parts.push_back(fmt::format("{} mm", round_i32(*facts.focal)));
    if (usable(facts.aperture)) parts.push_back(fmt::format("f/{:.1f}", *facts.aperture));
    if (usable(facts.shutter)) {
        double t = *facts.shutter;
        // A time of 0.004 becomes "1/250 s", while 0.5 and longer stay decimal, as in "0.5 s".
        parts.push_back(t < 0.5 ? fmt::format("1/{} s", round_i32(1.0 / t)) : fmt::format("{:.1f} s", t));
    }
    if (usable(facts.iso)) parts.push_back(fmt::format("ISO {}", round_i32(*facts.iso)));
    return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

}  // namespace vantorel
