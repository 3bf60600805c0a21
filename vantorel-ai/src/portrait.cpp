#include "vantorel/ai/portrait.hpp"

#include "model_run.hpp"

namespace vantorel::ai {

std::expected<MaskPlanes, AiError> portrait_masks(const AiContext& context, const codecs::Picture& /*photo*/) {
    auto model = context.model_path(kFaceParsingModel);
    if (!model) return std::unexpected(model.error());
    return std::unexpected(run_not_in_this_build("face parts"));
}

}  // namespace vantorel::ai
