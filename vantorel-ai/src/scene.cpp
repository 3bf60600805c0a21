/*
 * Turns the class scores of a scene-parsing model into one gray mask per target. scene_masks
 * drives it: it runs the model on a 512 by 512 copy of the picture, and class_probabilities folds
 * the 150 class scores into eight probability planes. split_plants_and_ground then corrects those
 * small planes by colour and depth, and refine_scene_planes brings them to the picture's size.
 * Depth is optional throughout: without it the steps that need it are skipped.
 */
#include "vantorel/ai/scene.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <tbb/parallel_for.h>

#include "model_output.hpp"
#include "vantorel/ai/depth.hpp"
#include "vantorel/ai/refine.hpp"
#include "vantorel/ai/sessions.hpp"

namespace vantorel::ai::scene {

namespace {

constexpr std::size_t kSide = 512;
constexpr std::size_t kPixels = kSide * kSide;
constexpr std::size_t kClasses = 150;

struct SceneRow {
    AiTarget target;
    std::vector<std::size_t> classes;  // ADE20K scene-parsing class indices
};

// Every class belongs to at most one target; the others only count in the total.
const std::array<SceneRow, 8>& scene_table() {
    // The row order is also the index into sums and masks below, so those arrays and this table
    // must keep the same length and order.
    static const std::array<SceneRow, 8> table{{
        {AiTarget::Sky, {2}},
        {AiTarget::Building, {0, 1, 8, 14, 25, 48, 53, 61, 79, 84}},
        {AiTarget::Plants, {4, 9, 17, 66, 72}},
        {AiTarget::Water, {21, 26, 60, 104, 109, 113, 128}},
        {AiTarget::Mountain, {16, 34, 68}},
        {AiTarget::Ground, {3, 6, 11, 13, 29, 46, 52, 54, 91}},
        {AiTarget::Vehicle, {20, 76, 80, 83, 90, 102, 103, 116, 127}},
        {AiTarget::Person, {12}},
    }};
    return table;
}

}  // namespace

// Walks the class-major scores a row of pixels at a time so that every read is contiguous.
ScenePlanes class_probabilities(std::span<const float> scores) {
    // Too few scores give an empty map. The later steps accept that: the split returns at once and
    // the refinement produces no masks.
    if (scores.size() < kClasses * kPixels) return {};
    const auto& table = scene_table();
    std::array<int, kClasses> row_of;
    // -1 marks a class that no target claims. Its score still enters the total, so the eight
    // planes need not add up to 1.
    row_of.fill(-1);
    for (std::size_t r = 0; r < table.size(); ++r)
        for (std::size_t k : table[r].classes) row_of[k] = static_cast<int>(r);
    std::array<std::vector<float>, 8> sums;
    for (auto& plane : sums) plane.assign(kPixels, 0.0f);

    // Each task writes only row y of every plane, so the tasks share the planes without a lock.
    tbb::parallel_for(std::size_t{0}, kSide, [&](std::size_t y) {
        std::array<float, kSide> high, total;
        high.fill(-std::numeric_limits<float>::infinity());
        total.fill(0.0f);
        for (std::size_t k = 0; k < kClasses; ++k) {
            const float* row = scores.data() + k * kPixels + y * kSide;
            for (std::size_t x = 0; x < kSide; ++x)
                if (row[x] > high[x]) high[x] = row[x];
        }
        for (std::size_t k = 0; k < kClasses; ++k) {
            const float* row = scores.data() + k * kPixels + y * kSide;
            float* sum = row_of[k] >= 0 ? sums[static_cast<std::size_t>(row_of[k])].data() + y * kSide : nullptr;
            for (std::size_t x = 0; x < kSide; ++x) {
                // Softmax with the pixel's highest score subtracted first, which keeps every
                // exponent at or below 0 so that exp cannot overflow. Scores of 100 and 98 become
                // 1 and 0.135, hence shares of about 0.88 and 0.12.
                float e = std::exp(row[x] - high[x]);
                total[x] += e;
                if (sum) sum[x] += e;
            }
        }
        for (auto& plane : sums)
            for (std::size_t x = 0; x < kSide; ++x) {
                // With finite scores the total is at least 1, because the highest class adds
                // exactly 1. A NaN score passes through both max and clamp, which is why the split
                // below tests for NaN.
                float p = plane[y * kSide + x] / std::max(total[x], 0.000001f);
                plane[y * kSide + x] = std::clamp(p, 0.0f, 1.0f);
            }
    });
    ScenePlanes planes;
    for (std::size_t r = 0; r < table.size(); ++r) planes.emplace(table[r].target, std::move(sums[r]));
    return planes;
}

namespace {

// Multiplies the plane by S(d; low, high) of the distance at each pixel.
void gate_by_distance(std::vector<float>& plane, std::span<const float> distance, float low, float high) {
    std::size_t n = std::min(plane.size(), distance.size());
    for (std::size_t i = 0; i < n; ++i) plane[i] *= refine::smoothstep(distance[i], low, high);
}

}  // namespace

// Raises Plants where mountain or ground pixels look green, and Ground where mountain pixels are
// near. It never lowers a value, and the Mountain plane stays as it was. If a plane is missing or
// anything but the depth is too short, nothing changes.
void split_plants_and_ground(ScenePlanes& planes, std::span<const float> colour,
                             std::optional<std::span<const float>> depth) {
    for (AiTarget target : {AiTarget::Sky, AiTarget::Person, AiTarget::Water, AiTarget::Building, AiTarget::Vehicle,
                            AiTarget::Mountain, AiTarget::Ground, AiTarget::Plants})
        if (planes.find(target) == planes.end() || planes[target].size() < kPixels) return;
    if (colour.size() < 3 * kPixels) return;
    if (depth && depth->size() < kPixels) depth.reset();
    const auto& sky = planes[AiTarget::Sky];
    const auto& water = planes[AiTarget::Water];
    const auto& person = planes[AiTarget::Person];
    const auto& building = planes[AiTarget::Building];
    const auto& vehicle = planes[AiTarget::Vehicle];
    const auto& mountain = planes[AiTarget::Mountain];
    auto& ground = planes[AiTarget::Ground];
    auto& plants = planes[AiTarget::Plants];
    for (std::size_t i = 0; i < kPixels; ++i) {
        float o = std::max(mountain[i], ground[i]);
        // Only pixels with some mountain or ground evidence, and no strong claim by another
        // target, are reconsidered.
        if (o < 0.25f || sky[i] > 0.4f || water[i] > 0.4f || person[i] > 0.3f || building[i] > 0.4f ||
            vehicle[i] > 0.4f)
            continue;
        float r = colour[i * 3], g = colour[i * 3 + 1], b = colour[i * 3 + 2];
        float luma = 0.3f * r + 0.59f * g + 0.11f * b;
        // Greenness from 0 to 1: not bright, green about level with red or above it, and green
        // above blue. For r 0.3, g 0.4, b 0.2 the luma is 0.348 and all three factors are 1, so a
        // mountain value of 0.6 lifts Plants to at least 0.6.
        float u = (1.0f - refine::smoothstep(luma, 0.55f, 0.78f)) * refine::smoothstep(g - r, -0.025f, 0.008f) *
                  refine::smoothstep(g - b, 0.004f, 0.032f);
        float grown = o * u;
        if (!std::isnan(grown)) plants[i] = std::max(plants[i], grown);
        if (depth && mountain[i] > 0.25f) {
            // Greenness takes away up to 65 percent. A mountain value of 0.8 at depth 0.3 gives
            // Ground 0.8 when not green and 0.28 when fully green; from depth 0.58 on it gives 0.
            float near = (1.0f - 0.65f * u) * mountain[i] * (1.0f - refine::smoothstep((*depth)[i], 0.36f, 0.58f));
            if (!std::isnan(near)) ground[i] = std::max(ground[i], near);
        }
    }
}

MaskPlanes refine_scene_planes(const RgbFloatImage& picture, const ScenePlanes& planes,
                               std::optional<std::span<const float>> distance) {
    const auto& table = scene_table();
    const std::size_t width = picture.width, height = picture.height;
    // Distance is paired with the picture by pixel index, so a plane of another size is ignored
    // altogether.
    if (distance && distance->size() != width * height) distance.reset();
    std::array<GrayMask, 8> masks;
    // Each task writes only its own masks[r]; the result map is filled afterwards on one thread.
    tbb::parallel_for(std::size_t{0}, table.size(), [&](std::size_t r) {
        AiTarget target = table[r].target;
        auto found = planes.find(target);
        if (found == planes.end()) return;
        std::vector<float> plane = refine::refine_matte(picture, found->second, kSide, kSide);
        if (target == AiTarget::Sky) {
            refine::refine_sky(picture, plane, distance);
            // Pixels with a small distance value fade out of the sky. The mountain gate below has
            // lower limits, so it keeps nearer pixels.
            if (distance) gate_by_distance(plane, *distance, 0.45f, 0.8f);
        } else if (target == AiTarget::Mountain && distance) {
            gate_by_distance(plane, *distance, 0.4f, 0.62f);
        }
        masks[r] = refine::to_gray_mask(plane, width, height);
    });
    MaskPlanes result;
    for (std::size_t r = 0; r < table.size(); ++r)
        if (planes.contains(table[r].target)) result.insert_or_assign(table[r].target, std::move(masks[r]));
    return result;
}

std::expected<MaskPlanes, AiError> scene_masks(const AiContext& context, const codecs::Picture& photo) {
    auto session = sessions::open_model(context, kSceneModel);
    if (!session) return std::unexpected(session.error());
    RgbFloatImage picture = mask_rgb_image(photo);
    const std::size_t width = picture.width, height = picture.height;
    if (width == 0 || height == 0) return MaskPlanes{};

    auto output = session->run_first_output("x", {1, 3, kSide, kSide},
                                            refine::imagenet_planes(picture.pixels, width, height, kSide));
    if (!output) return std::unexpected(output.error());
    // Checked here so that a short output becomes an error; class_probabilities would only return
    // an empty map.
    if (auto enough = expect_values(*output, kClasses * kPixels); !enough) return std::unexpected(enough.error());
    ScenePlanes planes = class_probabilities(output->values);
    output->values = {};

    // The distance plane, when the depth model is there and runs; its failure only leaves it out.
    std::optional<GrayMask> depth;
    // These two vectors back the spans passed below, so they must outlive both calls: the small
    // one matches the model planes, the large one the picture.
    std::vector<float> distance, small_distance;
    if (context.has_model(kDepthModel)) {
        if (auto plane = depth_mask(context, photo); plane && !plane->pixels.empty()) {
            std::vector<float> fraction(plane->pixels.begin(), plane->pixels.end());
            for (float& v : fraction) v /= 255.0f;
            distance = refine::resize_plane(fraction, plane->width, plane->height, 1, width, height);
            small_distance = refine::resize_plane(distance, width, height, 1, kSide, kSide);
            depth = std::move(*plane);
        }
    }
    std::vector<float> colour = refine::resize_plane(picture.pixels, width, height, 3, kSide, kSide);
    split_plants_and_ground(planes, colour,
                            depth ? std::optional<std::span<const float>>(small_distance) : std::nullopt);

    MaskPlanes result =
        refine_scene_planes(picture, planes, depth ? std::optional<std::span<const float>>(distance) : std::nullopt);
    // Moved out last, because the calls above still test depth to decide whether to pass a
    // distance.
    if (depth) result.insert_or_assign(AiTarget::Depth, std::move(*depth));
    return result;
}

}  // namespace vantorel::ai::scene
