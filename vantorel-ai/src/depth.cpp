#include "vantorel/ai/depth.hpp"

#include "model_run.hpp"

namespace vantorel::ai {

std::expected<GrayMask, AiError> depth_mask(const AiContext& context, const codecs::Picture& /*photo*/) {
    auto model = context.model_path(kDepthModel);
    if (!model) return std::unexpected(model.error());
    return std::unexpected(run_not_in_this_build("depth"));
}

}  // namespace vantorel::ai
