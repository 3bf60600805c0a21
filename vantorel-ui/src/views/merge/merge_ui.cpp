/*
 * Draws the photo merge view each frame: a side panel with the current mode's options, result text
 * and action buttons, and a central panel with mode tabs, a strip of photo tiles and a large
 * preview. The settings live in App; toggles and sliders edit them directly, through tables of
 * rows that point at App members. Side panel content flows downward by moving the cursor, while
 * the action buttons are placed upward from the bottom edge. Clicks on tabs, tiles and action
 * buttons are noted while drawing and applied afterwards, so one frame shows one consistent state.
 */
#include "vantorel/ui/views/merge/merge_ui.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_set>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::merge_ui {

namespace {

using theme::Palette;
using theme::TextStyle;

constexpr ModeTexts kHdrTexts{"HDR Merge", "HDR Merge Options", "HDR photos", "One bracketed series, same size",
                              "Merge HDR"};
constexpr ModeTexts kPanoramaTexts{"Panorama", "Panorama Options", "Panorama photos",
                                   "Overlap of about a third works best", "Merge Panorama"};
constexpr ModeTexts kFocusTexts{"Focus Stack", "Focus Stack Options", "Focus photos",
                                "Same framing, focus moved step by step", "Merge Focus Stack"};

// One line of a mode's options, in panel order.
struct OptionRow {
    // Decides which of the fields below options_panel reads; the others keep their defaults.
    enum class Kind : std::uint8_t { Section, Toggle, Slider, Chooser, Space };
    Kind kind;
    std::string_view label{};
    std::string_view hint{};           // a toggle's
    // A pointer to member lets the static tables name a setting without an App at hand. It must be
    // set on every Toggle row, since options_panel applies it without a null check; the same goes
    // for `value` on a Slider row.
    bool App::*flag = nullptr;         // a toggle's
    float App::*value = nullptr;       // a slider's
    ParamValue::Number range{};        // a slider's: range, reset value, step and unit
    float space = 0;                   // a space's
};

using Kind = OptionRow::Kind;
using Number = ParamValue::Number;

// Rows are drawn in this order. The initialisers are positional, so a slider row passes an empty
// hint and a null flag to reach its value pointer. The deghost slider runs from 0 to 1.5 in steps
// of 0.05, resets to 0.42 and shows no unit.
const OptionRow kHdrOptions[] = {
    {Kind::Section, "ALIGNMENT"},
    {Kind::Toggle, "Auto Align", "Corrects handheld shift", &App::hdr_align},
    {Kind::Slider, "Deghost (EV)", {}, nullptr, &App::hdr_deghost, Number{0, 1.5, 0.42, 0.05, std::nullopt}},
};
// The Chooser row needs no pointer because options_panel binds it to App::pano_projection itself.
// The Space row adds its 14 to the gap that already follows the chooser.
const OptionRow kPanoramaOptions[] = {
    {Kind::Section, "PROJECTION"},
    {Kind::Chooser},
    {Kind::Space, {}, {}, nullptr, nullptr, {}, 14},
    {Kind::Section, "EDGES"},
    {Kind::Toggle, "Auto Crop", "Cuts away the empty border", &App::pano_auto_crop},
    {Kind::Toggle, "Fill Edges", "Continues the picture into the empty border", &App::pano_fill_edges},
    {Kind::Slider, "Boundary Warp", {}, nullptr, &App::pano_boundary_warp, Number{0, 100, 0, 1, "%"}},
};
const OptionRow kFocusOptions[] = {
    {Kind::Section, "ALIGNMENT AND BLEND"},
    {Kind::Toggle, "Auto Align", "Corrects shift and focus breathing", &App::focus_align},
    {Kind::Slider, "Blend Radius", {}, nullptr, &App::focus_blend_radius, Number{4, 48, 16, 1, "px"}},
    {Kind::Slider, "Halo Suppression", {}, nullptr, &App::focus_halo_suppression, Number{0, 100, 50, 1, "%"}},
    {Kind::Slider, "Contrast Weight", {}, nullptr, &App::focus_contrast_weight, Number{0, 100, 70, 1, "%"}},
};

// The span refers to arrays with static storage, so it stays valid after the call.
std::span<const OptionRow> options_of(MergeMode mode) {
    switch (mode) {
        case MergeMode::Hdr: return kHdrOptions;
        case MergeMode::Panorama: return kPanoramaOptions;
        case MergeMode::Focus: return kFocusOptions;
    }
    // Reached only when the mode holds none of the listed values; mode_texts falls back to
    // panorama too, so heading and options still agree.
    return kPanoramaOptions;
}

ImGuiWindow* window() { return ImGui::GetCurrentWindow(); }
// Screen coordinates of the window being drawn, so the result changes inside a child window or a
// bar.
float left_edge() { return window()->ContentRegionRect.Min.x; }
float right_edge() { return window()->ContentRegionRect.Max.x; }
// Never negative, even when the window is narrower than its padding.
float content_width() { return std::max(right_edge() - left_edge(), 0.0f); }

// The cursor at the left edge, `y` down the panel, on a whole point so that edges stay crisp.
void cursor_at(float y) { ImGui::SetCursorScreenPos(ImVec2(left_edge(), std::floor(y))); }
// The cursor `space` below the last item.
void space_after_item(float space) { cursor_at(ImGui::GetItemRectMax().y + space); }

// Takes a block of the full width and `height` at the cursor as one item (nothing interactive)
// and leaves the cursor `space` below it; its top-left.
ImVec2 take_block(float height, float space) {
    // The x position is reset to the left edge, so a block ignores whatever horizontal position
    // the previous item left behind.
    const ImVec2 at(left_edge(), std::floor(ImGui::GetCursorScreenPos().y));
    ImGui::SetCursorScreenPos(at);
    // The dummy makes ImGui count the block towards the content size and sets the last item's
    // rectangle, which space_after_item reads next.
    ImGui::Dummy(ImVec2(content_width(), std::max(height, 0.0f)));
    // Replaces ImGui's own item spacing with the exact gap asked for. A block 17.5 high at y 100
    // with space 6 ends at 117.5, and the cursor lands on 123.5 rounded down to 123.
    space_after_item(space);
    return at;
}

// A line of text taking its own height at the cursor, then `space`; wrapped at the full width when asked.
void text_block(std::string_view text, TextStyle style, gui::Rgba colour, float space, bool wrap = false) {
    // A width of 0 stands for no wrapping. The same width goes to measuring and drawing, so the
    // reserved height fits the lines that are drawn.
    const float w = wrap ? content_width() : 0;
    const ImVec2 size = theme::measure(style, text, w);
    const ImVec2 at = take_block(size.y, space);
    theme::draw_text(ImGui::GetWindowDrawList(), at, style, text, colour, w);
}

// The setting is a float but the slider edits a double, so the value goes through a local copy and
// is written back only when the slider reports a change.
void slider_row(const OptionRow& row, App& app, const Palette& p) {
    const ToolParam param{row.label, row.label, ParamValue{row.range}};
    double value = app.*row.value;
    if (widgets::param_slider(param, value, widgets::SliderTrack::plain(), 0, p).changed)
        app.*row.value = static_cast<float>(value);
}

void result_box(const Palette& p) {
    constexpr float kMarginX = 8, kMarginY = 5;
    // The text wraps inside both margins: a content width of 260 leaves 244. The lower bound of 1
    // keeps a very narrow panel from passing 0, which would mean no wrapping.
    const float wrap = std::max(content_width() - 2 * kMarginX, 1.0f);
    const ImVec2 text = theme::measure(TextStyle::Label, kResultText, wrap);
    // Space is reserved before painting, because draw list calls do not move the cursor. Text 30
    // high gives a block of 40.
    const ImVec2 at = take_block(text.y + 2 * kMarginY, 6);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 max(at.x + content_width(), at.y + text.y + 2 * kMarginY);
    widgets::frame(list, at, max, p.field, p.border, theme::Metrics::radius);
    theme::draw_text(list, ImVec2(at.x + kMarginX, at.y + kMarginY), TextStyle::Label, kResultText, p.text, wrap);
}

void info_box(const App& app, std::size_t merge_photos, const Palette& p) {
    constexpr float kMargin = 8;
    const std::vector<InfoRow> rows = info_rows(app.merge_mode, app.pano_projection, merge_photos);
    const float row_height = ImGui::GetFrameHeight();
    // Grows with the row count: three rows of 20 give 2 * 8 + 60 = 76. Panorama has three rows,
    // the other modes two.
    const float height = 2 * kMargin + row_height * static_cast<float>(rows.size());
    // No gap follows, as this is the last block in the downward flow; action_area measures from
    // the bottom instead.
    const ImVec2 at = take_block(height, 0);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float right = at.x + content_width();
    widgets::frame(list, at, ImVec2(right, at.y + height), p.surface, p.line, theme::Metrics::radius);
    float y = at.y + kMargin;
    for (const InfoRow& row : rows) {
        const float label_h = theme::measure(TextStyle::Small, row.label).y;
        const ImVec2 value = theme::measure(TextStyle::Small, row.value);
        theme::draw_text(list, ImVec2(at.x + kMargin, y + (row_height - label_h) / 2), TextStyle::Small, row.label,
                         p.text_muted);
        // Subtracting the measured width aligns the value to the right margin. Label and value are
        // each centred in the row by their own height.
        theme::draw_text(list, ImVec2(right - kMargin - value.x, y + (row_height - value.y) / 2), TextStyle::Small,
                         row.value, p.text);
        y += row_height;
    }
}

// The accent button across the full width with its label centred; its response.
gui::Response merge_button(ImVec2 at, std::string_view text, const Palette& p) {
    ImGui::SetCursorScreenPos(at);
    // The item is allocated first because its response supplies the rectangle that the frame and
    // label are painted into.
    const gui::Response r = gui::allocate_exact("##merge-button", ImVec2(content_width(), kMergeButtonHeight));
    ImDrawList* list = ImGui::GetWindowDrawList();
    widgets::frame(list, r.min, r.max, p.accent, std::nullopt, theme::Metrics::radius);
    const ImVec2 m = theme::measure(TextStyle::Strong, text);
    theme::draw_text(list, ImVec2((r.min.x + r.max.x - m.x) / 2, (r.min.y + r.max.y - m.y) / 2), TextStyle::Strong,
                     text, p.on_accent);
    return r;
}

gui::Response back_button(ImVec2 at, const Palette& p) {
    constexpr std::string_view kText = "Back to Library";
    ImGui::SetCursorScreenPos(at);
    const gui::Response r = gui::allocate_exact("##back-to-library", ImVec2(content_width(), kBackButtonHeight));
    ImDrawList* list = ImGui::GetWindowDrawList();
    widgets::frame(list, r.min, r.max, r.hovered ? p.hover : p.surface, p.border, theme::Metrics::radius);
    const ImVec2 m = theme::measure(TextStyle::Label, kText);
    // Icon and text are centred as one unit, with 16 reserved for the icon ahead of the text. In a
    // button from 0 to 200 with text 84 wide, left is 50, the icon spans 50.5 to 61.5 and the text
    // runs from 66 to 150.
    const float left = (r.min.x + r.max.x - (m.x + 16)) / 2, mid = (r.min.y + r.max.y) / 2;
    icons::paint_icon(list, ImVec2(left + 6 - 5.5f, mid - 5.5f), ImVec2(left + 6 + 5.5f, mid + 5.5f), icons::Icon::Back,
                      p.text_dim);
    theme::draw_text(list, ImVec2(left + 16, mid - m.y / 2), TextStyle::Label, kText, p.text_dim);
    return r;
}

// One tile of the strip at the cursor, with the extension under it; true when clicked.
bool tile(const gui::TextureRegistry& textures, const App& app, const catalog::PhotoRecord& photo, std::size_t position, bool in_merge, const Palette& p,
          std::vector<std::pair<std::int64_t, std::string>>& wanted) {
    // The group turns the tile and its extension label into one item, so the SameLine in
    // photo_strip puts the next tile beside both.
    ImGui::BeginGroup();
    // Each tile uses the same "##tile" label, so the photo id has to make the ImGui id unique.
    // Hashing the bytes of the id uses all of it, where the int overload would cut a 64-bit id
    // short.
    ImGui::PushID(reinterpret_cast<const char*>(&photo.id), reinterpret_cast<const char*>(&photo.id + 1));
    const gui::Response r = gui::allocate_exact("##tile", kTile);
    gui::hover_text(kTileHover);
    ImGui::PopID();
    ImDrawList* list = ImGui::GetWindowDrawList();
    widgets::frame(list, r.min, r.max, p.canvas, in_merge ? p.accent : p.border, theme::Metrics::radius_chip);
    if (auto texture = app.thumb_cache.textures.find(photo.id); texture != app.thumb_cache.textures.end()) {
        // A texture without a known size is treated as 1 by 1, which preview_rect turns into a
        // centred square.
        const auto size = textures.texture_size(texture->second).value_or(gui::TextureRegistry::Size{1, 1});
        // The 1.5 on each side keeps the picture inside the tile's border.
        const auto [a, b] = preview_rect(ImVec2(r.min.x + 1.5f, r.min.y + 1.5f), ImVec2(r.max.x - 1.5f, r.max.y - 1.5f),
                                         size.width, size.height, 0);
        list->AddImage(texture->second, a, b);
    } else {
        // App is const here, so a missing thumbnail is only noted; photo_strip makes the requests
        // once all tiles are drawn.
        wanted.emplace_back(photo.id, photo.path);
    }
    if (in_merge) {
        const ImVec2 badge_min(r.max.x - kBadgeInset - kBadgeSide, r.min.y + kBadgeInset);
        const ImVec2 badge_max(r.max.x - kBadgeInset, r.min.y + kBadgeInset + kBadgeSide);
        widgets::frame(list, badge_min, badge_max, p.accent, std::nullopt, theme::Metrics::radius_chip);
        icons::paint_icon(list, ImVec2(badge_min.x + 2, badge_min.y + 2), ImVec2(badge_max.x - 2, badge_max.y - 2),
                          icons::Icon::Check, p.on_accent);
    }
    const ImVec2 label_min(r.min.x + 4, r.max.y - 4 - kTileLabel.y);
    const ImVec2 label_max(label_min.x + kTileLabel.x, label_min.y + kTileLabel.y);
    list->AddRectFilled(label_min, label_max, gui::to_toolkit(kTileLabelFill), 2);
    // The number is the 1-based place among the candidates, so leaving a photo out of the merge
    // does not renumber the others.
    const std::string number = fmt::format("Photo {}", position);
    const ImVec2 m = theme::measure(TextStyle::Badge, number);
    theme::draw_text(list, ImVec2((label_min.x + label_max.x - m.x) / 2, (label_min.y + label_max.y - m.y) / 2),
                     TextStyle::Badge, number, p.text);
    const std::string extension = extension_label(photo.path);
    // Cut to the tile's width, so that a long extension cannot widen the group and push the next
    // tile away.
    widgets::label(gui::elide(TextStyle::Badge, extension, kTile.x), TextStyle::Badge, p.text_muted);
    ImGui::EndGroup();
    return r.clicked;
}

}  // namespace

