#pragma once

#include <expected>
#include <string_view>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai::scene {

inline constexpr std::string_view kSceneModel = "pp-mobileseg-base.onnx";

// The planes of all eight scene targets (sky, person, water, plants, building, vehicle,
// mountain, ground), and depth when the depth model took part. Checks the runtime, then the
// model file.
std::expected<MaskPlanes, AiError> scene_masks(const AiContext& context, const codecs::Picture& photo);

}  // namespace vantorel::ai::scene
