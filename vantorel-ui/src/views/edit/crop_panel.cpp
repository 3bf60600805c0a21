/*
 * Draws the crop panel and turns clicks into geometry changes. show lays out a header, a scrolling
 * body and a footer, and draws nothing while no crop picture is available. The widgets read
 * app.recipe.geometry and app.crop_state afresh each frame. Button edits go through change with
 * functions from crop_math, while geometry_slider writes the recipe itself and then reports the
 * edit. Several rows note a click in a local and act on it after the row is finished, so the state
 * doesn't shift halfway through drawing.
 */
#include "vantorel/ui/views/edit/crop_panel.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/crop_math.hpp"

namespace vantorel::ui::views::crop_panel {

namespace {

namespace cm = crop_math;
using icons::Icon;
using theme::Metrics;
using theme::Palette;
using theme::TextStyle;

const ImVec2 kRowSpacing{6, 4};
constexpr std::array<CropGuides, 5> kGuides{CropGuides::Thirds, CropGuides::GoldenRatio, CropGuides::Diagonals,
                                            CropGuides::Grid, CropGuides::None};

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

// A geometry change when the open photo's picture is loaded, under the panel's one rule.
void change(App& app, const std::function<Geometry(const Geometry&, const CropPicture&)>& make,
            std::string_view label) {
    // make gets the current geometry and returns the full replacement. Without a picture the click
    // has no effect.
    if (const auto picture = app.crop_picture()) app.change_geometry(make(app.recipe.geometry, *picture), label);
}

void header(App& app, const Palette& p) {
    const float top = ImGui::GetCursorScreenPos().y;
    const ImVec2 reset = widgets::theme_button_size("Reset");
    const ImVec2 title = theme::measure(TextStyle::PanelTitle, "Crop");
    const float height = std::max(reset.y, title.y);
    theme::draw_text(ImVec2(ImGui::GetCursorScreenPos().x, top + std::round((height - title.y) / 2)),
                     TextStyle::PanelTitle, "Crop", p.text);
    gui::RightToLeft row;
    row.place(reset.x);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + std::round((height - reset.y) / 2)));
    // Resets the whole geometry to its defaults, so angle, flips, quarter turns and perspective go
    // along with the crop.
    if (widgets::theme_button("Reset", false, p).clicked)
        change(app, [](const Geometry&, const CropPicture&) { return Geometry{}; }, "Crop: reset");
    // The button was placed at the right, so the cursor returns to the window's left content edge,
    // below the taller of title and button. The empty item that follows makes ImGui take the moved
    // position into its layout.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetWindowPos().x + ImGui::GetCursorStartPos().x, top + height));
    ImGui::Dummy(ImVec2(0, 0));
}

void ratio_row(App& app, const CropPicture& picture, const Palette& p) {
    const Geometry& g = app.recipe.geometry;
    gui::WrappingRow row(kRowSpacing);
    std::optional<std::string_view> clicked;
    for (std::string_view key : kRatioKeys) {
        const bool selected = chip_selected(key, g, picture.width, picture.height);
        const std::string text = chip_text(key, selected, g.aspect);
        row.place(widgets::theme_button_size(text));
        // A click on the chip already selected is ignored. Passing it on would run set_aspect
        // again and replace a crop the user has moved or resized with a centred one.
        if (widgets::theme_button(text, selected, p).clicked && !selected) clicked = key;
    }
    row.place(widgets::pill_button_size(Icon::Swap, "Swap", false));
    const bool swap = widgets::pill_button(Icon::Swap, "Swap", false, false, p).clicked;
    gui::hover_text("Swap width and height (X)");
    row.end();
    // Acting after row.end() matters because g refers to the live geometry: a change inside the
    // loop could draw the remaining chips with a different selection from the earlier ones.
    if (clicked) {
        const std::string key(*clicked);
        change(app, [&](const Geometry& geo, const CropPicture& pic) { return cm::set_aspect(geo, pic.width, pic.height, key); },
               "Crop: " + key);
    }
    if (swap) app.swap_crop_sides();
}

