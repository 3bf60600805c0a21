/*
 * Holds the App's start and end, its worker threads, and the path from choosing a photo to having
 * it ready for editing. Opening a photo replaces the recipe, history, undo list and snapshots
 * together, and in the edit view starts a decode. Decodes and AI planes run on workers that get
 * copies of what they need and answer through the job channel. The busy text remembers which work
 * set it, so late work cannot clear a newer text. Files given from outside are looked up, imported
 * if unknown, and opened through the same path.
 */
#include "vantorel/ui/app/app.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "app/workers.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/codecs/lib.hpp"
#include "vantorel/contract/ai_target.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/asset_refs.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {

// ---- Workers ----

void Workers::spawn(std::function<void()> work, WorkerFailure failed) {
    // Finished threads are collected here, at the next spawn, so the list does not grow with each
    // job. A std::thread must be joined before it is destroyed, and the join is short because the
    // flag is set as the worker's last step.
    std::erase_if(workers_, [](Worker& w) {
        if (!w.finished->load()) return false;
        w.thread.join();
        return true;
    });
    // Shared by the thread and its list entry: the flag keeps its address when the vector moves
    // its entries, and it lives until both have let go.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), failed = std::move(failed), finished] {
        std::string text;
        try {
            work();
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
            text = "unknown error";
        }
        if (!text.empty()) {
            log::get("vantorel_ui::workers")->error("a worker ended with an exception: {}", text);
            if (failed) {
                try {
                    failed(text);
                } catch (...) {
                    // Reporting the failure itself failed; the log line stays.
                }
            }
        }
        // Set after the failure callback has run, so a worker that is still reporting its failure
        // counts as running.
        finished->store(true);
    });
    workers_.push_back({std::move(thread), std::move(finished)});
}

void Workers::join_all() {
    for (Worker& w : workers_)
        if (w.thread.joinable()) w.thread.join();
    workers_.clear();
}

std::size_t Workers::running() const {
    // The list's size would be too high, since finished workers stay in it until the next spawn.
    return static_cast<std::size_t>(std::ranges::count_if(workers_, [](const Worker& w) { return !w.finished->load(); }));
}

// ---- Files handed over from outside ----

namespace {
struct HandedOver {
    std::mutex mutex;
    std::unordered_set<std::int64_t> ids;
};
HandedOver& handed_over() {
    static HandedOver state;
    return state;
}
}  // namespace

std::unordered_set<std::int64_t> handed_over_photos() {
    // The set is copied while the lock is held, so the caller can walk its copy while another
    // thread adds or clears ids.
    std::lock_guard lock(handed_over().mutex);
    return handed_over().ids;
}

void add_handed_over_photos(const std::vector<std::int64_t>& ids) {
    std::lock_guard lock(handed_over().mutex);
    handed_over().ids.insert(ids.begin(), ids.end());
}

void clear_handed_over_photos() {
    std::lock_guard lock(handed_over().mutex);
    handed_over().ids.clear();
}

// ---- Construction ----

App::App(catalog::Catalog cat, std::pair<JobSender, JobReceiver> channel)
    : catalog(std::move(cat)),
      search_state([this] {
          // The wake function is still empty during construction and is set afterwards by new_, so
          // it is tested at each call. The lambda keeps this, which means the App must stay at one
          // address; new_ holds it in a unique_ptr for its whole life.
          if (wake_) wake_();
      }),
      editor_channel(ui::channel<ext_editors::PreparedFile>([this] {
          if (wake_) wake_();
      })),
      job_rx(std::move(channel.second)),
      job_tx(std::move(channel.first)) {}

App::~App() {
    // A paste or sync under way reaches every target.
    finish_edits_job();
    // Running exports stop before their next photo rather than finishing their jobs.
    for (const export_queue::ExportTask& task : tasks)
        if (task.running()) task.cancel->store(true);
    model_store.stop();
    if (video_player) video_player->halt();
    // The face job finds nobody listening and ends before its next photo.
    people_state.job.reset();
    // Joined last: this waits for every worker still running, so the stop requests above have to
    // be out first or closing would wait for whole jobs.
    workers_.join_all();
}

