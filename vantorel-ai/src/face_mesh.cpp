#include "vantorel/ai/face_mesh.hpp"

#include <algorithm>

namespace vantorel::ai::face_mesh {

std::vector<std::array<float, 2>> to_image_points(std::span<const float> mesh, std::size_t first, std::size_t last,
                                                  const faces::CropTransform& t) {
    std::vector<std::array<float, 2>> points;
    last = std::min(last, mesh.size() / 3);
    for (std::size_t i = first; i < last; ++i) {
        float x = mesh[3 * i], y = mesh[3 * i + 1];
        points.push_back({t.a * x - t.b * y + t.tx, t.a * y + t.b * x + t.ty});
    }
    return points;
}

}  // namespace vantorel::ai::face_mesh
