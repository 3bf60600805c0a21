#pragma once

// The numbers of the library's sidebar and filter bar. Photos in the trash count only in `trash`.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::catalog {

// The photos of the grid's fixed sources, before filters and stack folding.
struct SidebarCounts {
    std::int64_t all = 0;
    std::int64_t recent = 0;  // added in the last 7 days
    std::int64_t last_import = 0;
    std::int64_t favorites = 0;
    std::int64_t edited = 0;
    std::int64_t on_this_day = 0;  // today's month and day (UTC) in any year
    std::int64_t trash = 0;

    bool operator==(const SidebarCounts&) const = default;
};

// One folder of the catalog with the photos in that folder itself.
struct FolderCount {
    std::string folder;  // as stored in `photo.folder`
    std::string name;    // its last path component, or the whole text when it has none
    std::int64_t count = 0;

    bool operator==(const FolderCount&) const = default;
};

using ValueRange = std::pair<double, double>;  // lowest, highest

// The ranges of the positive values the exposure filters offer.
struct ExifRanges {
    std::optional<ValueRange> iso;
    std::optional<ValueRange> aperture;
    std::optional<ValueRange> focal;

    bool operator==(const ExifRanges&) const = default;
};

struct DayCounts {
    std::vector<std::pair<std::string, std::int64_t>> days;  // newest day first
    std::int64_t undated = 0;

    bool operator==(const DayCounts&) const = default;
};

}  // namespace vantorel::catalog
