#pragma once

// Files that are never half-written: everything goes to a temporary file in the target's folder
// and is renamed into place.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
// that text is kept under the damaged name first, so a save never loses what it could not read.
std::expected<void, std::string> save_settings_file(const std::filesystem::path& path, std::string_view bytes,
                                                    const std::function<bool(std::string_view)>& reads);

// Moves a finished temporary file to `to` without ever replacing a file there: true when moved,
// false when the name is taken (`from` then stays), or the cause of another failure.
std::expected<bool, std::string> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace vantorel::files
