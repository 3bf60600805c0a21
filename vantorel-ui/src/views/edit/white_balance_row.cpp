/*
 * Draws the white balance row, a preset drop-down beside an eyedropper button, and writes the
 * chosen preset as temp and tint into the recipe's "balance" edit. Presets given in kelvin are
 * turned into slider values through their distance in mired from the camera's temperature. No
 * preset name is stored: the closed menu shows whichever preset the current values match. Auto
 * estimates a shift from the small preview copy, while the eyedropper button only toggles a flag
 * in App.
 */
#include "vantorel/ui/views/edit/white_balance_row.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include "vantorel/contract/temperature.hpp"
#include "vantorel/ui/app/tool_cards.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views::edit_panel {

namespace {

// The slider's ends are +-100, a shift of +-480 mired.
constexpr double kFullShift = 480;
// Preset temperatures are rounded to hundredths, so values this close count as equal.
constexpr double kTolerance = 0.05;
constexpr double kLowestKelvin = 2000, kHighestKelvin = 50000;
// Room the eyedropper takes right of the drop-down, and the drop-down's least width.
constexpr float kEyedropperRoom = 30, kMenuMinWidth = 100;

double hundredths(double v) { return std::round(v * 100) / 100; }

// A missing key or a value that is not a number reads as 0.
double number_or_zero(const json::Object& params, std::string_view key) {
    const json::Value* v = params.find(key);
    const json::Number* n = v ? v->as_number() : nullptr;
    return n ? n->to_f64() : 0.0;
}

// The recipe's "balance" edit at the index handed in, or its first one.
Edit* balance_edit_of(App& app, std::optional<std::size_t> index) {
    // The index is used only if it is in range and still points at a balance edit; otherwise the
    // first such edit is taken.
    if (index && *index < app.recipe.edits.size() && app.recipe.edits[*index].tool == "balance")
        return &app.recipe.edits[*index];
    const auto first = first_edit_of(app.recipe.edits, "balance");
    return first ? &app.recipe.edits[*first] : nullptr;
}

// The small copy of the preview while it shows the open photo; empty otherwise.
std::span<const std::uint8_t> open_photo_copy(const App& app) {
    // The texture must belong to the open photo, or Auto would measure another picture.
    const bool open = app.display_texture && app.open_photo_id && app.display_texture->photo == *app.open_photo_id;
    return open ? std::span<const std::uint8_t>(app.preview_copies.preview_pixels) : std::span<const std::uint8_t>{};
}

}  // namespace

double temp_of_shift(double mired) {
    // Shifts at or beyond the ends are answered here and do not reach temperature_from_shift.
    if (mired >= kFullShift) return 100;
    if (mired <= -kFullShift) return -100;
    return std::clamp(temperature_from_shift(mired), -100.0, 100.0);
}

double temp_for_kelvin(double kelvin, double camera_kelvin) {
    // Mired is a million divided by kelvin, so camera_kelvin must be above zero. With a camera at
    // 5000 (200 mired), a target of 4000 (250 mired) is a shift of -50, and the limits of 2000 and
    // 50000 give -300 and 180.
    const double m_cam = 1'000'000 / camera_kelvin;
    const double low = temp_of_shift(m_cam - 1'000'000 / kLowestKelvin);
    const double high = temp_of_shift(m_cam - 1'000'000 / kHighestKelvin);
    const double target = temp_of_shift(m_cam - 1'000'000 / std::clamp(kelvin, kLowestKelvin, kHighestKelvin));
    return hundredths(std::clamp(target, low, high));
}

std::string_view matching_wb_preset(double temp, double tint, double camera_kelvin) {
    for (const WbPreset& preset : kWbPresets) {
        // A preset without a kelvin value stands for the unshifted temperature, 0. The first match
        // in table order wins.
        const double want = preset.kelvin ? temp_for_kelvin(*preset.kelvin, camera_kelvin) : 0.0;
        if (std::abs(want - temp) < kTolerance && std::abs(preset.tint - tint) < kTolerance) return preset.label;
    }
    return kWbCustom;
}

