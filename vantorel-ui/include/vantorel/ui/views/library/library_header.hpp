#pragma once

// The library's header strip (the source's title, the photo count, the view buttons, the sort
// controls and the thumbnail size slider), the chips strip below the grid (the quick filters and
// the filter bar), the left panel's footer row and the right panel's details of the open photo.
// Drawn every frame from the App; the controls write the query and reload at once.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/catalog/grid.hpp"
#include "vantorel/catalog/photo.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {
class App;
}

namespace vantorel::ui::views {

// The thumbnail size slider: 72 x 16 points writing 80..320.
inline constexpr float kSizeSliderWidth = 72, kSizeSliderHeight = 16;
inline constexpr float kThumbSizeMin = 80, kThumbSizeSpan = 240;
inline constexpr float kSizeKnobRadius = 4.5f;
inline constexpr const char* kSizeSliderId = "thumb-size";
// The chips' colour dots: a 14-point square each.
inline constexpr float kChipDot = 14, kChipDotRadius = 4.2f, kChipDotCurrent = 5.5f, kChipDotRing = 6.8f;
inline constexpr const char* kRatingGroupId = "min-rating";
inline constexpr const char* kLightroomLinkId = "lightroom-import";
inline constexpr std::string_view kLightroomLink = "Lightroom import";
inline constexpr std::string_view kNoPhotoTitle = "No photo selected";
inline constexpr std::string_view kNoPhotoText = "Select a photo to see its details.";
// The details column's scroll area in the right panel.
inline constexpr const char* kDetailsId = "library-details";

// The sort keys' labels, by GridSort value.
std::string_view sort_label(catalog::GridSort sort);
// The sort pill's cycle: Capture time, File name, Rating, Date added, Last edited, again.
catalog::GridSort next_sort(catalog::GridSort sort);
// The header's title of a source ("Folder" for a path without a last name).
std::string source_title(const catalog::GridSource& source);
// "120 photos", with " · 3 more in stacks" while stacks are closed and members are hidden.
std::string photo_count_text(std::size_t listed, std::int64_t hidden, bool stacks_open);
// "6000 × 4000 px · 24.4 MB · JPG".
std::string photo_info_text(const catalog::PhotoRecord& photo);
// The cell size the slider gives for a pointer at `x` over the slider from x0 to x1.
float thumb_size_at(float x, float x0, float x1);

// The row of the left panel's footer: the catalog status badge and the "Lightroom import" link.
void left_panel_footer(gui::Gui& gui, App& app, const theme::Palette& palette);
// The header strip's row; its right end is library_toolbar.
void library_header(App& app, const theme::Palette& palette);
void library_toolbar(App& app, const theme::Palette& palette);
// The chips strip's row, ending in the filter bar; one reload after the row when a chip changed.
void filter_chips(App& app, const theme::Palette& palette);
// The framed "≥" and stars of the minimum rating; true when the query changed.
bool rating_filter_group(catalog::GridQuery& query, const theme::Palette& palette);
ImVec2 rating_filter_group_size();
// The details of one photo, top to bottom: a copy, as its controls reload the list.
void details_column(gui::Gui& gui, const theme::Palette& palette, catalog::PhotoRecord photo, App& app);
// The right panel without an open photo in the list.
void details_placeholder(const theme::Palette& palette);

}  // namespace vantorel::ui::views
