/*
 * Reads a Lightroom Classic catalog over a read-only connection and merges what it finds into an
 * open Catalog. import_lightroom drives the work: it loads images and keywords into memory, adds
 * the files that are on disk, fills the matching photos in one transaction, then converts the
 * queued develop settings into recipes. Photos are matched by path, so new files must be added
 * before the filling step looks them up. ImportContext carries the inputs of that step and hands
 * back the queued settings and the changed photos. Whatever cannot be taken is counted in a
 * NotBroughtOver, which becomes the last part of the report.
 */
#include "vantorel/catalog/lightroom/catalog_reader.hpp"

#include <sys/stat.h>

#include <zlib.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/catalog/lightroom/crs.hpp"
#include "vantorel/catalog/utf8.hpp"
#include "vantorel/contract/try.hpp"

namespace vantorel::catalog {

void NotBroughtOver::add(std::string_view name) { ++counts[std::string(name)]; }

// The outer error means that the query failed, while an empty optional means that no row matched.
// Rows with copy_of set are passed over, so a path shared with a copy gives the original.
Result<std::optional<std::int64_t>> Catalog::photo_id_by_path(std::string_view path) {
    auto row = conn().first_row<std::int64_t>("SELECT id FROM photo WHERE path = ?1 AND copy_of IS NULL", path);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(std::get<0>(**row));
}

Result<std::int64_t> Catalog::edited_state(std::int64_t photo) {
    return conn().value<std::int64_t>("SELECT edited FROM photo WHERE id = ?1", photo);
}

namespace lightroom {

namespace {

// 16 << 20 is 16,777,216 bytes. The cap is on the inflated size, because a small stream can expand
// to a very large text.
constexpr std::size_t kMaxSettingsBytes = std::size_t{16} << 20;
// Limits the walk up the keyword parents, so that a cycle among them ends. A path holds at most 21
// names: the keyword and 20 ancestors.
constexpr int kMaxAncestors = 20;
constexpr std::string_view kNotLightroom = "This is not a Lightroom Classic catalog. Choose a file that ends in .lrcat.";

// The zlib stream (RFC 1950: header and Adler-32 checked) inflated, when it ends within the cap.
std::optional<std::string> inflate_capped(std::string_view stream) {
    // The zeroed struct leaves the allocator pointers null, which tells zlib to use its own
    // allocator.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    // avail_in is narrower than size_t on 64-bit platforms, so a longer input is clamped instead
    // of wrapping round to a small length.
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(stream.size(), std::numeric_limits<uInt>::max()));
    std::string out;
    char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof chunk - z.avail_out;
        // Checked before the append, so that out never grows past the cap. The code set here only
        // has to differ from Z_STREAM_END. The break still leads to inflateEnd, which frees the
        // state.
        if (out.size() + produced > kMaxSettingsBytes) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.append(chunk, produced);
        // Input used up without the end of the stream: truncated.
        if (rc == Z_OK && z.avail_in == 0 && produced == 0) rc = Z_DATA_ERROR;
    }
    inflateEnd(&z);
    // Bytes after the end of the stream are ignored. Text that inflates but is not UTF-8 counts as
    // a failure, which lets develop_blob_text go on to its next attempt.
    if (rc != Z_STREAM_END || !is_valid_utf8(out)) return std::nullopt;
    return out;
}

// An empty left side gets no slash, so a relative right side does not turn into an absolute path.
std::string join_path(std::string left, std::string_view right) {
    if (!left.empty() && !left.ends_with('/')) left += '/';
    left += right;
    return left;
}

// Null and NaN give 0, and the rest is rounded and clamped to 0..5: 2.5 gives 3, 0.4 gives 0, -1
// gives 0 and 7 gives 5. The clamp comes before the cast, so infinities are covered too.
std::int64_t rating_of(std::optional<double> value) {
    if (!value || std::isnan(*value)) return 0;
    const double r = std::round(*value);
    if (r < 1) return 0;
    if (r > 5) return 5;
    return static_cast<std::int64_t>(r);
}

// fill_found_photos uses just the sign of the result. Rounding decides small values: 0.4 becomes
// 0, and -0.5 becomes -1.
std::int64_t pick_of(std::optional<double> value) {
    if (!value || std::isnan(*value)) return 0;
    const double r = std::round(*value);
    // The constant is 2^63, one more than the largest int64. Casting a double outside the range is
    // undefined, so both ends are handled before the cast.
    if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// A failed read and a NULL both become an empty string, so an unreadable column costs one field
// and not the import.
std::string text_or_empty(const sql::Statement& row, int column) {
    auto value = row.optional_text(column);
    return value && *value ? std::move(**value) : std::string();
}

std::optional<double> real_or_none(const sql::Statement& row, int column) {
    auto value = row.optional_real(column);
    return value ? *value : std::nullopt;
}

// A NULL column reads as text without error and returns empty at once. The blob is tried when
// reading as text fails.
std::optional<std::string> develop_of(const sql::Statement& row, int column) {
    if (auto text = row.optional_text(column)) return *text;
    if (auto blob = row.blob(column)) return develop_blob_text(*blob);
    return std::nullopt;  // a number, or text that is not UTF-8
}

// read_keywords joins the levels of a keyword with '|', so a bar inside a name would look like one
// more level. "a|b" becomes "a/b".
std::string replace_bars(std::string part) {
    for (char& c : part)
        if (c == '|') c = '/';
    return part;
}

// The columns of a table as the pragma names them; unreadable rows skipped.
Result<std::unordered_set<std::string>> column_names(sql::Connection& lrcat, std::string_view table) {
    auto stmt = lrcat.prepare(fmt::format("PRAGMA table_info({})", table));
    if (!stmt) return std::unexpected(stmt.error());
    std::unordered_set<std::string> names;
    for (;;) {
        auto more = stmt->step();
        if (!more || !*more) return names;
        if (auto name = stmt->text(1)) names.insert(std::move(*name));
    }
}

// One label as the catalog takes it: the five standard ones; others are counted and dropped.
std::string catalog_label(const std::string& label, NotBroughtOver& counter) {
    // The comparison is case-sensitive and relies on read_images having lower-cased the label. An
    // empty label passes without being counted.
    if (label.empty() || label == "red" || label == "yellow" || label == "green" || label == "blue" ||
        label == "purple")
        return label;
    counter.add("custom color label");
    return {};
}

// The references must outlive the context. The two vectors are outputs: fill_found_photos appends
// to them, and import_lightroom reads them after the commit.
struct ImportContext {
    Catalog& cat;
    sql::Connection& lrcat;
    const std::vector<LightroomImage>& images;
    const LightroomKeywords& keywords;
    NotBroughtOver& counter;
    LightroomImportReport& report;
    std::vector<std::pair<std::int64_t, std::string>> queued;  // (photo, settings) to convert
    std::vector<std::int64_t> changed;                          // photos whose sidecar fields changed
};

// The second transaction: the empty fields, keywords, search text and albums of the photos found.
Result<void> fill_found_photos(ImportContext& c) {
    sql::Connection& conn = c.cat.conn();
    // IMMEDIATE: the photo ids are read before the writes.
    auto tx = sql::Transaction::begin(conn, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    // Reads the fields as they were before the update, so that a real change can be told from a
    // row that merely matched.
    auto before = conn.prepare("SELECT rating, flag, label, caption, creator, copyright FROM photo WHERE id = ?1");
    if (!before) return std::unexpected(before.error());
    // Each CASE keeps a value that is already set, so an import fills gaps and does not overwrite
    // the user's data. rev rises for each photo found, even when no field is filled.
    auto update = conn.prepare(
        "UPDATE photo SET rating = CASE WHEN rating = 0 THEN ?1 ELSE rating END, flag = CASE WHEN flag = 'none' THEN "
        "?2 ELSE flag END,\n"
        "label = CASE WHEN label = '' THEN ?3 ELSE label END, caption = CASE WHEN caption = '' THEN ?4 ELSE caption "
        "END,\n"
        "creator = CASE WHEN creator = '' THEN ?5 ELSE creator END, copyright = CASE WHEN copyright = '' THEN ?6 ELSE "
        "copyright END,\n"
        "rev = rev + 1 WHERE id = ?7");
    if (!update) return std::unexpected(update.error());
    auto add_keyword = conn.prepare("INSERT OR IGNORE INTO keyword(name) VALUES (?1)");
    if (!add_keyword) return std::unexpected(add_keyword.error());
    // The id is looked up by name after the insert, because an ignored insert does not set the
    // last inserted row id.
    auto keyword_id = conn.prepare("SELECT id FROM keyword WHERE name = ?1");
    if (!keyword_id) return std::unexpected(keyword_id.error());
    auto tag = conn.prepare("INSERT OR IGNORE INTO photo_keyword(photo, keyword) VALUES (?1, ?2)");
    if (!tag) return std::unexpected(tag.error());
    auto append_text = conn.prepare("UPDATE photo_text SET text = text || ' ' || ?1 WHERE id = ?2");
    if (!append_text) return std::unexpected(append_text.error());

    // Maps Lightroom image ids to photo ids of this catalog. import_collections needs it to
    // translate album members.
    std::unordered_map<std::int64_t, std::int64_t> photo_ids;
    static const std::vector<std::string> kNoKeywords;
    for (const LightroomImage& image : c.images) {
        auto found = c.cat.photo_id_by_path(image.path);
        if (!found) return std::unexpected(found.error());
        // An image whose path is not in the catalog is skipped before its label is looked at, so
        // custom labels are counted for found photos only.
        if (!*found) continue;
        const std::int64_t photo = **found;
        photo_ids[image.lightroom_id] = photo;
        ++c.report.photos;

        const std::string label = catalog_label(image.label, c.counter);
        const std::string flag = image.pick < 0 ? "reject" : image.pick > 0 ? "pick" : "none";

        VANTOREL_TRY(before->rebind(photo));
        auto has_row = before->step();
        if (!has_row) return std::unexpected(has_row.error());
        bool fields_change = false;
        if (*has_row) {
            auto old = before->row<std::int64_t, std::string, std::string, std::string, std::string, std::string>();
            if (!old) return std::unexpected(old.error());
            const auto& [rating, old_flag, old_label, caption, creator, copyright] = *old;
            // Mirrors the CASE conditions of the update and must change together with them. With a
            // stored rating of 0 and an imported 3 the photo changes; with a stored 2 it keeps the
            // 2 and this part is false.
            fields_change = (rating == 0 && image.rating != 0) || (old_flag == "none" && flag != "none") ||
                            (old_label.empty() && !label.empty()) || (caption.empty() && !image.caption.empty()) ||
                            (creator.empty() && !image.creator.empty()) ||
                            (copyright.empty() && !image.copyright.empty());
        }
        VANTOREL_TRY(update->rebind(image.rating, flag, label, image.caption, image.creator, image.copyright, photo));
        VANTOREL_TRY(update->run());

        auto listed = c.keywords.find(image.lightroom_id);
        const std::vector<std::string>& paths = listed != c.keywords.end() ? listed->second : kNoKeywords;
        bool keywords_change = false;
        for (const std::string& path : paths) {
            VANTOREL_TRY(add_keyword->rebind(path));
            VANTOREL_TRY(add_keyword->run());
            VANTOREL_TRY(keyword_id->rebind(path));
            auto row = keyword_id->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) return std::unexpected(sql::no_row());
            auto id = keyword_id->integer(0);
            if (!id) return std::unexpected(id.error());
            VANTOREL_TRY(tag->rebind(photo, *id));
            VANTOREL_TRY(tag->run());
            // Must be read right after the tag insert, before another write replaces the count. It
            // is 1 for a new link and 0 for an ignored one, so links that were already there do
            // not count as a change.
            const auto added = static_cast<std::uint64_t>(conn.changes());
            c.report.keyword_tags += added;
            keywords_change = keywords_change || added > 0;
        }

        std::string search;
        // The keyword paths and the caption form one lower-case text: "Animals|Cat" with the
        // caption "On a Wall" gives "animals|cat on a wall". Trimming removes the trailing space
        // when there is no caption.
        for (const std::string& path : paths) search += path + ' ';
        search += image.caption;
        search = unicode_lower(trim_unicode(search));
        if (!search.empty()) {
            VANTOREL_TRY(append_text->rebind(search, photo));
            VANTOREL_TRY(append_text->run());
        }

        auto edited = c.cat.edited_state(photo);
        if (!edited) return std::unexpected(edited.error());
        // Settings are queued only for photos without edits, so that work done in this catalog is
        // not replaced. The conversion itself waits until this transaction is over.
        if (*edited == 0 && image.develop) c.queued.emplace_back(photo, *image.develop);
        if (fields_change || keywords_change) c.changed.push_back(photo);
    }

    // Runs after the loop because it needs the complete photo_ids, and before the commit so that
    // albums belong to the same transaction.
    auto albums = import_collections(c.lrcat, conn, photo_ids, c.counter);
    if (!albums) return std::unexpected(albums.error());
    c.report.albums = *albums;
    return tx->commit();
}

}  // namespace

// A failed query counts as a missing table. For import_lightroom this means that a file whose
// schema cannot be read gets the "not a Lightroom Classic catalog" message.
bool table_exists(sql::Connection& conn, std::string_view name) {
    auto row = conn.first_row<std::int64_t>("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", name);
    return row && row->has_value();
}

std::string develop_blob_text(std::string_view blob) {
    // The stream is tried after four leading bytes first, then from the very start. zlib's header
    // and checksum tests reject a wrong offset. A blob of four bytes or fewer skips the first
    // attempt, and if none succeeds the raw bytes are taken as text.
    for (std::size_t start : {std::size_t{4}, std::size_t{0}}) {
        if (start >= blob.size()) continue;
        if (auto text = inflate_capped(blob.substr(start))) return std::move(*text);
    }
    return utf8_lossy(blob);
}

Result<std::vector<LightroomImage>> read_images(sql::Connection& lrcat) {
    const bool develop = table_exists(lrcat, "Adobe_imageDevelopSettings");
    const bool iptc = table_exists(lrcat, "AgLibraryIPTC");
    // Both tables are needed, since the creator's name is reached through the reference in the
    // first one.
    const bool creator = table_exists(lrcat, "AgHarvestedIptcMetadata") && table_exists(lrcat, "AgInternedIptcCreator");
    std::string query = "SELECT i.id_local, r.absolutePath, COALESCE(d.pathFromRoot, ''), "
                        "COALESCE(f.idx_filename, f.baseName || '.' || f.extension), i.rating, i.pick, i.colorLabels, ";
    // An absent table contributes NULLs in place of its columns, so the column numbers 0 to 11
    // read below stay the same for every shape of catalog.
    query += develop ? "s.text, " : "NULL, ";
    query += iptc ? "x.caption, x.copyright, " : "NULL, NULL, ";
    query += creator ? "ic.value, " : "NULL, ";
    // These are inner joins, so an image without its file, folder or root folder is left out: it
    // would have no path. The optional tables are joined with LEFT JOIN and do not drop images.
    query += "i.masterImage FROM Adobe_images i JOIN AgLibraryFile f ON f.id_local = i.rootFile "
             "JOIN AgLibraryFolder d ON d.id_local = f.folder JOIN AgLibraryRootFolder r ON r.id_local = d.rootFolder";
    if (develop) query += " LEFT JOIN Adobe_imageDevelopSettings s ON s.image = i.id_local";
    if (iptc) query += " LEFT JOIN AgLibraryIPTC x ON x.image = i.id_local";
    if (creator)
        query += " LEFT JOIN AgHarvestedIptcMetadata h ON h.image = i.id_local"
                 " LEFT JOIN AgInternedIptcCreator ic ON ic.id_local = h.creatorRef";
    // Grouping leaves one row per image even when an optional table holds several rows for it.
    query += " GROUP BY i.id_local ORDER BY i.id_local";

    auto stmt = lrcat.prepare(query);
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<LightroomImage> out;
    for (;;) {
        auto more = stmt->step();
        // A failed step stops the import here, unlike in read_keywords, where it ends the reading
        // and keeps what was read.
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        auto id = stmt->integer(0);
        if (!id) return std::unexpected(id.error());
        auto master = stmt->optional_integer(11);
        if (!master) return std::unexpected(master.error());
        if (*master) continue;  // a virtual copy
        LightroomImage image;
        image.lightroom_id = *id;
        // The root "/photos/", the folder "2020/" and the name "a.jpg" give "/photos/2020/a.jpg".
        // An empty folder part gives "/photos/a.jpg". The result must equal the path stored in the
        // catalog for the photo to be found.
        image.path = join_path(join_path(text_or_empty(*stmt, 1), text_or_empty(*stmt, 2)), text_or_empty(*stmt, 3));
        image.rating = rating_of(real_or_none(*stmt, 4));
        image.pick = pick_of(real_or_none(*stmt, 5));
        image.label = unicode_lower(text_or_empty(*stmt, 6));
        image.develop = develop_of(*stmt, 7);
        image.caption = text_or_empty(*stmt, 8);
        image.copyright = text_or_empty(*stmt, 9);
        image.creator = text_or_empty(*stmt, 10);
        out.push_back(std::move(image));
    }
}

Result<LightroomKeywords> read_keywords(sql::Connection& lrcat) {
    LightroomKeywords out;
    if (!table_exists(lrcat, "AgLibraryKeyword") || !table_exists(lrcat, "AgLibraryKeywordImage")) return out;

    struct Keyword {
        std::optional<std::string> name;
        std::optional<std::int64_t> parent;
    };
    // The whole tree is loaded before any tag is read, because a parent may come later in the
    // table than its child.
    std::unordered_map<std::int64_t, Keyword> tree;
    auto keywords = lrcat.prepare("SELECT id_local, name, parent FROM AgLibraryKeyword");
    if (!keywords) return std::unexpected(keywords.error());
    for (;;) {
        auto more = keywords->step();
        if (!more || !*more) break;
        auto row = keywords->row<std::int64_t, std::optional<std::string>, std::optional<std::int64_t>>();
        if (!row) continue;
        auto& [id, name, parent] = *row;
        tree.insert_or_assign(id, Keyword{std::move(name), parent});
    }

    auto tags = lrcat.prepare("SELECT image, tag FROM AgLibraryKeywordImage");
    if (!tags) return std::unexpected(tags.error());
    for (;;) {
        auto more = tags->step();
        if (!more || !*more) break;
        auto row = tags->row<std::int64_t, std::int64_t>();
        if (!row) continue;
        const auto [image, tag] = *row;
        auto keyword = tree.find(tag);
        if (keyword == tree.end() || !keyword->second.name) continue;
        // These pointers point into tree, which must not be modified while a path is being built.
        std::vector<const std::string*> parts{&*keyword->second.name};
        const Keyword* current = &keyword->second;
        for (int step = 0; step < kMaxAncestors && current->parent; ++step) {
            auto parent = tree.find(*current->parent);
            // A parent that is unknown or has no name ends the walk, and the path starts at the
            // last name found below it.
            if (parent == tree.end() || !parent->second.name) break;
            parts.push_back(&*parent->second.name);
            current = &parent->second;
        }
        std::string path;
        // The names were collected from the keyword upwards, so they are joined in reverse: Cat,
        // then Animals, gives "Animals|Cat".
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            if (part != parts.rbegin()) path += '|';
            path += replace_bars(**part);
        }
        const std::string_view trimmed = trim_unicode(path);
        if (!trimmed.empty()) out[image].emplace_back(trimmed);
    }
    return out;
}

