/*
 * Fills an existing catalog database with generated photos, keywords and albums in the amounts a
 * LibraryShape asks for. Each helper returns SQL text, and fill_library_catalog joins the texts
 * into one transaction. Photo rows come first, because the keyword and album links select from
 * them. The values of a photo follow from its number and the shape, so a filling can be repeated.
 * On request the folders named in the photo rows are then read back and made on disk.
 */
#include "vantorel/testing/library_catalog.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "vantorel/testing/lightroom_catalog.hpp"

namespace vantorel::testing {

namespace {

// The smart albums' filters: each rule family once, some with two rules.
constexpr std::array<const char*, 10> kSmartFilters = {
    R"({"rules":[{"field":"rating","op":"atLeast","value":4}]})",
    R"({"rules":[{"field":"camera","op":"has","value":"R5"}]})",
    R"({"rules":[{"field":"keyword","op":"is","value":"France"}]})",
    R"({"rules":[{"field":"edited","op":"is","value":true}]})",
    R"({"match":"any","rules":[{"field":"label","op":"is","value":"red"},{"field":"favorite","op":"is","value":true}]})",
    R"({"rules":[{"field":"iso","op":"between","value":[100,800]},{"field":"focal","op":"atMost","value":50}]})",
    R"({"rules":[{"field":"takenAt","op":"atLeast","value":1700000000000}]})",
    R"({"rules":[{"field":"folder","op":"has","value":"2023"}]})",
    R"({"rules":[{"field":"orientation","op":"is","value":"portrait"}]})",
    R"({"rules":[{"field":"keyword","op":"has","value":"Places"},{"field":"rating","op":"not","value":[0,1]}]})",
};

// Photo i lies in folder (i / 10) % folders, so a raw and JPEG pair (i ending in 1 and 2) shares
// its folder; the folder's year follows its number and the capture second within the year is
// spread by a multiplicative hash.
std::string photo_rows(const LibraryShape& s) {
    // Folders and years are at least 1, because SQLite yields NULL for a division or remainder by
    // zero, and the paths would become NULL with it.
    const int folders = std::max(s.folders, 1);
    const int years = std::max(s.years, 1);
    // `n` counts the photos, `p` works out folder and capture time, and the last SELECT derives
    // the other columns. With 20 folders and 5 years, photo 81 has folder number 8 and year 2021 +
    // 8 * 5 / 20 = 2023, so its path ends in 2023/shoot-8/IMG_81.CR3. Photo 82 is the JPEG beside
    // it, and both have 81 as their stack. The integer divisions rely on whole numbers on both
    // sides. With trash_every 5 the last column becomes "i % 5 = 0"; with 0 or less no photo is
    // trashed.
    return fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {photos}), "
        "p(i, folder, t) AS (SELECT i, {root} || '/' || (2021 + ((i / 10) % {folders}) * {years} / {folders}) || "
        "'/shoot-' || ((i / 10) % {folders}), "
        "1609459200000 + (((i / 10) % {folders}) * {years} / {folders}) * 31536000000 + ((i * 7919) % 31536000) * 1000 "
        "FROM n) "
        "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, width, height, bytes, mtime, hash, taken, day, "
        "added, batch, camera, lens, iso, aperture, shutter, focal, rating, flag, label, favorite, edited, stack, "
        "trashed) "
        "SELECT i, folder || '/IMG_' || i || CASE WHEN i % 10 = 1 THEN '.CR3' ELSE '.JPG' END, "
        "'IMG_' || i || CASE WHEN i % 10 = 1 THEN '.CR3' ELSE '.JPG' END, printf('img_%012d.jpg', i), "
        "CASE WHEN i % 10 = 1 THEN 'cr3' ELSE 'jpg' END, folder, CASE WHEN i % 10 = 1 THEN 'raw' ELSE 'image' END, "
        "CASE WHEN i % 4 = 0 THEN 4000 ELSE 6000 END, CASE WHEN i % 4 = 0 THEN 6000 ELSE 4000 END, 8000000 + i, "
        "1600000000000 + i, printf('%032x', i), t, date(t / 1000, 'unixepoch'), {now} - (i % 3000) * 3600000, "
        "i / 2000, CASE i % 4 WHEN 0 THEN 'Canon EOS R5' WHEN 1 THEN 'Nikon Z 8' WHEN 2 THEN 'Sony ILCE-7M4' "
        "ELSE 'Fujifilm X-T5' END, CASE i % 3 WHEN 0 THEN 'RF 24-70mm F2.8' WHEN 1 THEN '50mm F1.8' ELSE "
        "'100-400mm F4.5-5.6' END, CASE WHEN i % 50 = 0 THEN NULL ELSE 100 * (1 + i % 64) END, 1.4 + (i % 20) * 0.5, "
        "0.004, 14 + i % 186, i % 6, 'none', CASE WHEN i % 7 = 0 THEN 'red' ELSE '' END, i % 11 = 0, i % 3 = 0, "
        "CASE WHEN i % 10 = 1 THEN i WHEN i % 10 = 2 THEN i - 1 ELSE NULL END, {trashed} FROM p;",
        fmt::arg("photos", s.photos), fmt::arg("root", sql_text(s.root.native())), fmt::arg("folders", folders),
        fmt::arg("years", years), fmt::arg("now", s.now),
        fmt::arg("trashed", s.trash_every > 0 ? fmt::format("i % {} = 0", s.trash_every) : std::string("0")));
}