void turn_row(App& app, const Palette& p) {
    const Geometry& g = app.recipe.geometry;
    gui::WrappingRow row(kRowSpacing);
    // The two lambdas below record what was clicked here, and one change call after the row
    // carries it out. An empty action means no click. label may be a view because it points at
    // string literals.
    std::function<Geometry(const Geometry&)> action;
    std::string_view label;
    const auto pill = [&](Icon icon, std::string_view text, std::string_view hint, int direction) {
        row.place(widgets::pill_button_size(icon, text, false));
        const bool clicked = widgets::pill_button(icon, text, false, false, p).clicked;
        gui::hover_text(hint);
        if (!clicked) return;
        action = [direction](const Geometry& geo) { return cm::turn(geo, direction); };
        label = direction < 0 ? "Turn left" : "Turn right";
    };
    pill(Icon::RotateLeft, "-90\u00b0", "Turn left", -1);
    pill(Icon::RotateRight, "+90\u00b0", "Turn right", 1);
    // op is a plain function pointer, which the crop_math flips match directly. The button stays
    // lit while its flip is on, and a second click undoes it.
    const auto flip = [&](std::string_view text, bool selected, std::string_view hint, Geometry (*op)(const Geometry&)) {
        row.place(widgets::theme_button_size(text));
        const bool clicked = widgets::theme_button(text, selected, p).clicked;
        gui::hover_text(hint);
        if (!clicked) return;
        action = op;
        label = "Flip";
    };
    flip("Flip H", g.flipX, "Flip left to right", cm::flip_horizontal);
    flip("Flip V", g.flipY, "Flip top to bottom", cm::flip_vertical);
    row.end();
    if (action) change(app, [&](const Geometry& geo, const CropPicture&) { return action(geo); }, label);
}

void guides_combo(App& app) {
    ImGui::SetNextItemWidth(kGuidesWidth);
    // EndCombo may be called only when BeginCombo returned true, so a closed list leaves here.
    if (!ImGui::BeginCombo(kGuidesCombo, std::string(guides_name(app.crop_state.guides)).c_str())) return;
    for (CropGuides guides : kGuides) {
        const std::string name(guides_name(guides));
        if (ImGui::Selectable(name.c_str(), guides == app.crop_state.guides)) app.crop_state.guides = guides;
    }
    ImGui::EndCombo();
}

void level_rows(App& app, const Palette& p) {
    gui::WrappingRow row(kRowSpacing);
    row.place(widgets::theme_button_size("Ruler"));
    if (widgets::theme_button("Ruler", app.crop_state.ruler, p).clicked) app.crop_state.ruler = !app.crop_state.ruler;
    gui::hover_text("Draw a line on the photo that should be level");
    row.place(widgets::theme_button_size("Auto"));
    const bool level = widgets::theme_button("Auto", false, p).clicked;
    gui::hover_text("Find the horizon or long straight lines");
    row.end();
    // Runs after the row is closed and before the message is read, so text left in
    // crop_state.message by the levelling can show in the same frame.
    if (level) app.auto_level();
    if (!app.crop_state.message.empty()) widgets::label(app.crop_state.message, TextStyle::Fine, p.text_muted, 0.0f);
}

// "Find": the frames suggested for the straightened photo, the best one outlined on the canvas.
void find_frames(App& app) {
    // Two pictures are involved: the analysis picture supplies the pixels, and the crop picture
    // supplies the source size for the fit test. If either is missing, the function returns with
    // the earlier suggestions and the searched flag untouched.
    const std::optional<CropPicture> shown = app.crop_picture();
    if (!shown) return;
    const std::optional<AnalysisPicture> picture = app.render_analysis_picture(false);
    if (!picture) return;
    CropState& state = app.crop_state;
    state.suggestions = cm::suggest_crops(picture->pixels, picture->width, picture->height, app.recipe.geometry,
                                          shown->width, shown->height);
    // suggest_crops sorts by score, so index 0 is the best frame. An empty result must leave no
    // index behind.
    state.highlighted = state.suggestions.empty() ? std::nullopt : std::optional<std::size_t>(0);
    // Set even when nothing was found, so that the panel says so instead of showing the
    // introductory note again.
    state.searched = true;
}

