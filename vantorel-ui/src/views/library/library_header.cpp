/*
 * Draws the library's title row with its toolbar, the row of filter chips, the left panel's footer
 * and the details column with its placeholder, and builds the texts they show. The interface is
 * immediate mode: a widget is placed, drawn and asked for its click in one pass, and the click
 * writes straight into the app's query, view or selected photos. Changes to the query made here
 * are followed by App::reload_photos. CentredRow does the shared layout work; it measures the free
 * region when it is built, so the cursor must be at the bar's content corner by then.
 */
#include "vantorel/ui/views/library/library_header.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "vantorel/contract/capture.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/catalog_ui.hpp"
#include "vantorel/ui/views/library/filter_bar.hpp"
#include "vantorel/ui/views/library/library_grid.hpp"
#include "vantorel/ui/views/library/photo_meta.hpp"
#include "vantorel/ui/views/library/rating_picker.hpp"

namespace vantorel::ui::views {

namespace {

using catalog::GridSort;
using catalog::PickFlag;
using icons::Icon;
using theme::Palette;
using theme::TextStyle;
namespace source = catalog::source;

// The rating picker's five 13-point stars, 2 apart.
constexpr float kStarsWidth = 5 * 13 + 4 * 2;
// Used twice, for the group's size in rating_filter_group_size and for the offsets in
// rating_filter_group; if the two disagreed, the stars would no longer fit the frame.
constexpr float kGroupMarginX = 7, kGroupMarginY = 3, kGroupSpacing = 3;

// Indexed by the numeric value of GridSort, so the order here must follow the enum, as must that
// of kNextSort.
constexpr std::array<std::string_view, 5> kSortLabels{"Capture time", "Date added", "File name", "Rating",
                                                      "Last edited"};
// The next key of each key, by GridSort value.
constexpr std::array<GridSort, 5> kNextSort{GridSort::Name, GridSort::Edited, GridSort::Rating, GridSort::Added,
                                            GridSort::Taken};

// Vertical space on top of the toolkit's item spacing.
void space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

// Items of a bar's row on its middle line, from the left edge rightwards or from the right edge
// leftwards, the toolkit's item spacing between them.
class CentredRow {
public:
    explicit CentredRow(bool right_to_left = false) : right_to_left_(right_to_left) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // The middle line is fixed here and does not move with the items. With the cursor at y 100
        // and 40 points free it is 120, and an item 20 high then starts at 110.
        mid_ = at.y + avail.y / 2;
        x_ = right_to_left ? at.x + avail.x : at.x;
        spacing_ = ImGui::GetStyle().ItemSpacing.x;
    }
    // Puts the cursor at the next item's top-left and returns it.
    ImVec2 next(ImVec2 size) {
        // The first item touches the edge and later ones are set off by the spacing. Right to left
        // from x 200 with a spacing of 8, an item 50 wide starts at 150 and a following one 40
        // wide at 102.
        if (!first_) x_ += right_to_left_ ? -spacing_ : spacing_;
        first_ = false;
        // Items start on whole points, so that their frames and dots fall on pixel edges.
        const float left = std::round(right_to_left_ ? x_ - size.x : x_);
        // Holds the item's far edge in the direction of travel: its left side when going
        // leftwards, its right side otherwise. It is taken from the rounded position, so the next
        // gap is measured from where the item really stands.
        x_ = right_to_left_ ? left : left + size.x;
        const ImVec2 at(left, std::round(mid_ - size.y / 2));
        ImGui::SetCursorScreenPos(at);
        return at;
    }
    // Moves the edge without counting as an item, so the gap adds to the spacing that next()
    // applies: space(6) with a spacing of 8 leaves 14 points.
    void space(float points) { x_ += right_to_left_ ? -points : points; }
    // Where the next item would start, before the spacing.
    float edge() const { return x_; }
    float mid() const { return mid_; }

private:
    bool right_to_left_;
    bool first_ = true;
    float mid_ = 0, x_ = 0, spacing_ = 0;
};

// A line of text as a row item; the response of its area when `id` is given.
gui::Response row_text(CentredRow& row, const char* id, TextStyle style, std::string_view text, gui::Rgba colour) {
    const ImVec2 size = theme::measure(style, text);
    const ImVec2 at = row.next(size);
    gui::Response r;
    // Without an id no area is allocated, and the caller gets a default response; the text is then
    // just drawn at the row's position.
    if (id) r = gui::allocate_exact(id, size);
    theme::draw_text(at, style, text, colour);
    return r;
}

// Runs `body` with the content region ending `width` points right of the cursor: for widgets that
// take the whole available width.
template <class Body>
void within_width(float width, Body body) {
    // The window is kept in a local so that the restore below reaches the same one whose edges
    // were moved.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float right = window->ContentRegionRect.Max.x, work = window->WorkRect.Max.x;
    // Both rectangles are narrowed because toolkit code reads the available width from one or the
    // other.
    window->ContentRegionRect.Max.x = window->WorkRect.Max.x = ImGui::GetCursorScreenPos().x + width;
    body();
    // Without this restore, whatever is laid out later in the same window would still see the
    // narrow width.
    window->ContentRegionRect.Max.x = right;
    window->WorkRect.Max.x = work;
}

// A line of the details column.
void detail_line(std::string_view text, TextStyle style, gui::Rgba colour) {
    // Comes before the label because photo names and camera texts can hold characters that are not
    // known beforehand.
    theme::want_glyphs(text);
    widgets::label(text, style, colour, 0.0f);
}

// Gives the flag filter after a click on the chip for `to`. Pick clicked while Pick is set gives
// no filter; Pick clicked while Reject or nothing is set gives Pick, so the two chips exclude each
// other.
std::optional<PickFlag> toggled(std::optional<PickFlag> flag, PickFlag to) {
    if (flag == to) return std::nullopt;
    return to;
}

}  // namespace

