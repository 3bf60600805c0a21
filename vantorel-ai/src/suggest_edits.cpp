/*
 * Samples one pixel in four of an RGBA buffer for brightness and colourfulness, then turns the
 * means and shares into suggestions that carry ready tool parameters. The rules run in a fixed
 * order, and the last one steps in when the others found nothing, so a buffer with at least one
 * pixel gives one to three suggestions.
 */
#include "vantorel/ai/suggest_edits.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vantorel::ai {

namespace {

// A percentage with no decimals, ties to even (as the reasons print it).
std::string percent(double share) {
    // 0.125 prints as 12 and 0.375 as 38.
    return fmt::format("{:.0f}", std::nearbyint(share * 100.0));  // the default mode rounds ties to even
}

json::Object numbers(std::vector<std::pair<std::string, double>> values) {
    std::vector<json::Object::Member> members;
    for (auto& [key, v] : values) members.emplace_back(std::move(key), json::Value(v));
    return json::Object::from_members(std::move(members));
}

}  // namespace

std::vector<Suggestion> suggest_edits(std::span<const std::uint8_t> rgba) {
    const std::size_t pixels = rgba.size() / 4;
    // Fewer than four bytes make no pixel; returning here also keeps n below from being zero.
    if (pixels == 0) return {};
    double luma = 0, chroma = 0;
    std::size_t bright = 0, dark = 0, sampled = 0;
    for (std::size_t i = 0; i < pixels; i += 4) {
        const std::uint8_t* p = rgba.data() + i * 4;
        const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        luma += y;
        chroma += std::max({r, g, b}) - std::min({r, g, b});
        bright += y > 0.88;
        dark += y < 0.14;
        ++sampled;
    }
    const double n = static_cast<double>(sampled);
    const double mean_luma = luma / n, mean_chroma = chroma / n;
    const double bright_share = static_cast<double>(bright) / n, dark_share = static_cast<double>(dark) / n;

    std::vector<Suggestion> out;
    if (mean_luma < 0.36) {
        // A mean of 0.20 gives 0.24 * 2.2 = 0.528, rounded to the nearest 0.05 as 0.55. Means just
        // under 0.36 get the lower bound, 0.25.
        const double exposure = std::round(std::clamp((0.44 - mean_luma) * 2.2, 0.25, 1.2) * 20.0) / 20.0;
        out.push_back({"Lift exposure & shadows",
                       fmt::format("Overall brightness is low ({}% mid-luma); lifting exposure brings back detail.",
                                   percent(mean_luma)),
                       "light", numbers({{"exposure", exposure}, {"shadows", 28.0}})});
    } else if (bright_share > 0.14) {
        // Reached when the mean is not low, so lifting exposure and pulling highlights are not
        // suggested together.
        out.push_back({"Recover bright highlights",
                       fmt::format("{}% of the frame sits near white clipping; pulling highlights restores sky and "
                                   "cloud texture.",
                                   percent(bright_share)),
                       "light", numbers({{"highlights", -45.0}, {"contrast", 12.0}})});
    }
    // Can join the exposure suggestion but not the highlights one, which needs a bright share
    // above 0.14.
    if (bright_share < 0.05 && dark_share < 0.04)
        out.push_back({"Add tonal punch",
                       "The histogram is concentrated in midtones with flat blacks; adding contrast creates depth.",
                       "light", numbers({{"contrast", 22.0}, {"blacks", -14.0}})});
    if (mean_chroma < 0.18)
        out.push_back({"Boost subtle color", "Colors are muted; vibrance lifts dull tones without oversaturating skin.",
                       "color", numbers({{"vibrance", 24.0}})});
    else if (out.empty())
        out.push_back({"Subtle micro-contrast",
                       "Exposure and balance look solid; gentle structure brings out fine texture.", "structure",
                       numbers({{"amount", 20.0}, {"clarity", 12.0}})});
    return out;
}

}  // namespace vantorel::ai
