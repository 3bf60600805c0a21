#pragma once

#include <array>
#include <string_view>

#include "vantorel/contract/json.hpp"

// Reading rules the tool cases share.
namespace vantorel::engine::uniforms {

using Colour = std::array<float, 3>;  // linear light
using Point = std::array<float, 2>;   // picture fractions from the top-left

// "#rrggbb" (any number of leading "#") decoded from sRGB to linear; white when the rest is not
// six bytes, 1 for a channel whose pair is not hexadecimal.
Colour hex_color(std::string_view text);

// An [x, y] array: a missing or non-number element takes 0.5 for x and 0.5 (centre) or 0.2
// (sun) for y; anything but an array gives that default point.
Point center_point(const json::Value* value);
Point sun_point(const json::Value* value);

}  // namespace vantorel::engine::uniforms
