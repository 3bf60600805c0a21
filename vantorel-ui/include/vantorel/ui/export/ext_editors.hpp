#pragma once

// The hand-off of a photo to an external editor: the editor list and its file beside the catalog,
// the detection of installed editors, the App's state of the hand-off, and the worker that renders
// the file the editor opens.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/codecs/assets.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/ui/app/channel.hpp"

namespace vantorel::ui {
class App;
namespace gui {
class Gui;
}
}  // namespace vantorel::ui

namespace vantorel::ui::ext_editors {

inline constexpr const char* kListFileName = "external-editors.json";

// The outcome of one hand-off render.
struct PreparedFile {
    std::expected<std::filesystem::path, std::string> result;  // the file written, or why it was not made
    std::int64_t photo = 0;
    std::size_t editor = 0;  // the editor's position in the list when the hand-off was asked for
    // The editor chosen then: the program started is this one, whatever the list holds meanwhile.
    std::string editor_name;
    std::string program;
};

// An edit copy whose saves come back: its file, the photo it became, and its last-write time when
// last looked at (none when that could not be read).
struct WatchedCopy {
    std::filesystem::path path;
    std::int64_t photo = 0;
    std::optional<std::filesystem::file_time_type> written;
};

// The App's hand-off state: the editors it offers and the files prepared for them, which the
// hand-off workers send on the App's channel and the frame's drain appends.
struct EditorState {
    std::vector<Editor> editors;
    // The list file `editors` was read for; none until the first read.
    std::optional<std::filesystem::path> loaded_from;
    // False when that file was there but could not be read (a folder, no access): it is never written.
    bool writable = true;
    std::vector<PreparedFile> prepared;  // emptied by the pump
    std::vector<WatchedCopy> watched;    // kept while the program runs
    std::optional<std::chrono::steady_clock::time_point> last_check;  // the last watch pass
};

inline constexpr std::chrono::milliseconds kWatchInterval{1500};
// A change younger than this may still be being written.
inline constexpr std::chrono::milliseconds kSettledAge{900};

// The list file beside the catalog file.
std::filesystem::path list_path(const std::filesystem::path& catalog_file);

// The editors found on this computer: Photoshop, Affinity Photo and Krita under the ProgramFiles
// folder ("C:\Program Files" when the variable is unset or not UTF-8), then `krita` and `gimp`
// on the search path when they are executable files; an entry named as the one before it is
// dropped.
std::vector<Editor> find_installed();

// Writes the list through a temporary file. A file there that does not read as a list is kept
// aside first: then its new name.
std::expected<std::optional<std::filesystem::path>, std::string> save_list(const std::filesystem::path& path,
                                                                         std::span<const Editor> editors);

// Reads the list for the catalog file unless it is current: a missing file is filled by detection
// and written; a rejected or unreadable one gives no editors and stays as it is.
void load_list(EditorState& state, const std::filesystem::path& catalog_file);

// The file name's stem as text (a name starting with its only dot stays whole), or `fallback`
// when there is no file name or the stem is not UTF-8.
std::string stem_text(const std::filesystem::path& path, std::string_view fallback);

// The edit copy's name beside the photo: "<stem>-Edit.<ext>", then "<stem>-Edit-2.<ext>", … the
// first that names nothing; the stem "photo" when it is not UTF-8, the folder "." when none.
std::filesystem::path edit_copy_path(const std::filesystem::path& photo, std::string_view extension);

// Whether the program names a regular file this user may execute.
bool can_start(const std::filesystem::path& program);

// Once per frame on the UI thread: the list loaded for the App's catalog, the prepared files
// catalogued, stacked, watched and opened in their editors, the watch pass every 1.5 s over the
// copies, and a repaint 1.5 s ahead while any copy is watched.
void pump(gui::Gui& gui, App& app);

// Everything one hand-off needs, moved into its thread.
struct PrepareJob {
    std::shared_ptr<gpu::Device> device;  // the window's device: the thread renders on a context shared with it
    std::shared_ptr<gpu::Queue> queue;
    std::filesystem::path models_dir;
    std::filesystem::path source;
    Recipe recipe;
    std::filesystem::path prepared_path;
    ExportOptions options;
    codecs::assets::RenderAssets assets;
    std::int64_t photo = 0;
    std::size_t editor = 0;
    std::string editor_name;
    std::string program;
};

// Renders the photo into the prepared path (the next free name when that is taken) on an engine of
// its own and sends the PreparedFile (dropped when nobody listens).
void prepare_worker(PrepareJob job, const Sender<PreparedFile>& sender);

}  // namespace vantorel::ui::ext_editors
