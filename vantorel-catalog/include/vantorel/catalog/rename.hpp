#pragma once

// File names made from templates with tokens in braces ("{date}_{camera}_{seq}") for the photos of
// a batch: the rename window's preview and the export's file names; and the renaming of photo files
// on disk with their sidecars and catalog rows.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/catalog/error.hpp"
#include "vantorel/catalog/photo.hpp"

namespace vantorel::catalog {
class Catalog;
}

namespace vantorel::catalog::rename {

// The template rendered for the photo at `position` of its batch (counted from 0): the name
// without extension, or the sentence that tells what is wrong with the template.
std::expected<std::string, std::string> preview(std::string_view text, const PhotoRecord& photo, std::uint64_t position);

// A text made safe as a file name stem: characters no file system takes become "-", white space
// runs one space, no "." or space at the end. May be empty.
std::string clean_name(std::string_view text);

// One photo of a batch and its new name: a file name stem without extension, as rendered.
struct RenameItem {
    std::int64_t photo = 0;
    std::string name;
};

// One file whose name changed: what an undo needs.
struct FileRename {
    std::filesystem::path old_path;
    std::filesystem::path new_path;

    bool operator==(const FileRename&) const = default;
};

// A batch that stopped at a failing item: the error and the renames done before it, so that they
// can be undone.
struct RenameFailure {
    CatalogError error;
    std::vector<FileRename> done;
};

// Renames each photo's file in its folder to the cleaned name with the file's own extension, the
// first of name, name-2, name-3 ... that is neither taken in this batch nor on disk; a name equal
// to the current one renames nothing, and an item whose file this batch already renamed (a virtual
// copy of an earlier item) is skipped. Returns the renames in order.
std::expected<std::vector<FileRename>, RenameFailure> apply(Catalog& catalog, std::span<const RenameItem> items);

// Renames one file (never over an existing one), its sidecar when no other photo file shares it,
// and every catalog row of the file with its search text. On a failure after the file moved, the
// file and sidecar are moved back; only when that fails too does the catalog take the new path.
Result<void> apply_one(Catalog& catalog, const std::filesystem::path& old_path, const std::filesystem::path& new_path);

}  // namespace vantorel::catalog::rename
