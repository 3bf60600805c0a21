/*
 * Reads and draws the parameter rows of a tool card: sliders, option buttons, switches, colours,
 * points and brush strokes. Values are read from the params object, with the parameter's default
 * standing in where params holds nothing usable, so drawing a row does not write that default
 * back. When the user changes a parameter, its row stores the new value in params and returns
 * true, which tells the caller that the edit changed. Point and strokes rows also switch picking
 * or the brush in the app, and such a click alone returns false. The zone chosen in the harmony
 * rows is kept in ImGui's state storage between frames, outside params.
 */
#include "vantorel/ui/views/edit/param_rows.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "vantorel/ui/gui/layout.hpp"

namespace vantorel::ui::views::edit_panel {

namespace {

using theme::Metrics;
using theme::Palette;
using theme::TextStyle;

// Gives 0 to 15, or -1 for a character that is no hex digit, which parse_hex_colour turns into a
// failed parse.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A row's label at the left, centred on a row `height` high from `top`.
void row_label(std::string_view label, float top, float height, const Palette& p) {
    const ImVec2 m = theme::measure(TextStyle::Small, label);
    theme::draw_text(ImVec2(ImGui::GetCursorScreenPos().x, top + std::round((height - m.y) / 2)), TextStyle::Small,
                     label, p.text_dim);
}

// Ends a row drawn by placement: the cursor below it, the row taking the full width.
void end_row(ImVec2 start, float height) {
    // The available width is measured from the cursor, which the row's items have moved, so the
    // cursor goes back to the start before the width is read.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, height));
}

}  // namespace

// ---- Values ----

std::optional<Rgb8> parse_hex_colour(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Exactly six digits must remain after the spaces and leading "#" are gone: " #1a2B3c "
    // passes, while the short form "#abc" gives nothing.
    if (text.size() != 6) return std::nullopt;
    Rgb8 rgb{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first digit of a pair counts sixteens: "1a" is 1 * 16 + 10 = 26.
        rgb[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return rgb;
}

// Lower-case digits behind one "#", a form that parse_hex_colour reads back to the same bytes.
std::string hex_colour_text(const Rgb8& rgb) { return fmt::format("#{:02x}{:02x}{:02x}", rgb[0], rgb[1], rgb[2]); }

// Decides only whether a row is shown: params is not changed, so a hidden parameter keeps its
// value and has it again when its row returns. Tools and keys without a rule here are visible.
bool param_visible(std::string_view tool, const json::Object& params, std::string_view key) {
    if (tool == "background") {
        const std::string_view mode = param_str(params, "mode", "none");
        // Tested before the "none" case, since without its mode row a background set to "none"
        // could not be switched to another mode.
        if (key == "mode") return true;
        if (mode == "none") return false;
        for (std::string_view image_key : {"imgX", "imgY", "imgScale", "asset", "match", "bgBlur"})
            if (key == image_key) return mode == "image";
        if (key == "color") return mode == "color";
        // The remaining keys apply to every mode but "none".
        return true;
    }
    // Of the four keys tested here, "gaussian" shows only protect, "motion" shows protect and
    // angle, "twist" shows protect, center and focus, and "tilt" shows center, angle and focus.
    if (tool == "blur") {
        const std::string_view type = param_str(params, "type", "gaussian");
        if (key == "protect") return type != "tilt";
        if (key == "center") return type != "motion" && type != "gaussian";
        if (key == "angle") return type != "twist" && type != "gaussian";
        if (key == "focus") return type == "tilt" || type == "twist";
        return true;
    }
    return true;
}

// A stored number of whatever kind comes first, then the parameter's default, then 0 if the
// parameter is not a number at all. The value is not clamped to the parameter's range here.
double number_value(const json::Object& params, const ToolParam& param) {
    if (const json::Value* v = params.find(param.key); v && v->as_number()) return v->as_number()->to_f64();
    const ParamValue::Number* number = param.value.as_number();
    return number ? number->default_ : 0.0;
}

// The result is a view and may point into params, so it has to be used before params is written
// to.
std::string_view choice_value(const json::Object& params, const ToolParam& param) {
    const ParamValue::Choice* choice = param.value.as_choice();
    return param_str(params, param.key, choice ? choice->default_ : std::string_view{});
}

bool switch_value(const json::Object& params, const ToolParam& param) {
    // Asks whether the value is a bool, not whether it is true, so a stored false wins over a
    // default of true.
    if (const json::Value* v = params.find(param.key); v && v->as_bool()) return *v->as_bool();
    const ParamValue::Toggle* toggle = param.value.as_toggle();
    return toggle && toggle->default_;
}

namespace {

// Three steps: the stored text, then the default text, then white. Stored text that does not parse
// falls through just like a missing key.
Rgb8 colour_or_default(const json::Object& params, std::string_view key, std::string_view default_text) {
    if (const json::Value* v = params.find(key); v && v->as_string())
        if (auto rgb = parse_hex_colour(*v->as_string())) return *rgb;
    return parse_hex_colour(default_text).value_or(Rgb8{255, 255, 255});
}

}  // namespace

Rgb8 colour_value(const json::Object& params, const ToolParam& param) {
    const ParamValue::Color* colour = param.value.as_color();
    return colour_or_default(params, param.key, colour ? colour->default_ : std::string_view{});
}

widgets::SliderTrack track_for(std::string_view tool, std::string_view key, std::optional<double> as_shot_kelvin) {
    using widgets::SliderTrack;
    if (tool == "balance" && key == "temp") return SliderTrack::temperature(as_shot_kelvin.has_value());
    if (tool == "balance" && key == "tint") return SliderTrack::tint();
    return SliderTrack::plain();
}

std::string camera_temperature_text(double kelvin) {
    // Rounded to the nearest ten: 5234 becomes 523.4, then 523, and shows as "Camera: 5230 K".
    const auto tens = static_cast<long long>(std::round(kelvin / 10.0)) * 10;
    return fmt::format("Camera: {}", fmt::format("{} K", tens));
}

// ---- Rows ----

bool number_row(const ToolParam& param, json::Object& params, widgets::SliderTrack track,
                std::optional<double> as_shot_kelvin, const Palette& palette) {
    // The slider works on this local copy, and params is written only on a change, so a default
    // that is merely displayed never gets stored.
    double value = number_value(params, param);
    // Without an as-shot temperature the kelvin text is off and the base unused.
    if (!widgets::param_slider(param, value, track, as_shot_kelvin.value_or(5000.0), palette).changed) return false;
    params.insert_or_assign(std::string(param.key), json::Value(value));
    return true;
}

namespace {

// The label at the left and the options as buttons at the right edge, reading in order; the
// clicked option's index.
std::optional<std::size_t> option_buttons_row(std::string_view label, std::span<const std::string_view> options,
                                              std::optional<std::size_t> current, const Palette& palette) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = Metrics::button_height;
    row_label(label, start.y, height, palette);
    std::optional<std::size_t> clicked;
    gui::RightToLeft row(4);
    // Placed from the right edge, so the last option first.
    for (std::size_t i = options.size(); i-- > 0;) {
        row.place(widgets::theme_button_size(options[i]).x);
        // Only the x from place is used; the y is set to the row's top so that the buttons share
        // one line.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y));
        // With no current option the comparison is false for each index, and no button is drawn as
        // selected.
        if (widgets::theme_button(options[i], current == i, palette).clicked) clicked = i;
    }
    end_row(start, height);
    return clicked;
}

}  // namespace

bool choice_row(std::string_view label, std::span<const std::string_view> options, std::string_view current,
                json::Object& params, std::string_view key, const Palette& palette) {
    // Stays empty when current matches none of the options, as with a stored value the tool does
    // not list; the row then shows no selection until a click.
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < options.size() && !chosen; ++i)
        if (options[i] == current) chosen = i;
    // Rows can offer the same options, so the key keeps their buttons apart. The string copy
    // supplies the terminating zero that a string_view does not promise.
    ImGui::PushID(std::string(key).c_str());
    const std::optional<std::size_t> clicked = option_buttons_row(label, options, chosen, palette);
    ImGui::PopID();
    if (!clicked) return false;
    // A click on the option already selected is stored and reported as a change too.
    params.insert_or_assign(std::string(key), json::Value(options[*clicked]));
    return true;
}

bool switch_row(std::string_view label, bool current, json::Object& params, std::string_view key,
                const Palette& palette) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = Metrics::button_height;
    row_label(label, start.y, height, palette);
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos(ImVec2(right - Metrics::switch_width,
                                     start.y + std::round((height - Metrics::switch_height) / 2)));
    // The switch flips this copy; params gets it only when the switch reports a change.
    bool flag = current;
    const bool changed = widgets::toggle_switch(key, flag, palette).changed;
    end_row(start, height);
    if (!changed) return false;
    params.insert_or_assign(std::string(key), json::Value(flag));
    return true;
}

