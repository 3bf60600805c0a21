/*
 * Stores albums and their members for the catalog and counts what each album holds. Plain albums
 * keep their members as `album_photo` rows ordered by `pos`, while smart albums keep a filter text
 * that is turned into an SQL condition whenever they are counted. Changes to several members run
 * inside one immediate transaction, and listing first reads every album and then replaces the
 * counts of the smart ones.
 */
#include "vantorel/catalog/albums.hpp"

#include "sql_values.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::catalog {
namespace {

// The photos not in the trash that a smart album's condition selects.
Result<std::int64_t> smart_count(sql::Connection& conn, std::int64_t album) {
    auto condition = Catalog::album_sql(conn, album, 0);
    if (!condition) return std::unexpected(condition.error());
    // The parentheses keep an OR inside the album's condition from bypassing the trash test; the
    // alias must stay `p`, since conditions are written over it.
    auto stmt = conn.prepare("SELECT COUNT(*) FROM photo p WHERE p.trashed = 0 AND (" + condition->sql + ")");
    if (!stmt) return std::unexpected(stmt.error());
    VANTOREL_TRY(bind_values(*stmt, condition->params));
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    // COUNT(*) without GROUP BY gives one row even when nothing matches, so only a failed step
    // needs handling.
    return stmt->integer(0);
}

}  // namespace

Result<std::int64_t> Catalog::create_album(std::string_view name, std::optional<std::string_view> filter) {
    // The presence of a filter alone decides the kind, so an empty but given filter still makes a
    // smart album.
    VANTOREL_TRY(conn_->run("INSERT INTO album(name, parent, kind, filter) VALUES (?1, NULL, ?2, ?3)",
                            trim_unicode(name), filter ? "smart" : "album", filter));
    return conn_->last_insert_rowid();
}

Result<std::vector<std::int64_t>> Catalog::add_to_album(std::int64_t album, std::span<const std::int64_t> photos) {
    // One transaction, so that a failing id adds nothing and the caller's undo knows every member added.
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    std::vector<std::int64_t> added;
    for (const std::int64_t photo : photos) {
        // The aggregate gives one row even for an empty album, where MAX is NULL and the position
        // becomes 0 + 1 = 1; with a highest position of 5 the photo gets 6.
        VANTOREL_TRY(conn_->run("INSERT OR IGNORE INTO album_photo(album, photo, pos)\n"
                                "                 SELECT ?1, ?2, COALESCE(MAX(pos), 0) + 1 FROM album_photo WHERE album = ?1",
                                album, photo));
        // An ignored insert changes no row, so a photo already in the album is not reported as
        // added. This must be read before the next statement runs.
        if (conn_->changes() > 0) added.push_back(photo);
    }
    VANTOREL_TRY(tx->commit());
    return added;
}

Result<void> Catalog::remove_from_album(std::int64_t album, std::span<const std::int64_t> photos) {
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    for (const std::int64_t photo : photos)
        VANTOREL_TRY(conn_->run("DELETE FROM album_photo WHERE album = ?1 AND photo = ?2", album, photo));
    return tx->commit();
}

Result<void> Catalog::set_smart_filter(std::int64_t album, std::string_view filter) {
    // The kind test leaves a plain album's row untouched when its id is passed.
    return conn_->run("UPDATE album SET filter = ?1 WHERE id = ?2 AND kind = 'smart'", filter, album);
}

Result<void> Catalog::rename_album(std::int64_t album, std::string_view name) {
    return conn_->run("UPDATE album SET name = ?1 WHERE id = ?2", name, album);
}

Result<void> Catalog::delete_album(std::int64_t album) {
    // The schema's cascade takes the membership rows with it.
    return conn_->run("DELETE FROM album WHERE id = ?1", album);
}

std::vector<AlbumEntry> Catalog::albums() {
    std::vector<AlbumEntry> out;
    auto stmt = conn_->prepare(
        "SELECT a.id, a.name, CASE WHEN a.kind = 'smart' THEN a.filter END, "
        "(SELECT COUNT(*) FROM album_photo ap WHERE ap.album = a.id) FROM album a ORDER BY a.name COLLATE NOCASE, a.id");
    if (!stmt) return out;
    for (;;) {
        auto row = stmt->step();
        // A failing step ends the list quietly, keeping the albums read so far.
        if (!row || !*row) break;
        auto fields = stmt->row<std::int64_t, std::string, std::optional<std::string>, std::int64_t>();
        if (!fields) continue;
        auto& [id, name, filter, count] = *fields;
        out.push_back(AlbumEntry{id, std::move(name), std::move(filter), count});
    }
    for (AlbumEntry& entry : out) {
        if (!entry.filter) continue;
        auto count = smart_count(*conn_, entry.id);
        if (!count)
            log::get("vantorel_catalog::lib")->warn("album {} not counted: {}", entry.id, count.error().text());
        // An album whose filter fails stays listed with 0.
        entry.count = count ? *count : 0;
    }
    return out;
}

}  // namespace vantorel::catalog
