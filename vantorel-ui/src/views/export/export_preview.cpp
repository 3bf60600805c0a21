/*
 * Shows how the open photo will look and how large it will be when exported with the current
 * options. export_layout works out the output size in pixels, and export_preview scales that to
 * fit, then paints border, thumbnail and watermark in that order. The same layout feeds the size
 * readout and export_estimate, so the picture and the figures agree. Everything is recomputed from
 * app.export_options on each call.
 */
#include "vantorel/ui/views/export/export_preview.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <imgui.h>

#include "vantorel/codecs/export/mark.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/export/export_readout.hpp"
#include "vantorel/ui/views/masks/ai_enlarge.hpp"

namespace vantorel::ui::views {

namespace {

using theme::Palette;
using theme::TextStyle;

// A side rounded halves away from zero, within 1 and the 32-bit range.
std::uint32_t side(double v) {
    const double r = std::round(v);
    // Written as a negated test so that NaN also ends up as 1, since every comparison with NaN is
    // false.
    if (!(r >= 1.0)) return 1;
    if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

// Bytes per pixel of the format at the options' quality and depth.
double bytes_per_pixel(const ExportOptions& o) {
    const double q = o.quality;
    switch (o.format) {
        case ExportFormat::Jpeg: return std::exp((q - 90) / 22) * 0.45;
        case ExportFormat::Png: return o.bits == 16 ? 4 : 2;
        case ExportFormat::Tiff: return o.bits == 32 ? 12 : 6;
        case ExportFormat::Webp: return q >= 100 ? 1.4 : std::exp((q - 90) / 22) * 0.3;
        case ExportFormat::Avif: return 0.2;
        case ExportFormat::Jxl: return 0.25;
        case ExportFormat::Dng: return 4;
        case ExportFormat::Psd: return o.bits == 16 ? 6 : 3;
    }
    return 1;
}

void draw_watermark(ImDrawList* painter, ImVec2 min, ImVec2 max, const ExportOptions& options) {
    const std::string_view text = codecs::mark::watermark_text(options);
    if (text.empty()) return;
    const float pw = max.x - min.x;
    // Counts characters, not bytes, so a sign that takes several bytes in UTF-8 does not shrink
    // the text. At least 1 keeps the division below valid.
    const float n = static_cast<float>(std::max<std::size_t>(count_chars(text), 1));
    // Shares the wanted width among the characters to get a font size. A size of 30 on a 400 wide
    // picture with 10 characters gives 12 times 1.7, or 20.4; the limits of 5 and 40 bound extreme
    // cases.
    const float size = std::clamp(static_cast<float>(options.watermark_size) * pw / 100 / n * 1.7f, 5.0f, 40.0f);
    theme::want_glyphs(text);
    ImFont* font = theme::font(ImGui::GetCurrentContext(), theme::Family::Proportional, size);
    const ImVec2 t = font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0, text.data(), text.data() + text.size());
    const float m = 0.03f * pw;
    // The writer takes a position above 8 as 8: the preview puts it where the file gets it.
    const int pos = std::min<int>(options.watermark_pos, 8);
    // Position 5 gives column 2 and row 1, the middle of the right edge. Columns and rows 0 and 2
    // keep the margin m from the picture's edge, and 1 centres the text.
    const int column = pos % 3, row = pos / 3;
    const float x = column == 0 ? min.x + m : column == 1 ? (min.x + max.x - t.x) / 2 : max.x - m - t.x;
    const float y = row == 0 ? min.y + m : row == 1 ? (min.y + max.y - t.y) / 2 : max.y - m - t.y;
    const int alpha = std::clamp(static_cast<int>(static_cast<float>(options.watermark_opacity) / 100 * 255), 0, 255);
    painter->AddText(font, size, ImVec2(x, y), IM_COL32(255, 255, 255, alpha), text.data(), text.data() + text.size());
}

}  // namespace

ExportLayout export_layout(const catalog::PhotoRecord& row, const Geometry& geometry, const ExportOptions& options) {
    const PixelSize rendered = enlarge_output_size(row.width, row.height, geometry);
    // An enlarge factor of 0 counts as 1, so it cannot reduce the picture to nothing.
    const double factor = options.ai_enlarge ? std::max<std::uint8_t>(*options.ai_enlarge, 1) : 1;
    std::uint32_t w = side(rendered.width * factor), h = side(rendered.height * factor);
    if (options.border) {
        // The edge limit is passed along here because the border is part of the canvas; the plain
        // scaling below is skipped.
        const codecs::mark::BorderLayout b = codecs::mark::border_layout(w, h, *options.border, options.max_edge);
        return {b.canvas_width, b.canvas_height, b.picture_width, b.picture_height};
    }
    const std::uint32_t longer = std::max(w, h);
    // Only shrinks. With a limit of 2048, 6000 x 4000 becomes 2048 x 1365, as 4000 times 2048/6000
    // is 1365.3. A limit of 0 counts as none.
    if (options.max_edge && *options.max_edge != 0 && longer > *options.max_edge) {
        const double scale = static_cast<double>(*options.max_edge) / longer;
        w = side(w * scale);
        h = side(h * scale);
    }
    return {w, h, w, h};
}

std::uint64_t export_estimate(std::uint32_t width, std::uint32_t height, const ExportOptions& options) {
    const double bytes = static_cast<double>(width) * height * bytes_per_pixel(options);
    if (!(bytes > 0)) return 0;
    // Converting a double beyond the 64-bit range is undefined, so such values are capped first.
    // 2048 x 1365 at JPEG quality 90 comes to about 1.26 million bytes.
    if (bytes >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

void export_preview(App& app, const Palette& p) {
    const catalog::PhotoRecord* row = app.open_photo_id ? app.photo_row(*app.open_photo_id) : nullptr;
    if (!row) {
        widgets::label(kOpenAPhotoToSee, TextStyle::Small, p.text_muted);
        return;
    }
    const ExportOptions& options = app.export_options;
    const ExportLayout layout = export_layout(*row, app.recipe.geometry, options);
    // Fits the longer side into kPreviewSide; the cap of 1 keeps a small export from being drawn
    // larger than its pixels.
    const float s = std::min(1.0f, kPreviewSide / static_cast<float>(std::max(layout.width, layout.height)));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 canvas(at.x + layout.width * s, at.y + layout.height * s);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    ImVec2 min = at, max = canvas;
    if (options.border) {
        const auto& c = options.border->color;
        painter->AddRectFilled(at, canvas, IM_COL32(c[0], c[1], c[2], 255));
        // The margin is halved in whole output pixels before scaling: a 1001 wide canvas around a
        // 900 wide picture puts 50 on the left and 51 on the right. The subtraction is unsigned,
        // so the canvas must not be smaller than the picture.
        min = ImVec2(at.x + static_cast<float>((layout.width - layout.picture_width) / 2) * s,
                     at.y + static_cast<float>((layout.height - layout.picture_height) / 2) * s);
        max = ImVec2(min.x + layout.picture_width * s, min.y + layout.picture_height * s);
    }
    if (auto texture = app.thumb_cache.textures.find(row->id); texture != app.thumb_cache.textures.end()) {
        painter->AddImage(texture->second, min, max);
        app.thumb_cache.touch(row->id);
    } else {
        // A plain fill stands in while no texture is cached; the thumbnail is requested on each
        // such frame until one turns up.
        painter->AddRectFilled(min, max, gui::to_toolkit(p.canvas));
        app.request_thumbnail(row->id, row->path);
    }
    draw_watermark(painter, min, max, options);
    // Draw list calls do not move the cursor, so the canvas area is reserved here to keep the
    // readout rows below the picture.
    ImGui::Dummy(ImVec2(canvas.x - at.x, canvas.y - at.y));
    ImGui::Dummy(ImVec2(0, kPreviewGap));
    export_readout::readout_row("Size", export_readout::size_text(layout.width, layout.height), p);
    export_readout::readout_row("File, about",
                                export_readout::file_size_text(export_estimate(layout.width, layout.height, options)), p);
}

}  // namespace vantorel::ui::views