std::string keyword_rows(const LibraryShape& s) {
    // The recursive count yields its first row before it tests the limit, so a count of zero has
    // to be caught here.
    if (s.keywords <= 0) return {};
    // The keyword ids are set to 1 up to the count, and the links rely on that: with 10 keywords
    // photo 27 gets keyword 27 % 10 + 1 = 8. Every third photo is linked, to one keyword. Keyword
    // 7 is the one that ends in France, the name a smart filter asks for, so a shape needs at
    // least 7 keywords to have it.
    return fmt::format(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {0}) "
        "INSERT INTO keyword(id, name) SELECT i, 'Places|Country ' || i || CASE WHEN i = 7 THEN '|France' ELSE '' END "
        "FROM k;"
        "INSERT INTO photo_keyword(photo, keyword) SELECT id, id % {0} + 1 FROM photo WHERE id % 3 = 0;",
        s.keywords);
}

std::string album_rows(const LibraryShape& s) {
    // Smart albums are made first, up to one for each filter, and plain ones take the rest: 13
    // albums become 10 smart and 3 plain. A negative count gives none of either.
    const int smart = std::clamp(s.albums, 0, static_cast<int>(kSmartFilters.size()));
    const int plain = std::max(s.albums - smart, 0);
    std::string sql;
    for (int i = 0; i < smart; ++i)
        sql += fmt::format("INSERT INTO album(name, parent, kind, filter) VALUES ('Smart {}', NULL, 'smart', {});", i + 1,
                           sql_text(kSmartFilters[static_cast<std::size_t>(i)]));
    // As with the keywords, the recursive count below would make one album even for a count of
    // zero.
    if (plain == 0) return sql;
    // Every tenth photo goes into one plain album, counted from the lowest plain album id: with 3
    // albums photo 20 lands in the third, since 20 % 3 is 2. This needs the plain albums to have
    // consecutive ids. The photo id serves as position too, so positions within an album do not
    // repeat.
    sql += fmt::format(
        "WITH RECURSIVE a(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM a WHERE i < {0}) "
        "INSERT INTO album(name, parent, kind) SELECT 'Album ' || i, NULL, 'album' FROM a;"
        "INSERT INTO album_photo(album, photo, pos) "
        "SELECT (SELECT MIN(id) FROM album WHERE kind = 'album') + id % {0}, id, id FROM photo WHERE id % 10 = 0;",
        plain);
    return sql;
}

// The distinct folders of the photo rows.
std::expected<std::vector<std::string>, std::string> photo_folders(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    // When preparing fails, `stmt` stays null and there is nothing to finalize.
    if (sqlite3_prepare_v2(db, "SELECT DISTINCT folder FROM photo", -1, &stmt, nullptr) != SQLITE_OK)
        return std::unexpected(std::string(sqlite3_errmsg(db)));
    std::vector<std::string> out;
    int rc = SQLITE_ROW;
    // The text belongs to SQLite and lasts only until the next step, so each folder is copied into
    // the list.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    // The loop also ends on an error; only SQLITE_DONE shows that the list is complete.
    if (rc != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(db)));
    return out;
}

}  // namespace

std::expected<void, std::string> fill_library_catalog(const std::filesystem::path& catalog, const LibraryShape& shape) {
    // Opening a missing file in run_sql would create an empty database, so the absence is reported
    // here instead.
    if (!std::filesystem::exists(catalog)) return std::unexpected("no catalog at " + catalog.string());
    // In one transaction the inserts avoid a disk sync for each statement. A failing statement
    // stops the run before COMMIT, and closing the connection then rolls back what was inserted.
    const std::string sql = "BEGIN;" + photo_rows(shape) + keyword_rows(shape) + album_rows(shape) +
                            "INSERT OR IGNORE INTO root(path) VALUES (" + sql_text(shape.root.native()) + ");COMMIT;";
    if (std::string error = run_sql(catalog, sql); !error.empty()) return std::unexpected(error);
    if (!shape.make_folders) return {};
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(catalog.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, and it has to be closed as well.
        sqlite3_close(db);
        return std::unexpected("cannot open " + catalog.string());
    }
    // Both the list and a possible error text are copies, so the database can be closed before the
    // result is looked at.
    auto folders = photo_folders(db);
    sqlite3_close(db);
    if (!folders) return std::unexpected(folders.error());
    for (const std::string& folder : *folders) {
        std::error_code ec;
        // A folder that already exists is not an error, so the same shape can be used over an
        // existing tree.
        std::filesystem::create_directories(folder, ec);
        if (ec) return std::unexpected("cannot make " + folder + ": " + ec.message());
    }
    return {};
}

}  // namespace vantorel::testing
