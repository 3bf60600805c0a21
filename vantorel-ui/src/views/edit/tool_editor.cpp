#include "vantorel/ui/views/edit/tool_editor.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/ai_run_section.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"
#include "vantorel/ui/views/edit/curves_ui.hpp"
#include "vantorel/ui/views/edit/editors.hpp"
#include "vantorel/ui/views/edit/lens_ui.hpp"
#include "vantorel/ui/views/edit/param_rows.hpp"
#include "vantorel/ui/views/edit/white_balance_row.hpp"
#include "vantorel/ui/views/masks/clone_ui.hpp"

namespace vantorel::ui::views::edit_panel {

namespace {

using theme::Metrics;
using theme::Palette;
using theme::TextStyle;
using Place = ToolEditorSlot::Place;

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

// Between two rows of a card's body.
constexpr float kRowGap = 4;
// Between the header's buttons.
constexpr float kButtonGap = 2;

// The sky's and the overlay's "Place on photo" row; placing begun without an edit makes one.
bool place_on_photo_slot(App& app, const ToolCard& card, json::Object*, const Palette& p) {
    const bool start = canvas_tools::place_on_photo_button(card.spec->id, app, p, card.edit.has_value());
    space(kRowGap);
    return start;
}

// The heal and clone panel over the "clone" card's params.
bool spots_param_row(App& app, const ToolCard&, const ToolParam&, json::Object& params, const Palette& p) {
    gui::Gui* gui = gui::Gui::current();
    return gui && clone_ui::spots_panel(app, *gui, params, p);
}

// The editors of particular tools, each landing with its tool:
//   "balance"  Above       the white balance presets and eyedropper row
//   "aidenoise", "aisharpen", "restore", "erase"
//              BeforeRows  the AI run section
//   "erase"    BeforeRows  the object click row, then the dust and power line row (detection may
//                          start while a picture is shown and nothing is busy)
//   "lens"     Above       the lens database's match with "Auto profile", and "Auto fringe"
//   "sky", "overlay"
//              BeforeRows  the place-on-photo row (a start without an edit counts as a change)
//   "hsl"      Instead     the colour mixer
//   "grade"    Instead     the colour grading wheels
//   "curves"   Instead     the tone curve editor
//   "harmony"  Instead     its rows with one tonal zone's colour balance at a time
// A tool without its entry keeps its generic rows.
const std::vector<ToolEditorSlot>& tool_slots() {
    static const std::vector<ToolEditorSlot> slots{
        {"aidenoise", Place::BeforeRows, ai_run::erase_section_slot},
        {"aisharpen", Place::BeforeRows, ai_run::erase_section_slot},
        {"restore", Place::BeforeRows, ai_run::erase_section_slot},
        {"erase", Place::BeforeRows, ai_run::erase_section_slot},
        {"harmony", Place::Instead, harmony_rows},
        {"balance", Place::Above, white_balance_slot},
        {"lens", Place::Above, views::lens_ui::lens_header_slot},
        {"hsl", Place::Instead, editors::color_mixer_slot},
        {"grade", Place::Instead, editors::color_grading_slot},
        {"curves", Place::Instead, curves_ui::curves_slot},
        {"sky", Place::BeforeRows, place_on_photo_slot},
        {"overlay", Place::BeforeRows, place_on_photo_slot},
    };
    return slots;
}

// The rows of computed parameters, each landing with its kind: Strokes (the strokes row), Asset
// (the asset picker section), Point (the point row), Spots (the heal and clone spots panel).
const std::vector<CustomRowSlot>& custom_slots() {
    static const std::vector<CustomRowSlot> slots{
        {CustomKind::Strokes, strokes_param_row},
        {CustomKind::Point, point_param_row},
        {CustomKind::Spots, spots_param_row},
    };
    return slots;
}

// One parameter's row by its kind; true when it changed the copy.
bool param_row(App& app, const ToolCard& card, const ToolParam& param, json::Object& params,
               const ToolEditors& editors, const Palette& p) {
    const std::string_view tool = card.spec->id;
    switch (param.value.kind()) {
        case ParamValue::Kind::Number:
            return number_row(param, params, track_for(tool, param.key, card.as_shot_kelvin), card.as_shot_kelvin, p);
        case ParamValue::Kind::Choice:
            return choice_row(param.label, param.value.as_choice()->options, choice_value(params, param), params,
                              param.key, p);
        case ParamValue::Kind::Toggle:
            return switch_row(param.label, switch_value(params, param), params, param.key, p);
        case ParamValue::Kind::Color:
            return colour_row(param.label, params, param.key, param.value.as_color()->default_, p);
        case ParamValue::Kind::Custom: {
            const CustomKind kind = param.value.as_custom()->kind;
            if (!custom_row_applies(tool, kind)) return false;
            for (const CustomRowSlot& slot : editors.custom_rows)
                if (slot.kind == kind && slot.draw) return slot.draw(app, card, param, params, p);
            return false;
        }
    }
    return false;
}

// Whether the row of a parameter takes room: a computed one only with its row.
bool has_row(const ToolCard& card, const ToolParam& param, const ToolEditors& editors) {
    const ParamValue::Custom* custom = param.value.as_custom();
    if (!custom) return true;
    if (!custom_row_applies(card.spec->id, custom->kind)) return false;
    return std::ranges::any_of(editors.custom_rows,
                               [&](const CustomRowSlot& s) { return s.kind == custom->kind && s.draw; });
}

}  // namespace

ToolEditors tool_editors() { return {tool_slots(), custom_slots()}; }

bool custom_row_applies(std::string_view tool, CustomKind kind) {
    switch (kind) {
        case CustomKind::Strokes: return tool == "erase" || tool == "dodgeburn" || tool == "background";
        case CustomKind::Asset:
        case CustomKind::Point:
        case CustomKind::Spots: return true;
        case CustomKind::Curve:
        case CustomKind::Data: return false;
    }
    return false;
}

float header_height() {
    const float label = std::max(theme::measure(TextStyle::Body, "Ag").y, theme::measure(TextStyle::Strong, "Ag").y);
    return std::max({widgets::icon_button_size(kHeaderIcon).y, label, Metrics::switch_height});
}

ToolCardRequests tool_card_header(const App& app, const ToolCard& card, const Palette& p) {
    ToolCardRequests requests;
    const ToolSpec& spec = *card.spec;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = header_height();
    const auto top_for = [&](float h) { return start.y + std::round((height - h) / 2); };
    float x = start.x;

    ImGui::SetCursorScreenPos(ImVec2(x, top_for(Metrics::switch_height)));
    bool enabled = card.enabled;
    if (widgets::toggle_switch("enabled", enabled, p).changed) requests.enable = enabled;
    x += Metrics::switch_width + kHeaderGap;

    const TextStyle style = card.open ? TextStyle::Strong : TextStyle::Body;
    const ImVec2 m = theme::measure(style, spec.label);
    ImGui::SetCursorScreenPos(ImVec2(x, top_for(m.y)));
    const gui::Response label = gui::allocate_exact("label", m);
    theme::draw_text(label.min, style, spec.label, card.open || card.enabled ? p.text : p.text_dim);
    if (label.clicked) requests.toggle_open = true;
    x += m.x + kHeaderGap;

    if (card.edited) {
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(x + kEditedDot / 2, start.y + height / 2), kEditedDotRadius,
                                                    gui::to_toolkit(p.accent));
    }

