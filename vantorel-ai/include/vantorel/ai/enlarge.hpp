#pragma once

// AI enlarge: a x4 model over the rendered picture in overlapping 192 px tiles, 2x by averaging
// and 6x by resampling the 4x result, then corrected against the source (enlarge_fix). Pixels are
// RGBA floats, display-encoded, row-major.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ai/sessions.hpp"

namespace vantorel::ai::enlarge {

inline constexpr const char* kUpscaleModel = "upscale.onnx";
inline constexpr std::uint32_t kTile = 192;
inline constexpr std::uint32_t kTileStep = 168;

struct Enlarged {
    std::vector<float> pixels;  // width * height * 4, every value in 0..1, alpha 1
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A x4 model run on one planar 3 x side x side tile; the model's first output.
using TileRunner =
    std::function<std::expected<std::vector<float>, AiError>(std::span<const float> tile, std::uint32_t side)>;

// The pixels enlarged `factor` times with "upscale.onnx" of the models folder.
std::expected<Enlarged, AiError> ai_enlarge(const AiContext& context, std::span<const float> pixels,
                                            std::uint32_t width, std::uint32_t height, std::uint8_t factor);

// The checks, tiling, blending, reduction or resampling and the corrections, with any tile runner.
std::expected<Enlarged, AiError> enlarge_tiled(const TileRunner& runner, std::span<const float> pixels,
                                               std::uint32_t width, std::uint32_t height, std::uint8_t factor);

// One tile through the session's input "input"; the first output's values.
std::expected<std::vector<float>, AiError> upscale_tile(sessions::ModelSession& session, std::span<const float> tile,
                                                        std::uint32_t side);

// RGBA pixels resampled bilinearly (pixel centres aligned, edges clamped).
std::vector<float> resize_bilinear(std::span<const float> pixels, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t out_width, std::uint32_t out_height);

}  // namespace vantorel::ai::enlarge
