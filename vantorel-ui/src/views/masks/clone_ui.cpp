/*
 * Keeps the clone and heal spots of the recipe's "clone" edit and draws the panel that changes
 * them. Spots are JSON records in that edit's "spots" array, and the readers fall back to defaults
 * on absent or mistyped values. Placing a spot appends to the recipe directly, while the panel
 * works on a copy of the list and writes it back into the given params after a change. The
 * settings for new spots, the selected index and the placing flag live in CloneUiState, which the
 * panel loads from the GUI's memory first and stores last.
 */
#include "vantorel/ui/views/masks/clone_ui.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "vantorel/contract/mask.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views::clone_ui {

namespace {

constexpr std::string_view kTool = "clone";
constexpr float kButtonGap = 4;
constexpr float kRowGap = 4;

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

// An index at or past the end becomes empty, so a selection left from a longer list is dropped
// before it is used for a lookup.
std::optional<std::size_t> valid(std::optional<std::size_t> index, std::size_t count) {
    return index && *index < count ? index : std::nullopt;
}

// A spot with no mode, or with another text, is not a clone, so the panel shows it as heal.
bool is_clone(const json::Value& spot) {
    const json::Object* o = spot.as_object();
    const json::Value* mode = o ? o->find("mode") : nullptr;
    const std::string* text = mode ? mode->as_string() : nullptr;
    return text && *text == "clone";
}

// The spot's own number under `key`, when it is an object holding one.
std::optional<double> own_number(const json::Value& spot, std::string_view key) {
    const json::Object* o = spot.as_object();
    const json::Value* v = o ? o->find(key) : nullptr;
    const json::Number* n = v ? v->as_number() : nullptr;
    return n ? std::optional<double>(n->to_f64()) : std::nullopt;
}

// Every other canvas tool off, as turning placing on asks; crop mode ends keeping its crop.
void switch_other_tools_off(App& app) {
    app.brush_active = false;
    app.edit.brush_target.reset();
    app.edit.erasing_object = false;
    app.edit.picking_mask_color = false;
    app.edit.clicking_object = false;
    app.edit.picking_white_balance = false;
    app.edit.hue_drag.reset();
    app.edit.placing = false;
    app.edit.placing_tool.reset();
    if (app.crop_active) app.end_crop(true);
    app.preview_dirty = true;
}

// Ties a slider to its JSON key and to the state member used for new spots. The limits are in
// shown units: a stored size of 0.06 times the scale 100 shows as 6 %.
struct SliderRow {
    std::string_view label;
    std::string_view key;
    double min, max, reset, step;
    std::optional<std::string_view> unit;
    double scale;  // shown = stored x scale
    double CloneUiState::*field;
};
constexpr std::array<SliderRow, 3> kSliders{{
    {"Size", "size", 0.2, 40.0, 6.0, 0.1, "%", 100.0, &CloneUiState::size},
    {"Softness", "softness", 0, 100, 60, 1, std::nullopt, 1.0, &CloneUiState::softness},
    {"Opacity", "opacity", 0, 100, 100, 1, std::nullopt, 1.0, &CloneUiState::opacity},
}};

}  // namespace

// Hashed from the key alone, without the window's ID stack, so load and store reach the same entry
// from wherever they are called.
ImGuiID state_id() { return ImHashStr(kStateKey.data(), kStateKey.size()); }

CloneUiState load_state(gui::TempMemory& memory) { return memory.get_or_insert<CloneUiState>(state_id()); }

void store_state(gui::TempMemory& memory, const CloneUiState& state) { memory.insert(state_id(), state); }

json::Value spot_record(bool heal, Point to, Point from, double size, double softness, double opacity) {
    json::Object o;
    o.insert_or_assign("mode", json::Value(heal ? "heal" : "clone"));
    o.insert_or_assign("from", value_from_f32_pair(from[0], from[1]));
    o.insert_or_assign("to", value_from_f32_pair(to[0], to[1]));
    o.insert_or_assign("size", json::Value(size));
    o.insert_or_assign("softness", json::Value(softness));
    o.insert_or_assign("opacity", json::Value(opacity));
    return json::Value(std::move(o));
}

// Each coordinate falls back to the middle by itself: ["a", 0.2] reads as 0.5 and 0.2.
Point spot_point(const json::Value& spot, std::string_view key) {
    const json::Object* o = spot.as_object();
    const json::Value* v = o ? o->find(key) : nullptr;
    const json::Array* a = v ? v->as_array() : nullptr;
    if (!a) return {0.5f, 0.5f};
    const auto at = [&](std::size_t i) {
        const json::Number* n = i < a->size() ? (*a)[i].as_number() : nullptr;
        return n ? static_cast<float>(n->to_f64()) : 0.5f;
    };
    return {at(0), at(1)};
}

double spot_size(const json::Value& spot) { return own_number(spot, "size").value_or(0.05); }

// Returns a copy, so a changed list must be written back by the caller.
json::Array spot_list(const json::Object& params) {
    const json::Value* v = params.find("spots");
    const json::Array* a = v ? v->as_array() : nullptr;
    return a ? *a : json::Array{};
}

// A spot that is not an object is replaced by an empty one first, which drops its old value.
void set_spot_key(json::Value& spot, std::string_view key, json::Value value) {
    if (!spot.as_object()) spot = json::Value(json::Object{});
    spot.as_object()->insert_or_assign(std::string(key), std::move(value));
}

// Finds the first edit with this tool. The pointer aims into recipe.edits, so don't keep it across
// a change to that list; write_spots takes it afresh after adding an edit.
Edit* clone_edit(Recipe& recipe) {
    const auto it = std::ranges::find(recipe.edits, kTool, &Edit::tool);
    return it == recipe.edits.end() ? nullptr : &*it;
}

