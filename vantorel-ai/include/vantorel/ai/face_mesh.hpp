#pragma once

// The face-mesh model's points.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ai/planes.hpp"

#include "vantorel/ai/faces.hpp"

namespace vantorel::ai::face_mesh {

// Points first..last (exclusive) of a mesh of (x, y, z) triples mapped from crop space to the photo
// by the transform; points the mesh does not hold are left out.
std::vector<std::array<float, 2>> to_image_points(std::span<const float> mesh, std::size_t first, std::size_t last,
                                                  const faces::CropTransform& transform);

using Points = std::vector<std::array<float, 2>>;

struct MeshRun {
    Points points;  // 478 image-space points
    float score = 0;
};

// One run of "face-landmarks.onnx" on the 256 x 256 crop the transform maps into the image.
std::expected<MeshRun, AiError> run_mesh(const AiContext& context, const RgbFloatImage& image,
                                         const faces::CropTransform& transform);

// The face's 478 points: a run on a crop around the detected box along the eye line, refined by a
// run around the points found; none when the first run's score is under 0.5.
std::expected<std::optional<Points>, AiError> landmarks_for_face(const AiContext& context, const RgbFloatImage& image,
                                                                 const faces::FaceDetection& face);

}  // namespace vantorel::ai::face_mesh
