#pragma once

#include <array>
#include <expected>
#include <string_view>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai::faces {

inline constexpr std::string_view kFaceDetectModel = "face-detect.onnx";
inline constexpr std::string_view kFaceLandmarksModel = "face-landmarks.onnx";

// The 478 face-mesh points of one face, (x, y) as fractions of the photo's width and height.
struct FaceLandmarks {
    std::vector<std::array<float, 2>> points;

    bool operator==(const FaceLandmarks&) const = default;
};

// The landmarks of up to 24 faces. A picture without pixels gives an empty list; otherwise the
// runtime is checked, then the detector's model file, then the mesh model's.
std::expected<std::vector<FaceLandmarks>, AiError> face_landmarks(const AiContext& context,
                                                                  const codecs::Picture& photo);

}  // namespace vantorel::ai::faces
