#pragma once

// The library's own undo: one record per reversible library command (separate from a photo's
// edit history), kept on a stack in the App while the program runs.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "vantorel/catalog/photo.hpp"
#include "vantorel/catalog/rename.hpp"
#include "vantorel/catalog/stacks.hpp"

namespace vantorel::ui {

struct LibraryUndo {
    // Photos moved into the catalog Trash (trashed) or put back; only those whose state changed.
    struct Trash {
        bool trashed = true;
        std::vector<std::int64_t> photos;
        bool operator==(const Trash&) const = default;
    };
    // Every photo's stack before a stack or unstack.
    struct Stack {
        std::vector<catalog::StackChange> changes;
        bool operator==(const Stack&) const = default;
    };
    // The photo row a virtual copy created.
    struct VirtualCopy {
        std::int64_t copy = 0;
        bool operator==(const VirtualCopy&) const = default;
    };
    // The files a batch rename renamed, in the order it renamed them.
    struct Rename {
        std::vector<catalog::rename::FileRename> renames;
        bool operator==(const Rename&) const = default;
    };
    // The photos an "Add to album" really added (not those already members).
    struct AlbumAdd {
        std::int64_t album = 0;
        std::vector<std::int64_t> photos;
        bool operator==(const AlbumAdd&) const = default;
    };

    // The variant's index is the record's tag.
    std::variant<Trash, Stack, VirtualCopy, Rename, AlbumAdd> change;
    bool operator==(const LibraryUndo&) const = default;
};

// The Rename photos window's previews with what they were computed from: worked out again only
// when the pattern or a target record changed.
struct RenamePreviews {
    std::string pattern;
    std::vector<catalog::PhotoRecord> targets;
    std::vector<std::expected<std::string, std::string>> names;
    bool computed = false;
};

}  // namespace vantorel::ui
