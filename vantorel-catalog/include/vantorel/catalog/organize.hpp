#pragma once

// Emptying the catalog Trash into the system recycle bin.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "vantorel/catalog/error.hpp"

namespace vantorel::catalog {
class Catalog;
}

namespace vantorel::catalog::organize {

// The files that go with the photos, in catalog order: each photo file whose every catalog row is
// among the ids (a file an untrashed row still uses stays), followed by its sidecar when that is a
// regular file no other photo file of the folder shares.
Result<std::vector<std::filesystem::path>> files_to_trash(Catalog& catalog, std::span<const std::int64_t> ids);

// Moves the photos' files that exist to the recycle bin, one by one, then deletes the photos' rows
// (those whose files were missing or kept included). The number of files moved. When the bin
// refuses a file, the rows of the files moved before it are deleted, the others stay, and the
// error is "Error during a `trash` operation: " with the bin's description.
Result<std::uint64_t> empty_trash(Catalog& catalog, std::span<const std::int64_t> ids);

}  // namespace vantorel::catalog::organize