// Gives the next readable row and passes over those that do not convert. The end of the rows and a
// failed step both return empty, so the caller's loop ends either way.
std::optional<std::tuple<std::int64_t, std::optional<std::string>, std::string>> collection_rows(sql::Statement& rows) {
    for (;;) {
        auto more = rows.step();
        if (!more || !*more) return std::nullopt;
        auto row = rows.row<std::int64_t, std::optional<std::string>, std::string>();
        if (row) return std::move(*row);
    }
}

Result<std::uint64_t> import_collections(sql::Connection& lrcat, sql::Connection& catalog,
                                         const std::unordered_map<std::int64_t, std::int64_t>& photo_ids,
                                         NotBroughtOver& counter) {
    if (!table_exists(lrcat, "AgLibraryCollection") || !table_exists(lrcat, "AgLibraryCollectionImage")) return 0;
    auto columns = column_names(lrcat, "AgLibraryCollection");
    if (!columns) return std::unexpected(columns.error());
    // A missing column is replaced by a constant so that the query still compiles. '' then lets
    // each collection pass as an ordinary one, and 0 excludes none as a system collection.
    const std::string creation = columns->contains("creationId") ? "COALESCE(creationId, '')" : "''";
    const std::string system = columns->contains("systemOnly") ? "COALESCE(systemOnly, 0)" : "0";
    auto query = lrcat.prepare("SELECT id_local, name, " + creation + " FROM AgLibraryCollection WHERE NOT " + system);
    if (!query) return std::unexpected(query.error());
    std::vector<std::tuple<std::int64_t, std::optional<std::string>, std::string>> collections;
    while (auto row = collection_rows(*query)) collections.push_back(std::move(*row));

    std::unordered_map<std::int64_t, std::int64_t> album_of;
    for (const auto& [id, name, creation_id] : collections) {
        if (!name || trim_unicode(*name).empty()) continue;
        // Tested before the suffix check below, which would drop a smart collection without
        // counting it.
        if (creation_id.find("smart_collection") != std::string::npos) {
            counter.add("smart collection");
            continue;
        }
        // An empty id is accepted as an ordinary collection. Otherwise "x.collection" passes,
        // while "x.group" is dropped without being counted.
        if (!creation_id.empty() && !creation_id.ends_with(".collection")) continue;
        // An album of the same name is reused, so a repeated import adds to it instead of creating
        // a second one.
        auto album = catalog.first_row<std::int64_t>(
            "SELECT id FROM album WHERE name = ?1 AND kind IN ('album', 'manual')", *name);
        if (!album) return std::unexpected(album.error());
        if (*album) {
            album_of[id] = std::get<0>(**album);
            continue;
        }
        // The parent is NULL, so albums are created at the top level whatever their place in
        // Lightroom.
        VANTOREL_TRY(catalog.run("INSERT INTO album(name, parent, kind) VALUES (?1, NULL, 'album')", *name));
        album_of[id] = catalog.last_insert_rowid();
    }

    auto members = lrcat.prepare(
        "SELECT collection, image FROM AgLibraryCollectionImage ORDER BY collection, positionInCollection, id_local");
    if (!members) return std::unexpected(members.error());
    auto insert = catalog.prepare("INSERT OR IGNORE INTO album_photo(album, photo, pos) VALUES (?1, ?2, ?3)");
    if (!insert) return std::unexpected(insert.error());
    // The position runs on across all collections and is not reset. With two and then three
    // members the positions are 1, 2 and 3, 4, 5, which still ascend within each collection
    // because the rows are sorted.
    std::int64_t pos = 0;
    for (;;) {
        auto more = members->step();
        if (!more || !*more) break;
        auto row = members->row<std::int64_t, std::int64_t>();
        if (!row) continue;
        auto photo = photo_ids.find(std::get<1>(*row));
        auto album = album_of.find(std::get<0>(*row));
        if (photo == photo_ids.end() || album == album_of.end()) continue;
        ++pos;
        VANTOREL_TRY(insert->rebind(album->second, photo->second, pos));
        VANTOREL_TRY(insert->run());
    }
    // Counts the collections matched to an album, whether it was created or reused. Two
    // collections of the same name share one album but count as 2.
    return album_of.size();
}

