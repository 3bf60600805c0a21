// The catalog check's App side, the manual backup, the schedule and the restore.

#include "app/workers.hpp"
#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

CatalogCheckBody default_catalog_check_body() {
    return [](const CatalogCheckSender& tx, const std::filesystem::path& path, bool with_backup) {
        workers::catalog_check_worker(tx, path, with_backup);
    };
}

void App::start_catalog_check(bool with_scheduled_backup) {
    std::filesystem::path path = catalog.path();
    auto [tx, rx] = make_channel<CatalogCheckMsg>();
    check_started = true;
    catalog_health = CatalogHealth::checking();
    // The receiving end of a check still running goes: its report is dropped when it comes.
    check_results.emplace(std::move(rx));
    // The body owns the sending end: once it ends, sent or not, the receiver sees it gone.
    spawn_worker([body = catalog_check_body, tx = std::move(tx), path = std::move(path), with_scheduled_backup] {
        body(tx, path, with_scheduled_backup);
    });
}

bool App::poll_catalog_check() {
    if (!check_started) start_catalog_check(true);
    if (!check_results) return false;
    std::optional<CatalogCheckMsg> report = check_results->try_recv();
    if (!report) {
        if (!check_results->disconnected()) return false;
        // The worker ended (or threw) without a report: that check failed.
        report = CatalogCheckMsg{std::unexpected(std::string(kCheckStopped)), std::nullopt};
    }
    check_results.reset();
    if (report->check) {
        catalog_health = CatalogHealth::ok();
    } else {
        status_text = "The catalog has problems: " + report->check.error() + ". Restore a backup in Settings.";
        catalog_health = CatalogHealth::damaged(report->check.error());
    }
    if (report->backup_note) backup_note = std::move(*report->backup_note);
    return true;
}

CatalogBackups App::catalog_backups() {
    return {catalog.backup_every(), catalog.backups(), catalog.backups_dir()};
}

void App::back_up_catalog() {
    auto made = catalog.make_backup("manual");
    backup_note = made ? "Backup made: " + catalog::path_text(*made) : "Backup failed: " + made.error().text();
}

void App::set_backup_schedule(std::string_view every) {
    if (auto stored = catalog.set_meta("backup.every", every); !stored)
        status_text = "The setting was not saved: " + stored.error().text();
}

void App::restore_catalog_backup(const std::filesystem::path& backup, gui::Gui& gui) {
    // An edit still waiting for its history step is kept in the copy made before the restore; so
    // is a paste or sync under way, whose photo ids name other photos afterwards.
    commit_pending_label();
    finish_edits_job();
    auto restored = catalog.restore_backup(backup);
    if (!restored) {
        backup_note = "Restore failed: " + restored.error().text();
        return;
    }
    backup_note = "Restored. The catalog before it was saved as " + catalog::path_text(*restored);
    selection.clear();
    grid_anchor.reset();
    open_photo_id.reset();
    pending_history_label.reset();
    deferred_history_label.reset();
    recipe = Recipe{};
    undo_list = UndoList{};
    history_rows.clear();
    snapshots.clear();
    // The restored catalog may hold other photos under the same ids: nothing kept by id stays.
    // The thumbnail threads stop (a decode under way finishes) and what they sent is taken first,
    // so that no thumbnail of an old photo arrives later under its id.
    thumb_cache.pool.reset();
    actions::drain_jobs(*this, gui);
    std::vector<std::int64_t> thumbnails;
    for (const auto& [id, texture] : thumb_cache.textures) thumbnails.push_back(id);
    for (const std::int64_t id : thumbnails) thumb_cache.forget(id, gui.textures());
    thumb_cache.failed.clear();
    thumb_cache.in_flight.clear();
    source_texture.reset();
    source_photo.reset();
    shown_picture.reset();
    display_texture.reset();
    before_texture.reset();
    preview_copies = PreviewCopies{};
    full_res_photo.reset();
    load_failed_photo.reset();
    // Work for the photo that was open reports to nobody now: its busy text goes.
    if (busy_work && busy_work->photo != 0) settle_busy(*busy_work);
    sam_cache.reset();
    // The last dust finding names its photo by id: another photo may hold that id now.
    views::spots_ui::forget_last_finding();
    coach_photo.reset();
    last_preset.reset();
    preset_preview.reset();
    // The description search's ranking names photos by id: it is worked out again for the new ones.
    search_state.last_result.reset();
    // "Save back" would otherwise replace the file of whichever photo now has a handed-over id.
    clear_handed_over_photos();
    library.task_progress = TaskProgress::new_();
    // The duplicate groups name photos by id: the view scans the restored catalog anew.
    duplicates_state = views::dup_ui::DuplicatesState::new_();
    // The library undo records name photos of the catalog that was replaced.
    library_undo.clear();
    reload_photos();
    start_catalog_check(false);
}

}  // namespace vantorel::ui