bool colour_row(std::string_view label, json::Object& params, std::string_view key, std::string_view default_text,
                const Palette& palette) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = Metrics::button_height;
    row_label(label, start.y, height, palette);
    const Rgb8 rgb = colour_or_default(params, key, default_text);
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    // The toolkit's colour button is a square as high as a frame.
    const float swatch = height - 4;
    // ColorEdit3 works on floats from 0 to 1, so the bytes are scaled here and scaled back after
    // an edit.
    float colour[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
    ImGui::SetCursorScreenPos(ImVec2(right - swatch, start.y + 2));
    ImGui::PushID(std::string(key).c_str());
    // A frame is as high as the font plus twice the vertical padding, so this padding makes the
    // button exactly swatch high: for a swatch of 20 and a font of 14 it is 3. The lower bound of
    // 0 covers a font larger than the swatch.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, std::max((swatch - ImGui::GetFontSize()) / 2, 0.0f)));
    const bool edited = ImGui::ColorEdit3("##colour", colour,
                                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                              ImGuiColorEditFlags_Uint8 | ImGuiColorEditFlags_DisplayRGB);
    ImGui::PopStyleVar();
    ImGui::PopID();
    // Made from the colour read before the button was drawn, so an edit shows in the text from the
    // next frame.
    const std::string text = hex_colour_text(rgb);
    const ImVec2 m = theme::measure(TextStyle::Fine, text);
    theme::draw_text(ImVec2(right - swatch - 6 - m.x, start.y + std::round((height - m.y) / 2)), TextStyle::Fine,
                     text, palette.text_muted);
    end_row(start, height);
    if (!edited) return false;
    // Rounds instead of cutting off, so a byte that went through the float scale comes back
    // unchanged even if the product lands just below it. Clamping first keeps the result within a
    // byte.
    const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    params.insert_or_assign(std::string(key), json::Value(hex_colour_text({byte(colour[0]), byte(colour[1]), byte(colour[2])})));
    return true;
}

