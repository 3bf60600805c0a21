#pragma once

#include <string>
#include <string_view>

#include "vantorel/ai/error.hpp"

namespace vantorel::ai {

// The answer of a model run whose computation this build does not carry yet, given after the
// run's runtime and model file checks passed.
inline AiError run_not_in_this_build(std::string_view model) {
    return AiError::user_message("running the " + std::string(model) + " model is not part of this build yet");
}

}  // namespace vantorel::ai
