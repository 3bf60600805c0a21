#pragma once

// Automatic tone: the statistics of the unedited photo's small copy, the tone, colour and white
// balance values worked out from them, and their merge into the open recipe's edits.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::ui::views::auto_tone {

// Percentiles of the display-encoded luminance (0..1), the shares of clipped (largest linear
// channel at least 0.975) and dark (luminance below 0.16) pixels, and the mean Oklab chroma.
struct ToneStats {
    double p0_5 = 0, p5 = 0, p25 = 0, p50 = 0, p75 = 0, p95 = 0, p99_5 = 0;
    double clipped = 0;
    double dark = 0;
    double chroma = 0;
    bool hdr = false;  // measured on a scene-referred source's render

    bool operator==(const ToneStats&) const = default;
};

// One entry of a plan: a tool and the values it gets.
struct PlanEntry {
    std::string_view tool;
    json::Object params;
};
// "balance", "light" and "color", in that order.
using Plan = std::vector<PlanEntry>;

// The statistics of the RGBA bytes' opaque pixels (alpha above 0; a partial last pixel is
// ignored); none without one.
std::optional<ToneStats> tone_stats(std::span<const std::uint8_t> rgba, bool hdr);

// The "light" values (exposure, contrast, highlights, shadows, whites, blacks) and the "color"
// values (vibrance, saturation) for the statistics: JSON floats, a negative zero written as 0.
std::pair<json::Object, json::Object> light_and_color(const ToneStats& stats);

// The "balance" values (temp, tint) that take out a grey-surface cast of at least 3; 0 and 0
// for a smaller cast or none.
json::Object balance_from_cast(std::optional<std::pair<double, double>> cast);

// Writes each entry into the first unmasked edit of its tool (switched on, other values kept,
// nothing clamped) or, when there is none and a value is not 0, appends a new edit of the tool's
// defaults with the values over them; true when the edits changed.
bool apply_plan(Recipe& recipe, const Plan& plan);

}  // namespace vantorel::ui::views::auto_tone
