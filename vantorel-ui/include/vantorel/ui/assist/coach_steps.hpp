#pragma once

// The photo coach's steps: the record, the white-balance analysis of the preview, how a fresh
// list joins the shown one, and how a step is applied to a recipe.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::ui {

// One proposed edit: the tool's parameters to set. The title is its identity and history label.
struct CoachStep {
    std::string title;
    std::string detail;
    std::string tool;
    json::Object params;
    bool operator==(const CoachStep&) const = default;
};

// What the user did with a step; a title absent from the status map is pending.
enum class CoachStatus : std::uint8_t { Applied = 0, Skipped = 1 };
using CoachStatusMap = std::map<std::string, CoachStatus>;

// Appends the bytes of every pixel that could be a grey surface: pixels in raster order with
// `stride` channels (at least 3, else none), skipping sky-like ones in the upper 55 % (blue at
// least green and above 1.08 x red) and taking those whose channel spread is under 0.3 of their
// maximum.
void gray_surface_sample(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                         std::uint32_t stride, std::vector<std::uint8_t>& out);

// The cast of the grey surfaces of an RGBA8 picture: (temp_cast, tint_cast), the first rounded to
// two decimals, the second to a whole number, both within -100..100; none when too little of the
// picture could be grey.
std::optional<std::pair<double, double>> gray_surface_stats(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                            std::uint32_t height);

// The "balance" step that neutralises the grey surfaces' cast from the current temp and tint;
// none when the cast is too small to mention (hypot below 8) or cannot be measured.
std::optional<CoachStep> coach_white_balance_advice(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                    std::uint32_t height, double current_temp, double current_tint);

// Handled old steps first (copies, in their old order), then the fresh steps not among them.
std::vector<CoachStep> coach_merge_steps(const std::vector<CoachStep>& old_steps, const CoachStatusMap& status,
                                         const std::vector<CoachStep>& fresh);

// The list followed by the steps of `more` whose title it does not hold yet, in their order.
std::vector<CoachStep> steps_with_missing(std::vector<CoachStep> list, const std::vector<CoachStep>& more);

// Sets the step's values on the first unmasked edit of its tool (enabled, values as given), or
// appends a new edit of the tool's defaults overwritten by the step's values (clamped).
void coach_apply_step(Recipe& recipe, const CoachStep& step);

}  // namespace vantorel::ui
