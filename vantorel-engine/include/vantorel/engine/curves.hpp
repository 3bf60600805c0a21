#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "vantorel/contract/json.hpp"
#include "vantorel/engine/engine.hpp"

// Tone curves on encoded values: point curves, zone curves and the table the curves pass reads.
namespace vantorel::engine::curves {

using Point = std::array<float, 2>;  // (x, y), encoded 0 to 1
using Zones = std::array<float, 4>;  // highlights, lights, darks, shadows in slider units

inline constexpr std::size_t kTableSize = 1024;

// The control points of params[key]: every element that is an array with two numbers first, in
// order; the identity [(0, 0), (1, 1)] when fewer than two.
std::vector<Point> points_param(const json::Object& params, std::string_view key);
// Elements 0 to 3 of params["zones"][key]; 0 where missing or not a number.
Zones zones_param(const json::Object& params, std::string_view key);
// The six-point curve the zones bend (100 moves a zone's point up by 0.12); the identity when all
// are 0.
std::vector<Point> zone_curve(const Zones& zones);
// The monotone cubic (Fritsch-Carlson) through the finite points, sorted by x, points closer than
// 0.001 in x to the previous one dropped, y clamped to [0, 1]; constant beyond the ends.
float eval_points(std::span<const Point> points, float x);

struct CurveTable {
    std::vector<float> values;  // kTableSize entries of (R, G, B, luma) for input i / 1023
    bool luma_active = false;   // the luma column differs from the identity
};
// The master curve, then each channel's on its output; the luma curve on the input.
CurveTable curve_table(const json::Object& params);

}  // namespace vantorel::engine::curves

namespace vantorel::engine {

// The curve table as a 1024 x 1 Rgba16Float texture (not from the pool).
struct CurveTexture {
    RenderTarget texture;
    bool luma_active = false;
};

}  // namespace vantorel::engine