// The reference is to a constant with static storage, so callers may keep it.
const ModeTexts& mode_texts(MergeMode mode) {
    switch (mode) {
        case MergeMode::Hdr: return kHdrTexts;
        case MergeMode::Panorama: return kPanoramaTexts;
        case MergeMode::Focus: return kFocusTexts;
    }
    return kPanoramaTexts;
}

// The projection row shows the current setting, so it can read as the automatic choice; it appears
// for panoramas only.
std::vector<InfoRow> info_rows(MergeMode mode, merge::Projection projection, std::size_t merge_photos) {
    std::vector<InfoRow> rows{{"Working space", "Linear Rec.2020"}};
    if (mode == MergeMode::Panorama) rows.push_back({"Projection", std::string(merge::projection_name(projection))});
    rows.push_back({"Selected photos", std::to_string(merge_photos)});
    return rows;
}

// The result views the caller's string when that is not empty, so it must be used before the
// string changes. action_area draws it before it calls start_merge.
std::string_view status_line(std::string_view merge_result) { return merge_result.empty() ? kReady : merge_result; }

// Takes the part after the last dot of the last path component, in capitals: "a/b.tar.gz" gives
// "GZ", while "a/.hidden", "a/name" and "a/name." give an empty string.
std::string extension_label(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A name that only starts with a dot has no extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string out(name.substr(dot + 1));
    // Only ASCII letters change; other bytes, such as those of UTF-8 sequences, pass through
    // untouched whatever the locale.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Fits the picture into the area, centred and with its proportions kept; small pictures are
// enlarged. A 400 by 100 picture in a 200 by 100 area without inset gets scale 0.5, so it is 200
// by 50 with 25 free above and below. The inset is taken off each dimension once, so half of it
// falls on either side.
std::pair<ImVec2, ImVec2> preview_rect(ImVec2 min, ImVec2 max, std::uint32_t width, std::uint32_t height, float inset) {
    const float aw = max.x - min.x, ah = max.y - min.y;
    // A zero dimension counts as 1, which avoids dividing by zero below.
    const float w = static_cast<float>(std::max(width, 1u)), h = static_cast<float>(std::max(height, 1u));
    // When the inset is larger than the area the scale becomes 0, giving an empty rectangle at the
    // centre instead of an inverted one.
    const float s = std::max(std::min((aw - inset) / w, (ah - inset) / h), 0.0f);
    const ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2);
    return {ImVec2(centre.x - w * s / 2, centre.y - h * s / 2), ImVec2(centre.x + w * s / 2, centre.y + h * s / 2)};
}

