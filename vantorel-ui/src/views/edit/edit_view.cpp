/*
 * Lays out the photo editing view: a left panel with the edits list and tabs, a right panel with
 * the histogram and tools, and a centre with toolbar, filmstrip and canvas. The tab strips and
 * toolbars read App as const and return a click as an EditIntent, which the enclosing function
 * hands to run_edit_intent once the strip is drawn. The edits list and the tools tab run inside
 * layer_swap, so that with a layer selected they work on that layer's edits through
 * app.recipe.edits. Bars and side panels are placed before the content that fills the remaining
 * space.
 */
#include "vantorel/ui/views/edit/edit_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/contract/capture.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"
#include "vantorel/ui/views/edit/coach.hpp"
#include "vantorel/ui/views/edit/crop_panel.hpp"
#include "vantorel/ui/views/edit/edits_list.hpp"
#include "vantorel/ui/views/edit/filmstrip.hpp"
#include "vantorel/ui/views/edit/history_panel.hpp"
#include "vantorel/ui/views/edit/presets_panel.hpp"
#include "vantorel/ui/views/edit/tools_tab.hpp"
#include "vantorel/ui/views/edit/video_player.hpp"
#include "vantorel/ui/views/masks/layers_ui.hpp"
#include "vantorel/ui/views/masks/masks_ui.hpp"

namespace vantorel::ui::views {

namespace {

using theme::Palette;
using theme::TextStyle;
using Kind = EditIntent::Kind;

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

// Text at the cursor taking its size in the layout.
void text_item(TextStyle style, std::string_view text, gui::Rgba colour) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 m = theme::measure(style, text);
    theme::draw_text(ImGui::GetWindowDrawList(), at, style, text, colour);
    ImGui::Dummy(m);
}

// A tab button of the panels' tab rows: the current tab in the raised fill with the strong
// border and the primary text, the others in the surface fill, border and secondary text.
gui::Response tab_button(std::string_view label, float width, bool current, TextStyle style, const Palette& p) {
    // A string_view need not end in a null, so the label is copied; the temporary string lives
    // until the call returns.
    const gui::Response r = gui::allocate_exact(std::string(label).c_str(), ImVec2(width, kEditTabHeight));
    ImDrawList* list = ImGui::GetWindowDrawList();
    widgets::frame(list, r.min, r.max, current ? p.raised : p.surface, current ? p.border_strong : p.border,
                   theme::Metrics::radius);
    const ImVec2 m = theme::measure(style, label);
    theme::draw_text(list, ImVec2((r.min.x + r.max.x - m.x) / 2, (r.min.y + r.max.y - m.y) / 2), style, label,
                     current ? p.text : p.text_dim);
    return r;
}

// A row of equal tab buttons across the available width, `gap` apart; the index clicked, if any.
template <std::size_t N>
std::optional<std::uint8_t> tab_row(const std::array<std::string_view, N>& labels, std::uint8_t current, float gap,
                                    TextStyle style, const Palette& p) {
    // Takes the gaps off first and divides the rest: three tabs with a gap of 4 in a width of 248
    // are (248 - 8) / 3 = 80 wide.
    const float width = (ImGui::GetContentRegionAvail().x - gap * (N - 1)) / N;
    std::optional<std::uint8_t> clicked;
    // SameLine spaces items by ItemSpacing.x, so it has to equal the gap used in the width above,
    // or the row would not fill the panel exactly.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap, ImGui::GetStyle().ItemSpacing.y));
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) ImGui::SameLine();
        if (tab_button(labels[i], width, current == i, style, p).clicked) clicked = static_cast<std::uint8_t>(i);
    }
    ImGui::PopStyleVar();
    return clicked;
}

// The open photo's preview is what the display texture shows.
bool preview_is_open_photo(const App& app) {
    // False when no photo is open or no texture exists yet, as well as when the texture still
    // belongs to another photo.
    return app.open_photo_id && app.display_texture && app.display_texture->photo == *app.open_photo_id;
}