// A value outside the table falls back to the first label instead of reading past the end.
std::string_view sort_label(GridSort sort) {
    const auto i = static_cast<std::size_t>(sort);
    return i < kSortLabels.size() ? kSortLabels[i] : kSortLabels[0];
}

// Repeated calls walk through all five keys and come back: capture time, file name, rating, date
// added, last edited, then capture time again. A value outside the table restarts at capture time.
GridSort next_sort(GridSort sort) {
    const auto i = static_cast<std::size_t>(sort);
    return i < kNextSort.size() ? kNextSort[i] : GridSort::Taken;
}

std::string source_title(const catalog::GridSource& grid_source) {
    // One overload for each kind of source: std::visit does not compile if an alternative of the
    // variant has none, so a new source has to get its title here.
    struct Title {
        std::string operator()(const source::All&) const { return "All photos"; }
        std::string operator()(const source::Recent&) const { return "Recently added"; }
        std::string operator()(const source::LastImport&) const { return "Last import"; }
        std::string operator()(const source::Favorites&) const { return "Favorites"; }
        std::string operator()(const source::Edited&) const { return "Edited"; }
        std::string operator()(const source::DaySuffix&) const { return "On this day"; }
        std::string operator()(const source::Trash&) const { return "Trash"; }
        std::string operator()(const source::Folder& f) const {
            // The last name, trailing separators aside; none for a root or a path ending in "..".
            std::string_view path = f.path;
            while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
            // "/photos/2024/" has become "/photos/2024" by now and gives "2024", while "/" has no
            // file name and ends up as "Folder". Names that are not valid UTF-8 are replaced too,
            // since the title is drawn as text.
            const std::string name = std::filesystem::path(path).filename().string();
            if (name.empty() || name == ".." || name == "." || !is_valid_utf8(name)) return "Folder";
            return name;
        }
        std::string operator()(const source::Album&) const { return "Album"; }
        std::string operator()(const source::Person&) const { return "Person"; }
        std::string operator()(const source::Date& d) const { return d.text.empty() ? "Undated" : d.text; }
    };
    return std::visit(Title{}, grid_source);
}

std::string photo_count_text(std::size_t listed, std::int64_t hidden, bool stacks_open) {
    std::string text = fmt::format("{} photos", listed);
    if (!stacks_open && hidden > 0) text += fmt::format(" \u00b7 {} more in stacks", hidden);
    return text;
}

std::string photo_info_text(const catalog::PhotoRecord& photo) {
    std::string ext = photo.ext;
    // std::toupper is undefined for negative values, and a plain char may be negative for bytes
    // above 127, hence the step through unsigned char.
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Megabytes are decimal: 24,500,000 bytes show as 24.5 MB.
    return fmt::format("{} \u00d7 {} px \u00b7 {:.1f} MB \u00b7 {}", photo.width, photo.height,
                       static_cast<double>(photo.bytes) / 1'000'000.0, ext);
}

// Maps a pointer position on the track to a cell size. With a track from 100 to 200, x 150 gives
// the minimum plus half the span; positions beyond the ends are clamped to them, and a track
// without width gives the minimum.
float thumb_size_at(float x, float x0, float x1) {
    const float t = x1 > x0 ? std::clamp((x - x0) / (x1 - x0), 0.0f, 1.0f) : 0.0f;
    return kThumbSizeMin + kThumbSizeSpan * t;
}

