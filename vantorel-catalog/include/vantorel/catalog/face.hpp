#pragma once

#include <array>
#include <vector>

namespace vantorel::catalog {

// One face found in a photo, as the catalog stores it.
struct FaceRecord {
    std::array<float, 4> box{};  // x, y, width, height as fractions of the photo's size
    std::vector<float> embedding;  // of length 1; empty when embeddings were not asked for

    bool operator==(const FaceRecord&) const = default;
};

}  // namespace vantorel::catalog