// ---- Side panel ----

void section_heading(std::string_view text, const Palette& palette) {
    text_block(text, TextStyle::Overline, palette.text_muted, 6);
}

void toggle_row(std::string_view label, std::string_view hint, bool& flag, const Palette& palette) {
    const float label_h = theme::measure(TextStyle::Body, label).y;
    const float hint_h = theme::measure(TextStyle::Fine, hint).y;
    // The switch may be taller than the two lines of text, so the row takes whichever is higher.
    const float height = std::max(label_h + hint_h, theme::Metrics::switch_height);
    const ImVec2 at = take_block(height, 6);
    // The switch is placed back inside the block just reserved, which moves the cursor. Restoring
    // this position at the end makes the next row start below the whole block.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImDrawList* list = ImGui::GetWindowDrawList();
    theme::draw_text(list, at, TextStyle::Body, label, palette.text);
    theme::draw_text(list, ImVec2(at.x, at.y + label_h), TextStyle::Fine, hint, palette.text_muted);
    ImGui::SetCursorScreenPos(ImVec2(right_edge() - theme::Metrics::switch_width,
                                     at.y + (height - theme::Metrics::switch_height) / 2));
    widgets::toggle_switch(flag, palette);
    ImGui::SetCursorScreenPos(after);
}

// Draws the buttons in one line. The click is stored only after the loop, so all buttons compare
// against the same value; writing it at once could leave a frame with no button highlighted, for
// instance when the first is clicked while the second is current.
void projection_chooser(merge::Projection& projection, const Palette& palette) {
    constexpr merge::Projection kAll[] = {merge::Projection::Auto, merge::Projection::Spherical,
                                          merge::Projection::Cylindrical, merge::Projection::Perspective};
    std::optional<merge::Projection> chosen;
    for (std::size_t i = 0; i < std::size(kAll); ++i) {
        if (i > 0) ImGui::SameLine(0, 4);
        if (widgets::theme_button(merge::projection_name(kAll[i]), kAll[i] == projection, palette).clicked)
            chosen = kAll[i];
    }
    if (chosen) projection = *chosen;
}

