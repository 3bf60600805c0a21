/*
 * Hands out, one call at a time, the next path whose text is neither known nor met before. The
 * caller keeps `remaining` and `seen` between calls, and they carry the progress.
 */
#include "vantorel/catalog/path_filter.hpp"

#include "vantorel/catalog/utf8.hpp"

namespace vantorel::catalog {

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::optional<std::filesystem::path> next_unknown_path(std::span<const std::filesystem::path>& remaining,
                                                       std::unordered_set<std::string>& seen,
                                                       const std::unordered_set<std::string>& known) {
    while (!remaining.empty()) {
        const std::filesystem::path& path = remaining.front();
        // Shrinking the span leaves `path` valid, as a span does not own its elements.
        remaining = remaining.subspan(1);
        std::string text = path_text(path);
        const bool first_time = seen.insert(text).second;
        if (first_time && !known.contains(text)) return path;
    }
    return std::nullopt;
}

}  // namespace vantorel::catalog
