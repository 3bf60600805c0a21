/*
 * Finds the faces in a photo and returns their mesh points as fractions of the image's width and
 * height, so the points don't depend on the size of the reduced copy that the models see.
 */
#include "vantorel/ai/faces.hpp"

#include <algorithm>

#include "vantorel/ai/face_mesh.hpp"

namespace vantorel::ai::faces {

namespace {

constexpr std::uint32_t kLandmarkSearchSide = 1536;
constexpr std::size_t kMostFaces = 24;

}  // namespace

std::expected<std::vector<FaceLandmarks>, AiError> face_landmarks(const AiContext& context,
                                                                  const codecs::Picture& photo) {
    if (photo.width == 0 || photo.height == 0) return std::vector<FaceLandmarks>{};
    // Both models are looked up before the photo is converted, so a missing one fails early, even
    // for a photo without faces.
    for (std::string_view model : {kFaceDetectModel, kFaceLandmarksModel}) {
        auto path = context.model_path(model);
        if (!path) return std::unexpected(path.error());
    }
    RgbFloatImage image = rgb_image(photo.fit_within(kLandmarkSearchSide));
    auto found = detect_faces(context, image);
    if (!found) return std::unexpected(found.error());
    const auto W = static_cast<float>(image.width), H = static_cast<float>(image.height);
    std::vector<FaceLandmarks> all;
    // detect_faces sorts by area, largest first, so the cap drops the smallest faces.
    for (std::size_t i = 0; i < std::min(found->size(), kMostFaces); ++i) {
        auto points = face_mesh::landmarks_for_face(context, image, (*found)[i]);
        if (!points) return std::unexpected(points.error());
        if (!*points) continue;
        FaceLandmarks face;
        for (const auto& [x, y] : **points) face.points.push_back({x / W, y / H});
        all.push_back(std::move(face));
    }
    return all;
}

}  // namespace vantorel::ai::faces
