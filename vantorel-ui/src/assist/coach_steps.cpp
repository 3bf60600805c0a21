/*
 * Finds a colour cast in a photo and turns it into a coaching step, then keeps lists of steps and
 * applies a step to a recipe. For white balance, likely gray pixels are sampled, averaged into a
 * temperature and a tint cast, and answered with new values for the "balance" tool. Steps are
 * matched by their title when lists are merged, so the title serves as a step's identity.
 */
#include "vantorel/ui/assist/coach_steps.hpp"

#include <algorithm>
#include <cmath>

#include "vantorel/contract/tools.hpp"

namespace vantorel::ui {

namespace {

constexpr double kMinCast = 8;  // hypot of the two casts below which none is worth a step

double round_to(double v, double unit) { return std::round(v / unit) * unit; }
double clamp100(double v) { return std::clamp(v, -100.0, 100.0); }

}  // namespace

// Appends the chosen pixels to out, whole strides at a time, and leaves what was there before. A
// stride under 3 or a zero width adds nothing.
void gray_surface_sample(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                         std::uint32_t stride, std::vector<std::uint8_t>& out) {
    if (stride < 3 || width == 0) return;
    const std::size_t count = pixels.size() / stride;
    const std::size_t sky_rows = std::size_t{height} * 55 / 100;
    const std::size_t start = out.size();
    // Makes room for every pixel up front; the last resize cuts off what was not used.
    out.resize(start + count * stride);
    std::uint8_t* to = out.data() + start;
    // Row by row: the sky test applies to the rows of the upper 55 % only.
    for (std::size_t p = 0; p < count;) {
        const bool upper = p / width < sky_rows;
        const std::size_t row_end = std::min(count, (p / width + 1) * width);
        for (; p < row_end; ++p) {
            const std::uint8_t* px = pixels.data() + p * stride;
            const int r = px[0], g = px[1], b = px[2];
            // Counts as sky: blue at least as strong as green and over 8 % above red. (100, 120,
            // 150) is skipped in the upper rows but not below them.
            if (upper && b >= g && b > 1.08 * r) continue;
            const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
            // Keeps pixels whose channels spread by less than 30 % of the brightest: (200, 180,
            // 150) has 50 against 60 and stays. The floor of 1 lets pure black through.
            if (hi - lo < 0.3 * std::max(hi, 1)) to = std::copy(px, px + stride, to);
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

std::optional<std::pair<double, double>> gray_surface_stats(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                            std::uint32_t height) {
    // The pixels are taken as four bytes each, and a buffer too short for the size gives no
    // result.
    if (width == 0 || pixels.size() < std::size_t{width} * height * 4) return std::nullopt;
    std::vector<std::uint8_t> taken;
    gray_surface_sample(pixels, width, height, 4, taken);
    // With less than a tenth of the picture near gray, the average would say little about the
    // light.
    if (taken.size() * 10 < pixels.size()) return std::nullopt;
    double sum[3] = {0, 0, 0};
    std::size_t n = 0;
    for (std::size_t i = 0; i + 4 <= taken.size(); i += 4) {
        const int hi = std::max({taken[i], taken[i + 1], taken[i + 2]});
        // Nearly black and nearly clipped pixels carry no dependable colour.
        if (hi < 12 || hi > 245) continue;
        for (int c = 0; c < 3; ++c) sum[c] += taken[i + c];
        ++n;
    }
    if (n <= 15) return std::nullopt;
    const double r = sum[0] / n / 255, g = sum[1] / n / 255, b = sum[2] / n / 255;
    // Example: means of r 0.4, g 0.4 and b 0.6 give a temperature cast of 16 (blue) and a tint
    // cast of 9 (magenta).
    const double temp_cast = round_to(clamp100((b - r) * 80), 0.01);
    const double tint_cast = std::round(clamp100(((r + b) / 2 - g) * 90));
    return std::pair{temp_cast, tint_cast};
}

std::optional<CoachStep> coach_white_balance_advice(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                    std::uint32_t height, double current_temp, double current_tint) {
    const auto cast = gray_surface_stats(pixels, width, height);
    if (!cast) return std::nullopt;
    const auto [e, f] = *cast;
    if (std::hypot(e, f) < kMinCast) return std::nullopt;
    // The larger cast gives the name, and a tie goes to blue or orange. Both casts are corrected
    // whichever one is named.
    const char* name = std::abs(e) < std::abs(f) ? (f > 0 ? "magenta" : "green") : (e > 0 ? "blue" : "orange");
    CoachStep step;
    step.title = std::string("Remove the ") + name + " tint";
    step.detail = std::string("Surfaces that could be gray lean ") + name +
                  "; neutral whites let the other colors separate.";
    step.tool = "balance";
    // A warmer temperature answers a blue cast; a positive tint moves towards magenta, so a
    // magenta cast lowers it.
    step.params.insert_or_assign("temp", json::Value(round_to(clamp100(current_temp + e), 0.01)));
    step.params.insert_or_assign("tint", json::Value(std::round(clamp100(current_tint - f))));
    return step;
}

// Old steps without a status are dropped and handled ones stay in front. With A handled, B not,
// and fresh steps B and C, the result is A, then the fresh B and C.
std::vector<CoachStep> coach_merge_steps(const std::vector<CoachStep>& old_steps, const CoachStatusMap& status,
                                         const std::vector<CoachStep>& fresh) {
    std::vector<CoachStep> handled;
    for (const CoachStep& step : old_steps)
        if (status.contains(step.title)) handled.push_back(step);
    return steps_with_missing(std::move(handled), fresh);
}

std::vector<CoachStep> steps_with_missing(std::vector<CoachStep> list, const std::vector<CoachStep>& more) {
    std::vector<CoachStep> missing;
    // A title already in the list keeps its present step, even if the new one has other
    // parameters.
    for (const CoachStep& step : more)
        if (std::ranges::find(list, step.title, &CoachStep::title) == list.end()) missing.push_back(step);
    list.insert(list.end(), missing.begin(), missing.end());
    return list;
}

void coach_apply_step(Recipe& recipe, const CoachStep& step) {
    // An edit with a mask is passed over, since the step is meant for the whole picture.
    auto target = std::ranges::find_if(recipe.edits, [&](const Edit& e) { return e.tool == step.tool && !e.mask; });
    if (target != recipe.edits.end()) {
        target->enabled = true;
        // Parameters the step does not name keep the user's values.
        for (const auto& [key, value] : step.params) target->params.insert_or_assign(key, value);
        return;
    }
    // A new edit starts from the tool's defaults, and the step's values replace those it names.
    json::Object params = tools::default_params(step.tool);
    for (const auto& [key, value] : step.params) params.insert_or_assign(key, value);
    recipe.edits.push_back(Edit::new_(step.tool, std::move(params), recipe));
}

}  // namespace vantorel::ui
