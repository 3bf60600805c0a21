#pragma once

// The export dialog's preview column: the open photo's cached thumbnail at the proportions of an
// export with the current options, with its border and watermark, then the "Size" and "File,
// about" readouts. Nothing is rendered or decoded: sizes come from the catalog row, the recipe's
// geometry and the options.

#include <cstdint>
#include <optional>

#include "vantorel/catalog/photo.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

inline constexpr float kPreviewSide = 220;  // the longer side of the preview, at most
inline constexpr float kPreviewGap = 8;     // above the readouts
inline constexpr std::string_view kOpenAPhotoToSee = "Open a photo to see the result here.";

// The written picture's canvas and the photo's part of it, in pixels (the same without a border).
struct ExportLayout {
    std::uint32_t width = 0, height = 0;
    std::uint32_t picture_width = 0, picture_height = 0;
    bool operator==(const ExportLayout&) const = default;
};

// The photo's rendered size (turned, cropped), enlarged by `ai_enlarge` (0 counting as 1), then
// limited by `max_edge`, or framed by the border's layout; every side within 1 and the 32-bit range.
ExportLayout export_layout(const catalog::PhotoRecord& row, const Geometry& geometry, const ExportOptions& options);
// The estimate of the written file in bytes: W · H times the format's bytes per pixel, computed in
// double and saturated.
std::uint64_t export_estimate(std::uint32_t width, std::uint32_t height, const ExportOptions& options);

// The column for the App's open photo and options; asks for the photo's thumbnail while the cache
// has none.
void export_preview(App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views
