/*
 * Writes a photo's edits into its own file, after putting the old version into the recycle bin.
 * App::spawn_save_back collects the options and the recipe, claims the single busy slot with begin
 * and starts a worker. There run renders to a hidden file beside the source, put_in_place swaps it
 * in, and finish stores the outcome. poll_results later picks that up on the window's side, resets
 * the recipe and reopens the photo. Worker and window exchange results through one mutex-guarded
 * state, and a successful begin must be followed by a finish, or no later save can start.
 */
#include "vantorel/ui/export/save_back.hpp"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "vantorel/ai/context.hpp"
#include "vantorel/catalog/recycle_bin.hpp"
#include "vantorel/codecs/color/icc.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/export/export_queue.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::save_back {

namespace fs = std::filesystem;

namespace {

// The mutex guards both other fields. They change together in finish, so a reader holding the lock
// never sees the slot free while the last result is still on its way.
struct SaveBackState {
    std::mutex mutex;
    std::vector<SaveBackResult> results;
    bool busy = false;
};

SaveBackState& state() {
    static SaveBackState s;
    return s;
}

struct Spelling {
    std::string_view extension;
    ExportFormat format;
};
// Extensions are in lower case and without the dot, the form format_for_path brings a path's
// extension into before it searches here.
constexpr std::array<Spelling, 6> kFormats = {{
    {"jpg", ExportFormat::Jpeg},
    {"jpeg", ExportFormat::Jpeg},
    {"png", ExportFormat::Png},
    {"tif", ExportFormat::Tiff},
    {"tiff", ExportFormat::Tiff},
    {"psd", ExportFormat::Psd},
}};

constexpr std::uint8_t kQuality = 95;

// The depth written for a source depth, by format.
std::uint8_t written_bits(ExportFormat format, std::uint8_t source_bits) {
    if (format == ExportFormat::Jpeg) return 8;
    // TIFF is the one format here that keeps 32 bits. A 32-bit PSD or PNG source is written with
    // 16, and a 12-bit TIFF source also goes up to 16.
    if (format == ExportFormat::Tiff && source_bits == 32) return 32;
    return source_bits >= 9 ? 16 : 8;
}

// The file name as text; "photo" when missing or not UTF-8.
std::string name_of(const fs::path& source) {
    const std::string name = source.filename().string();
    // The substitute serves the temporary file, the holding folder and the kept old version alike;
    // the source path itself is not changed by it.
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "photo";
    return name;
}

// Removes a file and a folder of the worker's own when it goes out of scope; errors are ignored.
struct LeaveNothing {
    fs::path file;
    fs::path folder;
    // An empty path means there is nothing to remove, which is how put_in_place releases the
    // rendered file once it has become the photo. The error code overloads keep the destructor
    // from throwing on a file system error.
    ~LeaveNothing() {
        std::error_code ec;
        if (!file.empty()) fs::remove(file, ec);
        if (!folder.empty()) fs::remove_all(folder, ec);
    }
};

// A fresh folder of the worker's own beside the file ("." + name + ".vantorel-old-XXXXXX").
std::expected<fs::path, std::string> holding_folder(const fs::path& source, const std::string& name) {
    std::string pattern = (source.parent_path() / ("." + name + ".vantorel-old-XXXXXX")).string();
    // mkdtemp replaces the six X characters inside the string itself, so the pattern holds the
    // real folder name afterwards. It creates the folder for the owner alone.
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    return fs::path(pattern);
}

// The old file under its own name in the holding folder: a hard link where the file system allows,
// else a byte copy; the file itself stays where it is.
std::expected<fs::path, std::string> keep_old_version(const fs::path& source, const fs::path& folder,
                                                      const std::string& name) {
    // The folder is new and empty, so the old version can keep its own name without meeting
    // another file; that is the name it has when it goes to the recycle bin.
    const fs::path kept = folder / name;
    std::error_code ec;
    // A link shares the data of the old file. The later rename only gives the source name to
    // another file, so the old content lives on under the link.
    fs::create_hard_link(source, kept, ec);
    if (!ec) return kept;
    // This test overwrites the link's error. What gets reported is why the source cannot be
    // copied: the status error if there is one, else that it is a folder or some other kind of
    // file.
    if (!fs::is_regular_file(source, ec)) {
        if (!ec) ec = std::make_error_code(fs::is_directory(source, ec) ? std::errc::is_a_directory
                                                                         : std::errc::invalid_argument);
        return std::unexpected(ec.message());
    }
    fs::copy_file(source, kept, ec);
    if (ec) return std::unexpected(ec.message());
    return kept;
}

// Renders the source with the job's recipe to the temporary path and then swaps it in. Returns the
// photo's id, which poll_results needs to find the recipe to reset. Exceptions are left to run,
// which turns them into a result.
SaveBackResult write_back(const SaveBackJob& job) {
    const fs::path temp = temporary_path(job.source);
    engine::Engine engine = engine::Engine::new_(job.device, job.queue);
    const ai::AiContext ai = ai::AiContext::on_demand(job.models_dir);  // started by a model run only
    // Nothing sets this flag: a save back cannot be cancelled once it runs.
    const std::atomic<bool> cancel{false};
    // A leftover of an earlier crash at the temporary name is replaced.
    auto written = export_queue::render_photo_to_file(engine, job.source, job.recipe, temp, job.options, ai,
                                                      job.assets, false, cancel, export_queue::Collision::Replace);
    if (!written) return std::unexpected(std::move(written.error()));
    // From here put_in_place is responsible for the temporary file: it becomes the photo or is
    // removed.
    if (auto placed = put_in_place(job.source, temp); !placed) return std::unexpected(std::move(placed.error()));
    return job.photo;
}

}  // namespace

