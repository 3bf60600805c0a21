#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Float planes (0..1) of the scene targets on the model's 512 x 512 grid.
using ScenePlanes = std::unordered_map<AiTarget, std::vector<float>>;

// The scene table's eight planes from the model's 150 x 512 x 512 class scores: per pixel a softmax
// over the classes (NaN scores ignored by the maximum) summed over each target's classes. Empty for
// fewer scores.
ScenePlanes class_probabilities(std::span<const float> scores);

// The eight planes fitted to the picture's edges at its size, each on its own task of the
// data-parallel pool; sky grown into sky-coloured surroundings, and sky and mountains gated by the
// distance plane (0 near, 1 far, the picture's size) when given.
MaskPlanes refine_scene_planes(const RgbFloatImage& picture, const ScenePlanes& planes,
                               std::optional<std::span<const float>> distance);

// Moves greenish, darker parts of mountain or ground into plants and, with the distance plane
// (0 near, 1 far), near parts of mountains into ground. `colour` is the 512 x 512 RGB picture the
// model saw (0..1). Only plants and ground change; nothing happens unless all eight planes are there.
void split_plants_and_ground(ScenePlanes& planes, std::span<const float> colour,
                             std::optional<std::span<const float>> depth);

}  // namespace vantorel::ai::scene