// Only reports the click; the zoom itself is up to the caller. The text's box is given the
// button's height so that the two line up on their centres.
bool raw_detail_hint(const Palette& palette) {
    gui::WrappingRow row(ImVec2(6, 4));
    const ImVec2 m = theme::measure(TextStyle::Fine, kRawDetailHint);
    const ImVec2 button = widgets::theme_button_size(kZoomTo100);
    const ImVec2 at = row.place(ImVec2(m.x, button.y));
    theme::draw_text(ImVec2(at.x, at.y + std::round((button.y - m.y) / 2)), TextStyle::Fine, kRawDetailHint,
                     palette.text_muted);
    row.place(button);
    const bool clicked = widgets::theme_button(kZoomTo100, false, palette).clicked;
    row.end();
    return clicked;
}

// ---- Special rows ----

namespace {

struct HarmonyKey {
    std::string_view key;
    HarmonyAxis axis;
};
constexpr std::array<std::string_view, 3> kAxisLabels{"Cyan-red", "Magenta-green", "Yellow-blue"};
// Ties a parameter to its zone and to the label its slider shows. The zone numbers 0, 1 and 2 must
// follow the order of kHarmonyZones, because the index of the clicked zone button is used as the
// zone.
constexpr std::array<HarmonyKey, 9> kHarmonyKeys{{
    {"shadowRed", {0, kAxisLabels[0]}}, {"shadowGreen", {0, kAxisLabels[1]}}, {"shadowBlue", {0, kAxisLabels[2]}},
    {"midRed", {1, kAxisLabels[0]}},    {"midGreen", {1, kAxisLabels[1]}},    {"midBlue", {1, kAxisLabels[2]}},
    {"highRed", {2, kAxisLabels[0]}},   {"highGreen", {2, kAxisLabels[1]}},   {"highBlue", {2, kAxisLabels[2]}},
}};
constexpr float kRowGap = 4;  // between two rows of a card's body, as the tool editor spaces them

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

// A text of the style at the cursor, centred on a row `height` high from `top`; its width.
float row_text(std::string_view text, float top, float height, TextStyle style, gui::Rgba colour) {
    const ImVec2 m = theme::measure(style, text);
    theme::draw_text(ImVec2(ImGui::GetCursorScreenPos().x, top + std::round((height - m.y) / 2)), style, text, colour);
    return m.x;
}

// Takes an array that starts with two numbers and ignores what comes after them; anything else, a
// null pointer included, gives no point.
std::optional<std::array<float, 2>> as_point(const json::Value* v) {
    const json::Array* a = v ? v->as_array() : nullptr;
    if (!a || a->size() < 2 || !(*a)[0].as_number() || !(*a)[1].as_number()) return std::nullopt;
    return std::array<float, 2>{static_cast<float>((*a)[0].as_number()->to_f64()),
                                static_cast<float>((*a)[1].as_number()->to_f64())};
}

}  // namespace

