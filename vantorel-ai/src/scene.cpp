#include "vantorel/ai/scene.hpp"

#include "model_run.hpp"

namespace vantorel::ai::scene {

std::expected<MaskPlanes, AiError> scene_masks(const AiContext& context, const codecs::Picture& /*photo*/) {
    auto model = context.model_path(kSceneModel);
    if (!model) return std::unexpected(model.error());
    return std::unexpected(run_not_in_this_build("scene segmentation"));
}

}  // namespace vantorel::ai::scene