// Puts the cursor so that an item `height` high sits in the middle of a row from `top`.
void centre_in_row(float top, float row, float height) {
    // Changes only the vertical position. An item 25 high in a row of 40 starts round(7.5) = 8
    // below the top.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + std::round((row - height) / 2)));
}

}  // namespace

// ---- Texts ----

std::string pixel_readout_text(const PixelProbe& probe) {
    // Values are not clamped, so a component above 1 reads as more than 100%.
    const auto percent = [](double v) { return static_cast<long>(std::lround(v * 100.0)); };
    // The weights add up to 1, so a grey pixel has the same luma as its components. For R 1, G
    // 0.5, B 0 the sum is 0.2126 + 0.3576 = 0.5702, shown as 57%.
    const double luma = 0.2126 * probe.r + 0.7152 * probe.g + 0.0722 * probe.b;
    return fmt::format("R {}% \u00b7 G {}% \u00b7 B {}% \u00b7 L {}%", percent(probe.r), percent(probe.g),
                       percent(probe.b), percent(luma));
}

std::string fit_label(bool fit, float fit_percent) {
    // The percentage is rounded to a whole number, so 37.6 gives "38 %". With fit off or a
    // percentage of zero, the plain label is used.
    if (fit && fit_percent > 0) return fmt::format("Fit \u00b7 {:.0f} %", fit_percent);
    return "Fit";
}

std::string render_time_text(float ms) { return fmt::format("{:.1f} ms", ms); }

std::string toolbar_hint(std::string_view text) { return widgets::shortcut_text_for_windows(text); }

// ---- Layer swap ----

void layer_swap(App& app, const std::function<void()>& body) {
    // While the body runs, the selected layer's edits and the recipe's own edits trade places, so
    // code that works on app.recipe.edits edits the layer without knowing about it. With recipe
    // edits A and layer edits B, the body sees B in the recipe while the layer holds A; the second
    // swap puts both back with the body's changes kept in B. An empty body is allowed.
    std::optional<std::string>& target = app.edit.selected_layer;
    const auto call = [&] {
        if (body) body();
    };
    // With no layer selected there is nothing to swap. When an outer call has already swapped, the
    // body runs as it is, since a second swap would bring the recipe's own edits back.
    if (!target || app.layer_edits_swapped) return call();
    const auto find = [&]() -> Layer* {
        auto it = std::ranges::find(app.recipe.layers, *target, &Layer::id);
        return it == app.recipe.layers.end() ? nullptr : &*it;
    };
    Layer* layer = find();
    // The selected id no longer names a layer: the selection is cleared and the body works on the
    // recipe's own edits.
    if (!layer) {
        target.reset();
        return call();
    }
    // target refers to app.edit.selected_layer, which the body may change, so the id is copied to
    // find the same layer again afterwards.
    const std::string id = *target;
    std::swap(layer->edits, app.recipe.edits);
    app.layer_edits_swapped = true;
    call();
    // The body may have reordered the layers; it adds or removes none.
    auto back = std::ranges::find(app.recipe.layers, id, &Layer::id);
    // The layer is looked up again by id because after a reorder the earlier pointer could refer
    // to a different layer. Swapping with that one would mix up the edits of two layers.
    if (back != app.recipe.layers.end()) std::swap(back->edits, app.recipe.edits);
    app.layer_edits_swapped = false;
    // A history label left during the body is passed on only now, with the edits back in their
    // places and the flag cleared, so edit_changed sees the recipe in its normal form. The
    // exchange empties the label first, so it is used once.
    if (app.deferred_history_label) {
        const std::string label = std::exchange(app.deferred_history_label, std::nullopt).value();
        app.edit_changed(label);
    }
}

// ---- Left panel ----

void edits_region(App& app, const Palette& palette) {
    layer_swap(app, [&] { edits_list::show(app, palette); });
}

