#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/contract/export_options.hpp"

// Border and watermark of export pictures (RGBA f32, row-major, top row first, display-encoded).
namespace vantorel::codecs::mark {

struct BorderLayout {
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    std::uint32_t picture_width = 0;
    std::uint32_t picture_height = 0;
    bool operator==(const BorderLayout&) const = default;
};

struct CoverageMask {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> coverage;  // width * height, 0..1
};

struct FramedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> pixels;
};

// The widest border accepted, in percent of the short side on each side.
inline constexpr float kMaxBorderPercent = 100.0f;

// The border width that is used: negative, NaN or infinite count as 0; capped at kMaxBorderPercent.
float border_percent(const ExportBorder& border);

BorderLayout border_layout(std::uint32_t width, std::uint32_t height, const ExportBorder& border,
                           std::optional<std::uint32_t> max_edge);

// `pixels` holds width * height * 4 floats.
FramedPicture apply_border(std::uint32_t width, std::uint32_t height, std::span<const float> pixels,
                           const ExportBorder& border, std::uint32_t canvas_width, std::uint32_t canvas_height);

// The longest watermark drawn, in characters: one line across the picture never needs more, and
// the outline and raster work grow with it.
inline constexpr std::size_t kMaxWatermarkChars = 1000;

// The text as drawn: trimmed of white space and cut to kMaxWatermarkChars characters; empty when
// the watermark is off.
std::string_view watermark_text(const ExportOptions& options);

void draw_watermark(std::span<float> pixels, std::uint32_t width, std::uint32_t height, const ExportOptions& options);

// One line of text in the embedded IBM Plex Sans Medium at `size` pixels per em.
CoverageMask render_text(std::string_view text, float size);

void blend_mask(std::span<float> pixels, std::uint32_t width, std::uint32_t height, const CoverageMask& mask,
                std::int64_t x, std::int64_t y, float level, float opacity);

// The embedded faces of IBM Plex Sans (WOFF): Medium draws watermarks; the UI draws with all three.
enum class FontFace : std::uint8_t { Regular, Medium, SemiBold };
std::string_view font_data(FontFace face);
// The code points text is drawn with from these faces, as inclusive ranges in ascending order;
// others come from a fallback or show the missing-glyph mark.
std::span<const std::pair<char32_t, char32_t>> font_coverage();

}  // namespace vantorel::codecs::mark
