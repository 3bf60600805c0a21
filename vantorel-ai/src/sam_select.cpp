/*
 * Selects an object in a photo from clicks, in two stages. encode_image runs the encoder once and
 * returns a shared embedding that also holds the photo's size and a small colour guide;
 * decode_mask only reads it, so one embedding can serve many sets of clicks. The decoder's chosen
 * mask is enlarged to the working size, fitted to the guide's edges and returned as a gray mask of
 * that size. Both stages derive the working size from the same photo dimensions, which keeps guide
 * and mask on one grid.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "model_output.hpp"
#include "vantorel/ai/refine.hpp"
#include "vantorel/ai/sam.hpp"
#include "vantorel/ai/sessions.hpp"

namespace vantorel::ai::sam {

namespace {

constexpr float kEpsilon = 0.0001f;
constexpr unsigned kLargestStep = 2;

// The output's position among the session's outputs, if it has one of that name.
std::optional<std::size_t> output_index(const sessions::ModelSession& session, std::string_view name) {
    const auto& names = session.output_names();
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return static_cast<std::size_t>(it - names.begin());
}

std::int64_t i64(std::size_t v) { return static_cast<std::int64_t>(v); }

}  // namespace

// The longest side becomes kWorkingSide, for small photos as well, and the other follows in
// proportion: 4000 x 3000 gives a height of three quarters of it. Neither side drops below 1, and
// an empty photo does not divide by zero.
WorkingSize working_size(std::uint32_t width, std::uint32_t height) {
    const double longest = std::max<double>(1.0, std::max(width, height));
    auto side = [&](std::uint32_t s) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(s * double{kWorkingSide} / longest)));
    };
    return {side(width), side(height)};
}

std::expected<SharedEmbedding, AiError> encode_image(const AiContext& context, const codecs::Picture& photo) {
    auto session = sessions::open_model(context, kEncoderModel);
    if (!session) return std::unexpected(session.error());
    const codecs::Picture copy = photo.fit_within(kWorkingSide);
    const std::vector<std::uint8_t> rgba = copy.to_rgba8();
    std::vector<float> rgb(std::size_t{copy.width} * copy.height * 3);
    for (std::size_t i = 0, n = rgb.size() / 3; i < n; ++i)
        for (std::size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<float>(rgba[i * 4 + c]) / 255.0f;
    const WorkingSize size = working_size(photo.width, photo.height);

    auto embedding = std::make_shared<SamEmbedding>();
    embedding->width = photo.width;
    embedding->height = photo.height;
    // The copy's own rounding may differ from working_size, so it is resampled to exactly that
    // size.
    embedding->guide = refine::resize_plane(rgb, copy.width, copy.height, 3, size.width, size.height);
    // Without a resized copy the guide is black but still has the size that the input shape and
    // decode_mask count on.
    if (embedding->guide.empty()) embedding->guide.assign(std::size_t{size.width} * size.height * 3, 0.0f);
    // The model gets a copy scaled to 0..255, while the guide stays at 0..1.
    std::vector<float> input = embedding->guide;
    for (float& v : input) v *= 255.0f;

    // An encoder whose output has another name is still used, through its first output; the
    // decoder's outputs must match by name.
    const sessions::Slot output = output_index(*session, "image_embeddings").value_or(0);
    std::vector<sessions::Input> inputs;
    inputs.push_back({std::string("input_image"), {{i64(size.height), i64(size.width), 3}, std::move(input)}});
    auto run = session->run(std::move(inputs), std::span(&output, 1));
    if (!run) return std::unexpected(run.error());
    embedding->shape = std::move(run->front().shape);
    embedding->values = std::move(run->front().values);
    return SharedEmbedding(std::move(embedding));
}

std::expected<GrayMask, AiError> decode_mask(const AiContext& context, const SamEmbedding& embedding,
                                             std::span<const SamClick> clicks) {
    auto session = sessions::open_model(context, kDecoderModel);
    if (!session) return std::unexpected(session.error());
    const WorkingSize size = working_size(embedding.width, embedding.height);
    const auto w = static_cast<float>(size.width), h = static_cast<float>(size.height);

    // The clicks in working-size pixels, then the padding point the decoder expects without a box.
    const std::size_t n = clicks.size() + 1;
    // A single including click at (0.5, 0.25) in a working size of 1024 x 768 gives coords 512,
    // 192, 0, 0 and labels 1, -1.
    std::vector<float> coords, labels;
    for (const SamClick& click : clicks) {
        coords.push_back(std::clamp(click.x, 0.0f, 1.0f) * w);
        coords.push_back(std::clamp(click.y, 0.0f, 1.0f) * h);
        labels.push_back(click.include ? 1.0f : 0.0f);
    }
    coords.insert(coords.end(), {0.0f, 0.0f});
    labels.push_back(-1.0f);

    std::optional<std::size_t> scores_at = output_index(*session, "iou_predictions");
    std::optional<std::size_t> masks_at = output_index(*session, "low_res_masks");
    for (auto [at, name] : {std::pair{scores_at, "iou_predictions"}, std::pair{masks_at, "low_res_masks"}})
        if (!at) return std::unexpected(AiError::runtime(fmt::format("sam-decoder has no `{}` output", name)));

    std::vector<sessions::Input> inputs;
    inputs.push_back({std::string("image_embeddings"), {embedding.shape, embedding.values}});
    inputs.push_back({std::string("point_coords"), {{1, i64(n), 2}, std::move(coords)}});
    inputs.push_back({std::string("point_labels"), {{1, i64(n)}, std::move(labels)}});
    // The decoder takes a mask input on each run; the zero flag after it says that this one holds
    // no earlier mask.
    inputs.push_back({std::string("mask_input"), {{1, 1, i64(kMaskSide), i64(kMaskSide)}, std::vector<float>(kMaskValues)}});
    inputs.push_back({std::string("has_mask_input"), {{1}, std::vector<float>{0.0f}}});
    // Height comes first here, unlike the x, y order of the coordinates.
    inputs.push_back({std::string("orig_im_size"), {{2}, std::vector<float>{h, w}}});
    // The results are read back in this order, scores first.
    const sessions::Slot outputs[] = {*scores_at, *masks_at};
    auto run = session->run(std::move(inputs), outputs);
    if (!run) return std::unexpected(run.error());
    const sessions::Output& scores = (*run)[0];
    const sessions::Output& masks = (*run)[1];
    // Both sizes are checked first because the mask choice and the subspan below reach into four
    // whole masks.
    if (auto enough = expect_values(scores, 4); !enough) return std::unexpected(enough.error());
    if (auto enough = expect_values(masks, 4 * kMaskValues); !enough) return std::unexpected(enough.error());

    const std::size_t best = pick_mask(scores.values, masks.values, clicks.size() == 1);
    const std::span<const float> logits = std::span(masks.values).subspan(best * kMaskValues, kMaskValues);
    // The picture covers only part of the square mask, at a quarter of the working size: 1024 x
    // 768 uses 256 x 192 cells. The rest is left out.
    std::vector<float> probability = upsample_logits(logits, w / 4.0f, h / 4.0f, size.width, size.height);

    const RgbFloatImage guide{embedding.guide, size.width, size.height};
    // A longest side of 1024 gives radius 5; small sizes stay at 2.
    const float radius = std::max(2.0f, std::round(std::max(w, h) / 220.0f));
    std::vector<float> refined = refine::guided_filter(guide, probability, radius, kEpsilon, kLargestStep);
    // If the filter returns nothing, the unrefined plane is used, so a mask still results.
    if (refined.empty()) refined = std::move(probability);
    // Pushes faint values up to 0.12 to 0 and those from 0.88 to 1, leaving a soft edge between.
    for (float& v : refined) v = refine::smoothstep(v, 0.12f, 0.88f);
    return refine::to_gray_mask(refined, size.width, size.height);
}

}  // namespace vantorel::ai::sam