void suggestions(App& app, const Palette& p) {
    CropState& state = app.crop_state;
    if (widgets::pill_button(Icon::Sparkle, "Find", false, false, p).clicked) find_frames(app);
    if (state.suggestions.empty()) {
        widgets::label(state.searched ? kNothingFound : kFindNote, TextStyle::Fine, p.text_muted, 0.0f);
        return;
    }
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < state.suggestions.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(suggestion_text(state.suggestions[i]).c_str(), state.highlighted == i)) clicked = i;
        // The highlight stays on the last entry hovered after the pointer leaves the list.
        if (ImGui::IsItemHovered()) state.highlighted = i;
        ImGui::PopID();
    }
    if (!clicked) return;
    // Copied before the list is cleared, because clearing destroys the entry. The highlight is
    // dropped too, since its index would point into an empty list.
    const CropSuggestion taken = state.suggestions[*clicked];
    state.suggestions.clear();
    state.highlighted.reset();
    change(app,
           [&](const Geometry& geo, const CropPicture&) {
               Geometry g = geo;
               // The box was computed for this aspect, so both are set together. set_aspect would
               // instead replace the box with a centred one.
               g.aspect = taken.aspect;
               g.crop = taken.crop;
               return g;
           },
           "Crop: suggestion");
}

void body(App& app, const CropPicture& picture, const Palette& p) {
    section_title("RATIO", p.text_muted);
    ratio_row(app, picture, p);
    widgets::label(size_text(app.recipe.geometry, picture), TextStyle::Small, p.text_dim);
    turn_row(app, p);
    guides_combo(app);
    section_title("LEVEL", p.text_muted);
    level_rows(app, p);
    // The bound of 45 matches the clamp in set_crop_angle and, being at most 50, gives steps of
    // 0.1. The perspective sliders use 100 and step by 1.
    geometry_slider(app, "Angle", app.recipe.geometry.angle, 45, "\u00b0", p, cm::set_crop_angle);
    section_title("PERSPECTIVE", p.text_muted);
    geometry_slider(app, "Vertical", app.recipe.geometry.vertical, 100, std::nullopt, p, cm::set_perspective_vertical);
    geometry_slider(app, "Horizontal", app.recipe.geometry.horizontal, 100, std::nullopt, p,
                    cm::set_perspective_horizontal);
    geometry_slider(app, "Stretch", app.recipe.geometry.scaleX, 100, std::nullopt, p, cm::set_stretch);
    section_title("SUGGESTIONS", p.text_muted);
    suggestions(app, p);
}

void footer(App& app, const Palette& p) {
    const ImVec2 cancel = widgets::theme_button_size("Cancel");
    const ImVec2 done = widgets::icon_text_button_size(Icon::None, "Done");
    const float top = ImGui::GetCursorScreenPos().y;
    const float height = std::max(cancel.y, done.y);
    const float left = ImGui::GetCursorScreenPos().x;
    // The buttons can differ in height, so each is centred on the taller: heights 20 and 26 shift
    // the first by 3.
    ImGui::SetCursorScreenPos(ImVec2(left, top + std::round((height - cancel.y) / 2)));
    const bool cancelled = widgets::theme_button("Cancel", false, p).clicked;
    gui::hover_text("Put the crop back (Esc)");
    ImGui::SetCursorScreenPos(ImVec2(left + cancel.x + kRowSpacing.x, top + std::round((height - done.y) / 2)));
    const bool finished = widgets::icon_text_button(Icon::None, "Done", p).clicked;
    gui::hover_text("Keep this crop (Enter)");
    // end_crop waits until both buttons and their hints are drawn. Cancel is tested first and
    // passes false; Done passes true.
    if (cancelled) app.end_crop(false);
    else if (finished) app.end_crop(true);
}

}  // namespace