EditIntent left_tab_strip(const App& app, const Palette& palette) {
    constexpr std::array<std::string_view, 3> kTabs{"Layers", "History", "Presets"};
    // The clicked index travels as the intent's value, so the order of kTabs has to match the
    // numbers tested in left_tab_body.
    if (auto clicked = tab_row(kTabs, app.edit.left_tab, 4, TextStyle::Label, palette))
        return {Kind::LeftTab, *clicked};
    return {};
}

void left_tab_body(App& app, const Palette& palette) {
    if (app.edit.left_tab == 0) edit_panel::layers_tab(app, palette);
    if (app.edit.left_tab == 1) history::show(app, palette);
    if (app.edit.left_tab == 2) presets_panel_ui(app, palette);
}

void left_tabs(App& app, const Palette& palette) {
    // Runs before the body is drawn, so the body reads left_tab after a click has been handled.
    run_edit_intent(app, left_tab_strip(app, palette));
    space(10);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    // The tab body is a child window of its own, which lets it scroll while the tab strip stays in
    // place. EndChild must follow even when BeginChild returns false.
    if (ImGui::BeginChild(kLeftTabBodyId, ImVec2(0, 0), false, ImGuiWindowFlags_NoSavedSettings))
        left_tab_body(app, palette);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // A preset hovered on the Presets tab stops showing once the tab is left.
    if (app.edit.left_tab != 2 && app.preset_preview) {
        app.preset_preview.reset();
        app.preview_dirty = true;
    }
}

void edit_left_panel(App& app, const Palette& palette) {
    // The edits region takes its fixed height at the bottom first; the tabs below then fill what
    // GetContentRegionAvail still reports.
    gui::panel_bar(kEditsRegionId, gui::Edge::Bottom, kEditsRegionHeight,
                   {palette.panel, palette.line, {kEditPanelMargin, kEditPanelMargin}},
                   [&] { edits_region(app, palette); });
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    // BeginChild reads the window padding, so it is pushed before and popped right after, which
    // keeps it from reaching the windows inside.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kEditPanelMargin, kEditPanelMargin));
    // A child window without a border ignores its padding unless AlwaysUseWindowPadding is set.
    // The two scroll flags leave scrolling to the tab body's own child window.
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysUseWindowPadding |
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    const bool open = ImGui::BeginChild(kLeftTabsId, ImGui::GetContentRegionAvail(), false, flags);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    if (open) left_tabs(app, palette);
    ImGui::EndChild();
}

// ---- Right panel ----

EditIntent right_tab_strip(const App& app, const Palette& palette) {
    constexpr std::array<std::string_view, 2> kTabs{"Tools", "Coach"};
    // The strip has no index of its own: coach_panel decides which tab is current, with Tools as 0
    // and Coach as 1.
    if (auto clicked = tab_row(kTabs, app.edit.coach_panel ? 1 : 0, 6, TextStyle::Body, palette))
        return {Kind::RightTab, *clicked};
    return {};
}

void edit_right_panel(App& app, const Palette& palette) {
    // The crop panel fills the whole panel while cropping.
    if (app.crop_active) {
        // Returns before a style is pushed, so there is nothing to pop on this path.
        crop_panel::show(app, palette);
        return;
    }
    // The spaces between the parts are the ones given here.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    // The histogram of another photo's preview is not this photo's: it stays empty until this one renders.
    static const engine::Histogram kEmpty{};
    // The widget gets a local copy to change, and a difference afterwards becomes an intent. The
    // flag is thus switched the same way as from the toolbar button.
    bool clipping = app.clipping;
    widgets::histogram_widget(preview_is_open_photo(app) ? app.histogram : kEmpty, clipping, palette);
    if (clipping != app.clipping) run_edit_intent(app, {Kind::ToggleClipping});

    // The line under the histogram shows the probed pixel while there is one, and otherwise the
    // open photo's capture data. With no photo row or an empty summary the line is left out and
    // takes no space.
    if (app.edit.pixel_probe.valid) {
        space(2);
        text_item(TextStyle::Fine, pixel_readout_text(app.edit.pixel_probe), palette.text_dim);
    } else if (const catalog::PhotoRecord* row = app.open_photo_id ? app.photo_row(*app.open_photo_id) : nullptr) {
        const std::string line = exposure_summary(CaptureFacts{row->focal, row->aperture, row->shutter, row->iso});
        if (!line.empty()) {
            space(2);
            text_item(TextStyle::Fine, line, palette.text_muted);
        }
    }
    space(6);
    const EditIntent tab = right_tab_strip(app, palette);
    space(6);
    // Popped before the intent runs and the tab content is drawn, so that content gets the normal
    // item spacing again.
    ImGui::PopStyleVar();
    run_edit_intent(app, tab);

    // The tools edit through app.recipe.edits and so need the swap to reach a selected layer; the
    // coach panel is drawn without it.
    if (app.edit.coach_panel) assist_panel_coach(app, palette);
    else layer_swap(app, [&] { edit_panel::tools_tab(app, palette); });
}

