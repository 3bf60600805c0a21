/*
 * Imports real files from a temporary directory into a new catalog and checks the rows, search
 * text, keywords and stacks that result. ImportTest prepares a folder with a raw and JPEG pair,
 * their sidecar and entries that a walk has to pass over; its picture files can't be decoded,
 * which shows what an import records without a decoder's help. The last tests encode true images
 * with an EXIF block and check the capture facts, both at import and when a catalog that lacks
 * them is opened again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/grid.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/export/exif.hpp"
#include "vantorel/codecs/export/export.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using vantorel::testing::TempDir;
namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// next_picture_file advances the iterator it is given and returns nothing at the end. Directory
// order is unspecified, so a test that relies on ids or positions sorts the result first.
std::vector<fs::path> walk(const fs::path& folder) {
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied);
    std::vector<fs::path> out;
    while (auto next = next_picture_file(it)) out.push_back(*next);
    return out;
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class ImportTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the directory must exist before
    // the catalog opens in it, and it outlives the catalog.
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    fs::path shoot = dir / "shoot";

    void SetUp() override {
        write_file(shoot / "DSC_1.NEF", "not a raw file");
        write_file(shoot / "DSC_1.JPG", "not a picture");
        write_file(shoot / "DSC_1.xmp",
                   "<x:xmpmeta><rdf:RDF><rdf:Description xmp:Rating=\"4\" xmp:Label=\"Red\">"
                   "<dc:subject><rdf:Bag><rdf:li>A</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:subject>"
                   "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Shore</rdf:li></rdf:Alt></dc:title>"
                   "</rdf:Description></rdf:RDF></x:xmpmeta>");
        write_file(shoot / ".hidden.jpg", "x");
        write_file(shoot / "notes.txt", "x");
        write_file(shoot / "noext", "x");
        write_file(shoot / "sub" / "IMG_2.png", "not a png");
        // The link and the FIFO carry a picture extension, so only a check of the file type keeps
        // them out.
        fs::create_symlink(shoot / "DSC_1.JPG", shoot / "link.jpg");
        ASSERT_EQ(::mkfifo((shoot / "pipe.jpg").c_str(), 0600), 0);
    }
};

TEST_F(ImportTest, WalkFindsRegularVisiblePictureFiles) {
    std::vector<fs::path> found = walk(shoot);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<fs::path>{shoot / "DSC_1.JPG", shoot / "DSC_1.NEF", shoot / "sub" / "IMG_2.png"}));
}

TEST_F(ImportTest, FolderImportAddsRowsSidecarsKeywordsAndStacks) {
    std::vector<fs::path> files = walk(shoot);
    // Sorting fixes the import order as JPG, NEF, then the file in sub, which the uses of added[0]
    // to added[2] below rely on.
    std::sort(files.begin(), files.end());
    const std::int64_t before = now_ms();
    auto report = import::import_files(cat, files);
    ASSERT_TRUE(report) << report.error().text();
    ASSERT_EQ(report->added.size(), 3u);
    EXPECT_EQ(report->skipped, 0u);

    const std::string jpg = std::to_string(report->added[0]);
    const std::string nef = std::to_string(report->added[1]);
    const std::string png = std::to_string(report->added[2]);
    // The contents can't be decoded, yet each file gets a row. The one DSC_1.xmp serves both DSC_1
    // files with rating 4, the label in lower case and the title, and both rows carry the raw
    // file's id as their stack, although the JPEG was imported first.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT name || ' ' || ext || ' ' || kind || ' ' || folder || ' ' || rating || ' ' || "
                                      "label || ' ' || flag || ' ' || title || ' ' || COALESCE(stack, 'none') || ' ' || batch "
                                      "FROM photo ORDER BY id"),
              (std::vector<std::string>{"DSC_1.JPG jpg image " + shoot.native() + " 4 red none Shore " + nef + " 1",
                                        "DSC_1.NEF nef raw " + shoot.native() + " 4 red none Shore " + nef + " 1",
                                        "IMG_2.png png image " + (shoot / "sub").native() + " 0  none  none 1"}));
    // Seven parts are joined by single spaces and an empty part keeps its separator: the name, an
    // empty part, shore, three more empty ones, then the keywords. That is why the bare img_2.png
    // is followed by six spaces.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT text FROM photo_text ORDER BY id"),
              (std::vector<std::string>{"dsc_1.jpg  shore    a b", "dsc_1.nef  shore    a b", "img_2.png      "}));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT p.name || ':' || k.name FROM photo_keyword pk JOIN photo p ON p.id = pk.photo "
                                      "JOIN keyword k ON k.id = pk.keyword ORDER BY p.id, k.name"),
              (std::vector<std::string>{"DSC_1.JPG:A", "DSC_1.JPG:b", "DSC_1.NEF:A", "DSC_1.NEF:b"}));
    EXPECT_EQ(query_int(cat.conn(), "SELECT bytes FROM photo WHERE name = 'DSC_1.NEF'"), 14);
    EXPECT_EQ(query_texts(cat.conn(), "SELECT hash FROM photo WHERE length(hash) = 32").size(), 3u);
    EXPECT_GE(query_int(cat.conn(), "SELECT MIN(added) FROM photo"), before);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo WHERE width = 0 AND orientation = 1 AND taken IS NULL"), 3);
    EXPECT_EQ(png, std::to_string(query_int(cat.conn(), "SELECT id FROM photo WHERE ext = 'png'")));
    EXPECT_EQ(jpg, std::to_string(query_int(cat.conn(), "SELECT id FROM photo WHERE ext = 'jpg'")));

    // The second import finds the three paths in the catalog already and counts them as skipped
    // instead of adding them.
    auto again = import::import_files(cat, walk(shoot));
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_TRUE(again->added.empty());
    EXPECT_EQ(again->skipped, 3u);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo"), 3);
}

// A photo is found by its sidecar's title and caption from its import on, and a metadata change
// that keeps the fields keeps its search text as the import wrote it.
TEST_F(ImportTest, TheSearchTextIsTheOneAMetadataChangeWrites) {
    write_file(shoot / "DSC_1.xmp",
               "<x:xmpmeta><rdf:RDF><rdf:Description>"
               "<dc:subject><rdf:Bag><rdf:li>Places|Europe</rdf:li><rdf:li>Caf\xC3\x89</rdf:li></rdf:Bag></dc:subject>"
               "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Shore</rdf:li></rdf:Alt></dc:title>"
               "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Low Tide</rdf:li></rdf:Alt></dc:description>"
               "</rdf:Description></rdf:RDF></x:xmpmeta>");
    const fs::path files[] = {shoot / "DSC_1.JPG"};
    auto report = import::import_files(cat, files);
    ASSERT_TRUE(report) << report.error().text();
    ASSERT_EQ(report->added.size(), 1u);
    const auto imported = query_texts(cat.conn(), "SELECT text FROM photo_text");
    // Each level of Places|Europe has to be searchable as a word, so the bar becomes a space. The
    // upper-case É stays as it is while the ASCII letters around it are lowered.
    EXPECT_EQ(imported, std::vector<std::string>{"dsc_1.jpg  shore low tide   places europe caf\xC3\x89"});
    for (const char* words : {"low tide", "shore", "europe"}) {
        GridQuery query;
        query.search = words;
        auto found = cat.query_photos(query);
        ASSERT_TRUE(found) << found.error().text();
        EXPECT_EQ(found->size(), 1u) << words;
    }
    ASSERT_TRUE(cat.refresh_search_text(report->added));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT text FROM photo_text"), imported);
}

TEST_F(ImportTest, CandidatesAreNewDistinctPathsOfKnownKinds) {
    auto empty = import::import_files(cat, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->added.empty());
    EXPECT_EQ(empty->skipped, 0u);

    const fs::path first[] = {shoot / "DSC_1.NEF"};
    ASSERT_TRUE(import::import_files(cat, first));
    // Of six entries one is added: DSC_1.NEF is known and counts as skipped, the second DSC_1.JPG
    // is dropped as a repeat, and the text file, the FIFO and the missing path are no candidates.
    // None of these others raises skipped, which stays at 1.
    const fs::path mixed[] = {shoot / "DSC_1.NEF", shoot / "DSC_1.JPG", shoot / "DSC_1.JPG", shoot / "notes.txt",
                              shoot / "pipe.jpg", shoot / "missing.jpg"};
    auto report = import::import_files(cat, mixed);
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(report->added.size(), 1u);
    EXPECT_EQ(report->skipped, 1u);
    EXPECT_EQ(query_int(cat.conn(), "SELECT MAX(batch) FROM photo"), 2);
    // The new picture joins the raw file imported before.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT name || ' ' || stack FROM photo ORDER BY id"),
              (std::vector<std::string>{"DSC_1.NEF 1", "DSC_1.JPG 1"}));
}

TEST_F(ImportTest, ModificationTimeBefore1970BecomesTheImportTime) {
    const fs::path old = shoot / "old.jpg";
    write_file(old, "x");
    // Access and modification time are both set to -86400 s, one day before the epoch, which as an
    // mtime would be negative.
    const struct timespec times[2] = {{-86400, 0}, {-86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
    const fs::path files[] = {old};
    auto report = import::import_files(cat, files);
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo WHERE mtime = added"), 1);
}

// A 1 × 1 GIF and a 2 × 1 24-bit BMP, byte by byte.
const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                       "\x02\x02\x44\x01\x00;", 35);
std::string bmp_2x1() {
    std::string b("BM", 2);
    // Writes the low byte first, whatever the byte order of the machine: 62 becomes 3E 00 00 00.
    auto le32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i))); };
    auto le16 = [&](std::uint16_t v) { b.push_back(static_cast<char>(v)); b.push_back(static_cast<char>(v >> 8)); };
    // 62 is the 14-byte file header, the 40-byte info header and 8 bytes of pixels; the pixels
    // therefore start at 14 + 40 = 54.
    le32(62); le32(0); le32(54);                   // file size, reserved, pixel offset
    le32(40); le32(2); le32(1); le16(1); le16(24);  // info header: size, width, height, planes, bits
    le32(0); le32(8); le32(2835); le32(2835); le32(0); le32(0);
    // Pixels are stored blue, green, red. Two of them take 6 bytes, and a row is padded to a
    // multiple of four, hence 8. The length is passed because the literal contains zero bytes, and
    // without it the string would end at the first one.
    b += std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8);  // red, green, row padding
    return b;
}

TEST_F(ImportTest, GifAndBmpAreTakenAndUnreadableOrNonUtf8FilesReported) {
    const fs::path more = dir / "more";
    write_file(more / "anim.gif", kGif);
    write_file(more / "scan.bmp", bmp_2x1());
    write_file(more / "empty.jpg", "");
    write_file(more / "cut.png", "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0");
    write_file(more / "caf\xe9.jpg", "latin-1 name");
    std::vector<fs::path> files = walk(more);
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 5u);
    auto report = import::import_files(cat, files);
    ASSERT_TRUE(report) << report.error().text();
    // The counts overlap: empty.jpg and cut.png are unreadable but still get rows, with size 0x0,
    // while the latin-1 name gets none because it isn't valid UTF-8. Five files less that one
    // makes four added.
    EXPECT_EQ(report->added.size(), 4u);
    EXPECT_EQ(report->unreadable, 2u);
    EXPECT_EQ(report->not_utf8, 1u);
    EXPECT_EQ(query_texts(cat.conn(), "SELECT name || ' ' || kind || ' ' || width || 'x' || height FROM photo ORDER BY name"),
              (std::vector<std::string>{"anim.gif image 1x1", "cut.png image 0x0", "empty.jpg image 0x0",
                                        "scan.bmp image 2x1"}));
    // No stored path fails to name its file.
    for (const std::string& path : query_texts(cat.conn(), "SELECT path FROM photo")) EXPECT_TRUE(fs::exists(path)) << path;
}

TEST_F(ImportTest, AFailedInsertLeavesNothing) {
    // The trigger lets the DSC_1 files through and aborts on the png, so rows and sidecar keywords
    // may already be written when the import fails; both counts at 0 mean that the whole import is
    // undone as one.
    exec(cat.conn(), "CREATE TRIGGER refuse BEFORE INSERT ON photo WHEN new.ext = 'png' BEGIN SELECT RAISE(ABORT, 'no'); END;");
    auto report = import::import_files(cat, walk(shoot));
    ASSERT_FALSE(report);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo"), 0);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM keyword"), 0);
}

TEST_F(ImportTest, AnUnreadableKnownPathStopsTheImportInsteadOfAddingTheFileTwice) {
    // The file's path stored as a BLOB: the unique path index does not see it as the same text.
    const std::string path = (shoot / "DSC_1.JPG").native();
    // Reading the known paths is what has to fail: the index would let the same path in as text
    // beside this row.
    auto stmt = cat.conn().prepare(
        "INSERT INTO photo(path, name, name_key, ext, folder, kind, added) VALUES (CAST(?1 AS BLOB), 'DSC_1.JPG', "
        "'dsc_1.jpg', 'jpg', ?2, 'image', 1000)");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind_all(path, shoot.native()));
    ASSERT_TRUE(stmt->run());
    const fs::path files[] = {shoot / "DSC_1.JPG"};
    auto report = import::import_files(cat, files);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().text(), "sqlite error: column 0 (path) holds blob where text is expected");
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo"), 1);
}

}  // namespace

namespace {

// A 16 x 11 picture of the format whose EXIF block names a Canon EOS 400D at 18 mm, f/3.5, 1/2 s,
// ISO 400.
void write_canon_shot(const fs::path& path, ExportFormat format) {
    codecs::exif::ExifFacts facts;
    facts.camera = "Canon EOS 400D DIGITAL";
    facts.lens = "EF-S18-55mm f/3.5-5.6";
    facts.iso = 400;
    facts.aperture = 3.5;
    facts.shutter = 0.5;
    facts.focal = 18;
    ExportOptions options;
    options.format = format;
    options.exif_block = codecs::exif::build_exif(facts, ColorSpace::Srgb);
    const std::vector<float> pixels(16 * 11 * 4, 0.5f);
    fs::create_directories(path.parent_path());
    // A fatal assertion leaves only this helper; the test that called it goes on, so a failed
    // write shows up again in the rows it expects.
    ASSERT_TRUE(codecs::export_::encode_file(path, 16, 11, pixels, options, true));
}

const char* const kFactsQuery = "SELECT name || ' ' || camera || ' ' || lens || ' ' || iso || ' ' || aperture || ' ' || "
                                "shutter || ' ' || focal FROM photo ORDER BY name";
// The leading space joins the row to the file name put before it. The numbers print as 400.0 and
// 18.0 because the columns hold floating-point values, and SQLite keeps the decimal point when it
// turns these into text.
const std::string kCanonRow = " Canon EOS 400D DIGITAL EF-S18-55mm f/3.5-5.6 400.0 3.5 0.5 18.0";

std::vector<std::string> names_found(Catalog& cat, const GridQuery& query) {
    auto photos = cat.query_photos(query);
    EXPECT_TRUE(photos) << photos.error().text();
    std::vector<std::string> names;
    if (photos)
        for (const PhotoRecord& p : *photos) names.push_back(p.name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(ImportFacts, StillsRecordCameraLensAndExposureFromTheirExif) {
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    const fs::path shots = dir / "shots";
    // The same facts go into four file formats and have to come back as the same row from each, so
    // a format whose EXIF isn't read shows up as one differing line.
    for (const auto& [name, format] : {std::pair{"a.jpg", ExportFormat::Jpeg}, std::pair{"b.png", ExportFormat::Png},
                                       std::pair{"c.webp", ExportFormat::Webp}, std::pair{"d.jxl", ExportFormat::Jxl}})
        write_canon_shot(shots / name, format);
    auto report = import::import_files(cat, import::import_candidates(shots));
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(query_texts(cat.conn(), kFactsQuery),
              (std::vector<std::string>{"a.jpg" + kCanonRow, "b.png" + kCanonRow, "c.webp" + kCanonRow, "d.jxl" + kCanonRow}));
    // Filtering and searching by camera find them.
    const std::vector<std::string> all = {"a.jpg", "b.png", "c.webp", "d.jxl"};
    GridQuery by_camera;
    by_camera.camera = "Canon EOS 400D DIGITAL";
    EXPECT_EQ(names_found(cat, by_camera), all);
    GridQuery by_search;
    // At five characters this search goes through the index, so the import must have put the
    // camera into the search text.
    by_search.search = "canon";
    EXPECT_EQ(names_found(cat, by_search), all);
}

TEST(ImportFacts, PicturesCataloguedWithoutTheirFactsGetThemOnceAtOpen) {
    TempDir dir;
    const fs::path path = dir / "catalog.sqlite";
    write_canon_shot(dir / "a.jpg", ExportFormat::Jpeg);
    write_canon_shot(dir / "b.nef", ExportFormat::Jpeg);  // a raw row is left to the raw reader
    {
        // A catalog as imports left it before: the pictures' facts empty, no upkeep done yet.
        Catalog cat = open_or_fail(path);
        // Three rows for three outcomes: a readable picture, a file with the same EXIF whose row
        // is of kind raw, and a picture whose file doesn't exist.
        for (const std::string name : {"a.jpg", "b.nef", "gone.jpg"}) {
            const std::string kind = name.ends_with(".nef") ? "raw" : "image";
            // Inserting by SQL goes round the import, so the capture columns stay unset. ?2
            // supplies both name and name_key, and ext is jpg even for the raw row, so among its
            // columns kind is what marks it as raw.
            auto added = cat.conn().run("INSERT INTO photo(path, name, name_key, ext, folder, kind, added) "
                                        "VALUES (?1, ?2, ?2, 'jpg', ?3, ?4, 1000)",
                                        (dir / name).string(), name, dir.path().string(), kind);
            ASSERT_TRUE(added) << added.error().text();
        }
        // While this mark is present an open leaves the capture columns alone, so it has to go
        // before the catalog is opened again.
        exec(cat.conn(), "DELETE FROM meta WHERE key = 'capture_facts'");
    }
    {
        Catalog cat = open_or_fail(path);
        // The raw row and the one without a file stay empty; a picture that can't be read doesn't
        // make the open fail.
        EXPECT_EQ(query_texts(cat.conn(), "SELECT camera || '|' || lens || '|' || COALESCE(iso, 0) FROM photo ORDER BY id"),
                  (std::vector<std::string>{"Canon EOS 400D DIGITAL|EF-S18-55mm f/3.5-5.6|400.0", "||0", "||0"}));
        EXPECT_EQ(query_texts(cat.conn(), "SELECT aperture || ' ' || shutter || ' ' || focal FROM photo WHERE id = 1"),
                  (std::vector<std::string>{"3.5 0.5 18.0"}));
        GridQuery by_search;
        // Filling the columns must also rewrite the search text, or 400d would not find the photo.
        by_search.search = "400d";
        EXPECT_EQ(names_found(cat, by_search), (std::vector<std::string>{"a.jpg"}));
        // The mark is written although gone.jpg got no facts, so one picture that can't be read
        // doesn't hold the upkeep open.
        EXPECT_EQ(query_texts(cat.conn(), "SELECT value FROM meta WHERE key = 'capture_facts'"),
                  (std::vector<std::string>{"1"}));
        // Empties the row while a.jpg still lies on disk: were the upkeep to run again at the next
        // open, the camera would be filled in and the last check would fail.
        exec(cat.conn(), "UPDATE photo SET camera = '', lens = '', iso = NULL, aperture = NULL, shutter = NULL, "
                         "focal = NULL WHERE id = 1");
    }
    // Once only: what the user's catalog holds afterwards is left alone.
    Catalog cat = open_or_fail(path);
    EXPECT_EQ(query_texts(cat.conn(), "SELECT camera FROM photo WHERE id = 1"), (std::vector<std::string>{""}));
}