std::expected<std::unique_ptr<App>, catalog::CatalogError> App::new_(gui::Gui& gui,
                                                                     std::optional<engine::Engine> engine,
                                                                     LaunchOptions options,
                                                                     std::function<void()> wake) {
    theme::install_fonts(gui.context());
    theme::apply_theme(gui.context(), true);
    auto cat = catalog::Catalog::open(options.catalog);
    if (!cat) return std::unexpected(cat.error());
    // The channel takes a copy of wake before the next line moves it into the App. In the other
    // order the channel would get an emptied function.
    std::unique_ptr<App> app(new App(std::move(*cat), channel<JobMsg>(wake)));
    app->wake_ = std::move(wake);

    // Imported before reload_photos below, so the first list already holds these photos.
    if (options.import) app->import_start_folder(*options.import);
    if (options.open_tool) {
        app->open_tool_sections.insert(*options.open_tool);
        if (const ToolSpec* tool = tools::find(*options.open_tool))
            app->tool_group = static_cast<std::uint8_t>(tool->group);
    }
    // The AI runtime starts with the first model run, as on the command line.
    app->ai_context = ai::AiContext::on_demand(options.models);
    app->engine = std::move(engine);
    app->dark = options.dark;
    app->view = options.view;
    app->crop_active = options.crop;
    app->mask_overlay = options.mask_overlay;
    app->screenshot = options.screenshot;
    app->settings_file = options.settings;
    // A settings file of its own (the default catalog's) lies in a folder made for it, as the
    // catalog's is made when it opens.
    if (options.settings && options.settings->has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(options.settings->parent_path(), ignored);
    }
    // settings_path() looks at settings_file, so the site can be read only after that has been set
    // above.
    app->site = site_address(app->settings_path());
    app->update_check.address = app->site;
    app->update_check.wake = app->wake_;
    app->picture_cache.set_wake(app->wake_);
    app->asset_cache.places.catalog = options.catalog;
    app->render_assets = codecs::assets::scan_library();
    app->reload_photos();

    if (!app->photos.empty()) {
        // The first listed photo with the requested name wins. Without a requested name, or when
        // no photo has it, the first photo of the list is opened.
        auto named = std::ranges::find_if(app->photos, [&](const catalog::PhotoRecord& p) {
            return options.photo && p.name == *options.photo;
        });
        app->select_only_and_open(named != app->photos.end() ? named->id : app->photos.front().id);
    } else if (app->view == ViewMode::Library && !app->screenshot) {
        app->view = ViewMode::Welcome;
    }
    // Comes after the photo chosen above, so files given at launch are the ones left open.
    if (!options.files.empty()) app->open_paths(options.files);

    if (options.demo_edit) {
        // Any light edit of the recipe goes first, so that the one inserted at the front below is
        // the only one.
        std::erase_if(app->recipe.edits, [](const Edit& e) { return e.tool == "light"; });
        json::Object light;
        light.insert_or_assign("exposure", 0.6);
        light.insert_or_assign("contrast", 25.0);
        light.insert_or_assign("highlights", -70.0);
        light.insert_or_assign("shadows", 55.0);
        light.insert_or_assign("whites", 15.0);
        light.insert_or_assign("blacks", -20.0);
        app->recipe.edits.insert(app->recipe.edits.begin(), Edit::new_("light", std::move(light), app->recipe));
        if (options.mask_overlay)
            app->add_mask_node("Linear", MaskShape{MaskShape::Linear{{0.5f, 0.15f}, {0.5f, 0.72f}}});
        app->edit_changed("Light");
    }
    // The crop tool's working state comes with the crop tool; its flag asks for a render.
    if (options.crop) app->preview_dirty = true;
    if (options.coach) {
        app->edit.coach_panel = true;
        app->coach_refresh = true;
    }
    app->export_window_open = options.export_;
    return app;
}

void App::import_start_folder(const std::filesystem::path& given) {
    std::error_code ec;
    if (!std::filesystem::exists(given, ec)) {
        // A missing folder would be recorded as a library root holding nothing.
        status_text = fmt::format("The folder {} does not exist.", catalog::path_text(given));
        return;
    }
    const std::filesystem::path folder = catalog::import::resolved_path(given);
    // A folder is recorded as a library root, and nothing is imported if that fails. A single file
    // skips this step and is imported without a root.
    if (std::filesystem::is_directory(folder, ec) && !catalog.add_root(catalog::path_text(folder))) return;
    const auto files = catalog::import::import_candidates(folder);
    (void)catalog::import::import_files(catalog, files);
}

void App::set_busy(std::string text, BusyWork work) {
    busy_text = std::move(text);
    busy_work = std::move(work);
}

void App::settle_busy(const BusyWork& work) {
    // Work that is no longer the current one leaves the text alone. If decoding photo 5 ends after
    // photo 7 has set its own text, the two differ and photo 7's text stays. The argument may be
    // *busy_work itself, so it must not be read after the reset.
    if (busy_work && *busy_work != work) return;
    busy_text.clear();
    busy_work.reset();
}

