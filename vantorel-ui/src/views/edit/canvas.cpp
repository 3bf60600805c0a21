/*
 * Draws the edit view's picture area for one frame and hands pointer input to the canvas tools.
 * edit_canvas claims the area, then either shows a waiting or failure sentence, or places the open
 * photo's texture through canvas_geometry or, for a side comparison, side_panes. The rectangle
 * that results is what the colour probe, the split handle and the tools all work from, so it has
 * to be settled before they run. Zoom, pan, split and compare mode are read from App, while the
 * fit percentage, split position, hover colour and probe are written back to it.
 */
#include "vantorel/ui/views/edit/canvas.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"

namespace vantorel::ui::views {

namespace {

using theme::TextStyle;

Rect centred(ImVec2 centre, float half_w, float half_h) {
    return {{centre.x - half_w, centre.y - half_h}, {centre.x + half_w, centre.y + half_h}};
}

// The sentence for what stands where the picture will be, centred.
void centred_text(ImDrawList* painter, ImVec2 centre, std::string_view text, const theme::Palette& p) {
    const ImVec2 m = theme::measure(TextStyle::Waiting, text);
    theme::draw_text(painter, ImVec2(centre.x - m.x / 2, centre.y - m.y / 2), TextStyle::Waiting, text, p.text_muted);
}

// The colour of the small copy's pixel nearest to the pointer; none off the image or without a copy.
std::optional<std::array<float, 3>> colour_under(const PreviewCopies& copy, Rect image, ImVec2 at) {
    const std::uint32_t w = copy.preview_width, h = copy.preview_height;
    if (w == 0 || h == 0) return std::nullopt;
    if (at.x < image.min.x || at.x > image.max.x || at.y < image.min.y || at.y > image.max.y) return std::nullopt;
    // An image of zero width or height gives 0/0 here when the pointer is exactly on it, and the
    // negated range test below turns that NaN away before it reaches an integer cast.
    const float u = (at.x - image.min.x) / (image.max.x - image.min.x);
    const float v = (at.y - image.min.y) / (image.max.y - image.min.y);
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) return std::nullopt;
    // The far edge counts as inside, so u can be exactly 1: with w = 200 the floor gives 200, and
    // the clamp brings it back to column 199.
    const auto column = std::min<std::size_t>(w - 1, static_cast<std::size_t>(std::floor(u * float(w))));
    const auto row = std::min<std::size_t>(h - 1, static_cast<std::size_t>(std::floor(v * float(h))));
    const std::size_t index = 4 * (column + std::size_t(w) * row);
    // Pixels are four bytes apart but only the first three are read, so a copy shorter than its
    // stated size yields no colour instead of a read past the end.
    if (copy.preview_pixels.size() < index + 3) return std::nullopt;
    const auto& px = copy.preview_pixels;
    return std::array<float, 3>{px[index] / 255.0f, px[index + 1] / 255.0f, px[index + 2] / 255.0f};
}

// Null when no photo is open; both callers test the result before using it.
const catalog::PhotoRecord* open_row(const App& app) {
    return app.open_photo_id ? app.photo_row(*app.open_photo_id) : nullptr;
}

// The caption anchored left and vertically centred at (x0 + 14, y1 - 10).
void caption(ImDrawList* painter, Rect canvas, const App& app, const theme::Palette& p) {
    const catalog::PhotoRecord* row = open_row(app);
    if (!row) return;
    const std::string text = caption_text(*row);
    const ImVec2 m = theme::measure(TextStyle::Fine, text);
    theme::draw_text(painter, ImVec2(canvas.min.x + 14, canvas.max.y - 10 - m.y / 2), TextStyle::Fine, text,
                     p.text_muted);
}

}  // namespace

