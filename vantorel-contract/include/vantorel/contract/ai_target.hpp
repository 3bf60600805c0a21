#pragma once

// The labels of the AI mask targets, as the user sees them and export log records name them.

#include <span>
#include <string_view>

#include "vantorel/contract/mask.hpp"

namespace vantorel {

// One label per target, in code order ("Distance" for depth, "Faces" for landmarks).
std::span<const std::string_view> ai_target_labels();

// The target's label; empty for a code outside the table.
std::string_view label_of(AiTarget target);

}  // namespace vantorel
