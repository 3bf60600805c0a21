#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

// The single pass of a tool: its label (one label, one source) and GLSL source. A tool without a
// pass of its own gets `copy`.
struct ToolPass {
    std::string_view label;
    std::string_view source;
};
ToolPass tool_pass(std::string_view tool);

// The frame of a render of a source of sw x sh into w x h through `g`: the geometry pass's block
// and the output pixels per pixel of the photo at its full long side (0: the source's), at most 1.
RenderFrame render_frame(const Geometry& g, std::uint32_t sw, std::uint32_t sh, std::uint32_t w, std::uint32_t h,
                         std::uint32_t full_long_side);

}  // namespace vantorel::engine

namespace vantorel::engine::output {

using Matrix = std::array<std::array<float, 3>, 3>;  // rows

// Linear Rec.2020 (D65) to linear values of an output colour space (ColorSpace order; an index
// beyond the table counts as sRGB). Adobe RGB and ProPhoto come from their primaries, ProPhoto
// adapted to D50 with Bradford.
const Matrix& matrix(std::uint8_t color_space);

// The profile's look: tone curve on, contrast, saturation, monochrome (Profile order).
std::array<float, 4> look(Profile profile);

}  // namespace vantorel::engine::output
