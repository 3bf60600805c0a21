#pragma once

// Importing files and folders: the process-wide state the "Import photos" window and its workers
// share, the walk that finds the picture files, the no-replace placing of copies and moves, and
// the worker that hands the files to the catalog import.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantorel/catalog/import.hpp"

namespace vantorel::ui::import_ui {

enum class ImportMode : std::uint8_t { LeaveInPlace = 0, Copy = 1, Move = 2 };
// The stored mode while none is chosen; shown and used as LeaveInPlace.
inline constexpr std::uint8_t kNoMode = 255;
ImportMode mode_of(std::uint8_t stored);

// Why an import failed, and how many of its files were copied or moved into place (and imported)
// before it did, of how many.
struct ImportFailure {
    std::string text;
    std::size_t placed = 0;
    std::size_t total = 0;
    bool operator==(const ImportFailure&) const = default;
};
using ImportOutcome = std::expected<catalog::ImportReport, ImportFailure>;

// "Imported 5 photos (2 already in catalog)", "Import failed: …", or "Import failed after 2 of 5
// files: …" once some were placed.
std::string outcome_status(const ImportOutcome& outcome);

// The state behind the process-wide lock.
struct ImportState {
    std::vector<ImportOutcome> results;                 // delivered, not yet reported
    std::optional<std::vector<std::filesystem::path>> sources;  // present while the window is open
    std::optional<std::filesystem::path> destination;  // kept when the window closes
    std::uint32_t running = 0;                         // imports started and not yet delivered
    std::uint8_t mode = kNoMode;
};

// The state, locked while the value lives.
class LockedState {
public:
    ImportState& operator*() { return *state_; }
    ImportState* operator->() { return state_; }

private:
    friend LockedState lock_state();
    LockedState(std::unique_lock<std::mutex> lock, ImportState& state) : lock_(std::move(lock)), state_(&state) {}
    std::unique_lock<std::mutex> lock_;
    ImportState* state_;
};
LockedState lock_state();

// Equal when their components are, one by one (separators and a trailing one do not matter).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Adds the paths not listed yet and opens the window when it is closed; a camera card among the
// sources chooses Copy over no mode or Leave in place.
void import_add_sources(const std::vector<std::filesystem::path>& paths);

// The picture files of the sources: folders walked, then hidden names, names without a supported
// extension and repeated paths left out, in order. Only regular files are taken.
std::vector<std::filesystem::path> collect_files(const std::vector<std::filesystem::path>& sources);
// Appends the folder's files, entries in byte order of their names, depth first; folders reached
// through a link are skipped, a folder that cannot be listed gives nothing.
void walk_folder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);
// A "DCIM" component in any case, or a "DCIM" folder (not a link) inside a source.
bool looks_like_camera_card(const std::vector<std::filesystem::path>& sources);
// Each file's name in the destination: stem + ext, else stem-2 + ext, … taking the first free of
// the file system and of this batch.
std::vector<std::pair<std::filesystem::path, std::filesystem::path>> plan_copies(
    const std::vector<std::filesystem::path>& files, const std::filesystem::path& destination);

// What placing a plan put where: the targets in order, and the source that failed with the cause.
struct Placed {
    std::vector<std::filesystem::path> targets;
    std::optional<std::pair<std::filesystem::path, std::string>> failure;
};
// Copies or moves each file onto its planned name, never replacing a file: a name taken since
// planning goes on to the next free candidate. Copies are written to a temporary file in the
// destination first; Move renames within one file system and elsewhere copies, then deletes the
// source. Stops at the first failure.
Placed place_copies(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& pairs, ImportMode mode,
                    const std::filesystem::path& destination);

// The whole import on its own catalog connection. Copy and Move never replace a file: a name taken
// after planning goes on to the next candidate. When placing fails, the files already placed are
// imported and the failure counts them.
ImportOutcome run_import(const std::filesystem::path& catalog_path, const std::vector<std::filesystem::path>& sources,
                         ImportMode mode, const std::optional<std::filesystem::path>& destination);

// The worker's body: the import, its outcome delivered into the state, then `wake` (when given).
void import_thread(std::filesystem::path catalog_path, std::vector<std::filesystem::path> sources, ImportMode mode,
                   std::optional<std::filesystem::path> destination, std::function<void()> wake);
// Delivers an outcome: one import fewer running.
void deliver(ImportOutcome outcome);

}  // namespace vantorel::ui::import_ui