const Edit* clone_edit(const Recipe& recipe) {
    const auto it = std::ranges::find(recipe.edits, kTool, &Edit::tool);
    return it == recipe.edits.end() ? nullptr : &*it;
}

void write_spots(App& app, json::Array spots) {
    Edit* edit = clone_edit(app.recipe);
    if (!edit) {
        app.recipe.edits.push_back(Edit::new_(std::string(kTool), json::Object{}, app.recipe));
        edit = &app.recipe.edits.back();
    }
    edit->params.insert_or_assign("spots", json::Value(std::move(spots)));
    // A switched-off edit is turned on again, so a spot just placed takes part in the preview.
    edit->enabled = true;
    app.preview_dirty = true;
}

std::size_t place_spot(std::size_t index, float aspect, App& app, CloneUiState& state, Point pos) {
    // Puts the source beside the spot, towards the photo's middle. Size 0.06 and aspect 1.5 give
    // 0.126, so a spot at x 0.3 takes its source from 0.426 and one at 0.7 from 0.574. For a
    // position within the photo, the clamp matters only once the distance passes 0.5.
    const float d = 1.4f * static_cast<float>(state.size) * std::max(aspect, 1.0f);
    const float source_x = std::clamp(pos[0] < 0.5f ? pos[0] + d : pos[0] - d, 0.0f, 1.0f);
    const Edit* edit = clone_edit(app.recipe);
    json::Array spots = edit ? spot_list(edit->params) : json::Array{};
    spots.push_back(spot_record(state.heal, pos, {source_x, pos[1]}, state.size, state.softness, state.opacity));
    write_spots(app, std::move(spots));
    // The index must be the list's length before the call: the record goes to the end, and this
    // index becomes the selection.
    state.selected = index;
    return index;
}

// Asks placing_layer() and not the bare flag, so a flag left on without an enabled picture layer
// selected does not count.
bool other_canvas_tool_on(const App& app) {
    const EditState& e = app.edit;
    return app.crop_active || app.brush_active || e.erasing_object || e.clicking_object || e.picking_mask_color ||
           e.picking_white_balance || e.hue_drag || app.placing_layer() || e.placing_tool;
}

std::string count_text(std::size_t count) { return fmt::format("{} spot{}", count, count == 1 ? "" : "s"); }

bool spots_panel(App& app, gui::Gui& gui, json::Object& params, const theme::Palette& p) {
    CloneUiState state = load_state(gui.memory());
    // A canvas tool turned on elsewhere ends placing here, so two tools don't share the same
    // clicks.
    if (state.placing && other_canvas_tool_on(app)) state.placing = false;
    json::Array spots = spot_list(params);
    state.selected = valid(state.selected, spots.size());
    bool changed = false;

    // "Place spots" / "Finish", then the mode.
    if (widgets::theme_button(state.placing ? kFinish : kPlaceSpots, state.placing, p).clicked) {
        state.placing = !state.placing;
        // With no spot selected, the mode buttons and sliders below set up the next spots and
        // leave existing ones alone.
        state.selected.reset();
        if (state.placing) switch_other_tools_off(app);
    }
    const bool clone_now = state.selected ? is_clone(spots[*state.selected]) : !state.heal;
    // Heal is lit when clone_now is false and Clone when it is true, so one of the two is lit.
    for (const bool heal : {true, false}) {
        ImGui::SameLine(0, kButtonGap);
        if (!widgets::theme_button(heal ? kHeal : kClone, heal != clone_now, p).clicked) continue;
        state.heal = heal;
        if (state.selected) {
            set_spot_key(spots[*state.selected], "mode", json::Value(heal ? "heal" : "clone"));
            changed = true;
        }
    }

    if (state.selected || state.placing) {
        for (const SliderRow& row : kSliders) {
            space(kRowGap);
            const ToolParam param{row.label, row.label,
                                  ParamValue{ParamValue::Number{row.min, row.max, row.reset, row.step, row.unit}}};
            const std::optional<double> own =
                state.selected ? own_number(spots[*state.selected], row.key) : std::nullopt;
            // The selected spot's own number wins; without one, the setting for new spots is
            // shown.
            double shown = own.value_or(state.*row.field) * row.scale;
            if (!widgets::param_slider(param, shown, widgets::SliderTrack::plain(), 5000.0, p).changed) continue;
            const double stored = shown / row.scale;
            // Moving a slider for a selected spot also makes that value the setting for spots
            // placed later.
            state.*row.field = stored;
            if (state.selected) {
                // A value that is not finite is stored as null.
                set_spot_key(spots[*state.selected], row.key, json::Value(stored));
                changed = true;
            }
        }
    }
    if (state.placing) {
        space(kRowGap);
        widgets::label(kPlacingHint, theme::TextStyle::Caption, p.text_dim, 0.0f);
    }

    space(kRowGap);
    widgets::label(count_text(spots.size()), theme::TextStyle::Caption, p.text_dim);
    if (state.selected) {
        ImGui::SameLine(0, 8);
        if (widgets::theme_button(kRemove, false, p).clicked) {
            spots.erase(spots.begin() + static_cast<std::ptrdiff_t>(*state.selected));
            // The index would now point at the spot that moved into the gap.
            state.selected.reset();
            changed = true;
        }
    }

    // The list is moved away here, so its count has to be drawn before this.
    if (changed) params.insert_or_assign("spots", json::Value(std::move(spots)));
    store_state(gui.memory(), state);
    return changed;
}

}  // namespace vantorel::ui::views::clone_ui
