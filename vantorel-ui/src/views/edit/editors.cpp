/*
 * Draws the colour mixer and colour grading editors as immediate-mode controls over a JSON
 * parameter map. In each frame the controls read their values from the map, and a key is written
 * only when the user changes it, so the returned flag tells the caller whether the map was
 * touched. The sliders go through map_slider, while the grading wheels write a zone's hue and
 * saturation keys themselves. Which tab or band is showing is kept in TempMemory under ImGui IDs,
 * apart from the parameters. The two slot functions take the current Gui and its memory and hand
 * over to the editors.
 */
#include "vantorel/ui/views/edit/editors.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <imgui_internal.h>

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

// The suffix test is case-sensitive: "shadowsHue" gets the degree sign, "shadowshue" does not.
std::optional<std::string_view> slider_unit(std::string_view key) {
    if (key.size() >= 3 && key.ends_with("Hue")) return "\u00b0";
    return std::nullopt;
}

// A missing key, or one holding something other than a number, shows the range's default without
// storing it. The map therefore stays sparse until a slider is really moved, and a wrongly typed
// value is replaced only then.
bool map_slider(json::Object& params, std::string_view label, std::string_view key, const Range& range,
                const Palette& palette) {
    const json::Value* stored = params.find(key);
    const json::Number* number = stored ? stored->as_number() : nullptr;
    double value = number ? number->to_f64() : range.default_;
    const ToolParam row{key, label, ParamValue{ParamValue::Number{range.min, range.max, range.default_, 1.0,
                                                                  slider_unit(key)}}};
    // The ID comes from the key, not the label, because the mixer shows the same band labels in
    // several views and each of those sliders stands for a different parameter.
    ImGui::PushID(std::string(key).c_str());
    const bool changed = widgets::param_slider(row, value, widgets::SliderTrack::plain(), 5000.0, palette).changed;
    ImGui::PopID();
    if (changed) params.insert_or_assign(std::string(key), json::Value(value));
    return changed;
}

// GetID hashes the name with the current ID stack, so the result depends on where it is called.
// color_mixer therefore takes both IDs before it pushes any scope of its own.
ImGuiID view_id() { return ImGui::GetID("mixer_view"); }
ImGuiID band_id() { return ImGui::GetID("mixer_band"); }