void options_panel(App& app, const Palette& palette) {
    for (const OptionRow& row : options_of(app.merge_mode)) {
        switch (row.kind) {
            case Kind::Section: section_heading(row.label, palette); break;
            // Needs no spacing afterwards, since toggle_row restores a cursor that already
            // includes its gap. space_after_item would be wrong here: the last item is the switch,
            // not the row.
            case Kind::Toggle: toggle_row(row.label, row.hint, app.*row.flag, palette); break;
            case Kind::Slider:
                slider_row(row, app, palette);
                // Starts the next row at the left edge on a whole point, keeping the style's usual
                // gap.
                space_after_item(ImGui::GetStyle().ItemSpacing.y);
                break;
            case Kind::Chooser:
                projection_chooser(app.pano_projection, palette);
                space_after_item(ImGui::GetStyle().ItemSpacing.y);
                break;
            case Kind::Space: cursor_at(ImGui::GetCursorScreenPos().y + row.space); break;
        }
    }
}

void action_area(App& app, const Palette& palette) {
    const float bottom = window()->ContentRegionRect.Max.y, width = content_width(), left = left_edge();
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Positions are worked out from the bottom edge upwards, so the buttons stay put however many
    // options the mode has and however many lines the texts wrap to.
    const float back_top = bottom - kBackButtonHeight;
    const float merge_top = back_top - 6 - kMergeButtonHeight;
    const float note_h = theme::measure(TextStyle::Fine, kNote, width).y;
    const float note_top = std::floor(merge_top - 8 - note_h);
    // A gap of 4 below the bar, plus the bar's own height of 3.
    const float bar_top = note_top - 4 - 3;
    const std::string_view status = status_line(app.merge_result);
    const float status_top =
        std::floor(bar_top - ImGui::GetStyle().ItemSpacing.y - theme::measure(TextStyle::Small, status, width).y);

    // Painted straight to the draw list, so status, bar and note take no layout space and leave
    // the cursor alone.
    theme::draw_text(list, ImVec2(left, status_top), TextStyle::Small, status, palette.text_dim, width);
    list->AddRectFilled(ImVec2(left, bar_top), ImVec2(left + width, bar_top + 3), gui::to_toolkit(palette.accent), 2);
    theme::draw_text(list, ImVec2(left, note_top), TextStyle::Fine, kNote, palette.text_muted, width);
    const bool merge = merge_button(ImVec2(left, merge_top),
                                    app.merge_running ? std::string_view("Merging\u2026") : mode_texts(app.merge_mode).button,
                                    palette)
                           .clicked;
    const bool back = back_button(ImVec2(left, back_top), palette).clicked;
    // Both buttons are drawn before either click takes effect, so starting a merge or switching
    // the view cannot change the rest of this frame's action area.
    if (merge) app.start_merge();
    if (back) app.show_view(ViewMode::Library);
}

