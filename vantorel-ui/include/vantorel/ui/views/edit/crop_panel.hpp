#pragma once

// The crop and straighten panel: the right side of the edit view while the crop tool is on. It
// edits the open photo's geometry through the crop operations, each change one labelled step, and
// ends the tool keeping the geometry ("Done") or putting the saved one back ("Cancel").

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::crop_panel {

// The ratio chips' keys, in their order.
inline constexpr std::array<std::string_view, 8> kRatioKeys{"original", "free", "3:2", "4:3",
                                                            "4:5",      "1:1",  "16:9", "5:7"};
inline constexpr const char* kGuidesCombo = "##crop_guides";
inline constexpr float kGuidesWidth = 140;
// The room the footer keeps below the scrolled body.
inline constexpr float kFooterRoom = 40;
inline constexpr float kFooterGap = 6;
inline constexpr float kSectionGap = 8;
inline constexpr const char* kBodyId = "crop_body";

inline constexpr const char* kFindNote = "Looks for frames that place the main detail well.";
inline constexpr const char* kNothingFound = "No better frame found. Try again after turning the photo.";

// The name the panel shows for an overlay.
std::string_view guides_name(CropGuides guides);

// Whether the chip of `key` shows selected for the aspect (its swapped form counts; "free" also
// takes every aspect without a ratio), and its text: the current aspect for a selected ratio chip,
// else the key with its first letter upper-cased.
bool chip_selected(std::string_view key, const Geometry& geometry, std::uint32_t width, std::uint32_t height);
std::string chip_text(std::string_view key, bool selected, std::string_view aspect);

// "W × H px": the photo's own pixels under the crop, its sides swapped by an odd quarter turn.
std::string size_text(const Geometry& geometry, const CropPicture& picture);

// A suggestion's button text: its reason, then "  ·  " and its aspect ("original" as "Original").
std::string suggestion_text(const CropSuggestion& suggestion);

// Draws the panel and carries out what was clicked; nothing without the open photo's picture.
void show(App& app, const theme::Palette& palette);

// A setter of one geometry value for the picture's size.
using GeometrySetter = Geometry (*)(const Geometry&, std::uint32_t, std::uint32_t, float);
// One slider row over -bound..bound (step 0.1 up to a bound of 50, else 1) writing the geometry
// through the setter on every changed frame, recorded as "Crop: " and the label (one step per drag).
void geometry_slider(App& app, std::string_view label, float value, float bound, std::optional<std::string_view> unit,
                     const theme::Palette& palette, GeometrySetter setter);

// 8 points of space, then the text in 10.5-point semibold type in the colour.
void section_title(std::string_view text, gui::Rgba colour);

}  // namespace vantorel::ui::views::crop_panel
