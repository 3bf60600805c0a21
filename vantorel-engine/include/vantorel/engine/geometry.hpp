#pragma once

#include <array>
#include <cstdint>

#include "vantorel/contract/recipe.hpp"
#include "vantorel/engine/engine.hpp"

// The map of the render's geometry pass on the processor. Points are normalised, (0, 0) the
// top-left corner of the rendered picture (output) or of the source picture.
namespace vantorel::engine::geometry {

using Point = std::array<float, 2>;
using Rect = std::array<float, 4>;  // x, y, width, height

// The source point an output point shows; outside [0, 1] where it shows no part of the source.
// The same map as the shader's `geo_map` with the packed geometry.
Point out_to_source(const Geometry& geometry, std::uint32_t source_width, std::uint32_t source_height, Point out);
// The inverse: where a source point lands on the rendered picture.
Point to_output(const Geometry& geometry, std::uint32_t source_width, std::uint32_t source_height, Point source);
// Whether the rectangle, in place of the geometry's crop, lies wholly inside the transformed
// picture (its four corners tested).
bool crop_fits(const Geometry& geometry, std::uint32_t source_width, std::uint32_t source_height, Rect crop);
// The rectangle when it fits; else the largest fitting copy of its aspect shrunk about its own
// centre, or about the frame's centre when that leaves almost nothing.
Rect fit_crop(const Geometry& geometry, std::uint32_t source_width, std::uint32_t source_height, Rect crop);

// The perspective numbers a crop-panel slider sets.
enum class Perspective : std::uint8_t { Vertical, Horizontal, Stretch };
// A copy of the geometry with that number replaced and its crop refitted (fit_crop) for the size.
Geometry with_perspective_value(const Geometry& geometry, Perspective which, float value, std::uint32_t source_width,
                                std::uint32_t source_height);

}  // namespace vantorel::engine::geometry

namespace vantorel::engine::uniforms {

// The geometry pass's uniforms for an output of width x height: size, crop (p0), cosine, sine,
// quarter turns and turned aspect (p1), flip signs and perspective (p2), horizontal scale (p3.x).
PassUniforms pack_geometry(const Geometry& geometry, std::uint32_t source_width, std::uint32_t source_height,
                           std::uint32_t width, std::uint32_t height);

}  // namespace vantorel::engine::uniforms