// A key outside the table has no axis, which harmony_rows takes to mean that its slider shows in
// every zone.
std::optional<HarmonyAxis> harmony_axis(std::string_view key) {
    for (const HarmonyKey& k : kHarmonyKeys)
        if (k.key == key) return k.axis;
    return std::nullopt;
}

// Hashed from fixed text and the tool's name, not from ImGui's ID stack, so the ID is the same
// wherever it is worked out, and each tool keeps a zone of its own.
ImGuiID harmony_zone_id(std::string_view tool) {
    return ImHashStr(tool.data(), tool.size(), ImHashStr("harmony_zone"));
}

// Writes a picked zone both to the caller's variable and to the state storage, from which
// harmony_rows reads it on the next frame.
bool harmony_zone_row(std::uint32_t& zone, ImGuiID id, const Palette& palette) {
    ImGui::PushID("harmony_zone");
    const std::optional<std::size_t> clicked = option_buttons_row(kColorBalance, kHarmonyZones, zone, palette);
    ImGui::PopID();
    if (!clicked) return false;
    zone = static_cast<std::uint32_t>(*clicked);
    ImGui::GetStateStorage()->SetInt(id, static_cast<int>(zone));
    return true;
}

// Both params and card.spec are dereferenced unchecked, so neither may be null. The result is true
// only when a slider moved: choosing a zone is a matter of display and is not reported as an edit.
bool harmony_rows(App&, const ToolCard& card, json::Object* params, const Palette& palette) {
    const ToolSpec& spec = *card.spec;
    const ImGuiID id = harmony_zone_id(spec.id);
    // Nothing stored yet reads as 0, the zone of the shadow keys.
    const auto zone = static_cast<std::uint32_t>(ImGui::GetStateStorage()->GetInt(id, 0));
    // A new zone's sliders show from the next frame.
    std::uint32_t selected = zone;
    bool changed = false, first = true;
    // Every parameter of the tool is a number.
    for (const ToolParam& param : spec.params) {
        if (!param.value.as_number() || !param_visible(spec.id, *params, param.key)) continue;
        const std::optional<HarmonyAxis> axis = harmony_axis(param.key);
        if (axis && axis->zone != zone) continue;
        if (!first) space(kRowGap);
        first = false;
        // Of the three keys ending in "Red" only the current zone's gets past the filter above, so
        // the zone buttons appear once, right above that slider. This relies on the spec listing a
        // zone's red key before its green and blue ones.
        if (axis && param.key.ends_with("Red")) {
            space(4);
            harmony_zone_row(selected, id, palette);
            space(kRowGap);
        }
        // A copy, so the axis label can replace the parameter's own without touching the spec. The
        // key is unchanged: in zone 1 the slider named "Cyan-red" still writes "midRed".
        ToolParam shown = param;
        if (axis) shown.label = axis->label;
        ImGui::PushID(std::string(param.key).c_str());
        changed |= number_row(shown, *params, widgets::SliderTrack::plain(), std::nullopt, palette);
        ImGui::PopID();
    }
    return changed;
}

// Falls back from the stored point to the default and then to the middle, so the caller gets a
// usable point even from malformed values.
std::array<float, 2> point_value(const json::Object& params, std::string_view key, const json::Value& default_value) {
    if (auto p = as_point(params.find(key))) return *p;
    if (auto p = as_point(&default_value)) return *p;
    return {0.5f, 0.5f};
}

// Shows fractions as whole percentages: 0.25 and 0.5 give 25 and 50.
std::string point_text(std::array<float, 2> point) {
    return fmt::format("{:.0f} \u00b7 {:.0f}", point[0] * 100.0f, point[1] * 100.0f);
}

