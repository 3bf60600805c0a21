#pragma once

// Files that are never half-written: everything goes to a temporary file in the target's folder
// and is renamed into place.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantorel::files {

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and renames it over `path`.
// On failure `path` is untouched and the temporary file removed; the error names the cause.
// Without `sync_folder` the rename is made durable by a later sync_folder of the folder (one for a
// whole batch of files).
std::expected<void, std::string> write_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                  bool sync_folder = true);

// Flushes a folder's entries (renames into it) to disk; a failure loses nothing already written.
void sync_folder(const std::filesystem::path& folder);

// Renames `path` to "<name>.damaged-<UTC time>" (e.g. "presets.json.damaged-20261221T093000Z")
// and gives the new path.
std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path);

// Saves a settings file. When the file exists and `reads` says its present text does not read,
// that text is kept under the damaged name first, so a save never loses what it could not read;
// `kept_as`, when given, receives that name (left as it is when nothing was kept aside).
std::expected<void, std::string> save_settings_file(const std::filesystem::path& path, std::string_view bytes,
                                                    const std::function<bool(std::string_view)>& reads,
                                                    std::filesystem::path* kept_as = nullptr);

// Moves a finished temporary file to `to` without ever replacing a file there: true when moved,
// false when the name is taken (`from` then stays), or the cause of another failure.
std::expected<bool, std::string> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// A hidden name beside `output` for the file that becomes it: ".<name>.vantorel-<pid>-<n>.part",
// used by no other call of this or another process.
std::filesystem::path temporary_path(const std::filesystem::path& output);

// Whether `folder` is a folder itself (not a link to one), owned by this process's user, with mode
// 0700: a folder of fixed name in a shared place is used only while this holds.
bool is_private_folder(const std::filesystem::path& folder);

// A new folder in the temporary folder that only this user can enter (mkdtemp: mode 0700, a random
// name after `prefix`), removed with everything in it when the value is dropped.
class PrivateFolder {
public:
    static std::expected<PrivateFolder, std::string> make(std::string_view prefix);
    PrivateFolder() = default;
    PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() { remove(); }

    // Empty for a default value.
    const std::filesystem::path& path() const { return path_; }
    // Removes the folder and its contents now.
    void remove();

private:
    explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace vantorel::files
