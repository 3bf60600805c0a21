/*
 * Lays out the top bar as one row: brand, view tabs and a centre area from the left, then buttons
 * and the task label from the right edge. The centre depends on the open view and can be a privacy
 * line, the photo's title or the search box. Clicks are not carried out here but returned as a
 * TopBarIntent, and if several parts set it in one frame the last one drawn wins. The search box
 * is different in that it also edits the query and search state in place.
 */
#include "vantorel/ui/views/top_bar/top_bar.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "vantorel/contract/capture.hpp"
#include "vantorel/ui/app/view_table.hpp"
#include "vantorel/ui/export/save_back.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/review/semantic.hpp"
#include "vantorel/ui/views/settings/settings.hpp"

namespace vantorel::ui::views {

namespace {

using theme::draw_text;
using theme::measure;
using theme::Metrics;
using theme::TextStyle;
using theme::to_32nd;

// Items placed left to right on one line, each vertically centred on the line's middle.
struct Line {
    // x is the left edge of the next item and moves on with each one; middle stays fixed. With x
    // 100 and middle 20, an item of 40 by 24 lands at (100, 8) and leaves x at 140.
    float x, middle;

    // Puts the cursor where an item of that size goes and moves past it.
    ImVec2 place(ImVec2 size) {
        const ImVec2 at(x, std::round(middle - size.y / 2));
        ImGui::SetCursorScreenPos(at);
        x += size.x;
        return at;
    }
    // place adds no spacing of its own, so gaps have to be asked for here.
    void space(float w) { x += w; }
};

// A label that only reports the pointer; true when clicked.
gui::Response label_item(const char* id, TextStyle style, std::string_view text, gui::Rgba colour, ImVec2 at) {
    // The id is separate from the text, so the label keeps its identity when its wording changes,
    // as the task count does.
    ImGui::SetCursorScreenPos(at);
    const gui::Response r = gui::allocate_exact(id, measure(style, text));
    draw_text(at, style, text, colour);
    return r;
}

void view_tab(const App& app, std::string_view text, ViewMode mode, Line& line, const theme::Palette& p,
              TopBarIntent& intent) {
    const ImVec2 at = line.place(ImVec2(kTabWidth, kTabHeight));
    // The id is built from the tab's text, so two tabs must not share one.
    const std::string id = fmt::format("tab-{}", text);
    const gui::Response r = gui::allocate_exact(id.c_str(), ImVec2(kTabWidth, kTabHeight));
    const bool current = app.view == mode;
    const TextStyle style = current ? TextStyle::Title : TextStyle::Message;
    // Measured in the style it is drawn in, since the current tab uses another one; otherwise the
    // text would sit off centre.
    const ImVec2 m = measure(style, text);
    draw_text(ImVec2(std::round(at.x + (kTabWidth - m.x) / 2), std::round(at.y + (kTabHeight - m.y) / 2)), style, text,
              current || r.hovered ? p.text : p.text_dim);
    if (current) {
        const float bottom = at.y + kTabHeight - 1;
        widgets::frame(ImGui::GetWindowDrawList(), ImVec2(at.x + 5, bottom - Metrics::underline),
                       ImVec2(at.x + kTabWidth - 5, bottom), p.accent, std::nullopt, 0);
    }
    if (r.clicked) intent = {TopBarIntent::Kind::ShowView, mode};
}

}  // namespace

// Running tasks take precedence over the busy text: 2 running with a busy text set still gives
// "Tasks · 2 running".
std::string tasks_label(std::size_t running, std::string_view busy) {
    if (running > 0) return fmt::format("Tasks \u00B7 {} running", running);
    if (!busy.empty()) return fmt::format("Tasks \u00B7 {}", busy);
    return "Tasks";
}

// Keeps 292 of the remaining width out of the centre, but gives the centre at least 160. A
// remaining 1000 yields 708, and 400 yields 160 instead of 108.
float top_bar_centre_width(float remaining) { return std::max(remaining - 292.0f, 160.0f); }

ImVec2 raw_badge_size() {
    const ImVec2 m = measure(TextStyle::Badge, "RAW");
    // The margins are 5 at each side and 1 above and below, matching the offset at which raw_badge
    // draws its text.
    return {m.x + 10, m.y + 2};
}

void raw_badge(const theme::Palette& p) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = raw_badge_size();
    ImGui::Dummy(size);
    widgets::frame(ImGui::GetWindowDrawList(), at, ImVec2(at.x + size.x, at.y + size.y), p.surface, p.border,
                   Metrics::radius_chip);
    draw_text(ImVec2(at.x + 5, at.y + 1), TextStyle::Badge, "RAW", p.text_dim);
}

