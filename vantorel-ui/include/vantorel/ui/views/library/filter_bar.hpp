#pragma once

// The drop-down filters at the end of the chips row: "Keywords", "Date", "Exposure", "Lens" and
// "Camera", each a pill opening a menu that edits the library query. Nothing reloads here: each
// reports whether it changed a field, and the chips row reloads.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/catalog/grid.hpp"
#include "vantorel/catalog/sidebar.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {
class App;
}

namespace vantorel::ui::views {

inline constexpr float kFacetMenuWidth = 180, kFacetListHeight = 320, kExposureMenuWidth = 260;
inline constexpr float kExposureFieldWidth = 72;  // each bound's number field
inline constexpr std::string_view kUndatedValue = "Undated";
inline constexpr std::string_view kClearExposure = "Clear exposure filters";

// The five controls, placed from the cursor's line rightwards-to-left (the first at the right end
// of the current content region); true when any changed a field this frame.
bool filter_bar(App& app, const theme::Palette& palette);

// One facet's pill and menu over `field`; `values` in list order.
bool facet_menu(std::string_view label, std::string_view any_text, std::span<const std::string> values,
                std::optional<std::string>& field, const theme::Palette& palette);
// "No keywords in this library yet." for the label "Keywords".
std::string empty_facet_text(std::string_view label);

// The distinct years, then months, then days of capture-day texts, each in first-seen order.
std::vector<std::string> date_prefixes(std::span<const std::string> days);

// One row of the "Exposure" menu: its name, unit, the drag step and the fields it edits.
struct ExposureRow {
    std::string_view name;
    std::string_view format;  // the number's display, unit included
    double step;
    std::optional<catalog::Range> catalog::GridQuery::*field;
    std::optional<catalog::ValueRange> catalog::ExifRanges::*range;
};
std::span<const ExposureRow> exposure_rows();

// The bounds a typed or dragged pair becomes within the catalog's (min, max): the low bound
// within min..max, the high one within low..max.
catalog::Range clamp_bounds(double low, double high, catalog::ValueRange range);

// The "Exposure" menu's body over the query's three ranges, with the catalog's value ranges.
void exposure_menu(const catalog::ExifRanges& ranges, catalog::GridQuery& query, bool& changed);

}  // namespace vantorel::ui::views
