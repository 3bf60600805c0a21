#pragma once

// Save-back: the edits written into the very file another program handed over, in that file's own
// format, its old version kept in the recycle bin. The process-wide state of finished save-backs,
// the top bar's button, the options read from the file, the worker and the frame's result pump.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "vantorel/codecs/assets.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {
class App;
}

namespace vantorel::ui::save_back {

inline constexpr std::string_view kButtonLabel = "Save back";
inline constexpr std::string_view kBusyLabel = "Saving\u2026";
inline constexpr std::string_view kHoverText = "Write the edits into the file the other program sent, so it shows them";
inline constexpr std::string_view kCannotSaveBack = "This kind of file cannot be saved back. Export it instead.";
inline constexpr std::string_view kTrashRefused = "The old file could not be moved to the trash, so nothing was changed.";
inline constexpr std::string_view kSaved = "Saved. Switch back to the other program to see it.";
inline constexpr std::string_view kHistoryLabel = "Saved back to the file";
inline constexpr std::string_view kCouldNotStart = "The photo was not saved back: the job could not start.";
// "The photo was not saved back: {}" with the system's error text.
std::string not_saved_text(std::string_view error);
// "Saved, but the edits could not be reset: {}. Reset them before editing again."
std::string not_reset_text(std::string_view error);

// A finished save-back: the id of the photo written back, or what the user is told.
using SaveBackResult = std::expected<std::int64_t, std::string>;

// Everything one save-back needs, moved into its thread.
struct SaveBackJob {
    std::filesystem::path source;  // the handed-over file
    std::filesystem::path models_dir;
    Recipe recipe;
    ExportOptions options;
    codecs::assets::RenderAssets assets;
    std::shared_ptr<gpu::Device> device;  // the window's: the thread renders on a context shared with it
    std::shared_ptr<gpu::Queue> queue;
    std::int64_t photo = 0;
};

// ---- The process-wide state (one lock, held only for each access) ----
// True from the start of a save-back until its worker has pushed its result.
bool busy();
// Marks a save-back as started; false (nothing changed) while one runs.
bool begin();
// Appends the result and clears `busy`.
void finish(SaveBackResult result);
// `busy` and every queued result, oldest first; the queue is left empty.
struct Taken {
    bool busy = false;
    std::vector<SaveBackResult> results;
};
Taken take_results();

// True when another program handed the photo's file over (App::open_paths marked it).
bool is_handed_over(std::int64_t photo);

// ---- The file's own options ----
// The format a file goes back in, by its extension (ASCII case ignored): jpg and jpeg, png, tif and
// tiff, psd; none for any other, and for a name without one (".png" has none).
std::optional<ExportFormat> format_for_path(const std::filesystem::path& path);

// The depth to write and the file's own profile bytes (empty when none). Files the picture reader
// cannot sniff or read the header of (always PSD): 8 for JPEG, else 16, and no profile.
struct DepthAndProfile {
    std::uint8_t bits = 8;
    std::vector<std::uint8_t> profile;
    bool operator==(const DepthAndProfile&) const = default;
};
DepthAndProfile source_depth_and_profile(const std::filesystem::path& path, ExportFormat format);

// The save-back options of the file: its format and depth, quality 95, full size, no border,
// watermark, sharpening or gain map, all metadata kept. Colours: when the file's profile is one of
// the output spaces' own (codecs::icc::matching_space), the render is in that space and the file
// keeps its profile bytes; otherwise sRGB with the encoder's profile. kCannotSaveBack for a file
// of another kind.
std::expected<ExportOptions, std::string> options_for_file(const std::filesystem::path& path);

// The temporary file the render goes to: "." + the file name + ".vantorel-back" in the same
// folder ("photo" for a name that is missing or not UTF-8).
std::filesystem::path temporary_path(const std::filesystem::path& source);

// Keeps a copy of the old file in the recycle bin (under its own name, from a folder of its own
// beside it: a hard link where the file system allows, else a byte copy), then renames the
// rendered file (which lies in the same folder) over it. On failure the file is as it was and
// neither the rendered file nor the copy is left: kTrashRefused when the recycle bin refuses, else
// not_saved_text with the system's error.
std::expected<void, std::string> put_in_place(const std::filesystem::path& source,
                                              const std::filesystem::path& rendered);

// The worker body: renders into the temporary file, keeps a copy of the old file in the recycle
// bin, then renames the render over the file in one step. The file is never missing from its
// path: any failure leaves it as it was and nothing beside it. Pushes exactly one result (also for
// anything thrown) and clears `busy`.
void run(SaveBackJob job);

// ---- The window ----
// The button's size when the top bar shows it: in the edit view, for an open photo handed over.
std::optional<ImVec2> button_size(const App& app);
// Draws the button at the cursor when it is shown ("Saving…" and disabled while busy); true when
// it was clicked.
bool save_back_button(const App& app, const theme::Palette& palette);
// Applies every finished save-back (once per frame, after the print window); asks for a repaint
// after kPollSeconds while one runs.
inline constexpr double kPollSeconds = 0.15;
void poll_results(App& app, gui::Gui& gui);

}  // namespace vantorel::ui::save_back
