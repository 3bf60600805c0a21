#include "vantorel/ai/subject.hpp"

#include "model_run.hpp"

namespace vantorel::ai {

std::expected<GrayMask, AiError> subject_mask(const AiContext& context, const codecs::Picture& /*photo*/) {
    auto model = context.model_path(kSubjectModel);
    if (!model) return std::unexpected(model.error());
    return std::unexpected(run_not_in_this_build("subject cut-out"));
}

}  // namespace vantorel::ai
