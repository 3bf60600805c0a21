/*
 * Shows the state of the catalog check, the backup schedule and the list of backups, and asks
 * before a backup is restored. The drawing functions return a CatalogIntent instead of acting, and
 * run_catalog_intent is where the App is then changed. A restore takes two steps: a click in the
 * list sets app.pending_restore, and restore_backup_window shows while that is set. The badge and
 * the settings section both poll a running check before they draw, so either one keeps its report
 * coming in.
 */
#include "vantorel/ui/views/library/catalog_ui.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/settings/settings.hpp"

namespace vantorel::ui::views {

namespace {

using theme::TextStyle;
using State = CatalogHealth::State;
using Kind = CatalogIntent::Kind;

// Seconds between redraws while a check runs, so that its report is taken without any input.
constexpr double kCheckRepaint = 0.2;
// The restore window's texts wrap at this width.
constexpr float kRestoreTextWidth = 340;

// The label is shown, while the value is what gets stored and compared with listing.schedule.
constexpr std::array<ScheduleChoice, 3> kSchedules{{
    {"Daily", "daily"},
    {"Weekly", "weekly"},
    {"Only by hand", "manual"},
}};

// The text at the cursor; wrapped at the column's right edge when asked.
void text(std::string_view s, TextStyle style, gui::Rgba colour, bool wrap = false) {
    // The lower limit of 1 keeps a column with no room left from giving 0, which here stands for
    // text that is not wrapped.
    const float width = wrap ? std::max(ImGui::GetContentRegionAvail().x, 1.0f) : 0.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    theme::draw_text(ImGui::GetWindowDrawList(), at, style, s, colour, width);
    // Measured with the same width as it was drawn, so the space reserved matches the wrapped
    // lines.
    ImGui::Dummy(theme::measure(style, s, width));
}

// The text in a row as high as a button, centred on it; the cursor then follows on the same line.
void row_text(std::string_view s, TextStyle style, gui::Rgba colour) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 size = theme::measure(style, s);
    theme::draw_text(ImGui::GetWindowDrawList(),
                     ImVec2(start.x, std::round(start.y + (theme::Metrics::button_height - size.y) / 2)), style, s,
                     colour);
    // The space is as high as a button although the text is lower, so buttons that follow on the
    // line sit level with it.
    ImGui::Dummy(ImVec2(size.x, theme::Metrics::button_height));
    ImGui::SameLine();
}

gui::Rgba disc_colour(const CatalogHealth& health, const theme::Palette& p) {
    switch (health.state) {
        case State::Ok: return p.green;
        case State::Damaged: return p.red;
        case State::Checking: break;
    }
    return p.text_muted;
}

// Also asks for the glyphs of the path, which may hold characters beyond the interface's own.
// backup_count_text has this side effect through it.
std::string shown_path(const std::filesystem::path& path) {
    std::string s = catalog::path_text(path);
    theme::want_glyphs(s);
    return s;
}

// Takes a finished check's report; a redraw at once when one came (what it changed, the status
// toast too, is drawn without waiting for input), after 200 ms while a check runs.
void poll(gui::Gui& gui, App& app) {
    if (app.poll_catalog_check()) gui.repaint().now();
    // The state is read after the poll, which may just have changed it.
    if (app.catalog_health.state == State::Checking) gui.repaint().after(kCheckRepaint);
}

}  // namespace

std::span<const ScheduleChoice> schedule_choices() { return kSchedules; }

std::string_view health_text(const CatalogHealth& health) {
    switch (health.state) {
        case State::Ok: return "Catalog OK";
        case State::Damaged: return "Catalog damaged";
        case State::Checking: break;
    }
    return "Checking catalog\u2026";
}

std::string badge_hover_text(const CatalogHealth& health) {
    constexpr std::string_view kTitle = "Catalog backups and check";
    // The problem text is used in the damaged state alone; in the others the hover shows the title
    // by itself.
    if (health.state != State::Damaged) return std::string(kTitle);
    return health.problem + "\n" + std::string(kTitle);
}

