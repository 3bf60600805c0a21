#pragma once

// The sizes of the preview renders: the picture on the canvas, its small copy for the histogram
// and the small copy of the unedited photo. Each side is rounded halves away from zero and fitted
// by the engine's one rule (engine::limits::fitted_size).

#include <cstdint>
#include <utility>

#include "vantorel/contract/recipe.hpp"

namespace vantorel::ui::preview {

using Size = std::pair<std::uint32_t, std::uint32_t>;

// Long sides of the canvas picture while fitted and while zoomed, and of the small copies.
inline constexpr std::uint32_t kFittedSide = 1800;
inline constexpr std::uint32_t kZoomedSide = 8192;
inline constexpr std::uint32_t kSmallSide = 256;
inline constexpr std::uint32_t kUneditedMinSide = 16;

// The canvas picture of a width x height source through the geometry: its crop (of the rotated
// frame when the geometry has odd quarter turns), within 1800 px fitted or 8192 px zoomed.
Size canvas_size(std::uint32_t width, std::uint32_t height, const Geometry& geometry, bool fitted);
// The histogram's copy of a canvas picture: within 256 px.
Size histogram_size(Size canvas);
// The unedited copy of a width x height source: within 256 px, each side at least 16.
Size unedited_size(std::uint32_t width, std::uint32_t height);

}  // namespace vantorel::ui::preview
