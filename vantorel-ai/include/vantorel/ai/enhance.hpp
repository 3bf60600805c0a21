#pragma once

// Image-to-image models run over a picture in overlapping 384 px tiles, blended with linear ramps,
// and the conversions between pictures and the RGB buffers the models see (interleaved R, G, B
// display values in 0..1, row-major).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai::enhance {

inline constexpr std::uint32_t kTile = 384;
inline constexpr std::uint32_t kTileStep = 336;

// Origins of the tiles of `tile` px every `step` px along an axis; the last is pulled back to end
// at the edge, an axis shorter than a tile gets one tile at 0.
std::vector<std::uint32_t> tile_origins(std::uint32_t length, std::uint32_t tile, std::uint32_t step);

// A model run on one planar [1, 3, 384, 384] tile; its first output's values.
using TileModel = std::function<std::expected<std::vector<float>, AiError>(std::vector<float> tile)>;

// The tiled run with any tile model: tiles filled (edges repeated), outputs checked, clamped and
// blended, the sums normalised.
std::expected<std::vector<float>, AiError> run_tiles(const TileModel& model, std::span<const float> rgb,
                                                     std::uint32_t width, std::uint32_t height);

// The model file of the models folder run over the buffer on a fresh session with 4 threads on
// the processor; the same size back.
std::expected<std::vector<float>, AiError> run_tiled(const AiContext& context, std::string_view model_file,
                                                     std::string_view input_name, std::span<const float> rgb,
                                                     std::uint32_t width, std::uint32_t height);

// picture_from_rgb of run_tiles of rgb_from_picture with the picture as pattern, made without the
// two whole-picture float buffers: tiles filled from display bytes made for one row of tiles at a
// time, sums kept only for the rows two rows of tiles share, each row turned into the picture's
// row as its last tile is blended. Equal to that composition.
std::expected<codecs::Picture, AiError> run_tiles_on_picture(const TileModel& model, const codecs::Picture& picture);
// The same, written over the picture's own pixels (no second picture-sized buffer).
std::expected<codecs::Picture, AiError> run_tiles_on_picture(const TileModel& model, codecs::Picture&& picture);

// run_tiles_on_picture with the model file on a fresh session with 4 threads on the processor.
std::expected<codecs::Picture, AiError> run_on_picture(const AiContext& context, std::string_view model_file,
                                                       std::string_view input_name, const codecs::Picture& picture);
std::expected<codecs::Picture, AiError> run_on_picture(const AiContext& context, std::string_view model_file,
                                                       std::string_view input_name, codecs::Picture&& picture);

// The picture's 8-bit display form / 255, alpha dropped.
std::vector<float> rgb_from_picture(const codecs::Picture& picture);

// Display values back to a linear Rec.2020 picture of the pattern's size and facts, alpha 1, hdr off.
codecs::Picture picture_from_rgb(std::span<const float> rgb, const codecs::Picture& pattern);

}  // namespace vantorel::ai::enhance