// The input is in milliseconds. Division cuts toward zero, so a negative remainder takes one more
// second off: -1 gives second -1, while -1000 also gives -1 and 1999 gives 1.
std::string backup_date_text(std::int64_t modified) {
    // Whole seconds toward the past, also before 1970.
    const std::int64_t seconds = modified / 1000 - (modified % 1000 < 0 ? 1 : 0);
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The comparison catches a time that does not fit a narrower time_t. Then, or when the
    // conversion fails, the text is empty.
    if (static_cast<std::int64_t>(time) != seconds || !::localtime_r(&time, &local)) return {};
    return fmt::format("{:%Y-%m-%d %H:%M}", local);
}

// Below one megabyte the size is rounded up, so 1 byte shows as 1 KB and 0 bytes as 0 KB. From
// there on it has one decimal: 1572864 bytes show as "1.5 MB".
std::string backup_size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1'048'576;
    if (bytes < kMiB) return fmt::format("{} KB", (bytes + 1023) / 1024);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / static_cast<double>(kMiB));
}

std::string backup_count_text(std::size_t count, const std::filesystem::path& folder) {
    return fmt::format("{} backups in {}", count, shown_path(folder));
}

CatalogIntent badge_row(const CatalogHealth& health, const theme::Palette& p) {
    const std::string_view label = health_text(health);
    const ImVec2 label_size = theme::measure(TextStyle::Fine, label);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The disc sits on the label's middle line.
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::round(start.y + (label_size.y - kBadgeSide) / 2)));
    const gui::Response dot = gui::allocate_exact("##catalog-dot", ImVec2(kBadgeSide, kBadgeSide));
    ImGui::GetWindowDrawList()->AddCircleFilled(
        ImVec2((dot.min.x + dot.max.x) / 2, (dot.min.y + dot.max.y) / 2), kBadgeRadius,
        gui::to_toolkit(disc_colour(health, p)), 16);
    ImGui::SameLine();
    // The disc was placed lower or higher than the line, so the cursor returns to the starting
    // height before the label is laid out.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y));
    const gui::Response r = gui::allocate_exact("##catalog-state", label_size);
    theme::draw_text(r.min, TextStyle::Fine, label, p.text_muted);
    gui::hover_text(badge_hover_text(health));
    // Only the label's click is read; the disc is there to be seen.
    return r.clicked ? CatalogIntent{Kind::OpenSettings, {}, {}} : CatalogIntent{};
}

CatalogIntent backup_section_body(const CatalogHealth& health, std::string_view backup_note,
                                  const CatalogBackups& listing, const theme::Palette& p) {
    // Holds one intent per frame. Should two widgets report a click, the one drawn later replaces
    // the earlier.
    CatalogIntent intent;
    settings_heading("CATALOG BACKUP & CHECK", p.text_muted);

    row_text(health_text(health), TextStyle::Body, p.text);
    if (widgets::theme_button("Check now", false, p).clicked) intent = {Kind::CheckNow, {}, {}};
    ImGui::SameLine();
    if (widgets::theme_button("Back up now", false, p).clicked) intent = {Kind::BackUpNow, {}, {}};

    row_text("Back up by itself", TextStyle::Label, p.text_dim);
    for (std::size_t i = 0; i < kSchedules.size(); ++i) {
        const ScheduleChoice& choice = kSchedules[i];
        if (i > 0) ImGui::SameLine();
        // Byte for byte: a text stored by another program selects none.
        if (widgets::theme_button(choice.label, listing.schedule == choice.value, p).clicked)
            intent = {Kind::SetSchedule, std::string(choice.value), {}};
    }

    if (health.state == State::Damaged) text("Problems found: " + health.problem, TextStyle::Small, p.red, true);
    if (!backup_note.empty()) {
        theme::want_glyphs(backup_note);
        text(backup_note, TextStyle::Fine, p.text_muted, true);
    }
    text(backup_count_text(listing.backups.size(), listing.folder), TextStyle::Fine, p.text_muted, true);

    // With no backups the count above is the last line, and no empty list box is opened.
    if (listing.backups.empty()) return intent;
    const float row = theme::Metrics::button_height + ImGui::GetStyle().ItemSpacing.y;
    // The list is as high as its rows until it reaches kBackupListHeight, and scrolls from there.
    // With rows of 30, three backups ask for 90.
    const float height = std::min(kBackupListHeight, row * static_cast<float>(listing.backups.size()));
    ImGui::BeginChild(kBackupListId, ImVec2(0, height), false);
    for (std::size_t i = 0; i < listing.backups.size(); ++i) {
        const catalog::BackupEntry& entry = listing.backups[i];
        // Each row's button has the same label, so the index is needed to tell which one was
        // clicked.
        ImGui::PushID(static_cast<int>(i));
        row_text(backup_date_text(entry.modified) + " \u00b7 " + backup_size_text(entry.bytes), TextStyle::Small,
                 p.text_dim);
        // This merely picks the backup. Nothing is replaced until the restore window is confirmed.
        if (widgets::theme_button("Restore\u2026", false, p).clicked) intent = {Kind::ChooseRestore, {}, entry.path};
        ImGui::PopID();
    }
    ImGui::EndChild();
    return intent;
}

