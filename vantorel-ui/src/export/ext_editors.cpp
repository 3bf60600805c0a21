/*
 * Sends photos to external editors and brings their saves back. App::open_in_external_editor
 * gathers a job, and prepare_worker renders it on a worker thread into a copy beside the photo.
 * pump takes finished copies out of EditorState, adds them to the catalog, stacks them with their
 * source, starts the editor and watches the copies for later saves. It also loads the editor list
 * kept beside the catalog file. The app's state is touched only by pump and the App method; the
 * worker gets its data by value and answers through a channel.
 */
#include "vantorel/ui/export/ext_editors.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "vantorel/ai/context.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/codecs/video/video.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/export/export_queue.hpp"

namespace vantorel::ui::ext_editors {

namespace fs = std::filesystem;

namespace {

auto logger() { return log::get("vantorel_ui::ext_editors"); }

// A known program's place under the ProgramFiles folder.
struct Candidate {
    std::string name;
    fs::path path;
};

fs::path program_files() {
    const char* value = std::getenv("ProgramFiles");
    // An unset variable, or one that is not valid UTF-8, gives the usual folder instead.
    if (value && is_valid_utf8(value)) return fs::path(value);
    return fs::path("C:\\Program Files");
}

void add_photoshop_folders(const fs::path& base, std::vector<Candidate>& out) {
    std::error_code ec;
    fs::directory_iterator it(base / "Adobe", ec), end;
    // Without an Adobe folder `ec` is already set and the loop never runs; an error in the middle
    // of the listing ends it with what was found so far.
    for (; !ec && it != end; it.increment(ec)) {
        if (utf8_lossy(it->path().filename().native()).starts_with("Adobe Photoshop"))
            out.push_back({"Photoshop", it->path() / "Photoshop.exe"});
    }
}

bool metadata_reads(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::status(path, ec));
}

// The first regular file of that name on the search path that this user may execute.
std::optional<fs::path> on_search_path(std::string_view program) {
    // Walks PATH from left to right, so an earlier folder wins: "/usr/bin:/bin" tries "/usr/bin"
    // first, then "/bin".
    const char* value = std::getenv("PATH");
    if (!value) return std::nullopt;
    std::string_view rest(value);
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // An empty entry traditionally means the current folder; it is skipped, so a program is
        // never taken from there.
        if (!folder.empty()) {
            const fs::path candidate = fs::path(folder) / program;
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        // No colon left means the folder just tried was the last one.
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

fs::path list_path(const fs::path& catalog_file) { return catalog_file.parent_path() / kListFileName; }

std::vector<Editor> find_installed() {
    const fs::path base = program_files();
    std::vector<Candidate> candidates;
    add_photoshop_folders(base, candidates);
    candidates.push_back({"Affinity Photo", base / "Affinity" / "Photo 2" / "Photo.exe"});
    candidates.push_back({"Krita", base / "Krita (x64)" / "bin" / "krita.exe"});
    // Runs before the search-path editors are added, as on_search_path has checked those already.
    std::erase_if(candidates, [](const Candidate& c) { return !metadata_reads(c.path); });
#ifdef __linux__
    // No ProgramFiles folder here: the two free editors on the search path.
    for (const auto& [program, name] : {std::pair{"krita", "Krita"}, std::pair{"gimp", "GIMP"}})
        if (auto found = on_search_path(program)) candidates.push_back({name, *found});
#endif
    std::vector<Editor> editors;
    for (const Candidate& c : candidates) {
        // Compares with the last editor kept only, so equal names must stand next to each other.
        // Several Photoshop folders do, and the first one listed is kept; the folder listing has
        // no fixed order.
        if (!editors.empty() && editors.back().name == c.name) continue;
        editors.push_back(Editor::new_(c.name, utf8_lossy(c.path.native())));
    }
    return editors;
}

// Writes the list and returns the path where an older file was kept aside, or an empty optional if
// none was. The callback tells the save whether a text reads as an editor list.
std::expected<std::optional<fs::path>, std::string> save_list(const fs::path& path, std::span<const Editor> editors) {
    fs::path kept;
    auto saved = files::save_settings_file(
        path, editors_to_pretty_json(editors),
        [](std::string_view text) { return read_editors_json(text).has_value(); }, &kept);
    if (!saved) return std::unexpected(saved.error());
    if (kept.empty()) return std::optional<fs::path>{};
    return std::optional<fs::path>(kept);
}

// Cheap to call on every pass, since it returns at once while the catalog stays the same. For
// another catalog it takes one of four ways: no file (search for editors and save them), a file
// that cannot be read, a text that does not parse, or a good list.
void load_list(EditorState& state, const fs::path& catalog_file) {
    const fs::path path = list_path(catalog_file);
    if (state.loaded_from && *state.loaded_from == path) return;
    // Reset before anything is read, so a failure leaves an empty list and not the editors of the
    // previous catalog.
    state.editors.clear();
    state.loaded_from = path;
    state.writable = true;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        state.editors = find_installed();
        // A failed save is only logged; the editors found are still offered in this session.
        if (auto saved = save_list(path, state.editors); !saved)
            logger()->warn("{} was not written: {}", path.string(), saved.error());
        return;
    }
    std::optional<std::string> text;
    if (fs::is_regular_file(status)) text = files::read_file(path);
    if (!text) {
        // There but not readable: nothing written over it, no editors this session.
        state.writable = false;
        logger()->warn("{} could not be read; no external editors are offered", path.string());
        return;
    }
    auto editors = read_editors_json(*text);
    // `writable` stays true here, unlike for an unreadable file: the text could be read, so a
    // later save can set it aside.
    if (!editors) {
        logger()->warn("{} does not read ({}); it is kept aside at the next change", path.string(),
                       editors.error().text());
        return;
    }
    state.editors = std::move(*editors);
}

std::string stem_text(const fs::path& path, std::string_view fallback) {
    // A path such as "/" or "photos/" has no file name and gives the fallback.
    if (!path.has_filename()) return std::string(fallback);
    const std::string stem = path.stem().native();
    if (stem.empty() || !is_valid_utf8(stem)) return std::string(fallback);
    return stem;
}

// For "/p/a.cr2" and "tif" this tries "/p/a-Edit.tif", then "/p/a-Edit-2.tif" and so on. The name
// is only a proposal: nothing is created, and the render picks another one if it is taken by then.
fs::path edit_copy_path(const fs::path& photo, std::string_view extension) {
    // A bare file name has no parent path; "." keeps the copy in the current folder.
    const fs::path folder = photo.has_parent_path() ? photo.parent_path() : fs::path(".");
    const std::string stem = stem_text(photo, "photo");
    for (std::uint64_t n = 1;; ++n) {
        const fs::path candidate = folder / (n == 1 ? fmt::format("{}-Edit.{}", stem, extension)
                                                    : fmt::format("{}-Edit-{}.{}", stem, n, extension));
        std::error_code ec;
        if (fs::symlink_status(candidate, ec).type() == fs::file_type::not_found) return candidate;
    }
}

// Asked when the user picks the editor and again just before the start, because the render lies
// between the two.
bool can_start(const fs::path& program) {
    std::error_code ec;
    return fs::is_regular_file(program, ec) && ::access(program.c_str(), X_OK) == 0;
}

namespace {

// The editor on the copy: its program, directly, with the copy as its one argument.
bool start_editor(const PreparedFile& file, const fs::path& copy) {
    const fs::path program(file.program);
    if (!can_start(program)) return false;
    std::error_code ec;
    const fs::path absolute = fs::absolute(program, ec);
    if (ec) return false;
    return codecs::process::start_detached(absolute, {copy.string()}).has_value();
}

// The copy into the catalog, stacked under the source's stack top (or the source), and watched.
void catalogue_copy(App& app, const PreparedFile& file, const fs::path& copy) {
    const std::vector<fs::path> paths{copy};
    auto report = catalog::import::import_files(app.catalog, paths);
    if (!report) {
        app.status_text = "The edited copy could not be added: " + report.error().text();
        return;
    }
    // If the import added nothing, the copy is neither stacked nor watched, but the editor is
    // still started on it.
    if (!report->added.empty()) {
        const std::int64_t copy_id = report->added.front();
        // Points into the app's rows, so it must not be used after reload_photos below.
        const catalog::PhotoRecord* source = app.photo_row(file.photo);
        const std::int64_t top = source && source->stack ? *source->stack : file.photo;
        // For source 7 in stack 3 with the new copy 12 the ids are 3, 7, 12; for an unstacked
        // source they are 7, 7, 12.
        const std::int64_t ids[] = {top, file.photo, copy_id};
        (void)app.catalog.stack_photos(ids);
        std::error_code ec;
        // Read before the editor starts, so this is the time of the render's own write and any
        // later save differs from it. If it cannot be read, the first settled time seen counts as
        // a change.
        const fs::file_time_type written = fs::last_write_time(copy, ec);
        app.editor_state.watched.push_back({copy, copy_id, ec ? std::nullopt : std::optional(written)});
    }
    app.reload_photos();
    app.status_text = start_editor(file, copy)
                          ? fmt::format("Opened in {}. Saves there come back here, stacked with the original.",
                                        file.editor_name)
                          : fmt::format("{} did not start. Check it in Settings, External editors.", file.editor_name);
}

// The watched copies saved since the last pass and settled: their photos.
std::vector<std::int64_t> watch_pass(EditorState& state) {
    std::vector<std::int64_t> changed;
    const auto now_steady = std::chrono::steady_clock::now();
    if (state.watched.empty()) return changed;
    // pump may run far more often than the files need looking at, so passes closer together than
    // kWatchInterval do nothing.
    if (state.last_check && now_steady - *state.last_check < kWatchInterval) return changed;
    state.last_check = now_steady;
    // File times need the file clock; the steady clock above only measures the gap between passes.
    const fs::file_time_type now = fs::file_time_type::clock::now();
    for (WatchedCopy& copy : state.watched) {
        std::error_code ec;
        const fs::file_time_type written = fs::last_write_time(copy.path, ec);
        // Any different time counts, even an earlier one. A file that is gone for the moment, as
        // while an editor swaps in its new version, keeps its old record and is looked at next
        // time.
        if (ec || (copy.written && *copy.written == written)) continue;
        // A time still to come, or too young to be a finished save, is looked at again later.
        if (written > now || now - written < kSettledAge) continue;
        // Recorded only once the save has settled; set any earlier, a save held back above would
        // never be reported.
        copy.written = written;
        changed.push_back(copy.photo);
    }
    return changed;
}

}  // namespace

// Drives everything that happens after the render, in order: the list for the current catalog, the
// prepared copies, then the watched ones.
void pump(gui::Gui& gui, App& app) {
    EditorState& state = app.editor_state;
    load_list(state, app.catalog.path());
    // Takes the batch out of the state, so no file is handled twice.
    std::vector<PreparedFile> prepared = std::exchange(state.prepared, {});
    for (const PreparedFile& file : prepared) {
        if (!file.result) {
            app.status_text = "The file for the editor was not made: " + file.result.error();
            continue;
        }
        catalogue_copy(app, file, *file.result);
    }
    for (const std::int64_t photo : watch_pass(state)) {
        // The cached thumbnail shows the file before the save and has to go, or the old picture
        // would stay.
        app.thumb_cache.forget(photo, gui.textures());
        if (app.open_photo_id == photo) app.reopen_rewritten_photo();
        app.status_text = "The edited copy was updated";
    }
    // Asks for another pass after the interval, so saves are noticed even when no input wakes the
    // window.
    if (!state.watched.empty()) gui.repaint().after(std::chrono::duration<double>(kWatchInterval).count());
}

void prepare_worker(PrepareJob job, const Sender<PreparedFile>& sender) {
    // The worker's own engine on the app's device and queue, so the two do not share engine state
    // such as its target pool.
    engine::Engine engine = engine::Engine::new_(job.device, job.queue);
    const ai::AiContext ai = ai::AiContext::on_demand(job.models_dir);  // started by a model run only
    // Never set: once started, this render runs to its end.
    const std::atomic<bool> cancel{false};
    // Never over a file: a name taken meanwhile gives the next free one.
    auto written = export_queue::render_photo_to_file(engine, job.source, job.recipe, job.prepared_path, job.options,
                                                      ai, job.assets, false, cancel, export_queue::Collision::Unique);
    // Carries an error as well as a path, so pump can show why no file was made. On success the
    // path is the one really written, not necessarily job.prepared_path.
    PreparedFile file{std::move(written), job.photo, job.editor, std::move(job.editor_name), std::move(job.program)};
    sender.send(std::move(file));
}

}  // namespace vantorel::ui::ext_editors

namespace vantorel::ui {

namespace {

std::string file_name_text(const std::string& path) { return utf8_lossy(std::filesystem::path(path).filename().native()); }

}  // namespace

void App::open_in_external_editor(std::int64_t photo, std::size_t position) {
    if (position >= editor_state.editors.size()) return;
    // The editor and, below, the record are copies, so the job does not depend on the lists
    // staying as they are.
    const Editor editor = editor_state.editors[position];
    const catalog::PhotoRecord* row = photo_row(photo);
    if (!row || !engine) return;
    const catalog::PhotoRecord record = *row;
    if (!ext_editors::can_start(editor.path)) {
        status_text = fmt::format("{} was not found. Choose it again in Settings, External editors.", editor.name);
        return;
    }
    if (record.kind == catalog::PhotoKind::Video || codecs::is_video_path(record.path)) {
        status_text = "A video cannot be opened in a photo editor.";
        return;
    }
    Recipe recipe;
    // The open photo uses the recipe in memory, so changes not stored yet are part of the copy.
    // Any other photo uses its stored recipe, and one that does not read leaves the default.
    if (open_photo_id == photo) {
        recipe = this->recipe;
    } else if (auto stored = catalog.load_recipe(photo)) {
        recipe = std::move(*stored);
    } else {
        log::get("vantorel_ui::ext_editors")
            ->warn("the recipe of photo {} does not read ({}); the default is rendered", photo, stored.error().text());
    }
    ExportOptions options;
    options.format = editor.format;
    options.space = editor.space;
    options.bits = editor.bits;
    ext_editors::PrepareJob job;
    job.device = engine->device_handle();
    job.queue = engine->queue_handle();
    job.models_dir = ai_context.models_dir;
    job.source = record.path;
    job.recipe = std::move(recipe);
    job.prepared_path = ext_editors::edit_copy_path(record.path, file_extension(editor.format));
    job.options = export_queue::export_options_for_photo(options, record);
    job.assets = render_assets;
    job.photo = photo;
    job.editor = position;
    job.editor_name = editor.name;
    job.program = editor.path;
    status_text = fmt::format("Preparing {} for {}\u2026", file_name_text(record.path), editor.name);
    // The job moves into the closure and out again into the worker, which is why the lambda is
    // mutable.
    spawn_worker([job = std::move(job), sender = editor_channel.first]() mutable {
        ext_editors::prepare_worker(std::move(job), sender);
    });
}

}  // namespace vantorel::ui
