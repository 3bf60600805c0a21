#pragma once

// The duplicate finder: byte-identical files among photos with equal quick hashes, and pictures
// whose difference hashes lie close together.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/catalog/catalog.hpp"

namespace vantorel::catalog {

// One photo as the search reads it.
struct DuplicateCandidate {
    std::int64_t id = 0;
    std::string path;
    std::string hash;
    std::optional<std::string> dhash;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int64_t bytes = 0;
    bool edited = false;
    bool favorite = false;
    std::int64_t rating = 0;
    std::int64_t added = 0;  // ms since 1970 UTC
    std::optional<std::int64_t> stack;
    bool raw = false;
    bool video = false;
};

enum class DuplicateKind : std::uint8_t {
    Exact,  // byte-identical files ("Same file")
    Near,   // pictures that look alike ("Look alike")
};

struct DuplicateGroup {
    DuplicateKind kind = DuplicateKind::Exact;
    std::vector<std::int64_t> ids;  // two or more, ascending
    std::int64_t keeper = 0;        // the member to keep

    bool operator==(const DuplicateGroup&) const = default;
};

namespace dups {

// Both files can be read and hold the same bytes.
bool files_identical(const std::filesystem::path& a, const std::filesystem::path& b);

// Every exact group, in the ascending order of their hashes, then the near groups by lowest id.
// Originals present and outside the trash take part; a photo is in at most one group of each kind,
// and only the keeper of an exact group takes part in the near stage.
Result<std::vector<DuplicateGroup>> find_duplicates(Catalog& catalog);

}  // namespace dups
}  // namespace vantorel::catalog