// Replaces the source with the rendered file in an order that keeps the source name filled
// throughout: the old version is linked or copied, that copy goes to the recycle bin, and only
// then does the rename happen. A failure at any step returns before the source is touched, and the
// rendered file is removed.
std::expected<void, std::string> put_in_place(const fs::path& source, const fs::path& rendered) {
    LeaveNothing cleanup{rendered, {}};
    const std::string name = name_of(source);
    auto folder = holding_folder(source, name);
    if (!folder) return std::unexpected(not_saved_text(folder.error()));
    // Set as soon as the folder exists, so each return below removes it.
    cleanup.folder = *folder;
    auto kept = keep_old_version(source, *folder, name);
    if (!kept) return std::unexpected(not_saved_text(kept.error()));
    // What moves is the link or copy, not the source, so a refusal leaves the photo as it was.
    if (!catalog::move_to_recycle_bin(*kept)) return std::unexpected(std::string(kTrashRefused));
    // The file keeps who may read and write it (a private file stays private).
    std::error_code ec;
    const fs::perms mode = fs::status(source, ec).permissions();
    // A mode that cannot be read or set does not stop the save; the rename below sets ec anew.
    if (!ec) fs::permissions(rendered, mode & fs::perms::mask, ec);
    // The rendered file lies beside the file, so the rename replaces it in one step.
    fs::rename(rendered, source, ec);
    if (ec) return std::unexpected(not_saved_text(ec.message()));
    // The name now belongs to the photo. The holding folder is still removed on return.
    cleanup.file.clear();
    return {};
}

std::string not_saved_text(std::string_view error) { return fmt::format("The photo was not saved back: {}", error); }

std::string not_reset_text(std::string_view error) {
    return fmt::format("Saved, but the edits could not be reset: {}. Reset them before editing again.", error);
}

// ---- State ----

bool busy() {
    std::lock_guard lock(state().mutex);
    return state().busy;
}

// Test and set happen under one lock, so of two callers just one gets true. The temporary name
// depends on the source name alone, so two jobs for one photo would write the same file.
bool begin() {
    std::lock_guard lock(state().mutex);
    if (state().busy) return false;
    state().busy = true;
    return true;
}

void finish(SaveBackResult result) {
    std::lock_guard lock(state().mutex);
    state().results.push_back(std::move(result));
    state().busy = false;
}

