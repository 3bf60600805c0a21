/*
 * Builds masks for skin, eyes, lips and hair by running a parsing model over cut-outs around
 * detected faces. The photo is first reduced to a float picture, whose size the working planes
 * share. Face boxes become pixel rectangles in face_crops, each rectangle is parsed, and the
 * results are merged into four planes that are then filtered with the picture as guide. A failed
 * model run ends the call with its error, so no partial set of masks is returned.
 */
#include "vantorel/ai/portrait.hpp"

#include <algorithm>
#include <cmath>

#include "vantorel/ai/faces.hpp"
#include "vantorel/ai/models.hpp"
#include "vantorel/ai/refine.hpp"
#include "vantorel/ai/sessions.hpp"

namespace vantorel::ai {

namespace {

constexpr std::size_t kParsingSide = 512;

}  // namespace

std::expected<MaskPlanes, AiError> portrait_masks(const AiContext& context, const codecs::Picture& photo) {
    auto session = sessions::open_model(context, kFaceParsingModel);
    if (!session) return std::unexpected(session.error());
    RgbFloatImage picture = mask_rgb_image(photo);
    const std::size_t width = picture.width, height = picture.height;
    // An empty picture gives an empty map rather than an error, but only once the model has
    // opened.
    if (width == 0 || height == 0) return MaskPlanes{};

    // Faces are optional: without the detector, or when it fails, the whole picture is parsed once.
    std::vector<std::array<float, 4>> boxes;
    if (context.has_model(faces::kFaceDetectModel))
        if (auto found = faces::find_faces(context, photo, false))
            for (const auto& face : *found) boxes.push_back(face.box);
    // Boxes are fractions of the picture, so those found on the full photo also fit the reduced
    // one.
    auto regions = portrait::face_crops(boxes, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    const portrait::CropRect whole{0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    // The front element exists because face_crops never returns an empty list. If it already
    // covers the picture, no extra pass is needed.
    const bool faces_cropped = regions.front() != whole;
    if (faces_cropped) regions.push_back(whole);  // the skin of the body

    // Working planes skin, eyes, lips, hair at the picture's size.
    std::array<std::vector<float>, 4> parts;
    for (auto& plane : parts) plane.assign(width * height, 0.0f);
    for (std::size_t r = 0; r < regions.size(); ++r) {
        const portrait::CropRect& region = regions[r];
        std::vector<float> cut;
        cut.reserve(std::size_t{region.width} * region.height * 3);
        for (std::size_t y = region.top; y < std::size_t{region.top} + region.height; ++y) {
            const float* row = picture.pixels.data() + (y * width + region.left) * 3;
            cut.insert(cut.end(), row, row + std::size_t{region.width} * 3);
        }
        auto output = session->run_first_output(
            std::nullopt, {1, 3, kParsingSide, kParsingSide},
            refine::imagenet_planes(cut, region.width, region.height, kParsingSide));
        if (!output) return std::unexpected(output.error());
        auto planes = models::face_parts_from_logits(output->values, kParsingSide * kParsingSide);
        if (!planes) return std::unexpected(planes.error());
        const std::array<const std::vector<std::uint8_t>*, 4> found{&planes->skin, &planes->eyes, &planes->lips,
                                                                     &planes->hair};
        // The appended whole-picture pass contributes only plane 0, skin. With two faces there are
        // three regions, and r = 2 uses one plane while the others use four.
        std::size_t used = faces_cropped && r + 1 == regions.size() ? 1 : 4;
        for (std::size_t k = 0; k < used; ++k) {
            std::vector<float> fraction(found[k]->begin(), found[k]->end());
            for (float& v : fraction) v /= 255.0f;
            // The model's square output is brought back to the region's own size, so it can be
            // written pixel for pixel at the region's offset.
            auto fitted = refine::resize_plane(fraction, kParsingSide, kParsingSide, 1, region.width, region.height);
            for (std::size_t y = 0; y < region.height; ++y)
                for (std::size_t x = 0; x < region.width; ++x) {
                    float& old = parts[k][(region.top + y) * width + region.left + x];
                    float v = fitted[y * region.width + x];
                    // Taking the maximum lets overlapping regions add coverage without erasing
                    // what an earlier one found.
                    if (v > old) old = v;  // a NaN keeps the old value
                }
        }
    }

    // The radius grows with the longer side: 2048 gives 7, while anything under 450 is held at 2.
    float radius = std::max(2.0f, std::round(static_cast<float>(std::max(width, height)) / 300.0f));
    // Same order as the working planes and the model's parts above; all three must change
    // together.
    constexpr AiTarget kTargets[] = {AiTarget::Skin, AiTarget::Eyes, AiTarget::Lips, AiTarget::Hair};
    MaskPlanes result;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (kTargets[k] == AiTarget::Hair)
            for (float& v : parts[k]) v = refine::smoothstep(v, 0.22f, 0.68f);
        auto filtered = refine::guided_filter(picture, parts[k], radius, 0.0001f, 2);
        result.insert_or_assign(kTargets[k], refine::to_gray_mask(filtered, width, height));
    }
    return result;
}

namespace portrait {

namespace {

constexpr std::size_t kMostCrops = 8;
constexpr float kSmallestCrop = 16.0f;

}  // namespace

// Gives at least one rectangle, each inside the picture. A single face gets a wider crop: a box
// 0.2 by 0.2 in a 1000 by 1000 picture yields a side of about 560 pixels, against 420 when there
// are several faces.
std::vector<CropRect> face_crops(std::span<const std::array<float, 4>> boxes, std::uint32_t width,
                                 std::uint32_t height) {
    const auto W = static_cast<float>(width), H = static_cast<float>(height);
    const bool single = boxes.size() == 1;
    const float factor = single ? 2.8f : 2.1f;
    std::vector<CropRect> crops;
    // Boxes beyond the eighth are ignored in the order given, which limits the model runs per
    // photo to nine with the whole picture.
    for (std::size_t i = 0; i < std::min(boxes.size(), kMostCrops); ++i) {
        const auto& [x, y, w, h] = boxes[i];
        float centre_x = (x + w / 2) * W;
        float face_height = h * H;
        float side = std::min(factor * std::max(w * W, face_height), std::max(W, H));
        float centre_y = (y + h / 2) * H + (single ? 0.08f * face_height : 0.0f);
        // Edges round outwards and are clamped to the picture, so a crop near a border loses its
        // square shape.
        float left = std::max(0.0f, std::floor(centre_x - side / 2));
        float top = std::max(0.0f, std::floor(centre_y - 0.48f * side));
        float right = std::min(W, std::ceil(centre_x + side / 2));
        float bottom = std::min(H, std::ceil(centre_y + 0.52f * side));
        // Also drops boxes lying outside the picture, where right falls below left and the
        // unsigned width would otherwise be cast from a negative number.
        if (!(right >= left + kSmallestCrop && bottom >= top + kSmallestCrop)) continue;
        crops.push_back({static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                         static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)});
    }
    if (crops.empty()) crops.push_back({0, 0, width, height});
    return crops;
}

}  // namespace portrait

}  // namespace vantorel::ai
