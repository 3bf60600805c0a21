#pragma once

#include <expected>
#include <string_view>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai {

inline constexpr std::string_view kFaceParsingModel = "face-parsing.onnx";

// The four portrait planes skin, eyes, lips and hair. Checks the runtime, then the model file.
std::expected<MaskPlanes, AiError> portrait_masks(const AiContext& context, const codecs::Picture& photo);

}  // namespace vantorel::ai
