#pragma once

// The photo record: the one shape in which photos leave the catalog.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/catalog/error.hpp"
#include "vantorel/contract/enum_names.hpp"

namespace vantorel::catalog {

namespace sql {
class Statement;
}

enum class PhotoKind : std::uint8_t { Raw, Image, Video };
enum class PickFlag : std::uint8_t { None, Pick, Reject };

}  // namespace vantorel::catalog

namespace vantorel {

// The texts stored in the columns `kind` and `flag`.
template <>
struct EnumNames<catalog::PhotoKind> {
    static constexpr std::array<std::string_view, 3> names{"raw", "image", "video"};
};
template <>
struct EnumNames<catalog::PickFlag> {
    static constexpr std::array<std::string_view, 3> names{"none", "pick", "reject"};
};

}  // namespace vantorel

namespace vantorel::catalog {

// Stored kind text to kind: exactly "raw" or "video", anything else is an image.
PhotoKind photo_kind_from_text(std::string_view text);
// Stored flag text to flag: exactly "pick" or "reject", anything else is none.
PickFlag pick_flag_from_text(std::string_view text);

// The 36 columns that PhotoRecord::from_row reads, in order, over `photo p`.
inline constexpr std::string_view PHOTO_COLUMNS =
    "p.id, p.path, p.name, p.ext, p.folder, p.kind, p.width, p.height, p.orientation, p.bytes, "
    "p.mtime, p.taken, p.day, p.added, p.camera, p.lens, p.iso, p.aperture, p.shutter, p.focal, "
    "p.rating, p.flag, p.label, p.favorite, p.title, p.caption, p.creator, p.copyright, p.edited, "
    "p.rev, p.recipe_rev, p.copy_of, p.copy_name, p.stack, p.missing, p.trashed";

struct PhotoRecord {
    std::int64_t id = 0;
    std::string path;
    std::string name;
    std::string ext;
    std::string folder;
    PhotoKind kind = PhotoKind::Image;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t orientation = 1;
    std::int64_t bytes = 0;
    std::int64_t mtime = 0;                 // ms since 1970 UTC
    std::optional<std::int64_t> taken_at;  // ms since 1970 UTC
    std::optional<std::string> day;         // YYYY-MM-DD
    std::int64_t added_at = 0;              // ms since 1970 UTC
    std::string camera;
    std::string lens;
    std::optional<double> iso;
    std::optional<double> aperture;
    std::optional<double> shutter;
    std::optional<double> focal;
    std::uint8_t rating = 0;
    PickFlag flag = PickFlag::None;
    std::string label;
    bool favorite = false;
    std::string title;
    std::string caption;
    std::string creator;
    std::string copyright;
    bool edited = false;
    std::int64_t rev = 0;
    std::int64_t recipe_rev = 0;
    std::optional<std::int64_t> copy_of;
    std::string copy_name;
    std::optional<std::int64_t> stack;
    bool missing = false;
    bool trashed = false;
    std::vector<std::string> keywords;  // left empty by from_row

    // Reads the current row of a statement that selects PHOTO_COLUMNS. A column of another storage
    // class than its field reads, a NULL in a column that is not optional, or text that is not
    // UTF-8 is the error.
    static std::expected<PhotoRecord, CatalogError> from_row(const sql::Statement& row);

    bool operator==(const PhotoRecord&) const = default;
};

}  // namespace vantorel::catalog