std::string_view guides_name(CropGuides guides) {
    // With no default label, a compiler that warns about unhandled enumerators can point out a new
    // guide. The return after the switch covers values outside the enumeration.
    switch (guides) {
        case CropGuides::Thirds: return "Thirds";
        case CropGuides::GoldenRatio: return "Golden ratio";
        case CropGuides::Diagonals: return "Diagonals";
        case CropGuides::Grid: return "Grid";
        case CropGuides::None: return "No guides";
    }
    return "Thirds";
}

// A chip also counts as selected for its swapped form, so "3:2" stays lit while the aspect is
// "2:3". A key without a colon swaps to nullopt, which never equals a string. "free" is lit for
// any aspect that yields no ratio.
bool chip_selected(std::string_view key, const Geometry& geometry, std::uint32_t width, std::uint32_t height) {
    if (geometry.aspect == key || cm::swapped_aspect(key) == geometry.aspect) return true;
    return key == "free" && !cm::aspect_ratio(geometry.aspect, geometry, width, height);
}

// A selected ratio chip shows the stored aspect, so after a swap the "3:2" chip reads "2:3". Other
// keys get a capital first letter, such as "Free"; digits are unaffected.
std::string chip_text(std::string_view key, bool selected, std::string_view aspect) {
    if (selected && key.find(':') != std::string_view::npos) return std::string(aspect);
    std::string text(key);
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char first.
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string size_text(const Geometry& geometry, const CropPicture& picture) {
    // Uses the photo's own size, not the width and height the crop functions work with. A 0.5 x
    // 0.25 crop of a 6000 x 4000 photo reads 3000 × 1000 px, and a tiny crop shows at least 1 per
    // side.
    const auto [w, h] = cm::oriented(geometry, picture.photo_width, picture.photo_height);
    const auto side = [](std::uint32_t pixels, float fraction) {
        return std::max<long long>(std::llround(static_cast<double>(pixels) * fraction), 1);
    };
    return fmt::format("{} \u00d7 {} px", side(w, geometry.crop[2]), side(h, geometry.crop[3]));
}

std::string suggestion_text(const CropSuggestion& suggestion) {
    const std::string_view aspect = suggestion.aspect == "original" ? "Original" : std::string_view(suggestion.aspect);
    return fmt::format("{}  \u00b7  {}", suggestion.reason, aspect);
}

void show(App& app, const Palette& p) {
    const std::optional<CropPicture> picture = app.crop_picture();
    if (!picture) return;
    header(app, p);
    // Leaves room for the footer below the scrolling body. ImGui gives zero and negative child
    // heights a meaning of their own, so a short window falls back to 1.
    const float height = std::max(ImGui::GetContentRegionAvail().y - kFooterRoom, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    if (ImGui::BeginChild(kBodyId, ImVec2(0, height), false, ImGuiWindowFlags_NoSavedSettings))
        body(app, *picture, p);
    // ImGui requires EndChild even when BeginChild returned false, so it stands outside the
    // condition.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    space(kFooterGap);
    footer(app, p);
}

// value only seeds the slider. On a change, the setter gets the whole current geometry plus the
// new number and may limit or round it, as set_crop_angle does, so the next frame shows what was
// stored.
void geometry_slider(App& app, std::string_view label, float value, float bound, std::optional<std::string_view> unit,
                     const Palette& palette, GeometrySetter setter) {
    const std::optional<CropPicture> picture = app.crop_picture();
    if (!picture) return;
    const ToolParam param{label, label, ParamValue{ParamValue::Number{-bound, bound, 0, bound <= 50 ? 0.1 : 1, unit}}};
    double v = value;
    // Leaving here when nothing moved keeps an idle frame from refitting the crop and reporting an
    // edit.
    if (!widgets::param_slider(param, v, widgets::SliderTrack::plain(), 5000, palette).changed) return;
    app.recipe.geometry = setter(app.recipe.geometry, picture->width, picture->height, static_cast<float>(v));
    // Held, the App keeps the label until the button is up: one step per drag.
    app.edit_changed(fmt::format("Crop: {}", label));
}

void section_title(std::string_view text, gui::Rgba colour) {
    space(kSectionGap);
    widgets::label(text, TextStyle::Overline, colour);
}

}  // namespace vantorel::ui::views::crop_panel
