/*
 * Draws the library's filter pills and writes what the user picks straight into the app's
 * GridQuery. filter_bar lays out one pill per facet plus one for exposure; a pill opens a popup
 * whose body edits optional fields of the query, and an unset optional means that filter is off.
 * Changes come back as a bool, gathered over the pills, so the caller of filter_bar learns once
 * per frame whether the query differs. The pills share one popup id and rely on their own pushed
 * ids to stay apart.
 */
#include "vantorel/ui/views/library/filter_bar.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>

#include <imgui.h>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views {

namespace {

using catalog::GridQuery;
using icons::Icon;
using theme::Palette;

constexpr const char* kMenuId = "menu";

// How a facet value reads in the pill and the menu.
std::string_view value_text(std::string_view value) { return value.empty() ? kUndatedValue : value; }

// The result points into `field` or `label`, so use it before the field is changed. A field that
// is set to an empty string still counts as a choice and reads as kUndatedValue, not as the label.
std::string_view pill_text(std::string_view label, const std::optional<std::string>& field) {
    return field ? value_text(*field) : label;
}

// The value entries inside a scroll area of at most kFacetListHeight; only the visible ones are laid out.
bool value_entries(std::span<const std::string> values, std::optional<std::string>& field) {
    bool changed = false, chosen = false;
    const float row = ImGui::GetTextLineHeightWithSpacing();
    // Short lists shrink to fit: three values with rows of 20 and a spacing of 4 ask for 64, and
    // kFacetListHeight caps longer ones.
    const float height = std::min(kFacetListHeight, row * static_cast<float>(values.size()) + ImGui::GetStyle().ItemSpacing.y);
    if (ImGui::BeginChild("values", ImVec2(0, height), false, ImGuiWindowFlags_NoSavedSettings)) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(values.size()), row);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const std::string& value = values[static_cast<std::size_t>(i)];
                const std::string text(value_text(value));
                theme::want_glyphs(text);
                // Ids come from the position, so two entries that read the same still work as
                // separate ones.
                ImGui::PushID(i);
                if (ImGui::Selectable(text.c_str(), field && *field == value)) {
                    // Compared before the assignment below, so picking the current value again
                    // closes the menu but reports no change.
                    changed = field != value;
                    field = value;
                    chosen = true;
                }
                ImGui::PopID();
            }
        }
    }
    // ImGui wants EndChild after every BeginChild, even when that returned false, so it stays
    // outside the if.
    ImGui::EndChild();
    // An entry inside the scroll area closes the menu as a menu entry does.
    if (chosen) ImGui::CloseCurrentPopup();
    return changed;
}

}  // namespace

std::string empty_facet_text(std::string_view label) {
    std::string lower(label);
    // std::tolower is undefined for negative values other than EOF, so each char goes through
    // unsigned char first.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "No " + lower + " in this library yet.";
}

// Draws one pill and its popup, and returns true only in the frame where a click gives the field a
// different value. The "any" entry unsets the field; the value entries below it set one.
bool facet_menu(std::string_view label, std::string_view any_text, std::span<const std::string> values,
                std::optional<std::string>& field, const Palette& p) {
    bool changed = false;
    // OpenPopup and the popup itself must both run inside this id scope, because kMenuId is the
    // same for every pill.
    ImGui::PushID(label.data(), label.data() + label.size());
    const std::string_view shown = pill_text(label, field);
    theme::want_glyphs(shown);
    if (widgets::pill_button(Icon::None, shown, true, field.has_value(), p).clicked) ImGui::OpenPopup(kMenuId);
    ImGui::SetNextWindowSizeConstraints(ImVec2(kFacetMenuWidth, 0), ImVec2(FLT_MAX, FLT_MAX));
    gui::popup_menu(kMenuId, [&] {
        const std::string any(any_text);
        if (ImGui::Selectable(any.c_str(), !field)) {
            // Has to be read before the reset, so that choosing "any" with no filter set does not
            // count as a change.
            changed = field.has_value();
            field.reset();
        }
        if (values.empty()) {
            const std::string empty = empty_facet_text(label);
            ImGui::TextUnformatted(empty.c_str());
        } else {
            changed |= value_entries(values, field);
        }
    });
    ImGui::PopID();
    return changed;
}

// Offers each day at three depths, by cutting it to 4, 7 and 10 characters. The days 2024-05-01
// and 2024-05-02 give 2024, then 2024-05, then both full days. Within a length the order is that
// of first appearance, and a string too short for a length, such as an empty one, adds nothing
// there.
std::vector<std::string> date_prefixes(std::span<const std::string> days) {
    std::vector<std::string> out;
    for (const std::size_t length : {4u, 7u, 10u}) {
        // Duplicates are searched from here on, among prefixes of the current length. It is an
        // offset and not an iterator because emplace_back may reallocate the vector.
        const auto first = static_cast<std::ptrdiff_t>(out.size());
        for (const std::string& day : days) {
            if (day.size() < length) continue;
            const std::string_view prefix(day.data(), length);
            if (std::find(out.begin() + first, out.end(), prefix) == out.end()) out.emplace_back(prefix);
        }
    }
    return out;
}

