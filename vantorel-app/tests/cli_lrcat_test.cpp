/*
 * Runs the built program's "cli lrcat" command as a separate process on Lightroom catalogs made
 * with SQL, and checks its exit status, its exact output and the catalog it leaves behind. Each
 * test gets a fresh temporary folder holding the source files and the target catalog.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/lightroom_catalog.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using namespace vantorel;
namespace fs = std::filesystem;
using vantorel::testing::run_process;
using vantorel::testing::sql_text;

class CliLrcat : public ::testing::Test {
protected:
    // Declared first because the two paths below are built from it, and members are initialised in
    // declaration order.
    vantorel::testing::TempDir dir;
    fs::path catalog_path = dir / "cat" / "catalog.sqlite";
    fs::path lrcat = dir / "Lightroom Catalog.lrcat";

    vantorel::testing::ProcessResult cli(const std::string& file) {
        return run_process({VANTOREL_NATIVE, "--catalog", catalog_path.string(), "cli", "lrcat", file});
    }
};

TEST_F(CliLrcat, PrintsPhotosRecipesAndMissing) {
    const fs::path folder = dir / "photos" / "2024";
    fs::create_directories(folder);
    app_test::write_jpeg(folder / "one.jpg", 8, 8);
    app_test::write_jpeg(folder / "two.jpg", 8, 8);
    // Three images are listed but just two files exist on disk, so three.jpg must be counted as
    // missing. File 2 has no full name, only 'two' and 'jpg', which must be joined to two.jpg. The
    // develop settings come once as plain text and once as a zlib-compressed blob, so both storage
    // forms are read.
    const std::string error = vantorel::testing::run_sql(
        lrcat, std::string(vantorel::testing::kLightroomImageTables) + vantorel::testing::kLightroomOptionalTables +
                   fmt::format("INSERT INTO AgLibraryRootFolder VALUES (1, {});", sql_text((dir / "photos").native())) +
                   "INSERT INTO AgLibraryFolder VALUES (1, 1, '2024/');"
                   "INSERT INTO AgLibraryFile VALUES (1, 1, 'one.jpg', NULL, NULL), (2, 1, NULL, 'two', 'jpg'),"
                   "(3, 1, 'three.jpg', NULL, NULL);"
                   "INSERT INTO Adobe_images VALUES (1, 1, 4, 0, '', NULL), (2, 2, 0, 0, '', NULL),"
                   "(3, 3, 2, 0, '', NULL);" +
                   fmt::format("INSERT INTO Adobe_imageDevelopSettings(image, text) VALUES (1, {}), (2, {});",
                               sql_text("s = { Exposure2012 = 1 }"),
                               vantorel::testing::sql_blob(vantorel::testing::zlib_compress("s = { Contrast2012 = 20 }"))));
    ASSERT_EQ(error, "");

    auto r = cli(lrcat.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Lightroom import: 2 photos, 2 recipes (1 missing)\n");
    EXPECT_EQ(r.err, "");
    auto cat = catalog::Catalog::open(catalog_path);
    ASSERT_TRUE(cat);
    // Reading the rows back shows that the ratings 4 and 0 were carried over and that both photos
    // count as edited, which the printed summary alone can't prove.
    EXPECT_EQ(cat->query_texts("SELECT name || ' ' || rating || ' ' || edited FROM photo ORDER BY name"),
              (std::vector<std::string>{"one.jpg 4 1", "two.jpg 0 1"}));
}

TEST_F(CliLrcat, PassesTheImportErrorsOn) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // program starts.
    std::ofstream(dir / "notes.lrcat") << "Not a database at all, just some text of a fair length for a header.";
    const struct {
        fs::path file;
        std::string error;
    } cases[] = {
        {dir / "notes.lrcat",
         "error: io error: This is not a Lightroom Classic catalog. Choose a file that ends in .lrcat.\n"},
        {dir / "absent.lrcat", "error: sqlite error: unable to open database file\n"},
    };
    for (const auto& c : cases) {
        auto r = cli(c.file.string());
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, "");
    }
    // SQLite can create a database when it opens a missing path; a mistyped name must not leave an
    // empty file behind.
    EXPECT_FALSE(fs::exists(dir / "absent.lrcat"));
}

}  // namespace