// The result's scale is screen units per texture pixel. Fitting takes the smaller of the width and
// height ratios after the margins, with the usable space held to at least 64 so that a tiny canvas
// still gives a positive scale. Pan shifts the image in fit mode too.
CanvasGeometry canvas_geometry(Rect canvas, std::uint32_t tw, std::uint32_t th, std::uint32_t orig, bool fit,
                               float zoom, ImVec2 pan) {
    const float w = canvas.max.x - canvas.min.x, h = canvas.max.y - canvas.min.y;
    const float cx = (canvas.min.x + canvas.max.x) / 2, cy = (canvas.min.y + canvas.max.y) / 2;
    const float tlong = static_cast<float>(std::max(tw, th));
    CanvasGeometry g;
    // A texture without pixels has nothing to fit: its scale would not be finite.
    const float fitted = tlong > 0 ? std::fmin(std::max(w - kFitMarginX, 64.0f) / float(tw),
                                               std::max(h - kFitMarginY, 64.0f) / float(th))
                                   : 0.0f;
    const float o = static_cast<float>(orig);
    // Fit size as a percentage of the original's long side: a 1500 pixel texture fitted at 0.8 for
    // a 6000 pixel original gives 1500 * 0.8 / 6000 * 100 = 20. With no original size known, the
    // percentage is of the texture itself.
    if (tlong > 0) g.fit_percent = o > 0 ? tlong * fitted / o * 100 : fitted * 100;
    // Zoom is relative to the original, not the texture, so a texture of another resolution keeps
    // the same size on screen: zoom 0.5 of a 6000 pixel original with a 1500 pixel texture gives
    // scale 2, which is 3000 units either way.
    if (fit || tlong == 0) g.scale = fitted;
    else g.scale = o > 0 ? zoom * o / tlong : zoom;
    g.image = centred(ImVec2(cx + pan.x, cy - kCanvasLift + pan.y), g.scale * float(tw) / 2, g.scale * float(th) / 2);
    return g;
}

// Splits the canvas into two equal panes with a gap of 8 and fits the same size into each,
// ignoring zoom and pan. A canvas 1008 wide gives panes of 500, centred 250 in from either side.
std::pair<Rect, Rect> side_panes(Rect canvas, std::uint32_t tw, std::uint32_t th) {
    const float w = canvas.max.x - canvas.min.x, h = canvas.max.y - canvas.min.y;
    const float cy = (canvas.min.y + canvas.max.y) / 2 - kCanvasLift;
    const float n = std::max((w - 8) * 0.5f, 1.0f);
    // Raising the sides to 1 only keeps the divisions finite; the half extents below use the real
    // sides, so an empty texture still gives empty rectangles.
    const float tw1 = float(std::max(tw, 1u)), th1 = float(std::max(th, 1u));
    const float r = std::min(std::max(n - 28, 32.0f) / tw1, std::max(h - 44, 32.0f) / th1);
    const float s = r * float(tw) * 0.5f, k = r * float(th) * 0.5f;
    return {centred(ImVec2(canvas.min.x + n * 0.5f, cy), s, k), centred(ImVec2(canvas.max.x - n * 0.5f, cy), s, k)};
}

// The corner is that of the image; the chip's own inset is added here. The width is fixed by the
// caller and does not grow with the text.
void label_chip(ImDrawList* painter, ImVec2 corner, std::string_view label, float width) {
    const ImVec2 a(corner.x + kChipInset, corner.y + kChipInset), b(a.x + width, a.y + kChipHeight);
    painter->AddRectFilled(a, b, gui::to_toolkit(kChipFill), 3);
    const ImVec2 m = theme::measure(TextStyle::Fine, label);
    theme::draw_text(painter, ImVec2((a.x + b.x - m.x) / 2, (a.y + b.y - m.y) / 2), TextStyle::Fine, label, kChipText);
}

void split_overlay(ImDrawList* painter, Rect image, float split, const theme::Palette& p) {
    const float x = image.min.x + split * (image.max.x - image.min.x);
    const float y = (image.min.y + image.max.y) / 2;
    // Filled shapes: the toolkit's anti-aliased strokes of 1.5 never reach full opacity.
    painter->AddRectFilled(ImVec2(x - 0.75f, image.min.y), ImVec2(x + 0.75f, image.max.y), IM_COL32_WHITE);
    // The smaller disc is painted over the larger one, leaving an accent ring 1.5 wide between
    // radii 10.25 and 11.75.
    painter->AddCircleFilled(ImVec2(x, y), 11 + 0.75f, gui::to_toolkit(p.accent), 48);
    painter->AddCircleFilled(ImVec2(x, y), 11 - 0.75f, gui::to_toolkit(p.surface), 48);
    label_chip(painter, image.min, "Before", kBeforeChipWidth);
    // Two insets are taken off because label_chip adds one back, so the chip ends one inset short
    // of the right edge.
    label_chip(painter, ImVec2(image.max.x - 2 * kChipInset - kAfterChipWidth, image.min.y), "After",
               kAfterChipWidth);
}

std::string caption_text(const catalog::PhotoRecord& row) {
    std::string ext = row.ext;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return fmt::format("{} \u00d7 {} px   {}", row.width, row.height, ext);
}

std::string load_failed_text(std::string_view error) { return fmt::format("The photo could not be opened: {}", error); }