// ---- Toolbar ----

EditIntent edit_toolbar(const App& app, const Palette& p) {
    EditIntent intent;
    // Kept from the start because centring moves the cursor vertically. Measuring each item from
    // the cursor instead would add up the offsets along the row.
    const float top = ImGui::GetCursorScreenPos().y;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const auto text_button = [&](std::string_view text, bool selected, EditIntent on_click) {
        centre_in_row(top, kEditToolbarHeight, widgets::theme_button_size(text).y);
        const gui::Response r = widgets::theme_button(text, selected, p);
        if (r.clicked) intent = on_click;
        ImGui::SameLine();
        return r;
    };
    const auto icon = [&](icons::Icon which, bool selected, std::string_view hint, EditIntent on_click) {
        centre_in_row(top, kEditToolbarHeight, widgets::icon_button_size(kToolbarIcon).y);
        const gui::Response r = widgets::icon_button(which, kToolbarIcon, p.icon, selected, p.accent, p.hover);
        gui::hover_text(toolbar_hint(hint));
        if (r.clicked) intent = on_click;
        ImGui::SameLine();
    };
    // A repeated SameLine replaces the one before it, since both count from the end of the last
    // item. With a gap of 8 and 6 extra points the space is 14, not 22.
    const auto extra_space = [&](float points) { ImGui::SameLine(0, gap + points); };

    using Mode = CompareMode;
    const auto mode = [](Mode m) { return EditIntent{Kind::Compare, static_cast<std::uint8_t>(m)}; };
    text_button("Edit", app.compare_mode == Mode::Edit, mode(Mode::Edit));
    text_button("Split", app.compare_mode == Mode::Split, mode(Mode::Split));
    text_button("Side", app.compare_mode == Mode::Side, mode(Mode::Side));
    // Lit by the toggle as well as by the held key, while a click sends only the toggle.
    text_button("Before", app.before_toggle || app.backslash_held, {Kind::ToggleBefore});
    gui::hover_text("Show original (hold \\)");
    extra_space(6);
    icon(icons::Icon::Crop, app.crop_active, "Crop & Straighten (C)", {Kind::ToggleCrop});
    icon(icons::Icon::Brush, app.brush_active, "Brush Mask (B)", {Kind::ToggleBrush});
    icon(icons::Icon::Mask, app.mask_overlay, "Show Mask Overlay (O)", {Kind::ToggleMaskOverlay});
    extra_space(4);
    icon(icons::Icon::Undo, false, "Undo (\u2318Z)", {Kind::Undo});
    icon(icons::Icon::Redo, false, "Redo (\u2318\u21e7Z)", {Kind::Redo});
    extra_space(4);
    icon(icons::Icon::Copy, false, "Copy Edits (\u2318C)", {Kind::CopyEdits});
    // Shown as selected while the clipboard holds a recipe; a click sends the intent in either
    // case.
    icon(icons::Icon::Paste, app.clipboard.recipe.has_value(), "Paste Edits (\u2318V)", {Kind::PasteEdits});
    // view_controls takes the top of its row from the cursor, so the cursor goes back to the top
    // of this row first.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top));
    // An empty result must not overwrite a click already collected from the left part of the
    // toolbar.
    if (const EditIntent right = view_controls(app, p); right.kind != Kind::None) intent = right;
    return intent;
}

