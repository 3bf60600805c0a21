#pragma once

// The white balance card's row above its sliders: the preset drop-down (named light sources
// relative to the camera's temperature, "Auto" and "Custom") and the eyedropper's toggle, with the
// temperature scale and the grey-world estimate behind them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/edit/tool_editor.hpp"

namespace vantorel::ui::views::edit_panel {

struct WbPreset {
    std::string_view key;
    std::string_view label;
    std::optional<double> kelvin;  // none: the camera's own
    double tint = 0;
};
inline constexpr std::array<WbPreset, 7> kWbPresets{{
    {"asshot", "As shot", std::nullopt, 0},
    {"daylight", "Daylight", 5200, 0},
    {"cloudy", "Cloudy", 6000, 0},
    {"shade", "Shade", 7000, 0},
    {"tungsten", "Tungsten", 2850, 0},
    {"fluorescent", "Fluorescent", 4000, 14},
    {"flash", "Flash", 5500, 0},
}};
inline constexpr std::string_view kWbCustom = "Custom";
inline constexpr std::string_view kWbAuto = "Auto";
inline constexpr std::string_view kWbPresetId = "wb_preset";
inline constexpr std::string_view kWbEyedropper = "White Balance Eyedropper";
inline constexpr std::string_view kWbNoNeutral = "No neutral color was found. Use the dropper on something gray.";
inline constexpr double kDefaultCameraKelvin = 5500;
inline constexpr float kWbEyedropperIcon = 12;

// The "temp" value of a mired shift: 100 from +480 on, -100 from -480 down, else the slider
// scale's inverse limited to [-100, 100].
double temp_of_shift(double mired);
// The "temp" value that puts the white point at `kelvin` (taken within 2000-50000 K) for a camera
// at `camera_kelvin`, within what the scale reaches and rounded to 2 decimals.
double temp_for_kelvin(double kelvin, double camera_kelvin);
// The label of the first preset within 0.05 of temp and tint, else "Custom".
std::string_view matching_wb_preset(double temp, double tint, double camera_kelvin);

// The grey-world shift of an RGBA8 picture from the mean of its pixels whose largest channel lies
// in 12..245: temp (blue - red) x 80 rounded to 2 decimals, tint (green - mean of red and blue)
// x 90 rounded to a whole number, each within [-100, 100]. None with fewer than 16 such pixels.
struct WbShift {
    double temp = 0, tint = 0;
    bool operator==(const WbShift&) const = default;
};
std::optional<WbShift> grey_world_shift(std::span<const std::uint8_t> rgba);

// The drop-down of presets and "Auto" over the recipe's "balance" edit (made at the tool's
// defaults on the first choice); a choice is one step "White balance: " and its label.
void white_balance_preset_menu(App& app, std::optional<std::size_t> balance_edit,
                               std::optional<double> camera_kelvin, const theme::Palette& palette);
// The drop-down and the eyedropper's toggle in one row.
void white_balance_row(App& app, std::optional<std::size_t> balance_edit, std::optional<double> camera_kelvin,
                       const theme::Palette& palette);

// The row above the "balance" card's sliders.
bool white_balance_slot(App& app, const ToolCard& card, json::Object* params, const theme::Palette& palette);

}  // namespace vantorel::ui::views::edit_panel
