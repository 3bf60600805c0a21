#pragma once

// The AI tool runner: one AI tool edit of a photo run and written as one result file (a gain
// image of the tool's output against its base picture).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/deblur.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/mask.hpp"

namespace vantorel::ai::erase {

inline constexpr const char* kNoShake =
    "No camera shake was found, so the photo stays as it is. To sharpen it anyway, choose Blur: Soft focus and "
    "start with Amount 30.";
inline constexpr float kDenoiseLimit = 4.0f;
inline constexpr float kSharpenLimit = 1.5f;
inline constexpr float kRestoreLimit = 4.0f;

// How "aisharpen" goes on from its shake estimate and the edit's "blur".
enum class SharpenRoute : std::uint8_t { Deconvolve, SoftFocus, NoShake };
SharpenRoute sharpen_route(const deblur::ShakeEstimate& estimate, const json::Object& params);

// The mark mask's size for a W x H photo: its aspect with the longer side at most 4096 px.
std::pair<std::uint32_t, std::uint32_t> mark_mask_size(std::uint32_t width, std::uint32_t height);

// The strokes rasterised in order into a 0/255 mask of mw x mh: painting strokes mark the pixels
// whose centres lie within the brush radius of a stamp, eraser strokes clear them. Points are
// fractions of the mask's sides; non-finite points and sizes are skipped and the work per
// segment is bounded by the mask, so strokes from any source finish promptly.
GrayMask strokes_to_mask(std::span<const Stroke> strokes, std::uint32_t mw, std::uint32_t mh);

// Runs the tool ("erase", "aidenoise", "aisharpen" or "restore") with the edit's parameters on the
// picture and writes its result file at `result`. `full_size` asks denoise for its full-size route.
// Runs on the caller's thread; the pixel work on the shared pool. The picture is only read.
std::expected<void, AiError> run_ai_tool(const AiContext& context, std::string_view tool, const json::Object& params,
                                         const codecs::Picture& picture, const std::filesystem::path& result,
                                         bool full_size);

}  // namespace vantorel::ai::erase
