/*
 * Checks how a catalog row becomes a photo record. The select list is the shared column constant,
 * and columns are read by position, so the tests split that list, swap one entry for an SQL
 * expression and read the row back. This covers every field, empty optional values, conversions,
 * and the exact error text for values that can't be read. Each fixture test works on its own
 * catalog file in a temporary folder, filled before the select runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "photo_rows.hpp"
#include "vantorel/catalog/photo.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using vantorel::testing::TempDir;

// Splits the constant at each ", " so that a test can replace or drop a single column. The last
// name has no comma after it: `substr(0, npos)` takes the whole rest, and only then does the loop
// stop. A separator without the space would leave two names joined in one entry.
std::vector<std::string> photo_columns() {
    std::vector<std::string> out;
    std::string_view s = PHOTO_COLUMNS;
    for (;;) {
        const auto comma = s.find(", ");
        out.emplace_back(s.substr(0, comma));
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 2);
    }
    return out;
}

// Maps the first row of a select over `photo p`.
std::expected<PhotoRecord, CatalogError> read_one(sql::Connection& conn, const std::string& select_list,
                                                  const std::string& where = "1") {
    // The table needs the alias `p` because the column names carry that prefix. With the default
    // condition "1" every row matches, and the ordering makes the lowest id the one that is read.
    auto stmt = conn.prepare("SELECT " + select_list + " FROM photo p WHERE " + where + " ORDER BY p.id");
    EXPECT_TRUE(stmt) << stmt.error().text();
    auto row = stmt->step();
    EXPECT_TRUE(row && *row);
    return PhotoRecord::from_row(*stmt);
}

class PhotoRecordTest : public ::testing::Test {
protected:
    // Declared before `cat`, whose initialiser uses it. Members are destroyed in reverse order, so
    // the catalog closes before its folder object goes.
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
};

// The position in this list is the column number used by the cases below and in the error texts:
// `p.id` is 0, `p.kind` 5, `p.width` 6 and `p.trashed` 35. Moving or inserting a column shifts
// those numbers, so they must change together.
TEST(PhotoColumns, ListsTheThirtySixColumnsInOrder) {
    const std::vector<std::string> expected = {
        "p.id", "p.path", "p.name", "p.ext", "p.folder", "p.kind", "p.width", "p.height", "p.orientation",
        "p.bytes", "p.mtime", "p.taken", "p.day", "p.added", "p.camera", "p.lens", "p.iso", "p.aperture",
        "p.shutter", "p.focal", "p.rating", "p.flag", "p.label", "p.favorite", "p.title", "p.caption",
        "p.creator", "p.copyright", "p.edited", "p.rev", "p.recipe_rev", "p.copy_of", "p.copy_name",
        "p.stack", "p.missing", "p.trashed"};
    EXPECT_EQ(photo_columns(), expected);
}

TEST_F(PhotoRecordTest, FullRowReadsIntoEveryField) {
    // The first row sets nearly every column to a value of its own, so two fields read from
    // swapped columns would show up. The second is a copy of the first: it names 7 in `copy_of`
    // and leaves out orientation, flag and rev to show the defaults of the table.
    exec(cat.conn(),
         "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, width, height, orientation, bytes, "
         "mtime, hash, taken, day, added, camera, lens, iso, aperture, shutter, focal, rating, flag, label, "
         "favorite, title, caption, creator, copyright, edited, rev, recipe_rev, copy_name, stack, missing, "
         "trashed) VALUES (7, '/p/IMG_1.CR3', 'IMG_1.CR3', 'img_000000000001.cr3', 'cr3', '/p', 'raw', "
         "6000, 4000, 6, 31000000, 1700000000123, 'h', 1690000000000, '2023-07-22', 1700000001000, 'Canon', "
         "'RF 35', 400, 2.8, 0.004, 35.0, 4, 'pick', 'red', 1, 'T', 'C', 'Me', '(c)', 1, 3, 2, '', 7, 0, 0);"
         "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, copy_of, copy_name, stack) "
         "VALUES (8, '/p/IMG_1.CR3', 'IMG_1.CR3', 'k', 'cr3', '/p', 'raw', 5, 7, 'copy 1', 7);");
    // Fields not set here, such as `copy_of`, `missing` and `trashed`, keep the defaults of a new
    // record, and the row must agree with those too.
    PhotoRecord want;
    want.id = 7;
    want.path = "/p/IMG_1.CR3";
    want.name = "IMG_1.CR3";
    want.ext = "cr3";
    want.folder = "/p";
    want.kind = PhotoKind::Raw;
    want.width = 6000;
    want.height = 4000;
    want.orientation = 6;
    want.bytes = 31000000;
    want.mtime = 1700000000123;
    want.taken_at = 1690000000000;
    want.day = "2023-07-22";
    want.added_at = 1700000001000;
    want.camera = "Canon";
    want.lens = "RF 35";
    want.iso = 400.0;
    want.aperture = 2.8;
    want.shutter = 0.004;
    want.focal = 35.0;
    want.rating = 4;
    want.flag = PickFlag::Pick;
    want.label = "red";
    want.favorite = true;
    want.title = "T";
    want.caption = "C";
    want.creator = "Me";
    want.copyright = "(c)";
    want.edited = true;
    want.rev = 3;
    want.recipe_rev = 2;
    want.stack = 7;
    auto got = read_one(cat.conn(), std::string(PHOTO_COLUMNS));
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, want);
    // Keywords are not among the selected columns, so reading the row leaves them empty.
    EXPECT_TRUE(got->keywords.empty());

    auto copy = read_one(cat.conn(), std::string(PHOTO_COLUMNS), "p.id = 8");
    ASSERT_TRUE(copy) << copy.error().text();
    EXPECT_EQ(copy->copy_of, 7);
    EXPECT_EQ(copy->copy_name, "copy 1");
    // The insert gave none of these three values; 1, none and 1 come from the table.
    EXPECT_EQ(copy->orientation, 1);
    EXPECT_EQ(copy->flag, PickFlag::None);
    EXPECT_EQ(copy->rev, 1);
}

TEST_F(PhotoRecordTest, NullOptionalColumnsGiveEmptyFields) {
    insert_photo(cat.conn(), "/p/a.jpg");
    auto got = read_one(cat.conn(), std::string(PHOTO_COLUMNS));
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->taken_at, std::nullopt);
    EXPECT_EQ(got->day, std::nullopt);
    EXPECT_EQ(got->iso, std::nullopt);
    EXPECT_EQ(got->aperture, std::nullopt);
    EXPECT_EQ(got->shutter, std::nullopt);
    EXPECT_EQ(got->focal, std::nullopt);
    EXPECT_EQ(got->copy_of, std::nullopt);
    EXPECT_EQ(got->stack, std::nullopt);
    // Camera is plain text, not an optional, so a photo without one reads as an empty string where
    // the fields above read as `nullopt`.
    EXPECT_EQ(got->camera, "");
    EXPECT_EQ(got->kind, PhotoKind::Image);
}

// One column of the select list replaced by an expression, and what the record then holds.
TEST_F(PhotoRecordTest, ColumnValuesConvertAsTheirFieldsSay) {
    insert_photo(cat.conn(), "/p/a.jpg");
    struct Case {
        int column;
        const char* expr;
        void (*check)(const PhotoRecord&);
    };
    // Kinds and flags match by exact case, and other texts fall back to Image or None. Any nonzero
    // number tried here makes `favorite` true. An integer is accepted where a real is wanted.
    // Integers too wide for their field keep their low bits: 4294967301 is 2^32 + 5 and gives
    // width 5, -1 gives 4294967295, 264 is 256 + 8 and gives orientation 8, and 259 is 256 + 3 and
    // gives rating 3.
    const Case cases[] = {
        {5, "'raw'", [](const PhotoRecord& p) { EXPECT_EQ(p.kind, PhotoKind::Raw); }},
        {5, "'video'", [](const PhotoRecord& p) { EXPECT_EQ(p.kind, PhotoKind::Video); }},
        {5, "'image'", [](const PhotoRecord& p) { EXPECT_EQ(p.kind, PhotoKind::Image); }},
        {5, "'RAW'", [](const PhotoRecord& p) { EXPECT_EQ(p.kind, PhotoKind::Image); }},
        {5, "'Video'", [](const PhotoRecord& p) { EXPECT_EQ(p.kind, PhotoKind::Image); }},
        {5, "''", [](const PhotoRecord& p) { EXPECT_EQ(p.kind, PhotoKind::Image); }},
        {21, "'pick'", [](const PhotoRecord& p) { EXPECT_EQ(p.flag, PickFlag::Pick); }},
        {21, "'reject'", [](const PhotoRecord& p) { EXPECT_EQ(p.flag, PickFlag::Reject); }},
        {21, "'Pick'", [](const PhotoRecord& p) { EXPECT_EQ(p.flag, PickFlag::None); }},
        {21, "'REJECT'", [](const PhotoRecord& p) { EXPECT_EQ(p.flag, PickFlag::None); }},
        {21, "''", [](const PhotoRecord& p) { EXPECT_EQ(p.flag, PickFlag::None); }},
        {16, "400", [](const PhotoRecord& p) { EXPECT_EQ(p.iso, 400.0); }},
        {23, "2", [](const PhotoRecord& p) { EXPECT_TRUE(p.favorite); }},
        {23, "-1", [](const PhotoRecord& p) { EXPECT_TRUE(p.favorite); }},
        {34, "0", [](const PhotoRecord& p) { EXPECT_FALSE(p.missing); }},
        {6, "4294967301", [](const PhotoRecord& p) { EXPECT_EQ(p.width, 5u); }},
        {7, "-1", [](const PhotoRecord& p) { EXPECT_EQ(p.height, 4294967295u); }},
        {8, "264", [](const PhotoRecord& p) { EXPECT_EQ(p.orientation, 8); }},
        {20, "259", [](const PhotoRecord& p) { EXPECT_EQ(p.rating, 3); }},
        {12, "'2024-01-02'", [](const PhotoRecord& p) { EXPECT_EQ(p.day, "2024-01-02"); }},
    };
    for (const Case& c : cases) {
        auto cols = photo_columns();
        // Only this entry changes. The other 35 keep their positions, so the record reads the
        // expression as the chosen field.
        cols[static_cast<std::size_t>(c.column)] = c.expr;
        std::string list;
        for (const auto& col : cols) list += (list.empty() ? "" : ", ") + col;
        auto got = read_one(cat.conn(), list);
        ASSERT_TRUE(got) << c.expr << ": " << got.error().text();
        // The check function doesn't know which case it belongs to; the trace adds the expression
        // to its failure message.
        SCOPED_TRACE(c.expr);
        c.check(*got);
    }
}

TEST_F(PhotoRecordTest, ValuesOfTheWrongStorageClassMakeTheRowUnreadable) {
    insert_photo(cat.conn(), "/p/a.jpg");
    struct Case {
        int column;
        const char* expr;
        const char* text;
    };
    // The name in brackets is the one SQLite gives the result column, which for an expression
    // without an alias is its own text. No conversion between text and number is tried: '400'
    // fails for iso, while the integer 400 was accepted above. An empty blob is still a blob, not
    // a null. The text with the lone byte 0xFF has the right storage class but fails as UTF-8,
    // with a message that has no column name.
    const Case cases[] = {
        {0, "'7'", "sqlite error: column 0 ('7') holds text where integer is expected"},
        {6, "1.5", "sqlite error: column 6 (1.5) holds real where integer is expected"},
        {9, "NULL", "sqlite error: column 9 (NULL) holds null where integer is expected"},
        {11, "'x'", "sqlite error: column 11 ('x') holds text where integer is expected"},
        {16, "'400'", "sqlite error: column 16 ('400') holds text where real is expected"},
        {1, "x'41'", "sqlite error: column 1 (x'41') holds blob where text is expected"},
        {1, "NULL", "sqlite error: column 1 (NULL) holds null where text is expected"},
        {5, "1", "sqlite error: column 5 (1) holds integer where text is expected"},
        {12, "20240102", "sqlite error: column 12 (20240102) holds integer where text is expected"},
        {24, "CAST(x'ff' AS TEXT)", "sqlite error: column 24 holds text that is not valid UTF-8"},
        {35, "x''", "sqlite error: column 35 (x'') holds blob where integer is expected"},
    };
    for (const Case& c : cases) {
        auto cols = photo_columns();
        cols[static_cast<std::size_t>(c.column)] = c.expr;
        std::string list;
        for (const auto& col : cols) list += (list.empty() ? "" : ", ") + col;
        auto got = read_one(cat.conn(), list);
        ASSERT_FALSE(got) << c.expr;
        // The kind is checked apart from the text because callers can branch on it without reading
        // the message.
        EXPECT_EQ(got.error().kind(), CatalogError::Kind::Sqlite);
        EXPECT_EQ(got.error().text(), c.text);
    }
}

TEST_F(PhotoRecordTest, ShortRowIsUnreadable) {
    insert_photo(cat.conn(), "/p/a.jpg");
    auto cols = photo_columns();
    // Without `p.trashed` the row has columns 0 to 34, so reading position 35 is the first step
    // that fails.
    cols.pop_back();
    std::string list;
    for (const auto& col : cols) list += (list.empty() ? "" : ", ") + col;
    auto got = read_one(cat.conn(), list);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "sqlite error: column index 35 out of range");
}

TEST_F(PhotoRecordTest, OneBadRowFailsTheWholeList) {
    for (const char* p : {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg"}) insert_photo(cat.conn(), p);
    const std::string query = "SELECT " + std::string(PHOTO_COLUMNS) + " FROM photo p ORDER BY p.id";
    {
        // The inner block destroys this statement before the table is changed and the query is
        // prepared again.
        auto stmt = cat.conn().prepare(query);
        ASSERT_TRUE(stmt);
        auto all = read_photo_rows(*stmt);
        ASSERT_TRUE(all) << all.error().text();
        ASSERT_EQ(all->size(), 3u);
        EXPECT_EQ((*all)[0].path, "/p/1.jpg");
        EXPECT_EQ((*all)[2].path, "/p/3.jpg");
    }
    // Only the middle row is spoiled. Rows 1 and 3 could still be read, but the call returns the
    // error instead of a shorter list. The message says `width` and not `p.width`, since SQLite
    // names a plain column without its table alias.
    exec(cat.conn(), "UPDATE photo SET width = 'wide' WHERE id = 2");
    auto stmt = cat.conn().prepare(query);
    ASSERT_TRUE(stmt);
    auto all = read_photo_rows(*stmt);
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().text(), "sqlite error: column 6 (width) holds text where integer is expected");
}

// These are the same words the rows store, so a value written with `name_of` reads back as itself.
// "none" needs no match of its own when read, because flag texts other than pick and reject give
// None.
TEST(PhotoTexts, StoredTextsOfKindsAndFlags) {
    EXPECT_EQ(name_of(PhotoKind::Raw), "raw");
    EXPECT_EQ(name_of(PhotoKind::Image), "image");
    EXPECT_EQ(name_of(PhotoKind::Video), "video");
    EXPECT_EQ(name_of(PickFlag::None), "none");
    EXPECT_EQ(name_of(PickFlag::Pick), "pick");
    EXPECT_EQ(name_of(PickFlag::Reject), "reject");
}

}  // namespace
