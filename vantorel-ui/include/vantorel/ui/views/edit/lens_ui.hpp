#pragma once

// The Lens card's rows above its sliders: the lens database's match for the open photo with
// "Auto profile", and "Auto fringe", which measures the colour fringes on a thread of its own.

#include <optional>
#include <string>
#include <string_view>

#include "vantorel/codecs/color/lensfun.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/edit/tool_editor.hpp"

namespace vantorel::ui::views::lens_ui {

inline constexpr std::string_view kLensfunPrefix = "Lensfun: ";
inline constexpr std::string_view kNoProfile = "No EXIF lens profile matched.";
inline constexpr std::string_view kAutoProfile = "Auto profile";
inline constexpr std::string_view kFringeHint = "Measures red and blue edges in the corners.";
inline constexpr std::string_view kAutoFringe = "Auto fringe";
inline constexpr std::string_view kMeasuring = "Measuring color fringes\u2026";
inline constexpr std::string_view kProfileLabel = "Lens profile: ";

// The value with one decimal, a trailing ".0" left off (50 -> "50", 5.6 -> "5.6").
std::string format_one_decimal(double value);

// "Lensfun: <model> (<focal>mm[ f/<aperture>]): distortion <d>, vignetting <v>."
std::string profile_summary(const codecs::lensfun::LensCorrection& match);

// The lens database's entry for the open photo's camera, lens, focal length and aperture; none
// without an open listed photo or a match.
std::optional<codecs::lensfun::LensCorrection> open_photo_match(const App& app);

// "Auto fringe" can start: the shown picture is the open photo's and no work shows its text.
bool fringe_measure_ready(const App& app);

// Measures the fringes of the shown picture of the open photo on a worker, which always reports
// (confidence 0 when the estimate fails); nothing unless `fringe_measure_ready`.
void start_fringe_measure(App& app);

// The profile row and the fringe row; the tool editor puts the row gap after them.
void lens_header(App& app, const theme::Palette& palette);

// The header as the Lens card's editor above its sliders (it works on the App itself).
bool lens_header_slot(App& app, const edit_panel::ToolCard& card, json::Object* params,
                      const theme::Palette& palette);

}  // namespace vantorel::ui::views::lens_ui