// The order of calls is the layout: each block begins at the cursor position the previous one
// left. Only action_area is independent of it.
void side_panel(gui::Gui&, App& app, const Palette& palette) {
    cursor_at(window()->ContentRegionRect.Min.y);
    text_block(mode_texts(app.merge_mode).heading, TextStyle::Brand, palette.text, 12);
    options_panel(app, palette);
    cursor_at(ImGui::GetCursorScreenPos().y + 16);
    text_block("RESULT", TextStyle::Overline, palette.text_muted, 6);
    result_box(palette);
    info_box(app, app.merge_photos().size(), palette);
    action_area(app, palette);
}

// ---- Central panel ----

void photo_strip(gui::Gui& gui, App& app, const Palette& palette, const std::vector<catalog::PhotoRecord>& candidates,
                 const std::vector<catalog::PhotoRecord>& merged) {
    const ModeTexts& texts = mode_texts(app.merge_mode);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float top = window()->ContentRegionRect.Min.y, height = window()->ContentRegionRect.GetHeight();

    // The header column.
    ImGui::SetCursorScreenPos(ImVec2(start.x, top));
    ImGui::BeginGroup();
    widgets::label(texts.strip_title, TextStyle::CardTitle, palette.text);
    // Counts the photos that will be merged, not the candidates, against the mode's limit.
    widgets::label(fmt::format("{} of {} max", merged.size(), max_photos(app.merge_mode)), TextStyle::Fine,
                   palette.text_muted);
    // Sets a gap of exactly 4 in place of the style's spacing and returns to the column's left
    // edge.
    ImGui::SetCursorScreenPos(ImVec2(start.x, ImGui::GetItemRectMax().y + 4));
    // With no candidate or just one there is nothing to merge, so the hint says so instead of
    // giving the mode's advice.
    widgets::label(candidates.size() > 1 ? texts.strip_hint : kTooFewHint, TextStyle::Caption, palette.text_muted,
                   kStripHeaderWidth);
    ImGui::EndGroup();

    // The tiles, scrolling sideways.
    const float tiles_left = start.x + kStripHeaderWidth + 8;
    ImGui::SetCursorScreenPos(ImVec2(tiles_left, top));
    // These two variables stay pushed until after EndChild; the count given to PopStyleVar must
    // match.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 8);
    std::optional<std::int64_t> clicked;
    std::vector<std::pair<std::int64_t, std::string>> wanted;
    // ImGui reads a child size of zero or less as relative to the remaining space, hence the lower
    // bound of 1.
    if (ImGui::BeginChild("merge-tiles", ImVec2(std::max(right_edge() - tiles_left, 1.0f), std::max(height, 1.0f)),
                          false, ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground)) {
        // A set of ids spares each tile a search through the merged list.
        std::unordered_set<std::int64_t> in_merge;
        for (const catalog::PhotoRecord& photo : merged) in_merge.insert(photo.id);
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            if (k > 0) ImGui::SameLine(0, kTileGap);
            const catalog::PhotoRecord& photo = candidates[k];
            if (tile(gui.textures(), app, photo, k + 1, in_merge.contains(photo.id), palette, wanted)) clicked = photo.id;
        }
    }
    // ImGui requires EndChild whatever BeginChild returned, so it stays outside the condition.
    ImGui::EndChild();
    ImGui::PopStyleVar(2);

    // A photo is asked for again on each frame that draws its tile until its texture is in the
    // cache. The paths may be moved because `wanted` is local to this call.
    for (auto& [id, path] : wanted) app.request_thumbnail(id, std::move(path));
    // Flips the photo's membership in the left-out set: erase returns 0 if the id was absent, and
    // only then is it inserted. One click on photo 7 leaves it out, the next brings it back.
    if (clicked && !app.merge_left_out.erase(*clicked)) app.merge_left_out.insert(*clicked);
}

