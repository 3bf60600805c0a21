/*
 * Builds small Lightroom catalogs as SQLite files from SQL text, imports them into a fresh catalog
 * and checks the resulting rows, sidecars and summary line. The first fixture fills one large
 * catalog whose rows each stand for a case, and a single test imports it twice to compare a first
 * run with a repeat. The second fixture leaves the Lightroom file to each test, which builds a
 * damaged, hostile or sparse one, or none. Between them, plain tests cover the summary text and
 * the decoding of develop settings blobs. Row ids tie the SQL helpers together, so changing a row
 * in the setup changes the expected counts far below.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalog_fixture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/catalog/lightroom/catalog_reader.hpp"
#include "vantorel/catalog/lightroom/crs.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/testing/lightroom_catalog.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using vantorel::testing::TempDir;
namespace fs = std::filesystem;

// The whole text, with the prefix that the error's text() puts before the message.
constexpr std::string_view kNotLightroom =
    "io error: This is not a Lightroom Classic catalog. Choose a file that ends in .lrcat.";
// Exposure turns into an edit, while the automatic white balance can't be carried over and is
// counted in the summary instead.
constexpr std::string_view kSettings = "s = { Exposure2012 = 0.5, WhiteBalance = \"Auto\" }";

using vantorel::testing::file_bytes;

// Writes an 8 by 8 image of uniform grey, four floats per pixel, so 256 values. Returns void
// because ASSERT_TRUE needs that; a failed assertion leaves this helper, not the test that called
// it.
void write_jpeg(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::vector<float> pixels(8 * 8 * 4, 0.5f);
    ASSERT_TRUE(codecs::export_::encode_file(path, 8, 8, pixels, ExportOptions(), true));
}

// A zlib stream that inflates to 100 MB.
const std::string& bomb() {
    // One million characters repeated 100 times. The static keeps the stream after the first call,
    // so the fixture and the memory test share one compression.
    static const std::string stream = vantorel::testing::zlib_compress(std::string(1'000'000, 'x'), 100);
    return stream;
}

// run_sql gives back an error text that is empty on success; on failure the whole SQL is printed
// with it.
void make_lrcat(const fs::path& file, const std::string& sql) {
    const std::string error = vantorel::testing::run_sql(file, sql);
    ASSERT_EQ(error, "") << sql;
}

// One image row with its file under root 1, folder 1.
std::string image_sql(int id, std::string_view file, std::string_view rating, std::string_view pick,
                      std::string_view label, std::string_view master = "NULL") {
    // The id serves as file id, image id and the link between them. Only the file name is quoted
    // here; the other values go in as raw SQL, so a caller writes NULL, 0.5 or 'Red' with its own
    // quotes. Passing "1" as master makes the row a virtual copy of image 1.
    return fmt::format(
        "INSERT INTO AgLibraryFile VALUES ({0}, 1, {1}, NULL, NULL);"
        "INSERT INTO Adobe_images VALUES ({0}, {0}, {2}, {3}, {4}, {5});",
        id, vantorel::testing::sql_text(file), rating, pick, label, master);
}

// Supplies the root and folder that image_sql refers to by id 1. Both parts end in a slash, so
// root, folder and file name join directly into root/trip/a.jpg.
std::string roots_sql(const fs::path& root) {
    return fmt::format("INSERT INTO AgLibraryRootFolder VALUES (1, {});"
                       "INSERT INTO AgLibraryFolder VALUES (1, 1, 'trip/');",
                       vantorel::testing::sql_text(root.native() + "/"));
}

// Members are initialised in the order written and destroyed in reverse. dir must stay first: the
// others take their paths from it, and the catalog is closed before the directory object goes
// away.
class LightroomImportTest : public ::testing::Test {
protected:
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    fs::path root = dir / "photos";
    fs::path trip = root / "trip";
    fs::path lrcat = dir / "Lightroom.lrcat";

    // The name goes into the SQL unescaped, so it must hold no single quote.
    std::int64_t id_of(std::string_view name) {
        return query_int(cat.conn(), fmt::format("SELECT id FROM photo WHERE name = '{}'", name));
    }

    void SetUp() override {
        // e.jpg is left out on purpose: image 5 below refers to it and has to be reported as not
        // found. f.txt does exist, but is no supported photo.
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "g.jpg", "h.jpg"}) write_jpeg(trip / name);
        std::ofstream(trip / "f.txt") << "notes";

        // d.jpg is in the catalog already: rated 3, with a caption, an edit and an album.
        const std::vector<fs::path> d{trip / "d.jpg"};
        // This import takes batch 1, which is why d.jpg keeps batch 1 later while the new photos
        // get batch 2.
        ASSERT_TRUE(import::import_files(cat, d));
        const std::int64_t photo_d = id_of("d.jpg");
        ASSERT_TRUE(cat.set_rating(photo_d, 3));
        // Needs no WHERE clause, since d.jpg is the only photo at this point.
        exec(cat.conn(), "UPDATE photo SET caption = 'Mine'");
        // An exposure of -1 differs from the 0.5 that Lightroom holds for the same photo, so the
        // two edits can't be confused.
        const Recipe mine = lightroom::develop_to_recipe(lightroom::parse_develop_settings("s = { Exposure2012 = -1 }"), true).recipe;
        ASSERT_TRUE(cat.save_recipe(photo_d, mine, "Mine"));
        auto favourites = cat.create_album("Favourites");
        ASSERT_TRUE(favourites);
        ASSERT_TRUE(cat.add_to_album(*favourites, std::vector<std::int64_t>{photo_d}));

        using vantorel::testing::sql_blob;
        using vantorel::testing::zlib_compress;
        const std::string zlib = zlib_compress(kSettings);
        std::string chain;
        // Builds 26 nested keywords, L0 to L25, with ids 100 to 125. The parent of keyword i is 99
        // + i, the id just before its own: L1 has id 101 and parent 100. L0 has no parent.
        for (int i = 0; i <= 25; ++i)
            chain += fmt::format("INSERT INTO AgLibraryKeyword VALUES ({}, 'L{}', {});", 100 + i, i,
                                 i == 0 ? std::string("NULL") : std::to_string(99 + i));
        // The same settings are stored as plain text for image 1, as a stream behind four extra
        // bytes for image 2 and as a bare stream for image 3. The length 4 is passed explicitly
        // because the prefix starts with a zero byte, which would otherwise end the string. Image
        // 8 gets the oversized stream, and image 9 an exposure of 0, which makes no edit. Tag 999
        // points to no keyword, and keyword 8 is only blanks; neither may produce a tag.
        make_lrcat(lrcat,
                   std::string(vantorel::testing::kLightroomImageTables) + vantorel::testing::kLightroomOptionalTables +
                       roots_sql(root) + image_sql(1, "a.jpg", "7", "1", "'Red'") +
                       image_sql(2, "b.jpg", "0.5", "-1", "'Orange'") + image_sql(3, "c.jpg", "0.4", "0.3", "''") +
                       image_sql(4, "d.jpg", "5", "1", "NULL") + image_sql(5, "e.jpg", "-2", "0", "'Red'") +
                       image_sql(6, "a.jpg", "2", "0", "'Blue'", "1") + image_sql(7, "f.txt", "4", "0", "NULL") +
                       image_sql(8, "g.jpg", "0", "0", "NULL") + image_sql(9, "h.jpg", "0", "0", "NULL") +
                       fmt::format("INSERT INTO Adobe_imageDevelopSettings(image, text) VALUES (1, {}), (2, {}), (3, {}),"
                                   "(4, {}), (8, {}), (9, 's = {{ Exposure2012 = 0, WhiteBalance = \"Auto\" }}');",
                                   vantorel::testing::sql_text(kSettings), sql_blob(std::string("\0\0\1\2", 4) + zlib), sql_blob(zlib),
                                   vantorel::testing::sql_text(kSettings),
                                   sql_blob(bomb())) +
                       "INSERT INTO AgLibraryIPTC(image, caption, copyright) VALUES (1, 'Harbour at dawn', '© Ann'),"
                       "(4, 'From Lightroom', 'LR copyright');"
                       "INSERT INTO AgInternedIptcCreator VALUES (1, 'Ann Lee');"
                       "INSERT INTO AgHarvestedIptcMetadata(image, creatorRef) VALUES (1, 1), (4, 1);"
                       // Paris under France under Places under a keyword without a name.
                       "INSERT INTO AgLibraryKeyword VALUES (1, NULL, NULL), (2, 'Places', 1), (3, 'France', 2),"
                       "(4, 'Paris', 3), (5, 'A|B', NULL), (6, ' Paris ', NULL), (7, ' Paris ', 3), (8, '   ', NULL);" +
                       chain +
                       "INSERT INTO AgLibraryKeywordImage(image, tag) VALUES (1, 4), (1, 5), (1, 6), (1, 7), (1, 8),"
                       "(1, 125), (1, 999), (2, 4), (5, 4);"
                       "INSERT INTO AgLibraryCollection VALUES (1, 'Trip', 'com.adobe.ag.library.collection', 0),"
                       "(2, 'Smart', 'com.adobe.ag.library.smart_collection', 0), (3, 'System', '', 1),"
                       "(4, 'Trip', NULL, NULL), (5, 'Favourites', '.collection', 0),"
                       "(6, 'Group', 'com.adobe.ag.library.group', 0), (7, NULL, '', 0), (8, '  ', '', 0);"
                       "INSERT INTO AgLibraryCollectionImage(collection, image, positionInCollection) VALUES"
                       "(1, 1, 2), (1, 2, 1), (1, 5, 0), (4, 3, 0), (5, 2, 0), (3, 4, 0), (2, 1, 0);");
    }
};

TEST_F(LightroomImportTest, BringsPhotosMetadataKeywordsAlbumsRecipesAndSidecarsOver) {
    // Taken before the import to prove that reading leaves the Lightroom file unchanged byte for
    // byte.
    const std::string before = file_bytes(lrcat);
    const std::int64_t d_rev = query_int(cat.conn(), "SELECT rev FROM photo");
    auto report = import::import_lightroom(cat, lrcat);
    ASSERT_TRUE(report) << report.error().text();
    // Nine image rows less the virtual copy, e.jpg and f.txt leave 6 photos. The edits are those
    // of a, b and c. Both Trip collections and Favourites count as 3 albums, though they end in
    // two album rows. Five keywords on a and one on b make 6 tags. White balance is counted for a,
    // b, c and h, but not for d, whose own edit stays.
    EXPECT_EQ(lightroom::import_summary(*report),
              "Lightroom: 6 photos, 3 edits, 3 albums, 6 keyword tags. Not brought over: automatic white balance (4), "
              "custom color label (1), file not found (1), smart collection (1)");
    EXPECT_EQ(report->missing, 1u);
    EXPECT_EQ(file_bytes(lrcat), before);

    // The virtual copy, the missing and the unsupported file add nothing; one new batch.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT name || ':' || batch FROM photo ORDER BY name"),
              (std::vector<std::string>{"a.jpg:2", "b.jpg:2", "c.jpg:2", "d.jpg:1", "g.jpg:2", "h.jpg:2"}));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT name || ' ' || rating || ' ' || flag || ' [' || label || '] [' || caption "
                                      "|| '] [' || creator || '] [' || copyright || ']' FROM photo ORDER BY name"),
              (std::vector<std::string>{"a.jpg 5 pick [red] [Harbour at dawn] [Ann Lee] [© Ann]",
                                        "b.jpg 1 reject [] [] [] []", "c.jpg 0 none [] [] [] []",
                                        "d.jpg 3 pick [] [Mine] [Ann Lee] [LR copyright]", "g.jpg 0 none [] [] [] []",
                                        "h.jpg 0 none [] [] [] []"}));

    const std::int64_t a = id_of("a.jpg"), b = id_of("b.jpg"), c = id_of("c.jpg"), d = id_of("d.jpg");
    // 21 names: the tagged keyword L25 and its 20 nearest ancestors. L0 to L4 are cut off at the
    // top.
    const std::string chain = "L5|L6|L7|L8|L9|L10|L11|L12|L13|L14|L15|L16|L17|L18|L19|L20|L21|L22|L23|L24|L25";
    auto keywords_a = cat.keywords_of(a);
    ASSERT_TRUE(keywords_a);
    // Sorted so that the check doesn't depend on the order in which the catalog returns keywords.
    std::vector<std::string> sorted = *keywords_a;
    std::sort(sorted.begin(), sorted.end());
    // The bar separates levels, so the one inside the name A|B becomes a slash. Blanks are trimmed
    // at the ends of the whole path only: the top-level ' Paris ' becomes Paris, but under France
    // its leading blank survives. The nameless keyword above Places adds no level.
    EXPECT_EQ(sorted, (std::vector<std::string>{"A/B", chain, "Paris", "Places|France| Paris", "Places|France|Paris"}));
    EXPECT_EQ(*cat.keywords_of(b), std::vector<std::string>{"Places|France|Paris"});
    // Lower case, in the order of the tag rows, with the caption last. Only the end of the stored
    // text is compared, so whatever stands before it is left open.
    const std::string search_a = " places|france|paris a/b paris places|france| paris " + ascii_lower(chain) +
                                 " harbour at dawn";
    const std::string text_query = fmt::format("SELECT text FROM photo_text WHERE id = {}", a);
    EXPECT_TRUE(query_texts(cat.conn(), text_query).at(0).ends_with(search_a));

    // Trip takes both Trip collections in Lightroom's order; Favourites keeps d and gains b.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT a.name || ':' || a.kind || ':' || p.name || ':' || ap.pos FROM album a "
                                      "JOIN album_photo ap ON ap.album = a.id JOIN photo p ON p.id = ap.photo "
                                      "ORDER BY a.id, ap.pos"),
              (std::vector<std::string>{"Favourites:album:d.jpg:1", "Favourites:album:b.jpg:4", "Trip:album:b.jpg:1",
                                        "Trip:album:a.jpg:2", "Trip:album:c.jpg:3"}));
    // The smart, system, group and nameless collections must not leave even an empty album.
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM album"), 2);

    // Three recipes from the same settings; d keeps its own edit.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT p.name || ':' || h.label FROM history h JOIN photo p ON p.id = h.photo "
                                      "ORDER BY h.id"),
              (std::vector<std::string>{"d.jpg:Mine", "a.jpg:From Lightroom", "b.jpg:From Lightroom",
                                        "c.jpg:From Lightroom"}));
    auto recipe_a = cat.load_recipe(a);
    ASSERT_TRUE(recipe_a);
    // A single edit: the automatic white balance adds none of its own.
    ASSERT_EQ(recipe_a->edits.size(), 1u);
    EXPECT_EQ(recipe_a->edits[0].tool, "light");
    EXPECT_NE(json::to_string(recipe_a->edits[0].params).find("\"exposure\":0.5"), std::string::npos);
    // b and c were stored as compressed streams and a as plain text, so equal parameters show that
    // the three forms are read alike.
    for (const std::int64_t other : {b, c}) {
        auto recipe = cat.load_recipe(other);
        ASSERT_TRUE(recipe);
        ASSERT_EQ(recipe->edits.size(), 1u);
        EXPECT_EQ(recipe->edits[0].tool, "light");
        EXPECT_EQ(json::to_string(recipe->edits[0].params), json::to_string(recipe_a->edits[0].params));
    }

    // Sidecars of the photos whose fields or keywords changed; h and g gained nothing.
    auto sidecar_a = xmp::read_sidecar(trip / "a.jpg");
    ASSERT_TRUE(sidecar_a);
    EXPECT_EQ(sidecar_a->rating, 5);
    EXPECT_EQ(sidecar_a->flag, "pick");
    EXPECT_EQ(sidecar_a->label, "red");
    EXPECT_EQ(sidecar_a->caption, "Harbour at dawn");
    EXPECT_EQ(sidecar_a->creator, "Ann Lee");
    EXPECT_EQ(sidecar_a->copyright, "© Ann");
    std::vector<std::string> sidecar_keywords = sidecar_a->keywords;
    std::sort(sidecar_keywords.begin(), sidecar_keywords.end());
    EXPECT_EQ(sidecar_keywords, sorted);
    // The sidecar has to hold the merged state, the kept rating beside the flag from Lightroom.
    auto sidecar_d = xmp::read_sidecar(trip / "d.jpg");
    ASSERT_TRUE(sidecar_d);
    EXPECT_EQ(sidecar_d->rating, 3);
    EXPECT_EQ(sidecar_d->flag, "pick");
    EXPECT_FALSE(fs::exists(xmp::sidecar_path(trip / "h.jpg")));
    EXPECT_FALSE(fs::exists(xmp::sidecar_path(trip / "g.jpg")));
    // Several fields of d changed, yet its rev rises by exactly one.
    EXPECT_EQ(query_int(cat.conn(), fmt::format("SELECT rev FROM photo WHERE id = {}", d)), d_rev + 1);

    // Again: nothing new, the same albums matched by name, rev and search text grow again.
    const std::vector<std::string> revs = query_texts(cat.conn(), "SELECT CAST(rev AS TEXT) FROM photo ORDER BY id");
    auto again = import::import_lightroom(cat, lrcat);
    ASSERT_TRUE(again) << again.error().text();
    // Photos already in the catalog still count as 6, but a, b and c now have recipes and bring no
    // new edits. Only h, which never got one, has its white balance counted again, hence 1 instead
    // of 4.
    EXPECT_EQ(lightroom::import_summary(*again),
              "Lightroom: 6 photos, 0 edits, 3 albums, 0 keyword tags. Not brought over: automatic white balance (1), "
              "custom color label (1), file not found (1), smart collection (1)");
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo"), 6);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM history"), 4);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM album_photo"), 5);
    // Each photo's rev goes up by one, g and h included. Both queries order by id, so old and new
    // values line up.
    std::vector<std::string> raised;
    for (const std::string& rev : revs) raised.push_back(std::to_string(std::stoll(rev) + 1));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT CAST(rev AS TEXT) FROM photo ORDER BY id"), raised);
    EXPECT_TRUE(query_texts(cat.conn(), text_query).at(0).ends_with(search_a + search_a));
    EXPECT_EQ(file_bytes(lrcat), before);
}

// With nothing left behind, the "Not brought over" part and its full stop are both absent. Nouns
// stay plural even for 1, and the untouched album count prints as 0.
TEST(LightroomImportSummary, EmptyListEndsWithKeywordTags) {
    LightroomImportReport report;
    report.photos = 2;
    report.edits = 1;
    report.keyword_tags = 1;
    EXPECT_EQ(lightroom::import_summary(report), "Lightroom: 2 photos, 1 edits, 0 albums, 1 keyword tags");
}

TEST(LightroomDevelopBlob, PrefixedBareAndBrokenStreams) {
    using vantorel::testing::zlib_compress;
    const std::string text = std::string(kSettings);
    // The prefix is far from the real length of the text, which still comes out, so the four bytes
    // are skipped without being checked.
    EXPECT_EQ(lightroom::develop_blob_text("\xFF\xFF\xFF\xFF" + zlib_compress(text)), text);
    EXPECT_EQ(lightroom::develop_blob_text(zlib_compress(text)), text);
    // A stream cut short, and bytes that are no stream, are read as text.
    const std::string cut = zlib_compress(text).substr(0, 10);
    // The result is the compressed bytes themselves made into valid UTF-8, not the part that could
    // have been inflated.
    EXPECT_EQ(lightroom::develop_blob_text(cut), utf8_lossy(cut));
    // The stray byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(lightroom::develop_blob_text("s = {}\xFF"), "s = {}\xEF\xBF\xBD");
    // Inflating to valid UTF-8 is required.
    const std::string latin = zlib_compress("caf\xE9");
    // The stream inflates without error, but 0xE9 at the end is an unfinished UTF-8 sequence. The
    // fallback then works on the compressed bytes, not on the inflated text.
    EXPECT_EQ(lightroom::develop_blob_text(latin), utf8_lossy(latin));
}

TEST(LightroomDevelopBlob, StreamPastTheCapIsReadAsTextWithoutItsMemory) {
    // Fetched before the first measurement, so that the memory spent on compressing belongs to the
    // baseline. The leading :: is needed because the local name already hides the function here.
    const std::string& bomb = ::bomb();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long before_kib = usage.ru_maxrss;
    const std::string text = lightroom::develop_blob_text(bomb);
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_EQ(text, utf8_lossy(bomb));
    // ru_maxrss is a peak, so it can reveal memory that was freed again before the call returned.
    // Inflating in full would take about 97,656 KiB, well over the limit of 40,960 KiB.
    EXPECT_LT(usage.ru_maxrss - before_kib, 40 * 1024) << "KiB of peak memory added";
}

// lrcat is only a path here. Each test decides what to put there before it calls run().
class LightroomFileTest : public ::testing::Test {
protected:
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    fs::path lrcat = dir / "other.lrcat";

    Result<LightroomImportReport> run() { return import::import_lightroom(cat, lrcat); }
};

TEST_F(LightroomFileTest, FilesThatAreNoLightroomCatalogAreRefused) {
    // The name appears only in failure messages. Exactly one of sql and bytes is filled in each
    // case.
    struct Case {
        const char* name;
        std::string sql;  // empty: the bytes below
        std::string bytes;
    };
    const std::string tables = vantorel::testing::kLightroomImageTables;
    // The cases are a real database without the needed table, a file that is no database, and a
    // view with plausible columns. The last shows that a matching name isn't enough: Adobe_images
    // has to be a table.
    const std::vector<Case> cases = {
        {"no Adobe_images", "CREATE TABLE AgLibraryFile(id_local INTEGER PRIMARY KEY);", ""},
        {"no database", "", "This is a text file, long enough to be read as a header by SQLite........"},
        {"Adobe_images is a view",
         "CREATE TABLE t(id_local, rootFile, rating, pick, colorLabels, masterImage);"
         "CREATE VIEW Adobe_images AS SELECT * FROM t;",
         ""},
    };
    for (const Case& c : cases) {
        // Without this the next case would build on the file of the previous one. On the first
        // pass there is no file, and remove just returns false.
        fs::remove(lrcat);
        // The stream is a temporary that closes at the end of its statement, so the bytes are on
        // disk before they are read back.
        if (c.sql.empty())
            std::ofstream(lrcat, std::ios::binary) << c.bytes;
        else
            make_lrcat(lrcat, c.sql);
        const std::string before = file_bytes(lrcat);
        auto report = run();
        ASSERT_FALSE(report) << c.name;
        EXPECT_EQ(report.error().text(), kNotLightroom) << c.name;
        EXPECT_EQ(report.error().kind(), CatalogError::Kind::Io) << c.name;
        EXPECT_EQ(file_bytes(lrcat), before) << c.name;
    }
    // Checked once after the loop, as no case may leave a photo behind.
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo"), 0);
}

// SQLite creates a missing database by default, so the import has to open the file in a way that
// doesn't. The error is of kind Sqlite, unlike the Io refusal of a file that exists but is
// something else.
TEST_F(LightroomFileTest, MissingFileGivesTheSqliteErrorAndCreatesNothing) {
    auto report = run();
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind(), CatalogError::Kind::Sqlite);
    EXPECT_EQ(report.error().text(), "sqlite error: unable to open database file");
    EXPECT_FALSE(fs::exists(lrcat));
}

// The view has the expected columns, but its recursion has no end. Reading it in full would hang
// the test rather than fail it.
TEST_F(LightroomFileTest, KeywordViewOverEndlessQueryIsPassedOver) {
    const fs::path photo = dir / "p" / "trip" / "x.jpg";
    write_jpeg(photo);
    make_lrcat(lrcat, std::string(vantorel::testing::kLightroomImageTables) + roots_sql(dir / "p") +
                          image_sql(1, "x.jpg", "3", "0", "NULL") +
                          "CREATE VIEW AgLibraryKeyword AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                          "FROM r) SELECT n AS id_local, 'k' AS name, NULL AS parent FROM r;"
                          "CREATE TABLE AgLibraryKeywordImage(image INTEGER, tag INTEGER);"
                          "INSERT INTO AgLibraryKeywordImage VALUES (1, 1);");
    auto report = run();
    ASSERT_TRUE(report) << report.error().text();
    // The photo arrives even though the keywords are skipped. The tag row (1, 1) then has nothing
    // to refer to and adds no tag.
    EXPECT_EQ(lightroom::import_summary(*report), "Lightroom: 1 photos, 0 edits, 0 albums, 0 keyword tags");
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM keyword"), 0);
}

TEST_F(LightroomFileTest, CatalogWithoutOptionalTablesImportsPhotosOnly) {
    const fs::path photo = dir / "p" / "trip" / "x.jpg";
    write_jpeg(photo);
    make_lrcat(lrcat, std::string(vantorel::testing::kLightroomImageTables) + roots_sql(dir / "p") +
                          image_sql(1, "x.jpg", "3", "1", "'Green'"));
    auto report = run();
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(lightroom::import_summary(*report), "Lightroom: 1 photos, 0 edits, 0 albums, 0 keyword tags");
    EXPECT_EQ(query_texts(cat.conn(), "SELECT rating || flag || label || '[' || caption || creator || copyright || ']' "
                                      "FROM photo"),
              std::vector<std::string>{"3pickgreen[]"});
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM recipe"), 0);
}

TEST_F(LightroomFileTest, CollectionsWithoutCreationIdAreAlbumsEvenWithNoPhotoOnDisk) {
    // The collection table has neither the creation id nor the system column. The root folder p is
    // never created, so neither image has a file.
    make_lrcat(lrcat, std::string(vantorel::testing::kLightroomImageTables) + roots_sql(dir / "p") +
                          image_sql(1, "gone.jpg", "3", "1", "NULL") + image_sql(2, "gone2.jpg", "3", "1", "NULL") +
                          "CREATE TABLE AgLibraryCollection(id_local INTEGER PRIMARY KEY, name);"
                          "CREATE TABLE AgLibraryCollectionImage(id_local INTEGER PRIMARY KEY, collection, image,"
                          " positionInCollection);"
                          "INSERT INTO AgLibraryCollection VALUES (1, 'One'), (2, 'Two'), (3, 'Smart');"
                          "INSERT INTO AgLibraryCollectionImage VALUES (1, 1, 1, 0);");
    auto report = run();
    ASSERT_TRUE(report) << report.error().text();
    // One holds only a missing photo, Two and Smart hold nothing, and each still becomes an album.
    // The name Smart has no effect: without a creation id, nothing marks a collection as smart.
    EXPECT_EQ(lightroom::import_summary(*report),
              "Lightroom: 0 photos, 0 edits, 3 albums, 0 keyword tags. Not brought over: file not found (2)");
    EXPECT_EQ(report->missing, 2u);
    EXPECT_EQ(query_texts(cat.conn(), "SELECT name FROM album ORDER BY id"),
              (std::vector<std::string>{"One", "Two", "Smart"}));
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo"), 0);
}

}  // namespace
