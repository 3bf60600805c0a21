#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai {

inline constexpr std::string_view kFaceParsingModel = "face-parsing.onnx";

// The four portrait planes skin, eyes, lips and hair. Checks the runtime, then the model file.
std::expected<MaskPlanes, AiError> portrait_masks(const AiContext& context, const codecs::Picture& photo);

namespace portrait {

struct CropRect {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;

    bool operator==(const CropRect&) const = default;
};

// The square crops around the first 8 face boxes (fractions x, y, w, h of the photo) that the
// parsing model runs on: 2.8 (one face) or 2.1 times the larger face side, a little below the face's
// centre, cut at the photo's edges; crops under 16 px are dropped. Without any: the whole photo.
std::vector<CropRect> face_crops(std::span<const std::array<float, 4>> boxes, std::uint32_t width,
                                 std::uint32_t height);

}  // namespace portrait

}  // namespace vantorel::ai
