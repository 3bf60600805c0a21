// Exports started from the window: the task, its job and the worker that runs it.

#include <utility>

#include <fmt/format.h>

#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/codecs/video/video.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/batch.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/export/export_queue.hpp"
#include "vantorel/ui/export/xmp_embed.hpp"

namespace vantorel::ui {

namespace {

namespace fs = std::filesystem;

// The photos of the ids with their recipes; a photo whose edits cannot be read becomes a failure
// of the task (nothing is written for it).
std::vector<ExportJobItem> export_items(std::span<const std::int64_t> ids, std::size_t count,
                                        const BatchSource& source, export_queue::ExportTask& task) {
    // Each pass lets recipe_for_export_next take ids off the front of rest, until it returns
    // nothing. The count merely reserves space.
    std::vector<ExportJobItem> items;
    items.reserve(count);
    std::span<const std::int64_t> rest = ids;
    for (;;) {
        // Kept to find the id a failure belongs to: if 5 ids were left before the call and 2 after
        // it, the last one taken is at index 5 - 2 - 1 = 2.
        const std::span<const std::int64_t> before = rest;
        auto next = recipe_for_export_next(rest, source);
        if (!next) break;
        // Counts readable and unreadable photos alike, so a task whose photos all failed still has
        // a total above 0.
        ++task.total;
        if (*next) {
            items.push_back(std::move(**next));
            continue;
        }
        // The id taken last is the unreadable one.
        const catalog::PhotoRecord* row = source.listed(before[before.size() - rest.size() - 1]);
        // A photo that is no longer listed is logged with an empty name, and its error is kept.
        task.log->entries.emplace_back(row ? row->name : std::string(), std::move(next->error()));
        // A failure is finished work too; without this the done count would stay below the total.
        task.done->fetch_add(1);
    }
    return items;
}

}  // namespace

// With a fixed path the existing file is replaced; with just a folder the export uses the Unique
// collision rule.
void App::start_export(std::span<const std::int64_t> ids, std::size_t count, const fs::path& out_dir,
                       std::optional<fs::path> fixed_path) {
    ExportOptions options = export_options;
    // Made before the options are moved into the call below.
    std::string title = export_queue::export_title(count, options.format);
    const auto collision = fixed_path ? export_queue::Collision::Replace : export_queue::Collision::Unique;
    spawn_export_job(ids, count, out_dir, std::move(fixed_path), std::move(options), std::move(title), false, collision);
}

void App::export_selection() { export_to_folder(selected_ids()); }

void App::export_to_folder(const std::vector<std::int64_t>& ids) {
    auto folder = dialogs::pick_folder();
    if (!folder) {
        status_text = folder.error();
        return;
    }
    // An empty optional means the dialog was cancelled: nothing starts and the status text stays.
    if (*folder) start_export(ids, ids.size(), **folder, std::nullopt);
}

// Serves photos as well as videos: a video asks for a folder, any other file for a full file name
// through the save dialog.
void App::export_video() {
    if (!open_photo_id) return;
    const catalog::PhotoRecord* listed = photo_row(*open_photo_id);
    if (!listed) return;
    // Copied, so the rest does not depend on the listed row staying in place while a dialog is
    // open.
    const catalog::PhotoRecord row = *listed;
    const std::int64_t ids[] = {row.id};
    if (codecs::is_video_path(row.path)) {
        auto folder = dialogs::pick_folder(std::string(kExportVideoTitle));
        if (!folder) {
            status_text = folder.error();
        } else if (*folder) {
            start_export(ids, 1, **folder, std::nullopt);
        }
        return;
    }
    const ExportOptions options = export_queue::export_options_for_photo(export_options, row);
    auto name = export_queue::file_name_for(options, row, 0, file_extension(options.format));
    if (!name) {
        status_text = std::move(name.error());
        return;
    }
    auto chosen = dialogs::save_file(*name);
    if (!chosen) {
        status_text = chosen.error();
        return;
    }
    if (!*chosen) return;
    // The save dialog asked before replacing: the chosen file is the one to write.
    start_export(ids, 1, (*chosen)->parent_path(), **chosen);
    status_text = kExportingFullSize;
}

// Gathers everything the worker needs here, before it starts: recipes, XMP packets, options and
// device handles. The early returns come before the task is added to the list, so a refused export
// leaves no entry.
void App::spawn_export_job(std::span<const std::int64_t> ids, std::size_t count, const fs::path& out_dir,
                           std::optional<fs::path> fixed_path, ExportOptions options, std::string title, bool notify,
                           export_queue::Collision collision) {
    if (!engine) return;
    export_queue::ExportTask task;
    task.title = std::move(title);
    const BatchSource source{photos, catalog, open_photo_id, recipe};
    std::vector<ExportJobItem> items = export_items(ids, count, source, task);
    // No photo was found for the ids, readable or not, so there is nothing to show.
    if (task.total == 0) return;
    // One path cannot hold several photos: each would replace the one before.
    if (fixed_path && task.total > 1) {
        // The total includes unreadable photos, so two ids with one path are refused even if just
        // one could be written.
        log::get("vantorel_ui::export_queue")
            ->error("export: {} photos cannot all be written to {}; nothing was started", task.total,
                    catalog::path_text(*fixed_path));
        return;
    }

    // The XMP packets are looked up while items still holds the photos; the move below empties it.
    export_queue::ExportJob job;
    if (options.keep_metadata && !options.copyright_only)
        for (const ExportJobItem& item : items)
            if (auto packet = xmp_packet_for_photo(catalog, item.record.id)) job.xmp.emplace(item.record.id, *packet);
    job.photos = std::move(items);
    job.options = std::move(options);
    job.out_dir = out_dir;
    job.fixed_path = std::move(fixed_path);
    job.assets = render_assets;
    job.models_dir = ai_context.models_dir;
    job.device = engine->device_handle();
    job.queue = engine->queue_handle();
    // Has to come before the task is moved into the list, because the job is connected to the
    // local object.
    export_queue::share_task(job, task);
    job.hevc = video_codec == 1;
    job.notify = notify;
    job.collision = collision;
    job.sender = job_tx;
    tasks.push_back(std::move(task));
    tasks_window_open = true;
    // Every photo failed to be read. The task stays listed with its errors, and since no worker
    // will run to mark it finished, that is done here.
    if (job.photos.empty()) {
        job.finished->store(true);
        return;
    }
    // A body that throws still ends its task: run_export_job sets `finished` however it leaves.
    spawn_worker([job = std::move(job)]() mutable { export_queue::run_export_job(std::move(job)); });
}

}  // namespace vantorel::ui