// ---- Library ----

const catalog::PhotoRecord* App::photo_row(std::int64_t id) const {
    // The result points into photos, so it must not be kept across a reload of that list.
    auto it = std::ranges::find(photos, id, &catalog::PhotoRecord::id);
    return it == photos.end() ? nullptr : &*it;
}

std::vector<std::int64_t> App::selected_ids() const {
    std::vector<std::int64_t> ids;
    // Walking the list gives the ids in display order and leaves out selected photos that are not
    // listed. With nothing left, the open photo stands in, listed or not.
    for (const catalog::PhotoRecord& p : photos)
        if (selection.contains(p.id)) ids.push_back(p.id);
    if (ids.empty() && open_photo_id) ids.push_back(*open_photo_id);
    return ids;
}

// ---- Opening ----

void App::show_view(ViewMode mode) {
    // Set before any photo is opened, because open_photo starts a decode only when the view is
    // already Edit.
    view = mode;
    if (mode != ViewMode::Edit) return;
    // Opening in the edit view loads the photo already.
    if (!open_photo_id && !photos.empty()) select_only_and_open(photos.front().id);
    else load_current_photo();
}

void App::select_only_and_open(std::int64_t id) {
    selection = {id};
    grid_anchor = id;
    open_photo(id);
}

void App::open_photo(std::int64_t id) {
    // A paste or sync under way first reaches every target, so none opens with its old recipe.
    finish_edits_job();
    if (open_photo_id == id) return;
    // The waiting history step belongs to the photo still open, so it is committed before the id
    // and the recipe change.
    commit_pending_label();
    open_photo_id = id;
    coach_refresh = true;
    edit.selected_layer.reset();
    edit.pending_point.reset();
    edit.brush_target.reset();

    auto stored = catalog.load_recipe(id);
    recipe_loaded = stored.has_value();
    recipe_saved = recipe_loaded;
    if (stored) {
        recipe = std::move(*stored);
    } else {
        // The default recipe is shown, but never saved over the stored one.
        recipe = Recipe();
        std::string name;
        if (const catalog::PhotoRecord* row = photo_row(id)) name = row->name;
        else name = fmt::format("photo {}", id);
        status_text = unreadable_edits_text(name, stored.error());
    }
    auto rows = catalog.history(id);
    history_rows = rows ? std::move(*rows) : std::vector<catalog::HistoryEntry>{};
    // The undo list starts from this photo's recipe; otherwise undo could bring back the edits of
    // the photo before it.
    undo_list = UndoList(recipe);
    pending_history_label.reset();
    auto shots = catalog.snapshots(id);
    snapshots = shots ? std::move(*shots) : std::vector<catalog::SnapshotEntry>{};
    // Cropping goes on with a fresh state holding this photo's own geometry for a cancel.
    if (crop_active) {
        crop_state.reset();
        crop_state.saved = recipe.geometry;
        brush_active = false;
        preview_dirty = true;
    }
    fit = true;
    edit.pan = ImVec2(0, 0);
    if (view == ViewMode::Edit) load_current_photo();
}

void App::load_current_photo() {
    if (!open_photo_id) return;
    const catalog::PhotoRecord* row = photo_row(*open_photo_id);
    if (!row) return;
    // The loaded texture already belongs to this photo, so a new render is enough and the file is
    // not decoded again.
    if (source_texture && source_photo == open_photo_id) {
        preview_dirty = true;
        ensure_recipe_inputs();
        return;
    }
    set_busy("Opening " + row->name + "…", {BusyWork::Kind::Decode, row->id, {}});
    // The coming decode is of preview size, so the full size mark is cleared and
    // start_full_res_render can ask for this photo again.
    full_res_photo.reset();
    load_failed_photo.reset();
    spawn_decode(row->id, row->path, workers::kPreviewSide);
}

void App::spawn_decode(std::int64_t photo, const std::string& path, std::optional<std::uint32_t> max_side) {
    // The worker gets its own sender, id and path, never the App or the catalog row, which may be
    // gone by the time it runs. An exception in it is sent back as a failed load of this photo.
    spawn_worker([tx = job_tx, photo, path = std::filesystem::path(path), max_side] {
        workers::decode_worker(tx, photo, path, max_side);
    }, [tx = job_tx, photo](const std::string& text) { tx.send(job::LoadFailed{photo, text}); });
}

