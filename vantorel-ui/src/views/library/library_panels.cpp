/*
 * Lays out the library's left, centre and right panels from bars, child windows and the parts that
 * fill them. Bars are drawn before the region that takes the remaining space, so their order in a
 * panel matters. The sidebar reads the app as const and reports a click as a SidebarIntent, which
 * the left panel carries out after its child windows are closed. The centre panel picks at most
 * one bar to stand above the grid, and the right panel shows either the open photo's details or a
 * placeholder.
 */
#include "vantorel/ui/views/library/library_panels.hpp"

#include <array>
#include <functional>

#include <imgui.h>
#include <imgui_internal.h>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/export/import_ui.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/library_grid.hpp"
#include "vantorel/ui/views/library/library_header.hpp"
#include "vantorel/ui/views/library/library_undo.hpp"
#include "vantorel/ui/views/library/selection_bar.hpp"

namespace vantorel::ui::views {

namespace {

using icons::Icon;
using theme::Metrics;
using theme::Palette;
using theme::TextStyle;
namespace source = catalog::source;
using Counts = catalog::SidebarCounts;

constexpr float kImportIcon = 12;
// Includes the icon's 12 points, which leaves 4 between icon and text.
constexpr float kImportTextLeft = 16;  // from the group's left edge
constexpr float kLabelGap = 4;         // below a section label
constexpr float kAlbumsGap = 3;        // below the albums header

// Space below the last item, on top of the toolkit's item spacing.
void advance(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

// A region filling the rest of the current window with its own inner margin, in the window's fill.
void framed_rest(const char* id, float margin, ImGuiWindowFlags more, const std::function<void()>& body) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    // The toolkit ignores the padding of a child window without a border unless
    // AlwaysUseWindowPadding is given.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysUseWindowPadding | more;
    const bool open = ImGui::BeginChild(id, ImGui::GetContentRegionAvail(), false, flags);
    // The child has taken both values over in BeginChild. They are popped before the body runs, so
    // that windows opened inside do not inherit them; library_left_panel therefore pushes its own
    // clear fill for the sidebar.
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    if (open) body();
    // Must run even when BeginChild returned false, as the toolkit requires the pair to match.
    ImGui::EndChild();
}

void section_label(std::string_view text, const Palette& p) {
    widgets::label(text, TextStyle::Overline, p.text_muted);
    advance(kLabelGap);
}

// "Import..." with its icon, one group centred in a framed button as wide as the column.
bool import_button(const Palette& p) {
    const gui::Response r =
        gui::allocate_exact(kImportButtonId, ImVec2(ImGui::GetContentRegionAvail().x, kImportButtonHeight));
    ImDrawList* list = ImGui::GetWindowDrawList();
    widgets::frame(list, r.min, r.max, r.hovered ? p.hover : p.surface, p.border, Metrics::radius);
    constexpr std::string_view kText = "Import...";
    const ImVec2 text = theme::measure(TextStyle::Body, kText);
    const float group = kImportTextLeft + text.x;
    // Centres icon and text as one group: a text 50 wide makes a group of 66, which starts 67
    // points into a button 200 wide.
    const float left = theme::to_32nd(r.min.x + (r.size().x - group) / 2);
    const float mid = (r.min.y + r.max.y) / 2;
    icons::paint_icon(list, ImVec2(left, mid - kImportIcon / 2), ImVec2(left + kImportIcon, mid + kImportIcon / 2),
                      Icon::Import, p.icon);
    theme::draw_text(list, ImVec2(left + kImportTextLeft, theme::to_32nd(mid - text.y / 2)), TextStyle::Body, kText,
                     p.text);
    return r.clicked;
}

void album_rows(const App& app, const Palette& p, SidebarIntent& intent) {
    if (app.albums.empty()) {
        widgets::label(kNoAlbumsText, TextStyle::Small, p.text_muted, 0.0f);
        return;
    }
    // Null when the grid shows something other than an album, and then no row is marked.
    const auto* shown = std::get_if<source::Album>(&app.query.source);
    for (const catalog::AlbumEntry& album : app.albums) {
        // Long lists stay cheap: a skipped row costs no glyph request, id or widget.
        if (!row_on_screen()) continue;
        theme::want_glyphs(album.name);
        const char* id = reinterpret_cast<const char*>(&album.id);
        // The bytes of the album's id make the toolkit id, so two albums with the same name stay
        // separate entries. This needs an id type whose bytes are the identity itself.
        ImGui::PushID(id, id + sizeof album.id);
        if (sidebar_entry(Icon::Photo, album.name, album.count, shown && shown->id == album.id, p))
            intent.source = source::Album{album.id};
        ImGui::PopID();
    }
}

}  // namespace

std::span<const SourceEntry> source_entries() {
    // Static storage keeps the returned span valid after the call. The counts are pointers to
    // members, so the table stays constant while library_sidebar reads the current numbers through
    // them.
    static const std::array<SourceEntry, 6> kEntries{{
        {Icon::Photo, "All photos", &Counts::all, source::All{}},
        {Icon::Clock, "Recently added", &Counts::recent, source::Recent{}},
        {Icon::Import, "Last import", &Counts::last_import, source::LastImport{}},
        {Icon::Heart, "Favorites", &Counts::favorites, source::Favorites{}},
        {Icon::Sliders, "Edited", &Counts::edited, source::Edited{}},
        {Icon::Calendar, "On this day", &Counts::on_this_day, source::DaySuffix{}},
    }};
    return kEntries;
}

// Draws the entries from top to bottom and returns what was clicked. The app is not changed here,
// so all rows of one frame are drawn from the same state.
SidebarIntent library_sidebar(const App& app, const Palette& p) {
    SidebarIntent intent;
    const bool library = app.view == ViewMode::Library;
    section_label("LIBRARY", p);
    // Comparing the variants checks the kind of source and its contents. The view is tested as
    // well, so these entries are not marked while People or Duplicates is shown.
    for (const SourceEntry& e : source_entries())
        if (sidebar_entry(e.icon, e.text, app.sidebar_counts.*e.count, library && app.query.source == e.source, p))
            intent.source = e.source;
    by_date_section(app, p, intent);
    if (sidebar_entry(Icon::People, "People", std::nullopt, app.view == ViewMode::People, p))
        intent.view = ViewMode::People;
    if (sidebar_entry(Icon::Copy, "Duplicates", std::nullopt, app.view == ViewMode::Duplicates, p))
        intent.view = ViewMode::Duplicates;
    if (sidebar_entry(Icon::Trash, "Trash", app.sidebar_counts.trash,
                      std::holds_alternative<source::Trash>(app.query.source), p))
        intent.source = source::Trash{};
    advance(kSectionGap);
    albums_header(app, p, intent);
    advance(kAlbumsGap);
    album_rows(app, p, intent);
    advance(kSectionGap);
    section_label("FOLDERS", p);
    folder_tree_rows(app, app.folder_tree, 0, p, intent);
    return intent;
}

void library_left_panel(gui::Gui& gui, App& app, const Palette& p) {
    // The footer comes first because framed_rest takes all the space that is left.
    gui::panel_bar(kLeftFooterId, gui::Edge::Bottom, kLeftFooterHeight, {p.panel, p.line, {12, 8}},
                   [&] { left_panel_footer(gui, app, p); });
    // Declared outside the lambdas, which fill it by reference. It stays empty when a child window
    // is not open, and running it then asks for nothing.
    SidebarIntent intent;
    // This outer region does not scroll, so the import button stays in place while the sidebar's
    // own child window scrolls below it.
    framed_rest(kLeftBodyId, kLeftBodyMargin, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse, [&] {
        if (import_button(p)) import_ui::import_add_sources({});
        advance(12);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
        if (ImGui::BeginChild(kSidebarId, ImGui::GetContentRegionAvail(), false, ImGuiWindowFlags_NoSavedSettings))
            intent = library_sidebar(app, p);
        ImGui::EndChild();
        ImGui::PopStyleColor();
    });
    // Runs after the windows are closed, so a change of source or view cannot pull the albums or
    // folders away from under the loops that draw them.
    run_sidebar_intent(app, intent);
}

void library_center_panel(gui::Gui& gui, App& app, const Palette& p) {
    const gui::BarStyle bar{p.bar, p.line, {12, 0}};
    // Both bars come before the grid, so that what changes in them shows in the grid of this frame.
    gui::panel_bar(kHeaderBarId, gui::Edge::Top, kHeaderBarHeight, bar, [&] { library_header(app, p); });
    gui::panel_bar(kChipsBarId, gui::Edge::Bottom, kChipsBarHeight, bar, [&] { filter_chips(app, p); });
    framed_rest(kGridAreaId, kGridMargin, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse, [&] {
        above_grid_bar(app, p);
        library_grid::show_grid(gui, app, p);
    });
}

void library_right_panel(gui::Gui& gui, App& app, const Palette& p) {
    // Null both when no photo is open and when photo_row finds no row for the open id; the
    // placeholder covers both.
    const catalog::PhotoRecord* open = app.open_photo_id ? app.photo_row(*app.open_photo_id) : nullptr;
    if (!open) {
        details_placeholder(p);
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    if (ImGui::BeginChild(kDetailsId, ImGui::GetContentRegionAvail(), false, ImGuiWindowFlags_NoSavedSettings))
        details_column(gui, p, *open, app);
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// The order of the tests is the priority. Trash comes first, so a selection there keeps the trash
// bar, and an empty trash has none. In an album the selection bar replaces the album bar as soon
// as something is selected.
GridBar chosen_grid_bar(const App& app) {
    if (std::holds_alternative<source::Trash>(app.query.source))
        return app.photos.empty() ? GridBar::None : GridBar::Trash;
    // App::selected_ids is not empty: an open photo is one, else a selected photo the list holds
    // (the list is walked only while something is selected).
    if (app.open_photo_id || (!app.selection.empty() && !app.selected_ids().empty())) return GridBar::Selection;
    if (std::holds_alternative<source::Album>(app.query.source)) return GridBar::Album;
    return GridBar::None;
}

void above_grid_bar(App& app, const Palette& p) {
    // Each bar fills the row once its feature lands; until then it draws nothing and takes no room.
    std::function<void()> bar;
    // The lambdas hold references to the arguments, which is fine because the bar runs before this
    // function returns.
    switch (chosen_grid_bar(app)) {
        case GridBar::Selection: bar = [&] { selection_bar(app, app.selected_ids().size(), p); }; break;
        case GridBar::Album: bar = [&] { album_bar(app, p); }; break;
        case GridBar::Trash: bar = [&] { trash_bar(app, p); }; break;
        case GridBar::None: break;
    }
    // An empty std::function tests false, so without a bar the cursor stays put and the grid
    // starts at the top.
    if (!bar) return;
    const ImVec2 row = ImGui::GetCursorScreenPos();
    bar();
    ImGui::SetCursorScreenPos(row);
    // Claims a fixed height whatever the bar drew, so the grid begins at the same place under all
    // three bars.
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, Metrics::row_height));
    advance(kBarGap);
}

}  // namespace vantorel::ui::views