// Reads the flag and empties the list under one lock. When busy comes back false, the result of
// the job that ended is in this list or was taken by an earlier call.
Taken take_results() {
    std::lock_guard lock(state().mutex);
    return {state().busy, std::exchange(state().results, {})};
}

bool is_handed_over(std::int64_t photo) { return handed_over_photos().contains(photo); }

// ---- Options ----

std::optional<ExportFormat> format_for_path(const fs::path& path) {
    const std::string ext = path.extension().string();
    // The extension includes its dot, so fewer than two characters means none or a lone dot.
    // "A.TIFF" passes as ".TIFF", is looked up as "tiff" and gives Tiff.
    if (ext.size() < 2 || !is_valid_utf8(ext)) return std::nullopt;
    const std::string lower = ascii_lower(std::string_view(ext).substr(1));
    const auto found = std::ranges::find(kFormats, lower, &Spelling::extension);
    if (found == kFormats.end()) return std::nullopt;
    return found->format;
}

DepthAndProfile source_depth_and_profile(const fs::path& path, ExportFormat format) {
    const auto bits = codecs::sample_bits(path);
    // With an unreadable depth no profile is looked for either, so options_for_file falls back to
    // sRGB. A PNG then gets 16 bits and a JPEG 8.
    if (!bits) return {written_bits(format, format == ExportFormat::Jpeg ? 8 : 16), {}};
    DepthAndProfile out;
    out.bits = written_bits(format, *bits);
    if (auto profile = codecs::icc::profile_of_file(path)) out.profile = std::move(*profile);
    return out;
}

std::expected<ExportOptions, std::string> options_for_file(const fs::path& path) {
    const std::optional<ExportFormat> format = format_for_path(path);
    if (!format) return std::unexpected(std::string(kCannotSaveBack));
    DepthAndProfile source = source_depth_and_profile(path, *format);
    ExportOptions o;
    o.format = *format;
    o.bits = source.bits;
    o.quality = kQuality;
    // Whatever would resize, frame or mark the picture is switched off here, because the result
    // replaces the photo instead of being a copy made for some purpose.
    o.max_edge.reset();
    o.ai_enlarge.reset();
    o.border.reset();
    o.watermark = false;
    o.watermark_text.clear();
    o.watermark_pos = 8;
    o.watermark_size = 24;
    o.watermark_opacity = 60;
    o.keep_metadata = true;
    o.copyright_only = false;
    o.sharpen_for_screen = false;
    o.hdr_gain_map = false;
    o.name_template = "{name}";
    // Pixels rendered for one space and labelled with another's profile would shift every colour:
    // the original's bytes stay only where they describe what the encoder writes.
    const bool linear = o.format == ExportFormat::Tiff && o.bits == 32;
    // An empty profile is not looked up and counts as no match. The linear flag is set just for
    // 32-bit TIFF, so the same profile can match at one depth and not at another.
    if (const auto space = source.profile.empty() ? std::nullopt : codecs::icc::matching_space(source.profile, linear)) {
        o.space = *space;
        o.icc_profile = std::move(source.profile);
    } else {
        // The original's profile is dropped here, and icc_profile keeps its default.
        o.space = ColorSpace::Srgb;
    }
    return o;
}

// Lies in the source's folder, which the rename in put_in_place relies on. "a.jpg" gives
// ".a.jpg.vantorel-back", the same name each time, so a leftover is overwritten instead of piling
// up.
fs::path temporary_path(const fs::path& source) {
    return source.parent_path() / ("." + name_of(source) + ".vantorel-back");
}

// ---- Worker ----

void run(SaveBackJob job) {
    // Starts as a failure because the result type needs a value before the try block; each path
    // below replaces it.
    SaveBackResult result = std::unexpected(std::string());
    try {
        result = write_back(job);
    } catch (const std::exception& e) {
        result = std::unexpected(not_saved_text(e.what()));
    } catch (...) {
        // Catches what does not derive from std::exception. Anything that escaped here would skip
        // finish and leave the slot busy.
        result = std::unexpected(not_saved_text("unknown error"));
    }
    finish(std::move(result));
}