// Expects the cursor on the row's vertical middle, not at its top, as top_bar_row leaves it;
// start.y is used as the centre line.
void top_bar_photo_title(float width, const catalog::PhotoRecord& photo, const theme::Palette& p) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    Line line{start.x, start.y};
    // The indent grows with the width: 700 gives 0.45 times 400, which is 180, and anything up to
    // 300 gives none.
    line.space(to_32nd(0.45f * std::max(width - 300.0f, 0.0f)));
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // Asked for before the name is measured, because its width depends on the glyphs.
    theme::want_glyphs(photo.name);  // file names in any script
    const ImVec2 name = measure(TextStyle::Title, photo.name);
    draw_text(line.place(name), TextStyle::Title, photo.name, p.text);
    if (photo.kind == catalog::PhotoKind::Raw) {
        line.space(gap);
        // place sets the cursor and moves past the badge; raw_badge then draws at that cursor.
        line.place(raw_badge_size());
        raw_badge(p);
    }
    const std::string capture =
        exposure_summary(CaptureFacts{photo.focal, photo.aperture, photo.shutter, photo.iso});
    // Without a capture summary the gap is left out too.
    if (!capture.empty()) {
        line.space(gap);
        draw_text(line.place(measure(TextStyle::Label, capture)), TextStyle::Label, capture, p.text_muted);
    }
}

SearchRowChange top_bar_search_box(float width, const theme::Palette& p, std::string& search, bool& describe_mode) {
    const float box = std::min(width, kSearchBoxMaxWidth);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float field_height = ImGui::GetFontSize() + 2 * 3.0f;
    // Centres the box in the width, so 200 of spare room moves it in by 100. start.y is the row's
    // middle, so half the framed height goes above it; the extra 6 is the margin of 3 above and
    // below the field.
    const ImVec2 min(start.x + to_32nd(0.5f * std::max(width - box, 0.0f)), std::round(start.y - (field_height + 6) / 2));
    const ImVec2 max(min.x + box, min.y + field_height + 6);
    widgets::frame(ImGui::GetWindowDrawList(), min, max, p.field, p.border, Metrics::radius);
    // The row inside the 8 x 3 margins.
    SearchRowChange change;
    // Typed text and the mode go straight into the caller's variables, and the two change flags
    // tell the caller what happened in this frame.
    semantic::search_box(ImVec2(min.x + 8, min.y + 3), ImVec2(max.x - 8, max.y - 3), p, search, describe_mode, box,
                         change.text_changed, change.chip_clicked);
    return change;
}

// Returns what was drawn, so a caller can tell an empty centre from a filled one.
CentreContent top_bar_centre(App& app, float width, const theme::Palette& p, TopBarIntent& intent) {
    const ImVec2 at = ImGui::GetCursorScreenPos();  // the area's left edge on the row's middle
    switch (app.view) {
        case ViewMode::Welcome: {
            const ImVec2 m = measure(TextStyle::Label, kPrivacyLine);
            draw_text(ImVec2(at.x, std::round(at.y - m.y / 2)), TextStyle::Label, kPrivacyLine, p.text_muted);
            return CentreContent::PrivacyLine;
        }
        case ViewMode::Edit: {
            // The open photo's id may be unset or have no row; either way the centre stays empty.
            const catalog::PhotoRecord* row = app.open_photo_id ? app.photo_row(*app.open_photo_id) : nullptr;
            if (!row) return CentreContent::Nothing;
            top_bar_photo_title(width, *row, p);
            return CentreContent::PhotoTitle;
        }
        case ViewMode::Library:
        case ViewMode::People:
        case ViewMode::Duplicates:
        {
            SearchState& search = app.search_state;
            const SearchRowChange change = top_bar_search_box(width, p, app.query.search, search.describe_mode);
            // The grid filters on every keystroke; a description waits for a pause in typing.
            const gui::Gui* gui = gui::Gui::current();
            // The scheduler decides whether a search is due now, so an intent does not follow from
            // each keystroke. Without a current gui the time is taken as 0.
            if (semantic::schedule_search(search, app.query.search, gui ? gui->input().time : 0.0, change.text_changed,
                                          change.chip_clicked))
                intent = {TopBarIntent::Kind::SearchChanged};
            return CentreContent::SearchBox;
        }
        default: return CentreContent::Nothing;
    }
}

