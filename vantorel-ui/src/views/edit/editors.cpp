#include "vantorel/ui/views/edit/editors.hpp"

#include <string>

#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/hue_drag.hpp"

namespace vantorel::ui::views::editors {

namespace {

using hue_drag::kBands;
using hue_drag::kProperties;
using theme::Palette;
using theme::TextStyle;

constexpr Range kMixerRange{-100, 100, 0};
// Between the drag button and the view tabs.
constexpr float kDragButtonGap = 6;

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

}  // namespace

std::optional<std::string_view> slider_unit(std::string_view key) {
    if (key.size() >= 3 && key.ends_with("Hue")) return "\u00b0";
    return std::nullopt;
}

bool map_slider(json::Object& params, std::string_view label, std::string_view key, const Range& range,
                const Palette& palette) {
    const json::Value* stored = params.find(key);
    const json::Number* number = stored ? stored->as_number() : nullptr;
    double value = number ? number->to_f64() : range.default_;
    const ToolParam row{key, label, ParamValue{ParamValue::Number{range.min, range.max, range.default_, 1.0,
                                                                  slider_unit(key)}}};
    ImGui::PushID(std::string(key).c_str());
    const bool changed = widgets::param_slider(row, value, widgets::SliderTrack::plain(), 5000.0, palette).changed;
    ImGui::PopID();
    if (changed) params.insert_or_assign(std::string(key), json::Value(value));
    return changed;
}

ImGuiID view_id() { return ImGui::GetID("mixer_view"); }
ImGuiID band_id() { return ImGui::GetID("mixer_band"); }

bool color_mixer(gui::TempMemory& memory, json::Object& params, std::optional<char>& target, const Palette& p) {
    const ImGuiID view_key = view_id(), band_key = band_id();
    const unsigned* stored_view = memory.get<unsigned>(view_key);
    const unsigned* stored_band = memory.get<unsigned>(band_key);
    std::size_t view = stored_view && *stored_view < kViews ? *stored_view : 0;
    std::size_t band = stored_band && *stored_band < kBands.size() ? *stored_band : 0;
    const float spacing_y = ImGui::GetStyle().ItemSpacing.y;

    // The view tabs and the drag button.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kTabGap, spacing_y));
    ImGui::PushID("views");
    for (std::size_t i = 0; i < kViews; ++i) {
        if (i > 0) ImGui::SameLine();
        if (widgets::theme_button(kViewLabels[i], i == view, p).clicked) {
            view = i;
            memory.insert(view_key, static_cast<unsigned>(i));
            if (i > 0 && target) target = kProperties[i - 1].letter;
        }
    }
    ImGui::PopID();
    ImGui::SameLine(0, kTabGap + kDragButtonGap);
    ImGui::PushID("drag_target");
    const bool toggled = widgets::pill_button(icons::Icon::DragVertical, "", false, target.has_value(), p).clicked;
    ImGui::PopID();
    gui::hover_text(kDragHint);
    if (toggled) {
        if (target) target.reset();
        else target = view > 0 ? kProperties[view - 1].letter : 'S';
    }

    // Which property the drag changes.
    if (target) {
        ImGui::PushID("drag_property");
        const ImVec2 m = theme::measure(TextStyle::Caption, kDragChanges);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float row = theme::Metrics::button_height;
        theme::draw_text(ImVec2(at.x, at.y + (row - m.y) / 2), TextStyle::Caption, kDragChanges, p.text_muted);
        ImGui::Dummy(ImVec2(m.x, row));
        for (const hue_drag::Property& property : kProperties) {
            ImGui::SameLine();
            if (widgets::theme_button(property.short_label, *target == property.letter, p).clicked)
                target = property.letter;
        }
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    space(4);

    bool changed = false;
    if (view == 0) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSwatchGap, spacing_y));
        for (std::size_t i = 0; i < kBands.size(); ++i) {
            if (i > 0) ImGui::SameLine();
            ImGui::PushID(static_cast<int>(i));
            const gui::Response r = gui::allocate_exact("swatch", ImVec2(kSwatch, kSwatch));
            ImGui::PopID();
            if (r.hovered) gui::hover_text(kBands[i].label);
            if (r.clicked) {
                band = i;
                memory.insert(band_key, static_cast<unsigned>(i));
            }
            const ImVec2 centre((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
            ImDrawList* painter = ImGui::GetWindowDrawList();
            painter->AddCircleFilled(centre, i == band ? kSelectedRadius : kSwatchRadius,
                                     gui::to_toolkit(kBands[i].swatch), 32);
            if (i == band) painter->AddCircle(centre, kRingRadius, gui::to_toolkit(p.text), 32, kRingStroke);
        }
        ImGui::PopStyleVar();
        space(4);
        for (const hue_drag::Property& property : kProperties)
            changed |= map_slider(params, property.label, hue_drag::param_key(band, property.letter), kMixerRange, p);
    } else {
        const char letter = kProperties[view - 1].letter;
        for (std::size_t i = 0; i < kBands.size(); ++i)
            changed |= map_slider(params, kBands[i].label, hue_drag::param_key(i, letter), kMixerRange, p);
    }
    return changed;
}

bool color_mixer_slot(App& app, const edit_panel::ToolCard&, json::Object* params, const Palette& palette) {
    gui::Gui* gui = gui::Gui::current();
    if (!gui || !params) return false;
    return color_mixer(gui->memory(), *params, app.edit.hue_drag, palette);
}

}  // namespace vantorel::ui::views::editors