// With 3 photos, 2 edits, 1 album, 4 tags and one note the text is "Lightroom: 3 photos, 2 edits,
// 1 albums, 4 keyword tags. Not brought over: smart collection (1)".
std::string import_summary(const LightroomImportReport& report) {
    std::string text = fmt::format("Lightroom: {} photos, {} edits, {} albums, {} keyword tags", report.photos,
                                   report.edits, report.albums, report.keyword_tags);
    for (std::size_t i = 0; i < report.not_brought_over.size(); ++i)
        text += (i == 0 ? ". Not brought over: " : ", ") + report.not_brought_over[i];
    return text;
}

}  // namespace lightroom

namespace import {

Result<LightroomImportReport> import_lightroom(Catalog& cat, const std::filesystem::path& path) {
    const std::string& native = path.native();
    if (!is_valid_utf8(native)) return std::unexpected(CatalogError::sqlite(-1, "the path is not valid UTF-8"));
    auto lrcat = sql::Connection::open_read_only(native);
    if (!lrcat) return std::unexpected(lrcat.error());
    if (!lightroom::table_exists(*lrcat, "Adobe_images"))
        return std::unexpected(CatalogError::io(std::string(lightroom::kNotLightroom)));

    auto images = lightroom::read_images(*lrcat);
    if (!images) return std::unexpected(images.error());
    auto keywords = lightroom::read_keywords(*lrcat);
    if (!keywords) return std::unexpected(keywords.error());

    LightroomImportReport report;
    NotBroughtOver counter;
    std::vector<std::filesystem::path> existing;
    for (const LightroomImage& image : *images) {
        struct stat st {};
        // stat follows symbolic links, so a link to a regular file is accepted. A directory or an
        // unreachable path counts as missing.
        if (::stat(image.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) existing.emplace_back(image.path);
    }
    // existing holds at most one entry per image, so the subtraction cannot wrap. A count of zero
    // makes no entry and stays out of the summary.
    report.missing = images->size() - existing.size();
    if (report.missing > 0) counter.counts["file not found"] = report.missing;

    const std::int64_t now = cat.now();
    auto candidates = unknown_paths(cat, existing);
    if (!candidates) return std::unexpected(candidates.error());
    if (auto added = add_new_files(cat, *candidates, now); !added) return std::unexpected(added.error());

    lightroom::ImportContext context{cat, *lrcat, *images, *keywords, counter, report, {}, {}};
    // Goes over all images, not just the existing files, so a photo already in the catalog is
    // filled even when its file is missing.
    VANTOREL_TRY(lightroom::fill_found_photos(context));

    std::vector<std::pair<std::int64_t, Recipe>> recipes;
    for (const auto& [photo, text] : context.queued) {
        auto conversion = lightroom::develop_to_recipe(lightroom::parse_develop_settings(text), true);
        // Notes are counted even when the recipe turns out to hold no edit and is not stored.
        for (const std::string& note : conversion.not_brought_over) counter.add(note);
        if (conversion.recipe.is_edited()) recipes.emplace_back(photo, std::move(conversion.recipe));
    }
    // The recipes are stored while the sidecars of the changed photos are written.
    VANTOREL_TRY(cat.sync_sidecars_while(context.changed, [&] { return cat.save_recipes(recipes, "From Lightroom"); }));
    report.edits = recipes.size();
    // Built last, because the earlier steps all feed the counter.
    for (const auto& [name, count] : counter.counts) report.not_brought_over.push_back(fmt::format("{} ({})", name, count));
    return report;
}

}  // namespace import

}  // namespace vantorel::catalog