// Items are placed from the right edge, so the order in the code is the reverse of the order on
// screen: Export, when shown, is the rightmost.
void top_bar_actions(const App& app, const theme::Palette& p, TopBarIntent& intent) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float middle = window->Pos.y + window->Size.y / 2;
    // From the right edge of the row leftwards, each item vertically centred.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, window->Pos.y));
    gui::RightToLeft row;
    // The row helper picks the horizontal position from the width, then y is centred on the bar.
    // Each size passed in must be that of the item drawn next, or its neighbour is misplaced.
    const auto place = [&](ImVec2 size) {
        row.place(size.x);
        const ImVec2 at(ImGui::GetCursorScreenPos().x, std::round(middle - size.y / 2));
        ImGui::SetCursorScreenPos(at);
        return at;
    };

    if (app.view != ViewMode::Welcome) {
        place(widgets::icon_text_button_size(icons::Icon::Export, "Export"));
        if (widgets::icon_text_button(icons::Icon::Export, "Export", p).clicked) intent = {TopBarIntent::Kind::OpenExport};
    }
    // No size means there is no save-back button at the moment, and no room is taken.
    if (const auto size = save_back::button_size(app)) {
        place(*size);
        if (save_back::save_back_button(app, p)) intent = {TopBarIntent::Kind::SaveBack};
    }
    place(widgets::icon_button_size(Metrics::toolbar_icon));
    if (widgets::icon_button(icons::Icon::Gear, Metrics::toolbar_icon, p.icon, app.settings_window_open, p.accent,
                             p.hover)
            .clicked)
        intent = {TopBarIntent::Kind::OpenSettings};
    // The hover text belongs to the item before it, so it has to come directly after its button.
    gui::hover_text("Settings");
    place(widgets::icon_button_size(Metrics::toolbar_icon));
    if (widgets::icon_button(app.dark ? icons::Icon::Sun : icons::Icon::Moon, Metrics::toolbar_icon, p.icon, false,
                             p.accent, p.hover)
            .clicked)
        intent = {TopBarIntent::Kind::ToggleTheme};
    gui::hover_text(app.dark ? "Light theme" : "Dark theme");
    // A width of 0 means no update is known, so the pill and its space are skipped.
    if (const float notice = update_notice_width(app); notice > 0) {
        place(ImVec2(notice, Metrics::button_height));
        if (update_notice(app, p)) intent = {TopBarIntent::Kind::OpenDownloadPage};
    }
    // Placed last and so leftmost: when the label changes length it grows to the left and the
    // buttons stay where they are.
    const std::string tasks = tasks_label(export_queue::running_tasks(app.tasks), app.busy_text);
    const ImVec2 at = place(measure(TextStyle::Label, tasks));
    if (label_item("tasks-label", TextStyle::Label, tasks, p.text_dim, at).clicked)
        intent = {TopBarIntent::Kind::ToggleTasks};
    gui::hover_text("Exports and other background work");
}

TopBarIntent top_bar_row(const theme::Palette& p, App& app) {
    TopBarIntent intent;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // x starts inside the window's padding, while the middle is taken from the full height of the
    // bar.
    Line line{window->WorkRect.Min.x, window->Pos.y + window->Size.y / 2};
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    line.place(ImVec2(Metrics::brand_small, Metrics::brand_small));
    widgets::brand_mark(Metrics::brand_small, p.accent, p.bar);
    line.space(gap);
    const ImVec2 brand = measure(TextStyle::Brand, kProductName);
    draw_text(line.place(brand), TextStyle::Brand, kProductName, p.text);
    line.space(10 + gap);
    bool first = true;
    for (const ViewRow& row : view_table()) {
        // Views without a tab text are left out, and the first flag puts gaps only between tabs
        // really drawn.
        if (row.tab.empty()) continue;
        if (!first) line.space(gap);
        first = false;
        view_tab(app, row.tab, row.mode, line, p, intent);
    }
    line.space(16 + gap);
    const float width = top_bar_centre_width(window->WorkRect.Max.x - line.x);
    // A long file name is cut off at the centre's edge instead of running into the actions.
    // Passing true intersects this with the clip area already in force.
    ImGui::PushClipRect(ImVec2(line.x, window->Pos.y), ImVec2(line.x + width, window->Pos.y + window->Size.y), true);
    // y is the middle of the row, which is what the title, privacy line and search box all centre
    // on.
    ImGui::SetCursorScreenPos(ImVec2(line.x, line.middle));
    top_bar_centre(app, width, p, intent);
    ImGui::PopClipRect();
    top_bar_actions(app, p, intent);
    return intent;
}

}  // namespace vantorel::ui::views