void left_panel_footer(gui::Gui& gui, App& app, const Palette& p) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float text_height = theme::measure(TextStyle::Fine, kLightroomLink).y;
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::round(start.y + (avail.y - text_height) / 2)));
    catalog_status_badge(gui, app, p);
    // The badge was placed on its own line and moved the cursor. CentredRow has to measure from
    // the footer's corner again, or the link would be centred in the remaining space.
    ImGui::SetCursorScreenPos(start);
    CentredRow row(true);
    if (row_text(row, kLightroomLinkId, TextStyle::Fine, kLightroomLink, p.text_muted).clicked)
        app.import_lightroom_catalog();
}

void library_header(App& app, const Palette& p) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    CentredRow row;
    const std::string title = source_title(app.query.source);
    theme::want_glyphs(title);
    row_text(row, nullptr, TextStyle::Title, title, p.text);
    // Hidden photos are counted just while stacks are closed, as photo_count_text leaves the
    // number out otherwise.
    const std::int64_t hidden = app.query.stacks_open ? 0 : app.hidden_in_stacks(app.photos);
    row_text(row, nullptr, TextStyle::Label, photo_count_text(app.photos.size(), hidden, app.query.stacks_open),
             p.text_muted);
    // The toolbar shares this row from the other end, so its CentredRow needs the same starting
    // corner and the full width.
    ImGui::SetCursorScreenPos(start);
    library_toolbar(app, p);
}

void library_toolbar(App& app, const Palette& p) {
    CentredRow row(true);
    // The thumbnail size slider.
    row.next(ImVec2(kSizeSliderWidth, kSizeSliderHeight));
    // The pointer sits on whole pixels: one more column takes the right end itself, 320.
    const gui::Response slider = gui::allocate_exact(kSizeSliderId, ImVec2(kSizeSliderWidth + 1, kSizeSliderHeight));
    // The right end leaves out the extra column, so a pointer on that column gives exactly the
    // largest size.
    const float x0 = slider.min.x, x1 = slider.min.x + kSizeSliderWidth;
    // Runs before the drawing below, so the knob already stands at the new size in this frame.
    if (slider.held || slider.clicked) app.library.grid_cell_size = thumb_size_at(ImGui::GetIO().MousePos.x, x0, x1);
    {
        ImDrawList* list = ImGui::GetWindowDrawList();
        const float cy = (slider.min.y + slider.max.y) / 2;
        // The inverse of thumb_size_at, clamped so that a stored size outside the range still
        // leaves the knob on the track.
        const float t = std::clamp((app.library.grid_cell_size - kThumbSizeMin) / kThumbSizeSpan, 0.0f, 1.0f);
        const float end = x0 + (x1 - x0) * t;
        list->AddRectFilled(ImVec2(x0, cy - 1.5f), ImVec2(x1, cy + 1.5f), gui::to_toolkit(p.slider_track), 2);
        list->AddRectFilled(ImVec2(x0, cy - 1.5f), ImVec2(end, cy + 1.5f), gui::to_toolkit(p.accent), 2);
        list->AddCircleFilled(ImVec2(end, cy), kSizeKnobRadius, gui::to_toolkit(p.knob), 20);
    }
    row.space(6);
    row.next(widgets::theme_button_size("Loupe"));
    // Without an open photo the click does nothing, because the edit view set here goes together
    // with loading that photo.
    if (widgets::theme_button("Loupe", false, p).clicked && app.open_photo_id) {
        app.view = ViewMode::Edit;
        app.load_current_photo();
    }
    row.next(widgets::theme_button_size("Compare"));
    if (widgets::theme_button("Compare", false, p).clicked) app.view = ViewMode::Compare;
    row.next(widgets::theme_button_size("Grid"));
    widgets::theme_button("Grid", true, p);
    row.space(4);
    constexpr float kSortIcon = 12;
    row.next(widgets::icon_button_size(kSortIcon));
    if (widgets::icon_button(Icon::Sort, kSortIcon, p.text_dim, false, p.accent, p.hover).clicked) {
        app.query.descending = !app.query.descending;
        app.reload_photos();
    }
    // Read after the direction button and before the pill, whose size and text must come from the
    // same label. A click on the pill changes the key, and the new label shows from the next
    // frame.
    const std::string_view label = sort_label(app.query.sort);
    row.next(widgets::pill_button_size(Icon::None, label, true));
    if (widgets::pill_button(Icon::None, label, true, false, p).clicked) {
        app.query.sort = next_sort(app.query.sort);
        app.reload_photos();
    }
}

