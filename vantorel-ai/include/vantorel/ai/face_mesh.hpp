#pragma once

// The face-mesh model's points.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "vantorel/ai/faces.hpp"

namespace vantorel::ai::face_mesh {

// Points first..last (exclusive) of a mesh of (x, y, z) triples mapped from crop space to the photo
// by the transform; points the mesh does not hold are left out.
std::vector<std::array<float, 2>> to_image_points(std::span<const float> mesh, std::size_t first, std::size_t last,
                                                  const faces::CropTransform& transform);

}  // namespace vantorel::ai::face_mesh