std::optional<WbShift> grey_world_shift(std::span<const std::uint8_t> rgba) {
    std::uint64_t sum[3] = {0, 0, 0};
    std::size_t count = 0;
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        const std::uint8_t largest = std::max({rgba[i], rgba[i + 1], rgba[i + 2]});
        // Judged by the largest channel: pixels that are nearly black, or have a channel close to
        // clipping, say little about the colour cast.
        if (largest < 12 || largest > 245) continue;
        for (int c = 0; c < 3; ++c) sum[c] += rgba[i + c];
        ++count;
    }
    // Also covers an empty span, so the means below never divide by zero.
    if (count < 16) return std::nullopt;
    const auto mean = [&](int c) { return double(sum[c]) / double(count) / 255.0; };
    // Example: means of 0.5, 0.4 and 0.45 give a temp of (0.45 - 0.5) * 80 = -4, and a tint of
    // (0.4 - 0.475) * 90 = -6.75, rounded to -7.
    const double r = mean(0), g = mean(1), b = mean(2);
    // A positive tint takes green away (the balance tool's gains), so green above the mean of red
    // and blue raises it.
    return WbShift{hundredths(std::clamp((b - r) * 80, -100.0, 100.0)),
                   std::round(std::clamp((g - (r + b) * 0.5) * 90, -100.0, 100.0))};
}

void white_balance_preset_menu(App& app, std::optional<std::size_t> balance_edit,
                               std::optional<double> camera_kelvin, const theme::Palette&) {
    const double k_cam = camera_kelvin.value_or(kDefaultCameraKelvin);
    const Edit* edit = balance_edit_of(app, balance_edit);
    const double temp = edit ? number_or_zero(edit->params, "temp") : 0.0;
    const double tint = edit ? number_or_zero(edit->params, "tint") : 0.0;
    const std::string closed(matching_wb_preset(temp, tint, k_cam));

    struct Choice {
        double temp, tint;
        std::string_view label;
    };
    // The choice is only noted while the menu is open and applied after EndCombo; without one the
    // recipe stays untouched.
    std::optional<Choice> chosen;
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - kEyedropperRoom, kMenuMinWidth));
    const std::string id = "##" + std::string(kWbPresetId);
    if (ImGui::BeginCombo(id.c_str(), closed.c_str())) {
        for (const WbPreset& preset : kWbPresets) {
            const std::string label(preset.label);
            if (ImGui::Selectable(label.c_str(), preset.label == closed)) {
                chosen = preset.kelvin ? Choice{temp_for_kelvin(*preset.kelvin, k_cam), preset.tint, preset.label}
                                       : Choice{0, 0, preset.label};
            }
        }
        if (ImGui::Selectable(std::string(kWbAuto).c_str(), false)) {
            // The measured shift is added to the current values instead of replacing them, and
            // held to the slider's range: a temp of 95 with a shift of 10 ends at 100. Without
            // enough usable pixels only the status text changes.
            if (const auto shift = grey_world_shift(open_photo_copy(app)))
                chosen = Choice{std::clamp(temp + shift->temp, -100.0, 100.0),
                                std::clamp(tint + shift->tint, -100.0, 100.0), kWbAuto};
            else app.status_text = std::string(kWbNoNeutral);
        }
        ImGui::EndCombo();
    }
    if (!chosen) return;

    Edit* target = balance_edit_of(app, balance_edit);
    if (!target) {
        // push_back may move the vector's storage, so the pointer is taken from back() afterwards.
        app.recipe.edits.push_back(Edit::new_("balance", tools::default_params("balance"), app.recipe));
        target = &app.recipe.edits.back();
    }
    // A choice also switches on an edit that had been disabled.
    target->enabled = true;
    // Floats, whole numbers too: a value brought back to 0 compares as the neutral default.
    target->params.insert_or_assign("temp", json::Value(chosen->temp + 0.0));
    // Adding 0.0 changes no value except negative zero, which becomes plain zero.
    target->params.insert_or_assign("tint", json::Value(chosen->tint + 0.0));
    // Called last, once the edit holds both new values.
    app.edit_changed("White balance: " + std::string(chosen->label));
}

void white_balance_row(App& app, std::optional<std::size_t> balance_edit, std::optional<double> camera_kelvin,
                       const theme::Palette& palette) {
    white_balance_preset_menu(app, balance_edit, camera_kelvin, palette);
    ImGui::SameLine();
    // A second click on the armed eyedropper disarms it.
    const bool armed = app.edit.picking_white_balance;
    if (widgets::icon_button(icons::Icon::Eyedropper, kWbEyedropperIcon, palette.text_muted, armed, palette.accent,
                             palette.hover)
            .clicked)
        app.edit.picking_white_balance = !armed;
    gui::hover_text(kWbEyedropper);
}

// Ignores the parameters handed in and returns false: the menu writes to the recipe itself and
// reports the change through edit_changed.
bool white_balance_slot(App& app, const ToolCard& card, json::Object*, const theme::Palette& palette) {
    white_balance_row(app, card.edit, card.as_shot_kelvin, palette);
    return false;
}

}  // namespace vantorel::ui::views::edit_panel
