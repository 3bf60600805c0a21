#pragma once

// Blending a preset's parameters into a tool's current parameters at a strength.

#include <string_view>

#include "vantorel/contract/json.hpp"

namespace vantorel {

// The base moved toward the preset by `strength` (0 to 1.5; 1 gives the preset's values). Every
// key of the tool that the preset sets is merged: values that are not numbers, and numbers for
// non-Number parameters or over a base that holds no number, are copied; Number parameters are
// blended (hues the shorter way round at a strength of at most 1), rounded to the step, limited
// to the range and rounded to four decimals. Tools with an "amount" (but "water", "foliage",
// "enhance", "structure") blend only "amount" when the preset changes the asset (from 0) or the
// base amount is 0, and take their other numbers whole. Other base keys stay; the caller passes
// the result through tools::clamp_params. An unknown tool gives the base.
json::Object blend_tool_params(std::string_view tool, const json::Object& base, const json::Object& preset,
                               double strength);

}  // namespace vantorel
