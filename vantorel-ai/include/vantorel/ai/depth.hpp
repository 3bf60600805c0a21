#pragma once

#include <expected>
#include <string_view>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai {

inline constexpr std::string_view kDepthModel = "depth-small.onnx";

// The relative distance plane of the photo (0 nearest, 255 farthest) on the depth model's grid.
// Checks the runtime, then the model file.
std::expected<GrayMask, AiError> depth_mask(const AiContext& context, const codecs::Picture& photo);

}  // namespace vantorel::ai