void App::start_full_res_render() {
    fit = false;
    zoom = 1.0f;
    preview_dirty = true;
    if (!open_photo_id) return;
    const catalog::PhotoRecord* row = photo_row(*open_photo_id);
    // The mark is set when the decode starts, not when it ends, so repeated calls for the same
    // photo start just one. Files that are not raw only get the new zoom and a render.
    if (!row || full_res_photo == open_photo_id) return;
    if (!codecs::is_raw_path(row->path)) return;
    full_res_photo = open_photo_id;
    spawn_decode(row->id, row->path, std::nullopt);
}

void App::ensure_recipe_inputs() {
    const engine::AssetRefs refs = engine::Engine::asset_refs(recipe);
    for (std::uint8_t target : refs.planes) start_ai_plane(static_cast<AiTarget>(target));
    if (refs.landmarks) start_ai_plane(AiTarget::Landmarks);
    // The AI planes above are started without an engine too; only loading named assets needs one.
    if (!engine) return;
    for (const auto& [kind, name] : refs.assets) engine->load_asset(render_assets, kind, name, asset_cache);
}

void App::start_ai_plane(AiTarget target) {
    // Landmarks are looked up in faces, the other targets in planes, so they need a test of their
    // own. Targets that are running or have failed are skipped as well, which keeps repeated calls
    // from starting the same run again.
    if (target == AiTarget::Landmarks && asset_cache.faces) return;
    if (asset_cache.planes.contains(static_cast<std::uint8_t>(target)) || ai_in_flight.contains(target) ||
        ai_failed.contains(target))
        return;
    // The picture of the open photo: a previous photo's picture would give results that are dropped.
    if (!shown_picture || shown_picture->first != open_photo_id) return;
    ai_in_flight.insert(target);
    set_busy("Finding " + std::string(label_of(target)) + "…", {BusyWork::Kind::AiPlanes, shown_picture->first, {}});
    const std::int64_t photo = shown_picture->first;
    spawn_worker([tx = job_tx, context = ai_context, target, picture = shown_picture->second,
                  photo] { workers::ai_plane_worker(tx, context, target, picture, photo); },
                 [tx = job_tx, photo, kind = target](const std::string& text) {
                     tx.send(job::AiPlaneFailed{photo, kind, text});
                 });
}

void App::open_paths(const std::vector<std::filesystem::path>& given) {
    // Stored paths are absolute: a path relative to the current folder means nothing later.
    std::vector<std::filesystem::path> paths;
    paths.reserve(given.size());
    for (const auto& p : given) paths.push_back(catalog::import::resolved_path(p));
    // One indexed lookup per file (trashed photos are found as well); only files the catalog does
    // not hold yet are imported.
    const auto lookup = [&](const std::filesystem::path& p) -> std::optional<std::int64_t> {
        auto id = catalog.photo_id_by_path(catalog::path_text(p));
        // A failed lookup counts as an unknown file, so it goes on to the import.
        return id ? *id : std::nullopt;
    };
    std::vector<std::optional<std::int64_t>> ids;
    std::vector<std::filesystem::path> unknown;
    for (const auto& p : paths) {
        // ids runs parallel to paths, with a gap for each unknown file. If only the second of
        // three files is new, ids holds {1, empty, 3}, and the loop after the import fills the gap
        // at the same index.
        ids.push_back(lookup(p));
        if (!ids.back()) unknown.push_back(p);
    }
    bool imported = false;
    if (!unknown.empty()) {
        auto report = catalog::import::import_files(catalog, unknown);
        if (!report) {
            status_text = "The photo could not be opened: " + report.error().text();
            return;
        }
        imported = !report->added.empty();
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (!ids[i]) ids[i] = lookup(paths[i]);
    }
    // A photo given twice is kept once, and the order given is kept, so front() below is the first
    // file that was found.
    std::vector<std::int64_t> found;
    for (const auto& id : ids)
        if (id && std::ranges::find(found, *id) == found.end()) found.push_back(*id);
    // Photos found in the trash come back; the error is dropped.
    auto restored = catalog.set_trashed(found, false);
    add_handed_over_photos(found);
    // The grid lists everything; a list that already does and to which nothing was added stays.
    if (imported || !restored || !restored->empty() || !listing_everything_) {
        query = catalog::GridQuery{};
        query.stacks_open = true;
        reload_photos();
        listing_everything_ = true;
    }
    if (!found.empty()) {
        view = ViewMode::Edit;
        select_only_and_open(found.front());
    }
}

}  // namespace vantorel::ui