// Shows the first thing available: the merge preview, then the thumbnail of the first merged
// photo, then a hint.
void preview_area(gui::Gui& gui, const App& app, const Palette& palette, const std::vector<catalog::PhotoRecord>& merged) {
    const ImRect content = window()->ContentRegionRect;
    const ImVec2 min(content.Min.x + kPreviewMargin, content.Min.y + kPreviewMargin);
    const ImVec2 max(content.Max.x - kPreviewMargin, content.Max.y - kPreviewMargin);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const auto draw = [&](ImTextureID texture, float inset) {
        const auto size = gui.textures().texture_size(texture).value_or(gui::TextureRegistry::Size{1, 1});
        const auto [a, b] = preview_rect(min, max, size.width, size.height, inset);
        list->AddImage(texture, a, b);
    };
    if (app.merge_preview) {
        draw(*app.merge_preview, kMergedInset);
        return;
    }
    // A thumbnail that is not cached yet falls through to the hint as well; nothing is requested
    // here.
    if (!merged.empty())
        if (auto thumb = app.thumb_cache.textures.find(merged.front().id); thumb != app.thumb_cache.textures.end()) {
            draw(thumb->second, kThumbnailInset);
            return;
        }
    const ImVec2 m = theme::measure(TextStyle::Waiting, kNoPhotosHint);
    theme::draw_text(list, ImVec2((min.x + max.x - m.x) / 2, (min.y + max.y - m.y) / 2), TextStyle::Waiting,
                     kNoPhotosHint, palette.text_muted);
}

