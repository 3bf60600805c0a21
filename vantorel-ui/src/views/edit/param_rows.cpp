#include "vantorel/ui/views/edit/param_rows.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/ui/gui/layout.hpp"

namespace vantorel::ui::views::edit_panel {

namespace {

using theme::Metrics;
using theme::Palette;
using theme::TextStyle;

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
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, height));
}

}  // namespace

// ---- Values ----

std::optional<Rgb8> parse_hex_colour(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    Rgb8 rgb{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        rgb[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return rgb;
}

std::string hex_colour_text(const Rgb8& rgb) { return fmt::format("#{:02x}{:02x}{:02x}", rgb[0], rgb[1], rgb[2]); }

bool param_visible(std::string_view tool, const json::Object& params, std::string_view key) {
    if (tool == "background") {
        const std::string_view mode = param_str(params, "mode", "none");
        if (key == "mode") return true;
        if (mode == "none") return false;
        for (std::string_view image_key : {"imgX", "imgY", "imgScale", "asset", "match", "bgBlur"})
            if (key == image_key) return mode == "image";
        if (key == "color") return mode == "color";
        return true;
    }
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

double number_value(const json::Object& params, const ToolParam& param) {
    if (const json::Value* v = params.find(param.key); v && v->as_number()) return v->as_number()->to_f64();
    const ParamValue::Number* number = param.value.as_number();
    return number ? number->default_ : 0.0;
}

std::string_view choice_value(const json::Object& params, const ToolParam& param) {
    const ParamValue::Choice* choice = param.value.as_choice();
    return param_str(params, param.key, choice ? choice->default_ : std::string_view{});
}

bool switch_value(const json::Object& params, const ToolParam& param) {
    if (const json::Value* v = params.find(param.key); v && v->as_bool()) return *v->as_bool();
    const ParamValue::Toggle* toggle = param.value.as_toggle();
    return toggle && toggle->default_;
}

namespace {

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
    const auto tens = static_cast<long long>(std::round(kelvin / 10.0)) * 10;
    return fmt::format("Camera: {}", fmt::format("{} K", tens));
}

// ---- Rows ----

bool number_row(const ToolParam& param, json::Object& params, widgets::SliderTrack track,
                std::optional<double> as_shot_kelvin, const Palette& palette) {
    double value = number_value(params, param);
    // Without an as-shot temperature the kelvin text is off and the base unused.
    if (!widgets::param_slider(param, value, track, as_shot_kelvin.value_or(5000.0), palette).changed) return false;
    params.insert_or_assign(std::string(param.key), json::Value(value));
    return true;
}

bool choice_row(std::string_view label, std::span<const std::string_view> options, std::string_view current,
                json::Object& params, std::string_view key, const Palette& palette) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = Metrics::button_height;
    row_label(label, start.y, height, palette);
    std::optional<std::string_view> clicked;
    ImGui::PushID(std::string(key).c_str());
    gui::RightToLeft row(4);
    // Placed from the right edge, so the last option first: they read in table order.
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        row.place(widgets::theme_button_size(*it).x);
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y));
        if (widgets::theme_button(*it, *it == current, palette).clicked) clicked = *it;
    }
    ImGui::PopID();
    end_row(start, height);
    if (!clicked) return false;
    params.insert_or_assign(std::string(key), json::Value(*clicked));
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
    float colour[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
    ImGui::SetCursorScreenPos(ImVec2(right - swatch, start.y + 2));
    ImGui::PushID(std::string(key).c_str());
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, std::max((swatch - ImGui::GetFontSize()) / 2, 0.0f)));
    const bool edited = ImGui::ColorEdit3("##colour", colour,
                                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                              ImGuiColorEditFlags_Uint8 | ImGuiColorEditFlags_DisplayRGB);
    ImGui::PopStyleVar();
    ImGui::PopID();
    const std::string text = hex_colour_text(rgb);
    const ImVec2 m = theme::measure(TextStyle::Fine, text);
    theme::draw_text(ImVec2(right - swatch - 6 - m.x, start.y + std::round((height - m.y) / 2)), TextStyle::Fine,
                     text, palette.text_muted);
    end_row(start, height);
    if (!edited) return false;
    const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    params.insert_or_assign(std::string(key), json::Value(hex_colour_text({byte(colour[0]), byte(colour[1]), byte(colour[2])})));
    return true;
}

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

}  // namespace vantorel::ui::views::edit_panel