bool color_mixer(gui::TempMemory& memory, json::Object& params, std::optional<char>& target, const Palette& p) {
    const ImGuiID view_key = view_id(), band_key = band_id();
    const unsigned* stored_view = memory.get<unsigned>(view_key);
    const unsigned* stored_band = memory.get<unsigned>(band_key);
    // A stored index that is out of range falls back to 0, since both values index fixed tables
    // below.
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
            // While dragging is on, it follows the tab: property views start at 1, so view i
            // matches kProperties[i - 1]. View 0 shows several properties and leaves the target
            // alone.
            if (i > 0 && target) target = kProperties[i - 1].letter;
        }
    }
    ImGui::PopID();
    ImGui::SameLine(0, kTabGap + kDragButtonGap);
    ImGui::PushID("drag_target");
    const bool toggled = widgets::pill_button(icons::Icon::DragVertical, "", false, target.has_value(), p).clicked;
    ImGui::PopID();
    gui::hover_text(kDragHint);
    // Turning the drag on takes the property of the open view, or 'S' in view 0, which has no
    // single property. Turning it off empties the optional, which also hides the property row
    // below.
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
        // draw_text only paints at a position, so the Dummy claims the room. Its height is that of
        // a button, which lets the following buttons line up with the centred caption.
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

    // The flag is gathered with |= rather than ||, which would stop calling map_slider after the
    // first change and leave the remaining sliders undrawn for that frame.
    bool changed = false;
    // View 0 picks one band and lists its properties; the other views pick one property and list
    // it for the bands.
    if (view == 0) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSwatchGap, spacing_y));
        for (std::size_t i = 0; i < kBands.size(); ++i) {
            if (i > 0) ImGui::SameLine();
            ImGui::PushID(static_cast<int>(i));
            const gui::Response r = gui::allocate_exact("swatch", ImVec2(kSwatch, kSwatch));
            ImGui::PopID();
            if (r.hovered) gui::hover_text(kBands[i].label);
            // The band is updated before the drawing below, so the clicked swatch gets its ring,
            // and the sliders their new keys, in the same frame.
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

// app.edit.hue_drag goes in by reference, so the drag button switches the app's own drag state.
// Without a current Gui or a parameter map nothing is drawn and no change is reported.
bool color_mixer_slot(App& app, const edit_panel::ToolCard&, json::Object* params, const Palette& palette) {
    gui::Gui* gui = gui::Gui::current();
    if (!gui || !params) return false;
    return color_mixer(gui->memory(), *params, app.edit.hue_drag, palette);
}

// ---- Colour grading ----

namespace {

constexpr float kDegreesPerRadian = 57.29578f;
// The wheel reads a missing hue or saturation as 0 through number_or_zero, while the sliders use
// the defaults given here. Both show the same keys, so these two defaults have to stay 0.
constexpr Range kHueRange{0, 360, 0}, kSatRange{0, 100, 0}, kLumRange{-100, 100, 0};
constexpr Range kBlendRange{0, 100, 50}, kBalanceRange{-100, 100, 0};

// A number of the map; 0 when missing or not a number.
double number_or_zero(const json::Object& params, std::string_view key) {
    const json::Value* v = params.find(key);
    const json::Number* n = v ? v->as_number() : nullptr;
    return n ? n->to_f64() : 0.0;
}

// Screen y grows downwards, so growing angles run clockwise. wheel_value measures its angle in the
// same sense, which is what puts the puck under the pointer.
ImVec2 on_circle(ImVec2 c, float radius, float angle) {
    return {c.x + std::cos(angle) * radius, c.y + std::sin(angle) * radius};
}

}  // namespace

ImGuiID grading_tab_id() { return ImGui::GetID("grading_tab"); }

// Splits the hue circle into six sectors of 60 degrees. In each, one component has the full
// chroma, a second has x, the third is 0, and offset then lifts all three. Hue 90 with chroma 1
// and offset 0 gives sector 1.5 and x 0.5, so red is 127, green 255 and blue 0.
gui::Rgba hue_colour(float hue, float chroma, float offset) {
    float h = std::fmod(hue, 360.0f);
    // fmod keeps the sign of its input: -30 stays -30 and becomes 330 here.
    if (h < 0) h += 360.0f;
    const float sector = h / 60.0f;
    const float x = chroma * (1.0f - std::fabs(std::fmod(sector, 2.0f) - 1.0f));
    float r = 0, g = 0, b = 0;
    // A tiny negative hue can round up to exactly 360 after the wrap, which makes sector 6.
    // Capping it at 5 yields red with x 0, the same colour as hue 0.
    switch (std::min(static_cast<int>(sector), 5)) {
        case 0: r = chroma, g = x; break;
        case 1: r = x, g = chroma; break;
        case 2: g = chroma, b = x; break;
        case 3: g = x, b = chroma; break;
        case 4: r = x, b = chroma; break;
        default: r = chroma, b = x; break;
    }
    const auto channel = [&](float component) {
        // The clamp has to come before the cast, because converting a float outside the target's
        // range is undefined. The cast cuts off the fraction.
        return static_cast<std::uint8_t>(std::clamp((component + offset) * 255.0f, 0.0f, 255.0f));
    };
    return {channel(r), channel(g), channel(b), 255};
}

// Each segment moves the hue on by 15 degrees, so 24 steps go once round. Components lie between
// 0.238 and 0.612 + 0.238 = 0.85.
gui::Rgba ring_colour(int segment) { return hue_colour(15.0f * static_cast<float>(segment), 0.612f, 0.238f); }

// Chroma and offset add up to 0.95, so the strongest component stays put and saturation only
// lowers the others. Saturation 0 gives a near-white 242 in each channel, 100 the full hue with
// offset 0.
gui::Rgba puck_colour(float hue, float sat) {
    const float chroma = 0.95f * std::clamp(sat / 100.0f, 0.0f, 1.0f);
    return hue_colour(hue, chroma, 0.95f - chroma);
}

// Turns an offset from the wheel's centre into hue and saturation. With radius 50, the offset (0,
// 25) gives hue 90 and saturation 50. Beyond the rim saturation stays at 100, and a radius of 0
// gives 0 instead of a division. Saturation is rounded to whole numbers, hue is not.
HueSat wheel_value(float dx, float dy, float radius) {
    const float distance = std::hypot(dx, dy);
    const float sat = std::round(std::clamp(radius > 0 ? distance / radius : 0.0f, 0.0f, 1.0f) * 100.0f);
    float hue = std::fmod(std::atan2(dy, dx) * kDegreesPerRadian, 360.0f);
    // atan2 gives negative angles above the centre: -90 becomes 270.
    if (hue < 0) hue += 360.0f;
    return {hue, sat};
}

// The disc and ring are drawn first, then the input is applied, then the puck is drawn, so the
// puck shows the new value in the frame of the change.
bool grading_wheel(json::Object& params, std::string_view zone, float side, const Palette& p) {
    const std::string hue_key = std::string(zone) + "Hue", sat_key = std::string(zone) + "Sat";
    float hue = static_cast<float>(number_or_zero(params, hue_key));
    float sat = static_cast<float>(number_or_zero(params, sat_key));

    // The zone scope tells the wheels apart when the All tab draws three of them, each named
    // "wheel".
    ImGui::PushID(std::string(zone).c_str());
    const gui::Response r = gui::allocate_exact("wheel", ImVec2(side, side));
    ImGui::PopID();
    const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    const float radius = kWheelRadius * side;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddCircleFilled(c, radius, gui::to_toolkit(p.canvas), 48);
    constexpr float kStep = 2.0f * std::numbers::pi_v<float> / kRingSegments;
    for (int i = 0; i < kRingSegments; ++i) {
        painter->AddLine(on_circle(c, radius, kStep * float(i)), on_circle(c, radius, kStep * float(i + 1)),
                         gui::to_toolkit(ring_colour(i)), kHueRingStroke);
    }
    painter->AddCircle(c, 0.5f * radius, gui::to_toolkit(p.hist_grid), 48, kGuideStroke);

    bool changed = false;
    const ImGuiIO& io = ImGui::GetIO();
    // The release of a double click is no single click: the reset stands.
    const bool single_click = r.clicked && io.MouseClickedLastCount[ImGuiMouseButton_Left] < 2;
    if (r.double_clicked) {
        hue = 0;
        sat = 0;
        // A held button counts only once ImGui regards the movement as a drag, so a slight tremor
        // during a press does not move the puck. ImGui marks an unavailable mouse with an invalid
        // position, which must not reach wheel_value.
        changed = true;
    } else if ((single_click || (r.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left))) &&
               ImGui::IsMousePosValid(&io.MousePos)) {
        const HueSat v = wheel_value(io.MousePos.x - c.x, io.MousePos.y - c.y, radius);
        hue = v.hue;
        sat = v.sat;
        changed = true;
    }

    const float angle = hue / kDegreesPerRadian;
    const ImVec2 puck = on_circle(c, (sat / 100.0f) * radius, angle);
    painter->AddLine(c, puck, gui::to_toolkit(p.border_strong), kPuckLine);
    painter->AddCircleFilled(puck, kPuckRadius, gui::to_toolkit(puck_colour(hue, sat)), 16);
    painter->AddCircle(puck, kPuckRadius, gui::to_toolkit(p.knob), 16, kPuckStroke);

    if (changed) {
        params.insert_or_assign(hue_key, json::Value(static_cast<double>(hue)));
        params.insert_or_assign(sat_key, json::Value(static_cast<double>(sat)));
        // The wheel writes its value by hand, so ImGui has to be told of the edit for its
        // item-edited queries to report it.
        ImGui::MarkItemEdited(r.id);
    }
    return changed;
}

