#pragma once

#include <expected>
#include <string_view>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai {

inline constexpr std::string_view kSubjectModel = "birefnet-lite.onnx";

// The plane of the photo's main subject. Checks the runtime, then the model file.
std::expected<GrayMask, AiError> subject_mask(const AiContext& context, const codecs::Picture& photo);

}  // namespace vantorel::ai