// The stars take 73 points, so the width is 90 plus that of the sign. filter_chips needs this size
// before the group is drawn in order to place it.
ImVec2 rating_filter_group_size() {
    return {2 * kGroupMarginX + theme::measure(TextStyle::Small, "\u2265").x + kGroupSpacing + kStarsWidth,
            2 * kGroupMarginY + ImGui::GetFrameHeight()};
}

// Returns true when the picker changed the query; reloading is left to the caller. The frame is
// drawn first so that the sign and the stars lie on top of it.
bool rating_filter_group(catalog::GridQuery& query, const Palette& p) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 ge = theme::measure(TextStyle::Small, "\u2265");
    const ImVec2 size = rating_filter_group_size();
    const bool set = query.min_rating != 0;
    widgets::frame(ImGui::GetWindowDrawList(), at, ImVec2(at.x + size.x, at.y + size.y),
                   set ? p.accent_soft : p.surface, set ? p.accent_line : p.border, theme::Metrics::radius);
    theme::draw_text(ImVec2(at.x + kGroupMarginX, std::round(at.y + (size.y - ge.y) / 2)), TextStyle::Small,
                     "\u2265", p.text_muted);
    ImGui::PushID(kRatingGroupId);
    ImGui::SetCursorScreenPos(ImVec2(at.x + kGroupMarginX + ge.x + kGroupSpacing, at.y + kGroupMarginY));
    RatingPick pick;
    // The picker would otherwise take the whole rest of the bar as its width.
    within_width(kStarsWidth, [&] { pick = rating_picker(query.min_rating, p); });
    ImGui::PopID();
    ImGui::SetCursorScreenPos(at);
    // Going back and claiming the full size makes the group one item for the toolkit's layout,
    // whatever the picker left as the cursor position.
    ImGui::Dummy(size);
    if (!pick.changed) return false;
    query.min_rating = pick.rating;
    // A minimum rating and "unrated only" contradict each other, so setting one clears the other;
    // the Unrated chip does the reverse.
    query.unrated_only = false;
    return true;
}

void filter_chips(App& app, const Palette& p) {
    catalog::GridQuery& q = app.query;
    bool changed = false;
    CentredRow row;
    row.next(widgets::pill_button_size(Icon::Flag, "Pick", false));
    if (widgets::pill_button(Icon::Flag, "Pick", false, q.flag == PickFlag::Pick, p).clicked) {
        q.flag = toggled(q.flag, PickFlag::Pick);
        changed = true;
    }
    row.next(widgets::pill_button_size(Icon::Cross, "Reject", false));
    if (widgets::pill_button(Icon::Cross, "Reject", false, q.flag == PickFlag::Reject, p).clicked) {
        q.flag = toggled(q.flag, PickFlag::Reject);
        changed = true;
    }
    row.next(rating_filter_group_size());
    // The group is drawn even if an earlier chip has changed something, as |= evaluates its right
    // side regardless; a short-circuiting || would make it vanish for that frame.
    changed |= rating_filter_group(q, p);
    row.next(widgets::theme_button_size("Unrated"));
    if (widgets::theme_button("Unrated", q.unrated_only, p).clicked) {
        if (!q.unrated_only) q.min_rating = 0;
        q.unrated_only = !q.unrated_only;
        changed = true;
    }
    for (const LabelColor& colour : LABEL_COLORS) {
        row.next(ImVec2(kChipDot, kChipDot));
        const std::string id = fmt::format("label-{}", colour.key);
        const gui::Response r = gui::allocate_exact(id.c_str(), ImVec2(kChipDot, kChipDot));
        // No label filter and a filter on another colour both count as not current. A click on the
        // current dot clears the filter, a click on another one replaces it.
        const bool current = q.label && *q.label == colour.key;
        ImDrawList* list = ImGui::GetWindowDrawList();
        const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
        list->AddCircleFilled(c, current ? kChipDotCurrent : kChipDotRadius, gui::to_toolkit(colour.colour), 20);
        if (current) list->AddCircle(c, kChipDotRing, gui::to_toolkit(p.text), 24, 1.2f);
        if (r.clicked) {
            if (current) q.label.reset();
            else q.label = std::string(colour.key);
            changed = true;
        }
    }
    row.next(widgets::theme_button_size("Edited"));
    if (widgets::theme_button("Edited", q.edited_only, p).clicked) {
        q.edited_only = !q.edited_only;
        changed = true;
    }
    // The filter bar from the row's right end leftwards, on the pills' line.
    ImGui::SetCursorScreenPos(
        ImVec2(row.edge() + ImGui::GetStyle().ItemSpacing.x, std::round(row.mid() - theme::Metrics::button_height / 2)));
    // edge() lies before the spacing, so the gap was added by hand when the cursor was set above.
    changed |= filter_bar(app, p);
    // One reload covers all the chips, after the last of them has had its say.
    if (changed) app.reload_photos();
}