void edit_canvas(App& app, const theme::Palette& palette) {
    const auto snap = [](ImVec2 v) { return ImVec2(theme::to_32nd(v.x), theme::to_32nd(v.y)); };
    const ImVec2 from = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
    const Rect canvas{snap(from), snap(ImVec2(from.x + avail.x, from.y + avail.y))};
    // The cursor moves to the snapped corner so that the area claimed next starts where the
    // drawing rectangle does.
    ImGui::SetCursorScreenPos(canvas.min);
    const gui::Response response =
        gui::allocate_exact(kCanvasId, ImVec2(canvas.max.x - canvas.min.x, canvas.max.y - canvas.min.y));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 centre((canvas.min.x + canvas.max.x) / 2, (canvas.min.y + canvas.max.y) / 2);

    // A texture left over from a previously opened photo fails this test, so everything below can
    // rely on both the texture and the open id being set.
    const bool shown = app.display_texture && app.open_photo_id && app.display_texture->photo == *app.open_photo_id;
    if (!shown) {
        // Nothing of another photo is shown or measured while the open one develops.
        if (app.display_texture) {
            app.edit.pixel_probe.valid = false;
        }
        app.hover_color.reset();
        const bool failed = app.open_photo_id && app.load_failed_photo == app.open_photo_id;
        centred_text(painter, centre, failed ? load_failed_text(app.load_failed_error) : kWaitingText, palette);
        caption(painter, canvas, app, palette);
        return;
    }

    const ShownTexture& tex = *app.display_texture;
    const catalog::PhotoRecord* row = open_row(app);
    // Zero when the photo has no row, which makes canvas_geometry measure zoom and percentage
    // against the texture.
    const std::uint32_t orig = row ? std::max(row->width, row->height) : 0;
    const CanvasGeometry g = canvas_geometry(canvas, tex.width, tex.height, orig, app.fit, app.zoom, app.edit.pan);
    app.edit.fit_percent = g.fit_percent;
    Rect image = g.image;
    // Showing the earlier state takes precedence over comparing: it switches off both the side
    // panes and the split below.
    const bool before = app.backslash_held || app.before_toggle;
    if (!before && app.compare_mode == CompareMode::Side) {
        const auto [left, right] = side_panes(canvas, tex.width, tex.height);
        if (app.before_texture && app.before_texture->id) painter->AddImage(app.before_texture->id, left.min, left.max);
        label_chip(painter, left.min, "Before", kBeforeChipWidth);
        // From here on the right pane is the image, so the probe and the tools follow the "After"
        // picture and not the left one.
        image = right;
    }
    if (tex.id) painter->AddImage(tex.id, image.min, image.max);
    if (before) label_chip(painter, image.min, "Before", kBeforeChipWidth);
    else if (app.compare_mode == CompareMode::Side) label_chip(painter, image.min, "After", kAfterChipWidth);

    const bool split_active = app.compare_mode == CompareMode::Split && !before;
    const ImGuiIO& io = ImGui::GetIO();
    const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
    // Dragging starts only once the pointer has moved past the toolkit's threshold, so a plain
    // click does not make the split jump.
    const bool dragged = response.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    if (split_active && dragged && !app.crop_active && !app.brush_active && pointer_known) {
        const float width = std::max(image.max.x - image.min.x, 1.0f);
        // For an image starting at x = 100 and 800 wide, a pointer at 500 gives 0.5, and one at
        // 100 is held at 0.05 so the handle stays within the picture.
        app.edit.split = std::clamp((io.MousePos.x - image.min.x) / width, 0.05f, 0.95f);
        app.preview_dirty = true;
    }

    // The probe and the hover colour from one read of the small copy.
    app.hover_color = response.hovered && pointer_known ? colour_under(app.preview_copies, image, io.MousePos)
                                                        : std::nullopt;
    app.edit.pixel_probe = app.hover_color
                               ? PixelProbe{true, (*app.hover_color)[0], (*app.hover_color)[1], (*app.hover_color)[2]}
                               : PixelProbe{};
    // Drawn after the drag has been applied, so the handle is at the pointer's position in this
    // same frame.
    if (split_active) split_overlay(painter, image, app.edit.split, palette);

    canvas_tools::CanvasTools tools;
    tools.before = before;
    tools.image_min = image.min;
    tools.image_max = image.max;
    tools.palette = &palette;
    tools.canvas_min = canvas.min;
    tools.canvas_max = canvas.max;
    tools.response = response;
    tools.split_active = split_active;
    tools.display_size = ImVec2(g.scale * float(tex.width), g.scale * float(tex.height));
    // Without a drag the delta keeps its default, so ordinary pointer movement is not passed on as
    // dragging.
    if (dragged) tools.drag_delta = io.MouseDelta;
    layer_swap(app, [&] { tools.interact(app); });

    caption(painter, canvas, app, palette);
}

}  // namespace vantorel::ui::views