// Pointers to members tie each row to its query field and its catalog range, which lets
// exposure_menu treat all three alike. The array is static, so the returned span stays valid.
std::span<const ExposureRow> exposure_rows() {
    static constexpr std::array<ExposureRow, 3> kRows{{
        {"ISO", "%.0f", 50, &GridQuery::iso, &catalog::ExifRanges::iso},
        {"Aperture", "f/%.1f", 0.1, &GridQuery::aperture, &catalog::ExifRanges::aperture},
        {"Focal length", "%.0f mm", 1, &GridQuery::focal, &catalog::ExifRanges::focal},
    }};
    return kRows;
}

// The low bound wins when the two cross: in a range of 100 to 6400, a low of 800 with a high of
// 400 becomes 800 to 800. std::clamp needs range.first to be no greater than range.second.
catalog::Range clamp_bounds(double low, double high, catalog::ValueRange range) {
    const double lo = std::clamp(low, range.first, range.second);
    return {lo, std::clamp(high, lo, range.second)};
}

// Only ever sets `changed` to true, so a change noted earlier in the frame by another pill
// survives.
void exposure_menu(const catalog::ExifRanges& ranges, GridQuery& query, bool& changed) {
    if (ImGui::BeginTable("exposure", 2)) {
        for (const ExposureRow& row : exposure_rows()) {
            std::optional<catalog::Range>& field = query.*row.field;
            const std::optional<catalog::ValueRange>& range = ranges.*row.range;
            const std::string name(row.name);
            ImGui::PushID(name.c_str());
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // Without a range there is nothing to drag between, so the row has no checkbox. A
            // filter still set on such a row can be taken off with the clear button below the
            // table.
            if (!range) {
                ImGui::TextUnformatted(name.c_str());
                ImGui::TableNextColumn();
                ImGui::TextUnformatted("no data");
                ImGui::PopID();
                continue;
            }
            bool on = field.has_value();
            if (ImGui::Checkbox(name.c_str(), &on)) {
                // Ticking the box starts from the full range, which the user then narrows.
                if (on) field = catalog::Range{range->first, range->second};
                else field.reset();
                changed = true;
            }
            ImGui::TableNextColumn();
            // While the filter is off, the disabled fields show the full range.
            double low = field ? field->first : range->first, high = field ? field->second : range->second;
            const std::string format(row.format);
            constexpr float width = kExposureFieldWidth;
            ImGui::BeginDisabled(!field);
            const float speed = static_cast<float>(row.step);
            ImGui::SetNextItemWidth(width);
            bool moved = ImGui::DragScalar("##low", ImGuiDataType_Double, &low, speed, &range->first, &range->second,
                                           format.c_str(), ImGuiSliderFlags_AlwaysClamp);
            ImGui::SameLine();
            ImGui::TextUnformatted("\u2013");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(width);
            // `|=` does not short-circuit, so the second field is drawn even in a frame where the
            // first one moved.
            moved |= ImGui::DragScalar("##high", ImGuiDataType_Double, &high, speed, &range->first, &range->second,
                                       format.c_str(), ImGuiSliderFlags_AlwaysClamp);
            ImGui::EndDisabled();
            if (field && moved) {
                // Each drag is held to the range but not to its partner, so the pair is put in
                // order here before it is stored.
                field = clamp_bounds(low, high, *range);
                changed = true;
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    const std::string clear(kClearExposure);
    if (ImGui::Button(clear.c_str()) && (query.iso || query.aperture || query.focal)) {
        query.iso.reset();
        query.aperture.reset();
        query.focal.reset();
        changed = true;
    }
}

bool filter_bar(App& app, const Palette& p) {
    GridQuery& q = app.query;
    gui::RightToLeft row;
    bool changed = false;
    const auto facet = [&](std::string_view label, std::string_view any, std::span<const std::string> values,
                           std::optional<std::string>& field) {
        // The width is measured from the same text that facet_menu draws, since the place in the
        // row depends on it before the pill exists.
        row.place(widgets::pill_button_size(Icon::None, pill_text(label, field), true).x);
        changed |= facet_menu(label, any, values, field, p);
    };
    facet("Keywords", "Any keyword", app.keywords, q.keyword);
    // The temporary vector lives until the end of this statement, long enough for the span passed
    // down to facet_menu.
    facet("Date", "Any date", date_prefixes(app.days), q.day_prefix);

    constexpr std::string_view kExposure = "Exposure";
    row.place(widgets::pill_button_size(Icon::None, kExposure, true).x);
    ImGui::PushID("Exposure");
    const bool any_range = q.iso || q.aperture || q.focal;
    if (widgets::pill_button(Icon::None, kExposure, true, any_range, p).clicked) ImGui::OpenPopup(kMenuId);
    ImGui::SetNextWindowSizeConstraints(ImVec2(kExposureMenuWidth, 0), ImVec2(FLT_MAX, FLT_MAX));
    // The catalog's ranges are read in every frame the menu shows.
    gui::popup_menu(kMenuId, [&] { exposure_menu(app.catalog.exif_ranges(), q, changed); });
    ImGui::PopID();

    facet("Lens", "Any lens", app.lenses, q.lens);
    facet("Camera", "Any camera", app.cameras, q.camera);
    return changed;
}

}  // namespace vantorel::ui::views
