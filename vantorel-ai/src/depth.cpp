/*
 * Turns a photo into a gray distance mask. The photo is shrunk, sampled onto a grid of whole
 * patches and run through the depth model; the raw output is then scaled to its own range and
 * inverted. The mask has the size of the model's grid, not of the photo, and a failed step hands
 * its error to the caller.
 */
#include "vantorel/ai/depth.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "model_output.hpp"
#include "vantorel/ai/refine.hpp"
#include "vantorel/ai/sessions.hpp"

namespace vantorel::ai {

namespace {

constexpr std::uint32_t kLongestSide = 518;
constexpr std::size_t kPatch = 14;  // the model's grid is whole patches of 14 px

}  // namespace

std::expected<GrayMask, AiError> depth_mask(const AiContext& context, const codecs::Picture& photo) {
    auto session = sessions::open_model(context, kDepthModel);
    if (!session) return std::unexpected(session.error());
    codecs::Picture copy = photo.fit_within(kLongestSide);
    const std::size_t width = copy.width, height = copy.height;
    if (width == 0 || height == 0) return GrayMask{};
    std::vector<std::uint8_t> rgba = copy.to_rgba8();
    // Sides round down to whole patches, with one patch as the least: 345 becomes 24 * 14 = 336,
    // and 9 becomes 14.
    const std::size_t cols = std::max<std::size_t>(1, width / kPatch) * kPatch;
    const std::size_t rows = std::max<std::size_t>(1, height / kPatch) * kPatch;

    std::size_t count = rows * cols;
    std::vector<float> input = refine::nearest_imagenet_planes(rgba, width, height, cols, rows);
    auto output = session->run_first_output(
        "pixel_values", {1, 3, static_cast<std::int64_t>(rows), static_cast<std::int64_t>(cols)}, std::move(input));
    if (!output) return std::unexpected(output.error());
    // The loops below read count values by index, so a shorter output must not get past here.
    if (auto enough = expect_values(*output, count); !enough) return std::unexpected(enough.error());

    // Larger outputs are nearer: normalised per photo so that the nearest point is 0, the farthest 255.
    float low = std::numeric_limits<float>::infinity(), high = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < count; ++i) {
        float v = output->values[i];
        if (std::isnan(v)) continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // The floor avoids a division by zero when the output is flat. With low 2 and high 10, a value
    // of 4 gives 1 - 2 / 8 = 0.75.
    float range = std::max(high - low, 0.000001f);
    std::vector<float> distance(count);
    for (std::size_t i = 0; i < count; ++i) distance[i] = 1.0f - (output->values[i] - low) / range;
    return refine::to_gray_mask(distance, cols, rows);
}

}  // namespace vantorel::ai
