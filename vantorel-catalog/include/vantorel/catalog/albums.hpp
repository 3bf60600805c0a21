#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel::catalog {

// One album as the sidebar lists it.
struct AlbumEntry {
    std::int64_t id = 0;
    std::string name;
    // The filter JSON of a smart album that has one.
    std::optional<std::string> filter;
    // With a filter: the photos not in the trash that it selects; otherwise the album's member rows,
    // trashed photos included.
    std::int64_t count = 0;

    bool operator==(const AlbumEntry&) const = default;
};

}  // namespace vantorel::catalog
