#pragma once

// The candidate filter of imports: each given path once, and none the catalog holds already.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

namespace vantorel::catalog {

// The path as the catalog stores it: its UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Takes paths from the front of `remaining`, noting each one's text in `seen`, and returns the
// first whose text was not seen before and is not among `known` (the paths of the catalog's
// originals); none when `remaining` runs out.
std::optional<std::filesystem::path> next_unknown_path(std::span<const std::filesystem::path>& remaining,
                                                       std::unordered_set<std::string>& seen,
                                                       const std::unordered_set<std::string>& known);

}  // namespace vantorel::catalog
