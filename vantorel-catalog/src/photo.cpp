/*
 * Turns rows of a photo query into PhotoRecord values by column position, not by column name.
 * RowReader hands out the columns in order and remembers the first error, so read_photo_row can
 * list its reads without testing each one and check once at the end. PhotoRecord::from_row and
 * read_photo_rows both go through read_photo_row, so a change to the selected columns has to be
 * matched there.
 */
#include "vantorel/catalog/photo.hpp"

#include <type_traits>

#include "photo_rows.hpp"
#include "sqlite.hpp"

namespace vantorel::catalog {

// Any text other than "raw" and "video" counts as an image, so an unknown kind is not an error.
PhotoKind photo_kind_from_text(std::string_view text) {
    if (text == "raw") return PhotoKind::Raw;
    if (text == "video") return PhotoKind::Video;
    return PhotoKind::Image;
}

// Unknown text gives None instead of an error.
PickFlag pick_flag_from_text(std::string_view text) {
    if (text == "pick") return PickFlag::Pick;
    if (text == "reject") return PickFlag::Reject;
    return PickFlag::None;
}

namespace {

// Reads the columns one by one, keeping the first error.
class RowReader {
public:
    explicit RowReader(const sql::Statement& row) : row_(row) {}

    void integer(std::int64_t& out) {
        if (auto v = next<&sql::Statement::integer>()) out = *v;
    }
    template <class T>
    void low_bits(T& out) {
        // Cuts the integer down without a range check: for an unsigned 8-bit field 259 becomes 3
        // and -1 becomes 255.
        if (auto v = next<&sql::Statement::integer>()) out = static_cast<T>(static_cast<std::uint64_t>(*v));
    }
    void truth(bool& out) {
        if (auto v = next<&sql::Statement::integer>()) out = *v != 0;
    }
    void optional_integer(std::optional<std::int64_t>& out) {
        // Two optionals are nested here: the outer one tells whether the read worked, the inner
        // one is empty for an SQL NULL.
        if (auto v = next<&sql::Statement::optional_integer>()) out = *v;
    }
    void optional_real(std::optional<double>& out) {
        if (auto v = next<&sql::Statement::optional_real>()) out = *v;
    }
    void text(std::string& out) { into<&sql::Statement::text_into>(out); }
    void optional_text(std::optional<std::string>& out) { into<&sql::Statement::optional_text_into>(out); }

    std::optional<CatalogError>& error() { return error_; }

private:
    template <auto Read>
    [[gnu::always_inline]] auto next() -> std::optional<typename std::invoke_result_t<decltype(Read), const sql::Statement&, int>::value_type> {
        // The column number moves on with every call, so each read in read_photo_row stands for
        // exactly one column. After an error nothing more is read and the target keeps its value.
        const int column = column_++;
        if (error_) return std::nullopt;
        auto value = (row_.*Read)(column);
        if (!value) {
            error_.emplace(std::move(value.error()));
            return std::nullopt;
        }
        return std::move(*value);
    }

    template <auto Read, class T>
    [[gnu::always_inline]] void into(T& out) {
        const int column = column_++;
        if (error_) return;
        // Reads straight into the caller's string, so its storage can be reused from row to row.
        if (auto read = (row_.*Read)(column, out); !read) error_.emplace(std::move(read.error()));
    }

    // Held by reference: the statement must outlive the reader and stay on the same row while it
    // is used.
    const sql::Statement& row_;
    int column_ = 0;
    std::optional<CatalogError> error_;
};

}  // namespace

// The order of the reads must match the selected columns; swapping two of the same type would mix
// up fields without an error. When a read fails, `p` is left partly overwritten.
std::optional<CatalogError> read_photo_row(const sql::Statement& row, PhotoRecord& p) {
    std::string kind, flag;
    RowReader r(row);
    r.integer(p.id);
    r.text(p.path);
    r.text(p.name);
    r.text(p.ext);
    r.text(p.folder);
    r.text(kind);
    r.low_bits(p.width);
    r.low_bits(p.height);
    r.low_bits(p.orientation);
    r.integer(p.bytes);
    r.integer(p.mtime);
    r.optional_integer(p.taken_at);
    r.optional_text(p.day);
    r.integer(p.added_at);
    r.text(p.camera);
    r.text(p.lens);
    r.optional_real(p.iso);
    r.optional_real(p.aperture);
    r.optional_real(p.shutter);
    r.optional_real(p.focal);
    r.low_bits(p.rating);
    r.text(flag);
    r.text(p.label);
    r.truth(p.favorite);
    r.text(p.title);
    r.text(p.caption);
    r.text(p.creator);
    r.text(p.copyright);
    r.truth(p.edited);
    r.integer(p.rev);
    r.integer(p.recipe_rev);
    r.optional_integer(p.copy_of);
    r.text(p.copy_name);
    r.optional_integer(p.stack);
    r.truth(p.missing);
    r.truth(p.trashed);
    if (r.error()) return std::move(r.error());
    // Converted only after all columns were read, so `kind` and `flag` hold this row's text.
    p.kind = photo_kind_from_text(kind);
    p.flag = pick_flag_from_text(flag);
    return std::nullopt;
}

std::expected<PhotoRecord, CatalogError> PhotoRecord::from_row(const sql::Statement& row) {
    PhotoRecord p;
    if (auto error = read_photo_row(row, p)) return std::unexpected(std::move(*error));
    return p;
}

sql::Result<std::vector<PhotoRecord>> read_photo_rows(sql::Statement& rows) {
    std::vector<PhotoRecord> out;
    for (;;) {
        auto row = rows.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        // Each row is read directly into a new element at the end of the list, which saves moving
        // a finished record; a failure discards the list with it.
        if (auto error = read_photo_row(rows, out.emplace_back())) return std::unexpected(std::move(*error));
    }
}

}  // namespace vantorel::catalog