    float right = start.x + width;
    const auto button = [&](icons::Icon icon, float size, bool selected) {
        const ImVec2 s = widgets::icon_button_size(size);
        right -= s.x;
        ImGui::SetCursorScreenPos(ImVec2(right, top_for(s.y)));
        right -= kButtonGap;
        return widgets::icon_button(icon, size, p.text_muted, selected, p.accent, p.hover).clicked;
    };
    if (button(card.open ? icons::Icon::ChevronDown : icons::Icon::ChevronRight, kChevronIcon, false))
        requests.toggle_open = true;
    if (card.open) {
        button(icons::Icon::More, kHeaderIcon, false);  // no action yet
        const Edit* edit = card.edit && *card.edit < app.recipe.edits.size() ? &app.recipe.edits[*card.edit] : nullptr;
        const bool masked_here = edit && app.mask_target == MaskTarget{MaskTarget::Kind::Edit, edit->id};
        if (button(icons::Icon::Mask, kHeaderIcon, masked_here)) requests.mask = true;
        gui::hover_text("Mask this tool");
        if (card.edited) {
            if (button(icons::Icon::Reset, kHeaderIcon, false)) requests.reset = true;
            gui::hover_text("Reset tool");
        }
    }
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, height));
    return requests;
}

void tool_editor(App& app, const ToolCard& card, const Palette& palette) {
    tool_editor(app, card, palette, tool_editors());
}

void tool_editor(App& app, const ToolCard& given, const Palette& p, const ToolEditors& editors) {
    const ToolSpec& spec = *given.spec;
    const ToolCardRequests requests = tool_card_header(app, given, p);
    if (requests != ToolCardRequests{}) run_tool_card_requests(app, spec, requests);
    // Opening and closing show from the next frame on.
    if (!given.open) return;

    // The body edits the tool's edit as the requests left it: after a reset, the next one.
    ToolCard card = given;
    card.edit = first_edit_of(app.recipe.edits, spec.id);
    card.enabled = card.edit && app.recipe.edits[*card.edit].enabled;
    card.edited = card.edit && !tools::is_neutral(spec.id, app.recipe.edits[*card.edit].params);
    space(kBodyGap);

    const auto slots_at = [&](Place place) {
        std::vector<const ToolEditorSlot*> out;
        for (const ToolEditorSlot& s : editors.tools)
            if (s.tool == spec.id && s.place == place && s.draw) out.push_back(&s);
        return out;
    };
    for (const ToolEditorSlot* slot : slots_at(Place::Above)) {
        slot->draw(app, card, nullptr, p);
        space(kRowGap);
    }
    if (spec.id == "rawdetail" && app.fit && raw_detail_hint(p)) app.start_full_res_render();

    json::Object params = card.edit ? app.recipe.edits[*card.edit].params : tools::default_params(spec.id);
    bool changed = false;
    for (const ToolEditorSlot* slot : slots_at(Place::BeforeRows)) changed |= slot->draw(app, card, &params, p);
    const std::vector<const ToolEditorSlot*> instead = slots_at(Place::Instead);
    for (const ToolEditorSlot* slot : instead) changed |= slot->draw(app, card, &params, p);

    if (instead.empty()) {
        bool first = true;
        for (const ToolParam& param : spec.params) {
            if (!param_visible(spec.id, params, param.key) || !has_row(card, param, editors)) continue;
            if (!first) space(kRowGap);
            first = false;
            ImGui::PushID(std::string(param.key).c_str());
            changed |= param_row(app, card, param, params, editors, p);
            ImGui::PopID();
        }
    }

    if (spec.id == "balance" && card.as_shot_kelvin) {
        space(kRowGap);
        widgets::label(camera_temperature_text(*card.as_shot_kelvin), TextStyle::Caption, p.text_muted);
    }
    if (changed) write_tool_params(app, spec, std::move(params));
}

}  // namespace vantorel::ui::views::edit_panel