CatalogIntent restore_window_body(const std::filesystem::path& backup, const theme::Palette& p) {
    CatalogIntent intent;
    const std::string name = utf8_lossy(backup.filename().native());
    theme::want_glyphs(name);
    text(name, TextStyle::Strong, p.text);
    const std::string_view body =
        "Ratings, albums and edits made since this backup are replaced. The catalog as it is now is backed up "
        "first, so you can go back.";
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The width is fixed, unlike in text(), because this window sizes itself to its contents and
    // so offers no settled column width to wrap at.
    theme::draw_text(ImGui::GetWindowDrawList(), at, TextStyle::Label, body, p.text_dim, kRestoreTextWidth);
    ImGui::Dummy(theme::measure(TextStyle::Label, body, kRestoreTextWidth));
    ImGui::Dummy(ImVec2(0, 8));
    if (widgets::icon_text_button(icons::Icon::None, "Restore", p).clicked) intent = {Kind::Restore, {}, backup};
    ImGui::SameLine();
    // On the primary button's middle line.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (theme::Metrics::primary_height - theme::Metrics::button_height) / 2);
    if (widgets::theme_button("Cancel", false, p).clicked) intent = {Kind::CancelRestore, {}, {}};
    return intent;
}

void run_catalog_intent(gui::Gui& gui, App& app, const CatalogIntent& intent) {
    switch (intent.kind) {
        case Kind::OpenSettings: app.settings_window_open = true; break;
        case Kind::CheckNow: app.start_catalog_check(false); break;
        case Kind::BackUpNow: app.back_up_catalog(); break;
        case Kind::SetSchedule: app.set_backup_schedule(intent.schedule); break;
        case Kind::ChooseRestore: app.pending_restore = intent.backup; break;
        case Kind::CancelRestore: app.pending_restore.reset(); break;
        case Kind::Restore:
            // Cleared before the restore begins, so the window closes whatever the outcome. This
            // destroys the path held by the App, so intent.backup must be a copy of its own.
            app.pending_restore.reset();
            app.restore_catalog_backup(intent.backup, gui);
            break;
        case Kind::None: break;
    }
}

void catalog_status_badge(gui::Gui& gui, App& app, const theme::Palette& p) {
    // Polled before drawing, so a report that has just arrived shows in this very frame.
    poll(gui, app);
    run_catalog_intent(gui, app, badge_row(app.catalog_health, p));
}

void catalog_backup_section(gui::Gui& gui, App& app, const theme::Palette& p) {
    ImGui::Dummy(ImVec2(0, 12));
    poll(gui, app);
    const CatalogIntent intent = backup_section_body(app.catalog_health, app.backup_note, app.catalog_backups(), p);
    // Runs after the body is done with the listing, since a backup or a new schedule may change
    // it.
    run_catalog_intent(gui, app, intent);
}

void restore_backup_window(gui::Gui& gui, App& app, const theme::Palette& p) {
    // The window exists exactly as long as a backup is waiting to be confirmed.
    if (!app.pending_restore) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    CatalogIntent intent;
    if (ImGui::Begin(kRestoreWindow, &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoSavedSettings))
        intent = restore_window_body(*app.pending_restore, p);
    ImGui::End();
    // Closing by the title bar counts as Cancel and overrides a button clicked in the same frame.
    // Without it pending_restore would stay set and the window would be back on the next frame.
    if (!open) intent = {Kind::CancelRestore, {}, {}};
    run_catalog_intent(gui, app, intent);
}

}  // namespace vantorel::ui::views
