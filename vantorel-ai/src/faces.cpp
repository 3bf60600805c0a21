#include "vantorel/ai/faces.hpp"

#include "model_run.hpp"

namespace vantorel::ai::faces {

std::expected<std::vector<FaceLandmarks>, AiError> face_landmarks(const AiContext& context,
                                                                  const codecs::Picture& photo) {
    if (photo.width == 0 || photo.height == 0) return std::vector<FaceLandmarks>{};
    for (std::string_view model : {kFaceDetectModel, kFaceLandmarksModel}) {
        auto path = context.model_path(model);
        if (!path) return std::unexpected(path.error());
    }
    return std::unexpected(run_not_in_this_build("face landmarks"));
}

}  // namespace vantorel::ai::faces
