#pragma once

// The catalog's health and backups: the status badge of the library's left panel footer, the
// Settings section "CATALOG BACKUP & CHECK" and the "Restore this backup?" window.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/catalog/backup.hpp"
#include "vantorel/ui/app/catalog_check.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {

class App;

namespace views {

// What the user asked for in the badge, the section or the restore window.
struct CatalogIntent {
    enum class Kind : std::uint8_t {
        None,
        OpenSettings,
        CheckNow,
        BackUpNow,
        SetSchedule,    // `schedule`
        ChooseRestore,  // `backup`
        CancelRestore,
        Restore,        // `backup`
    };
    Kind kind = Kind::None;
    std::string schedule;
    std::filesystem::path backup;
    bool operator==(const CatalogIntent&) const = default;
};

// The badge's disc: 6 x 6 points with a disc of this radius at its centre.
inline constexpr float kBadgeSide = 6;
inline constexpr float kBadgeRadius = 2.8f;
// The backup list's height at most.
inline constexpr float kBackupListHeight = 110;
// The toolkit names of the list and the window.
inline constexpr const char* kBackupListId = "backup-list";
inline constexpr const char* kRestoreWindow = "Restore this backup?";

// The schedule buttons with the stored text each stands for.
struct ScheduleChoice {
    std::string_view label;
    std::string_view value;
};
std::span<const ScheduleChoice> schedule_choices();

// "Catalog OK", "Checking catalog…" or "Catalog damaged".
std::string_view health_text(const CatalogHealth& health);
// The badge's hover text: the problem text (when damaged) above "Catalog backups and check".
std::string badge_hover_text(const CatalogHealth& health);
// A backup's time (ms since 1970 UTC) as local "%Y-%m-%d %H:%M"; empty when it cannot be shown.
std::string backup_date_text(std::int64_t modified);
// Below 1 MiB whole KiB rounded up ("2 KB"), from there MiB with one decimal ("1.0 MB").
std::string backup_size_text(std::uint64_t bytes);
// "<count> backups in <folder>", whatever the count.
std::string backup_count_text(std::size_t count, const std::filesystem::path& folder);

// The drawing alone, from what the App holds; what the user asked for.
CatalogIntent badge_row(const CatalogHealth& health, const theme::Palette& palette);
CatalogIntent backup_section_body(const CatalogHealth& health, std::string_view backup_note,
                                  const CatalogBackups& listing, const theme::Palette& palette);
CatalogIntent restore_window_body(const std::filesystem::path& backup, const theme::Palette& palette);

// Carries out what the user asked for.
void run_catalog_intent(gui::Gui& gui, App& app, const CatalogIntent& intent);

// The badge: polls the check (a repaint after 200 ms while it runs), draws the disc and its text;
// a click opens the Settings window.
void catalog_status_badge(gui::Gui& gui, App& app, const theme::Palette& palette);
// The Settings section: check now, back up now, the schedule and the backups, each with
// "Restore…"; the list is read from disk every frame it is drawn.
void catalog_backup_section(gui::Gui& gui, App& app, const theme::Palette& palette);
// The confirmation window while a backup is chosen; its "Restore" restores it.
void restore_backup_window(gui::Gui& gui, App& app, const theme::Palette& palette);

}  // namespace views
}  // namespace vantorel::ui
