#pragma once

// The one entry by which the UI, export, print and video export get the AI planes of a target.

#include <expected>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/contract/mask.hpp"

namespace vantorel::ai {

// The planes of the one model run that serves the target: depth gives depth, subject gives
// subject, any scene target gives the whole scene set, any of skin, hair, eyes and lips gives those
// four, landmarks gives an empty map and no error. The run's error comes back unchanged; nothing
// is cached here. Safe on any number of threads at once.
std::expected<MaskPlanes, AiError> masks_for_target(const AiContext& context, AiTarget target,
                                                    const codecs::Picture& photo);

}  // namespace vantorel::ai
