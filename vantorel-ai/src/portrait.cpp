#include "vantorel/ai/portrait.hpp"

#include <algorithm>
#include <cmath>

#include "model_run.hpp"

namespace vantorel::ai {

std::expected<MaskPlanes, AiError> portrait_masks(const AiContext& context, const codecs::Picture& /*photo*/) {
    auto model = context.model_path(kFaceParsingModel);
    if (!model) return std::unexpected(model.error());
    return std::unexpected(run_not_in_this_build("face parts"));
}

namespace portrait {

namespace {

constexpr std::size_t kMostCrops = 8;
constexpr float kSmallestCrop = 16.0f;

}  // namespace

std::vector<CropRect> face_crops(std::span<const std::array<float, 4>> boxes, std::uint32_t width,
                                 std::uint32_t height) {
    const auto W = static_cast<float>(width), H = static_cast<float>(height);
    const bool single = boxes.size() == 1;
    const float factor = single ? 2.8f : 2.1f;
    std::vector<CropRect> crops;
    for (std::size_t i = 0; i < std::min(boxes.size(), kMostCrops); ++i) {
        const auto& [x, y, w, h] = boxes[i];
        float centre_x = (x + w / 2) * W;
        float face_height = h * H;
        float side = std::min(factor * std::max(w * W, face_height), std::max(W, H));
        float centre_y = (y + h / 2) * H + (single ? 0.08f * face_height : 0.0f);
        float left = std::max(0.0f, std::floor(centre_x - side / 2));
        float top = std::max(0.0f, std::floor(centre_y - 0.48f * side));
        float right = std::min(W, std::ceil(centre_x + side / 2));
        float bottom = std::min(H, std::ceil(centre_y + 0.52f * side));
        if (!(right >= left + kSmallestCrop && bottom >= top + kSmallestCrop)) continue;
        crops.push_back({static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                         static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)});
    }
    if (crops.empty()) crops.push_back({0, 0, width, height});
    return crops;
}

}  // namespace portrait

}  // namespace vantorel::ai