void central_panel(gui::Gui& gui, App& app, const Palette& palette) {
    // Both lists are taken once per frame, so count, strip and preview agree even when a tile
    // click changes the left-out set midway.
    const std::vector<catalog::PhotoRecord> candidates = app.merge_candidates();
    const std::vector<catalog::PhotoRecord> merged = app.merge_photos();

    // Applied after everything is drawn, because the lists above were made for the old mode;
    // switching earlier would pair them with the new mode's texts and limit.
    std::optional<MergeMode> chosen;
    gui::panel_bar("merge-tabs", gui::Edge::Top, kTabBarHeight, {palette.bar, palette.line, {12, 0}}, [&] {
        const float top = window()->ContentRegionRect.Min.y, bar_h = window()->ContentRegionRect.GetHeight();
        const float button_h = theme::Metrics::button_height;
        ImGui::SetCursorScreenPos(ImVec2(left_edge(), top + (bar_h - button_h) / 2));
        for (std::size_t i = 0; i < std::size(kMergeModes); ++i) {
            if (i > 0) ImGui::SameLine();
            const MergeMode mode = kMergeModes[i];
            if (widgets::theme_button(mode_texts(mode).tab, mode == app.merge_mode, palette).clicked) chosen = mode;
        }
        const std::string count = fmt::format("{} photos", merged.size());
        const ImVec2 m = theme::measure(TextStyle::Label, count);
        // Drawn from the right edge by its measured width, so the count stays aligned as its
        // digits change.
        theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(right_edge() - m.x, top + (bar_h - m.y) / 2),
                         TextStyle::Label, count, palette.text_muted);
    });
    gui::panel_bar("merge-strip", gui::Edge::Bottom, kStripHeight, {palette.bar, palette.line, {14, 10}},
                   [&] { photo_strip(gui, app, palette, candidates, merged); });
    preview_area(gui, app, palette, merged);
    if (chosen) app.merge_mode = *chosen;
}

}  // namespace vantorel::ui::merge_ui