bool color_grading(gui::TempMemory& memory, json::Object& params, const Palette& p) {
    const ImGuiID tab_key = grading_tab_id();
    const unsigned* stored = memory.get<unsigned>(tab_key);
    // There is one tab more than there are zones: 0 is the All tab and tab i stands for zone i -
    // 1. That is why size() itself is a valid index here and in the loop below.
    std::size_t tab = stored && *stored <= kGradingZones.size() ? *stored : 0;
    const ImGuiStyle& style = ImGui::GetStyle();

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kTabGap, style.ItemSpacing.y));
    ImGui::PushID("grading_tabs");
    for (std::size_t i = 0; i <= kGradingZones.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const std::string_view label = i == 0 ? kAllTab : kGradingZones[i - 1].short_label;
        if (widgets::theme_button(label, i == tab, p).clicked) {
            tab = i;
            memory.insert(tab_key, static_cast<unsigned>(i));
        }
    }
    ImGui::PopID();
    ImGui::PopStyleVar();
    space(4);

    bool changed = false;
    if (tab > 0) {
        const GradingZone& z = kGradingZones[tab - 1];
        widgets::label(z.label, TextStyle::Fine, p.text_dim);
        // The wheel comes before the sliders, which look up the same hue and saturation keys, so
        // they show a wheel change in the same frame.
        changed |= grading_wheel(params, z.key, std::min(ImGui::GetContentRegionAvail().x, kWheelMax), p);
        const std::string key(z.key);
        changed |= map_slider(params, "Hue", key + "Hue", kHueRange, p);
        changed |= map_slider(params, "Saturation", key + "Sat", kSatRange, p);
        changed |= map_slider(params, "Luminance", key + "Lum", kLumRange, p);
    } else {
        // Three columns share the width left by two gaps: 320 points with gaps of 10 give 100
        // each, unless kAllColumnMin is larger.
        const float w = std::max((ImGui::GetContentRegionAvail().x - 2 * kAllColumnGap) / 3, kAllColumnMin);
        const ImVec2 row = ImGui::GetCursorScreenPos();
        float bottom = row.y;
        // Columns are placed by absolute position from the row's start. The group makes label and
        // wheel one item, so GetItemRectMax gives the column's lower edge, and the tallest column
        // decides where the sliders begin.
        for (std::size_t j = 0; j < 3; ++j) {
            ImGui::SetCursorScreenPos(ImVec2(row.x + float(j) * (w + kAllColumnGap), row.y));
            ImGui::BeginGroup();
            widgets::label(kGradingZones[j].label, TextStyle::Fine, p.text_dim);
            changed |= grading_wheel(params, kGradingZones[j].key, std::min(w, kAllWheelMax), p);
            ImGui::EndGroup();
            bottom = std::max(bottom, ImGui::GetItemRectMax().y);
        }
        ImGui::SetCursorScreenPos(ImVec2(row.x, bottom + style.ItemSpacing.y));
        for (std::size_t j = 0; j < 3; ++j) {
            const GradingZone& z = kGradingZones[j];
            changed |= map_slider(params, std::string(z.label) + " lum", std::string(z.key) + "Lum", kLumRange, p);
        }
    }
    space(4);
    // Blending and balance belong to no single zone, so they follow on whichever tab is open.
    changed |= map_slider(params, "Blending", "blend", kBlendRange, p);
    changed |= map_slider(params, "Balance", "balance", kBalanceRange, p);
    return changed;
}

bool color_grading_slot(App&, const edit_panel::ToolCard&, json::Object* params, const Palette& palette) {
    gui::Gui* gui = gui::Gui::current();
    if (!gui || !params) return false;
    return color_grading(gui->memory(), *params, palette);
}

}  // namespace vantorel::ui::views::editors