// ---- Window ----

std::optional<ImVec2> button_size(const App& app) {
    // No size means no button: save_back_button asks here too, so layout and drawing agree on when
    // it shows. The size follows the label, which changes while a save runs.
    if (app.view != ViewMode::Edit || !app.open_photo_id || !is_handed_over(*app.open_photo_id)) return std::nullopt;
    return widgets::icon_text_button_size(icons::Icon::None, busy() ? kBusyLabel : kButtonLabel);
}

bool save_back_button(const App& app, const theme::Palette& palette) {
    if (!button_size(app)) return false;
    // Read once, since the worker can finish while the button is drawn. Label, disabled state and
    // click test must agree within one frame.
    const bool running = busy();
    ImGui::BeginDisabled(running);
    const gui::Response r = widgets::icon_text_button(icons::Icon::None, running ? kBusyLabel : kButtonLabel, palette);
    ImGui::EndDisabled();
    if (!running) gui::hover_text(kHoverText);
    return r.clicked && !running;
}

void poll_results(App& app, gui::Gui& gui) {
    Taken taken = take_results();
    // finish only stores its result and does not wake the window, so the window has to ask for
    // another look while a job runs.
    if (taken.busy) gui.repaint().after(kPollSeconds);
    for (SaveBackResult& result : taken.results) {
        if (!result) {
            app.status_text = std::move(result.error());
            continue;
        }
        const std::int64_t photo = *result;
        // The file holds the edits now: a recipe kept would apply them a second time.
        auto reset = app.catalog.save_recipe(photo, Recipe(), kHistoryLabel);
        app.thumb_cache.forget(photo, gui.textures());
        // The user may have opened another photo during the save; that one is left alone.
        if (app.open_photo_id == photo) app.reopen_rewritten_photo();
        app.status_text = reset ? std::string(kSaved) : not_reset_text(reset.error().text());
    }
}

}  // namespace vantorel::ui::save_back

namespace vantorel::ui {

void App::spawn_save_back() {
    if (!open_photo_id || !engine) return;
    const catalog::PhotoRecord* row = photo_row(*open_photo_id);
    if (!row) return;
    // A copy, so nothing below depends on the row pointer staying valid.
    const catalog::PhotoRecord record = *row;
    auto options = save_back::options_for_file(record.path);
    if (!options) {
        status_text = std::move(options.error());
        return;
    }
    save_back::SaveBackJob job;
    job.source = record.path;
    job.options = export_queue::export_options_for_photo(*options, record);
    job.device = engine->device_handle();
    job.queue = engine->queue_handle();
    job.assets = render_assets;
    job.models_dir = ai_context.models_dir;
    job.photo = record.id;
    // Must come before the recipe is copied, so that whatever it changes there goes into the job.
    commit_pending_label();
    job.recipe = recipe;
    // Claimed after the early returns above, so none of them can leave the slot busy. From here it
    // is given back by run, or by the catch below when no worker starts.
    if (!save_back::begin()) return;
    status_text = fmt::format("Saving {} back\u2026", record.name);
    try {
        spawn_worker([job = std::move(job)]() mutable { save_back::run(std::move(job)); });
    } catch (...) {
        // Goes through the same list as a worker's result, so poll_results shows the message and
        // the slot is free again.
        save_back::finish(std::unexpected(std::string(save_back::kCouldNotStart)));
    }
}

void App::reopen_rewritten_photo() {
    if (!open_photo_id) return;
    // Copied because the member is cleared below, before open_photo gets the id. The pictures and
    // textures dropped in between were made from the file as it was before the rewrite.
    const std::int64_t photo = *open_photo_id;
    source_texture.reset();
    source_photo.reset();
    shown_picture.reset();
    full_res_photo.reset();
    preview_copies.unedited_photo.reset();
    open_photo_id.reset();
    open_photo(photo);
}

}  // namespace vantorel::ui
