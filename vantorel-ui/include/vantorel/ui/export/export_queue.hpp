#pragma once

// The one per-photo export renderer and the naming and options of the files it writes.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/catalog/photo.hpp"
#include "vantorel/codecs/assets.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/ui/app/batch.hpp"
#include "vantorel/ui/app/jobs.hpp"

namespace vantorel::ui::export_queue {

// What happens when the output path is taken at the moment the finished file is moved into place.
enum class Collision : std::uint8_t {
    Replace,  // an atomic rename over the existing file (the command line's export)
    Unique,   // never replace: the next free "-N" name of unique_output_path (the agent tool)
};

// Renders the photo's source file with the recipe and writes it to `output` (or, with
// Collision::Unique and `output` taken, to the next free name beside it); returns the path written.
// The encoder writes into a temporary file in the target folder that is moved into place only
// once complete, so a failed or cancelled export leaves nothing behind; the source photo is never
// the target.
// `decoded`, when given, is the source already decoded by decode_source (on another thread while
// the engine started); it is used up.
std::expected<std::filesystem::path, std::string> render_photo_to_file(
    engine::Engine& engine, const std::filesystem::path& source, const Recipe& recipe,
    const std::filesystem::path& output, const ExportOptions& options, const ai::AiContext& ai,
    const codecs::assets::RenderAssets& assets, bool hevc, const std::atomic<bool>& cancel, Collision collision,
    std::expected<codecs::Picture, std::string>* decoded = nullptr);

// The source photo decoded as an export renders it (camera raw or still; 8-bit stills kept as
// bytes, see codecs::decode_still_keeping_8bit); the error's text.
std::expected<codecs::Picture, std::string> decode_source(const std::filesystem::path& source);

// A copy of the options with the photo's EXIF block: empty without keep_metadata; with
// copyright_only only creator and copyright besides the block's fixed entries.
ExportOptions export_options_for_photo(const ExportOptions& options, const catalog::PhotoRecord& record);

// The file name of the photo at `index` of an export: the options' name template ("{name}" when
// blank) expanded by the rename engine, a full stop and the extension; or the template's error.
std::expected<std::string, std::string> file_name_for(const ExportOptions& options, const catalog::PhotoRecord& record,
                                                      std::uint64_t index, std::string_view extension);

// The stem of a file name: its last component without the last "." and what follows (a component
// whose only "." is its first character is kept whole); "export" when there is none.
std::string output_stem(const std::filesystem::path& file_name);

// The most names unique_output_path tries before it gives up.
inline constexpr std::uint64_t kUniqueNameTries = 10000;

// The folder joined with "{stem}.{extension}", or "{stem}-{n}.{extension}" for n from 2 up to
// kUniqueNameTries: the first name not in `used` with nothing at its path, added to `used`; an
// error naming the folder when all are taken.
std::expected<std::filesystem::path, std::string> unique_output_path(const std::filesystem::path& folder,
                                                                     const std::filesystem::path& file_name,
                                                                     std::string_view extension,
                                                                     std::set<std::string>& used);

// ---- Background export jobs ----

// The failures of a job, one (photo file name, message) entry per failed photo in the order of
// failure; the worker appends under the lock, the Tasks window reads under it.
struct ExportLog {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> entries;
};

// One entry of the App's task list (export and print jobs). The four shared fields are shared
// with the job's worker: the worker alone writes `done`, `log` and `finished`, the Tasks window
// alone `cancel`.
struct ExportTask {
    std::string title;
    std::shared_ptr<std::atomic<std::uint64_t>> done = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<ExportLog> log = std::make_shared<ExportLog>();
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t total = 0;

    bool running() const { return !finished->load(); }
};

// "Export {count} photo(s) as {EXT}": the format's extension in upper case.
std::string export_title(std::size_t count, ExportFormat format);

// The running tasks of a list.
std::size_t running_tasks(const std::vector<ExportTask>& tasks);

// What one export worker owns, built on the UI thread and moved into its thread.
struct ExportJob {
    std::vector<ExportJobItem> photos;
    ExportOptions options;
    std::filesystem::path out_dir;
    // Every photo goes to this path instead of a name made in out_dir (one-photo jobs).
    std::optional<std::filesystem::path> fixed_path;
    // XMP packets by photo id; filled only when the options keep all metadata.
    std::unordered_map<std::int64_t, std::string> xmp;
    codecs::assets::RenderAssets assets;
    std::filesystem::path models_dir;
    // The window's device and queue: the worker renders on a context shared with them.
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Queue> queue;
    std::shared_ptr<std::atomic<std::uint64_t>> done;
    std::shared_ptr<ExportLog> log;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<bool>> finished;
    bool hevc = false;
    // Each written file's path goes back to the UI as job::Saved.
    bool notify = false;
    // How a written file is placed: Unique for names made here, Replace for a path the user chose
    // in a save dialog that asked before replacing.
    Collision collision = Collision::Unique;
    std::optional<JobSender> sender;
};

// The job's shared fields taken from its task.
void share_task(ExportJob& job, const ExportTask& task);

// The worker thread's body: every photo in turn, named, rendered and written, until the end or
// the cancel flag; a failure is one log entry and the job goes on. Sets `finished` when it ends.
void run_export_job(ExportJob job);

}  // namespace vantorel::ui::export_queue