EditIntent view_controls(const App& app, const Palette& p) {
    EditIntent intent;
    const float top = ImGui::GetCursorScreenPos().y;
    // Items are placed from the right edge inwards, so the first one here ends up rightmost. Each
    // size has to be known before drawing, which is why it is measured ahead of the item.
    gui::RightToLeft row;
    const auto place = [&](ImVec2 size) {
        row.place(size.x);
        centre_in_row(top, kEditToolbarHeight, size.y);
    };
    place(widgets::theme_button_size("100 %"));
    // Lit only outside fit mode and with a zoom less than 0.05 from 1: 0.97 counts as 100 %, 1.06
    // does not.
    if (widgets::theme_button("100 %", !app.fit && std::abs(app.zoom - 1.0f) < 0.05f, p).clicked)
        intent = {Kind::FullResolution};

    const std::string fit = fit_label(app.fit, app.edit.fit_percent);
    place(widgets::pill_button_size(icons::Icon::None, fit, true));
    ImGui::PushID("fit");
    if (widgets::pill_button(icons::Icon::None, fit, true, app.fit, p).clicked) intent = {Kind::Fit};
    ImGui::PopID();

    place(widgets::icon_button_size(kToolbarIcon));
    if (widgets::icon_button(icons::Icon::Warning, kToolbarIcon, p.icon, app.clipping, p.clip_red, p.hover).clicked)
        intent = {Kind::ToggleClipping};
    gui::hover_text(toolbar_hint("Highlight/Shadow Clipping (J)"));

    // Placed last and so leftmost: when the time appears or changes width, the buttons to its
    // right stay where they are.
    if (app.render_ms > 0) {
        const std::string ms = render_time_text(app.render_ms);
        const ImVec2 m = theme::measure(TextStyle::Fine, ms);
        place(m);
        text_item(TextStyle::Fine, ms, p.text_muted);
    }
    return intent;
}

// ---- Centre and the whole view ----

void edit_center(gui::Gui& gui, App& app, const Palette& palette) {
    // Collected inside the bar and run once the bar is complete, so the toolbar is drawn from one
    // state while the filmstrip, the player and the canvas already see the result in the same
    // frame.
    EditIntent intent;
    gui::panel_bar(kEditToolbarId, gui::Edge::Top, kEditToolbarHeight, {palette.bar, palette.line, {10, 0}},
                   [&] { intent = edit_toolbar(app, palette); });
    run_edit_intent(app, intent);
    gui::panel_bar(kFilmstripId, gui::Edge::Bottom, kFilmstripHeight, {palette.bar, palette.line, {12, 6}},
                   [&] { filmstrip(gui, app, palette); });
    video_ui::sync_player(gui, app, palette);
    // Comes last because the canvas takes the space left between the two bars.
    edit_canvas(app, palette);
}

void edit_view(gui::Gui& gui, App& app, const Palette& p) {
    // The left panel gets no margin here because its two parts add kEditPanelMargin themselves,
    // while the right panel relies on this one.
    const auto side = [&](float margin) { return gui::PanelStyle{p.panel, p.line, {margin, margin}}; };
    gui::side_panel_left(gui, kEditLeftId, kEditLeftWidth, side(0), [&] { edit_left_panel(app, p); });
    gui::side_panel_right(gui, kEditRightId, kEditRightWidth, side(kEditPanelMargin),
                          [&] { edit_right_panel(app, p); });
    // The central panel follows both side panels, as it fills the space they leave.
    gui::central_panel(gui, kEditCenterId, {p.canvas, std::nullopt, {0, 0}}, [&] { edit_center(gui, app, p); });
}

}  // namespace vantorel::ui::views