bool point_row(App& app, std::string_view tool, std::string_view key, std::string_view label, json::Object& params,
               const json::Value& default_value, const Palette& palette) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = Metrics::button_height;
    const float label_width = row_text(label, start.y, height, TextStyle::Small, palette.text_dim);
    ImGui::SetCursorScreenPos(ImVec2(start.x + label_width + 8, start.y));
    row_text(point_text(point_value(params, key, default_value)), start.y, height, TextStyle::Small, palette.text);
    const ToolParamRef here{std::string(tool), std::string(key)};
    // True only when the pending point names this very tool and key. There is one pending point in
    // the app, so arming one row disarms another.
    const bool picking = app.edit.pending_point == here;
    gui::RightToLeft row(4);
    // Placed from the right edge, so Reset, placed first, ends up rightmost with Pick to its left.
    row.place(widgets::theme_button_size(kReset).x);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y));
    const bool reset = widgets::theme_button(kReset, false, palette).clicked;
    row.place(widgets::theme_button_size(kPick).x);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y));
    const bool pick = widgets::theme_button(kPick, picking, palette).clicked;
    gui::hover_text(kPickHint);
    end_row(start, height);
    // A second click on an armed row calls the picking off. Handled before the return below, as
    // arming changes no parameter and the row then reports false.
    if (pick) {
        if (picking) app.edit.pending_point.reset();
        else app.edit.pending_point = here;
    }
    if (!reset) return false;
    // Writes the default out in full instead of removing the key.
    params.insert_or_assign(std::string(key), default_value);
    return true;
}

// A missing key and a value that is not an array both count as no strokes.
std::size_t stroke_count(const json::Object& params, std::string_view key) {
    const json::Value* v = params.find(key);
    const json::Array* a = v ? v->as_array() : nullptr;
    return a ? a->size() : 0;
}

std::string strokes_text(std::size_t n) { return fmt::format("{} stroke{}", n, n == 1 ? "" : "s"); }

std::string paint_text(std::string_view label) { return fmt::format("Paint: {}", label); }

bool strokes_row(App& app, std::string_view tool, std::string_view key, std::string_view label,
                 json::Object& params, const Palette& palette) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = Metrics::button_height;
    const std::size_t n = stroke_count(params, key);
    const BrushTarget here{std::string(tool), std::string(key)};
    // The brush must be on and aimed at this row. If it is on for another parameter, a click moves
    // it here instead of turning it off.
    const bool painting = app.brush_active && app.edit.brush_target == here;
    const std::string paint = paint_text(label);
    const bool paint_clicked = widgets::theme_button(paint, painting, palette).clicked;
    ImGui::SetCursorScreenPos(ImVec2(start.x + widgets::theme_button_size(paint).x + 8, start.y));
    row_text(strokes_text(n), start.y, height, TextStyle::Caption, palette.text_muted);
    bool cleared = false;
    // With no strokes there is nothing to clear, so the button is left out and cleared stays
    // false.
    if (n > 0) {
        gui::RightToLeft row(4);
        row.place(widgets::theme_button_size(kClear).x);
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y));
        cleared = widgets::theme_button(kClear, false, palette).clicked;
    }
    end_row(start, height);
    // Dealt with before the return on cleared, since switching the brush has to work even though
    // it leaves params alone.
    if (paint_clicked) {
        if (painting) {
            app.brush_active = false;
            app.edit.brush_target.reset();
        } else {
            app.edit.brush_target = here;
            app.brush_active = true;
            app.edit.erasing_object = false;
            // Ends the crop tool as it is: the geometry kept, no step.
            app.end_crop(true);
        }
    }
    if (!cleared) return false;
    // Stores an empty array under the key, which stroke_count reads as 0 on the next frame.
    params.insert_or_assign(std::string(key), json::Value(json::Array{}));
    return true;
}

// Adapts point_row to the arguments of a card's parameter row. The default passed as a temporary
// lives until the call returns, and a reset copies it into params.
bool point_param_row(App& app, const ToolCard& card, const ToolParam& param, json::Object& params,
                     const Palette& palette) {
    return point_row(app, card.spec->id, param.key, param.label, params, param.value.to_json(), palette);
}

bool strokes_param_row(App& app, const ToolCard& card, const ToolParam& param, json::Object& params,
                       const Palette& palette) {
    return strokes_row(app, card.spec->id, param.key, param.label, params, palette);
}

}  // namespace vantorel::ui::views::edit_panel