// The photo is taken by value: the rating, flag and favorite calls below may change the app's list
// while the rest of the column still draws from this record.
void details_column(gui::Gui& gui, const Palette& p, catalog::PhotoRecord photo, App& app) {
    detail_line("PHOTO INFO", TextStyle::Overline, p.text_muted);
    space(6);
    detail_line(photo.name, TextStyle::Brand, p.text);
    detail_line(photo_info_text(photo), TextStyle::Small, p.text_dim);
    if (!photo.camera.empty()) detail_line(photo.camera, TextStyle::Small, p.text_dim);
    const std::string capture = exposure_summary(CaptureFacts{photo.focal, photo.aperture, photo.shutter, photo.iso});
    if (!capture.empty()) detail_line(capture, TextStyle::Small, p.text_muted);
    space(10);

    // The rating row: "Rating" on the picker's middle line.
    const ImVec2 rating_at = ImGui::GetCursorScreenPos();
    const ImVec2 rating_label = theme::measure(TextStyle::Label, "Rating");
    const float row_height = ImGui::GetFrameHeight();
    theme::draw_text(ImVec2(rating_at.x, std::round(rating_at.y + (row_height - rating_label.y) / 2)),
                     TextStyle::Label, "Rating", p.text_dim);
    ImGui::SetCursorScreenPos(
        ImVec2(rating_at.x + rating_label.x + ImGui::GetStyle().ItemSpacing.x, rating_at.y));
    // The app call works on the selected photos, not on the local copy, so this column shows the
    // new rating once it is drawn from a fresh record.
    if (const RatingPick pick = rating_picker(photo.rating, p); pick.changed) app.set_rating_selected(pick.rating);
    space(6);

    // A click on the flag that is already set sends None, which takes it off; otherwise the
    // clicked flag replaces the other.
    if (widgets::pill_button(Icon::Flag, "Pick", false, photo.flag == PickFlag::Pick, p).clicked)
        app.set_flag_selected(photo.flag == PickFlag::Pick ? PickFlag::None : PickFlag::Pick);
    ImGui::SameLine();
    if (widgets::pill_button(Icon::Cross, "Reject", false, photo.flag == PickFlag::Reject, p).clicked)
        app.set_flag_selected(photo.flag == PickFlag::Reject ? PickFlag::None : PickFlag::Reject);
    ImGui::SameLine();
    if (widgets::pill_button(Icon::Heart, "Fav", false, photo.favorite, p).clicked) app.toggle_favorite();

    space(6);
    photo_meta::label_row(app, photo, p);
    space(10);
    photo_meta::metadata_editor(gui, app, photo, p);
    space(12);
    ImGui::Separator();
    space(8);
    if (widgets::icon_text_button(Icon::None, "Open in Edit", p).clicked) {
        app.view = ViewMode::Edit;
        app.load_current_photo();
    }
}

void details_placeholder(const Palette& p) {
    const float width = ImGui::GetContentRegionAvail().x;
    const float left = ImGui::GetCursorPosX();
    // Centres an item by its width: 26 points in a column of 200 start 87 from the left. An item
    // wider than the column starts at the left edge instead of outside it.
    const auto centred = [&](float item) { ImGui::SetCursorPosX(left + std::max((width - item) / 2, 0.0f)); };
    // A 32nd of a point rounds as the Part's layout rounds its leading space.
    space(std::round(0.36f * ImGui::GetContentRegionAvail().y * 32) / 32);
    constexpr float kIcon = 26;
    centred(kIcon);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kIcon, kIcon));
    icons::paint_icon(ImGui::GetWindowDrawList(), at, ImVec2(at.x + kIcon, at.y + kIcon), Icon::Photo, p.text_muted);
    space(8);
    centred(theme::measure(TextStyle::Brand, kNoPhotoTitle).x);
    widgets::label(kNoPhotoTitle, TextStyle::Brand, p.text);
    centred(theme::measure(TextStyle::Label, kNoPhotoText).x);
    widgets::label(kNoPhotoText, TextStyle::Label, p.text_muted);
}

}  // namespace vantorel::ui::views
