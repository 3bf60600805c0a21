/*
 * Tests the command line from two sides: by running the built executable against catalogs in
 * temporary folders, and by calling the parsing, recipe and runtime functions directly. The
 * process tests compare exit status, standard output and standard error, then open the catalog or
 * decode the exported file to see what was really stored or written. Most of them go through a
 * helper named cli that puts the program and its catalog before the words under test. Photo ids
 * are plain numbers in these tests, so the order of imports matters: the first photo of a new
 * catalog is 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "vantorel/ai/context.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/app/cli.hpp"
#include "vantorel/app/mcp.hpp"
#include "vantorel/app/ops.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/color/icc.hpp"
#include "vantorel/codecs/decode/psd_in.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/claim_files.hpp"
#include "vantorel/testing/clips.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/recipes.hpp"
#include "vantorel/testing/psd_file.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using namespace vantorel;
using vantorel::testing::run_process;
using app_test::lines_of;
using app_test::write_jpeg;

// The whole text is compared as well, so a change to the help must be repeated here; the
// single-line checks before that make a failure easier to place.
TEST(CliHelp, HasTwelveLinesWithTheSpaceOptionsIndentedUnderExport) {
    auto lines = lines_of(app::cli::help_text());
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front(), "Vantorel Studio Native CLI:");
    // The 29 spaces are the width of "  vantorel-native cli export ", which puts the second line
    // of options right under <id>.
    EXPECT_EQ(lines[7], std::string(29, ' ') + "[--space srgb|p3|adobergb|prophoto|rec2020] [--bits 8|16|32]");
    EXPECT_EQ(lines.back(), "  vantorel-native cli mcp      (needs Settings > Allow agents (MCP))");
    // The text ends without a line feed; the program adds it when printing, as the help test of
    // CliRun expects.
    EXPECT_NE(app::cli::help_text().back(), '\n');
    EXPECT_EQ(app::cli::help_text(),
              "Vantorel Studio Native CLI:\n"
              "  vantorel-native cli import <folder>\n"
              "  vantorel-native cli list\n"
              "  vantorel-native cli edit <id> <tool> <key=val>...\n"
              "  vantorel-native cli presets\n"
              "  vantorel-native cli preset <id> <preset> [strength]\n"
              "  vantorel-native cli export <id> <out> [--format jpg|png|tif|webp|psd|dng] [--quality 1-100] [--long px]\n"
              "                             [--space srgb|p3|adobergb|prophoto|rec2020] [--bits 8|16|32]\n"
              "  vantorel-native cli merge hdr|pano|focus <out> <files...>\n"
              "  vantorel-native cli lrcat <catalog.lrcat>\n"
              "  vantorel-native cli print <out.pdf> <files...>\n"
              "  vantorel-native cli mcp      (needs Settings > Allow agents (MCP))");
}

// A catalog with one photo row, and the executable run against it.
class CliRun : public ::testing::Test {
protected:
    // Opening the catalog once creates the tables the INSERT needs, and that connection is closed
    // again before the row goes in. The row becomes photo 1. Its path need not exist, because the
    // tests of this fixture change the recipe and do not get as far as reading the picture.
    void SetUp() override {
        catalog_ = (dir_ / "cat" / "catalog.sqlite").string();
        ASSERT_TRUE(catalog::Catalog::open(catalog_));
        app_test::exec_sql(catalog_,
                           "INSERT INTO photo(path, name, name_key, ext, folder, kind, added) "
                           "VALUES ('/p/a.jpg', 'a.jpg', 'a.jpg', 'jpg', '/p', 'image', 0)");
    }

    // The list is taken by value, so putting the fixed words in front leaves the caller's list as
    // it was.
    vantorel::testing::ProcessResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), {VANTOREL_NATIVE, "--catalog", catalog_, "cli"});
        return run_process(args);
    }

    // Opens the catalog anew on each call, so it sees what the child process has just stored. If
    // loading fails, the test is marked as failed and an empty recipe is returned.
    Recipe stored_recipe() {
        auto cat = catalog::Catalog::open(catalog_);
        EXPECT_TRUE(cat);
        auto r = cat->load_recipe(1);
        EXPECT_TRUE(r);
        return r ? *r : Recipe();
    }

    vantorel::testing::TempDir dir_;
    std::string catalog_;
};

// A word the command line does not know is no error: the help goes to standard output and the
// status is 0. That is unlike the wrong arguments of a known command, which MessagesOfTheRunner
// expects to end with status 1.
TEST_F(CliRun, HelpForNoWordHelpAndAnyOtherWord) {
    const std::string help = std::string(app::cli::help_text()) + "\n";
    for (auto args : std::vector<std::vector<std::string>>{{}, {"help"}, {"Help"}, {"--long", "5"}}) {
        auto r = cli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, help);
        EXPECT_EQ(r.err, "");
    }
    // Without "cli" the window road is taken; with no display it stops at once.
    auto window = run_process({VANTOREL_NATIVE}, {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(window.status, 1);
    EXPECT_TRUE(window.err.starts_with("Error: Init(")) << window.err;
}

// Each row fails with status 1, one "error: " line on standard error and nothing on standard
// output, so a script that reads the output never takes a message for data.
TEST_F(CliRun, MessagesOfTheRunner) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Rows for photo 7 expect complaints about the words, not about the photo that does not exist,
    // so arguments are checked before the photo is looked up. The numbers sit at the edges:
    // 99999999999999999999 is past a 64-bit id, 1e400 is past the double range, 256 is one more
    // than 8 bits hold, and 4294967296 is 2^32, one more than 32 bits hold. A JPEG does not take
    // 16 bits and a TIFF does not take 8. The last row runs on a new catalog, where agents have
    // not been allowed.
    const Case cases[] = {
        {{"import"}, "usage: cli import <folder>"},
        {{"edit"}, "usage: cli edit <id> <tool> <key=val>..."},
        {{"edit", "7"}, "missing tool"},
        {{"edit", "7x", "light"}, "bad id"},
        {{"edit", "+"}, "bad id"},
        {{"edit", "99999999999999999999", "light"}, "bad id"},
        {{"edit", "1", "nosuch"}, "unknown tool \"nosuch\""},
        {{"preset"}, "usage: cli preset <id> <preset> [strength]"},
        {{"preset", "1"}, "missing preset (see cli presets)"},
        {{"preset", "1", "No Such Look"}, "no preset No Such Look (see cli presets)"},
        {{"preset", "1", "everyday-clean", "half"}, "bad strength"},
        {{"preset", "1", "everyday-clean", "50%"}, "bad strength"},
        {{"preset", "1", "everyday-clean", "1e400"}, "bad strength"},
        {{"export"}, "usage: cli export <id> <out.jpg|png|tif|webp|psd|dng> [--long px] [--quality q] [--space s]"},
        {{"export", "1"}, "missing output path"},
        {{"export", "1", "o.jpg", "--format", "heic"}, "unsupported format heic"},
        {{"export", "1", "o.heic"}, "unsupported format heic"},
        {{"export", "1", "o.jpg", "--space", "rec_2020"},
         "unknown color space rec_2020 (srgb, p3, adobergb, prophoto, rec2020)"},
        {{"export", "1", "o.jpg", "--quality", "256"}, "bad --quality"},
        {{"export", "1", "o.jpg", "--quality", "-1"}, "bad --quality"},
        {{"export", "1", "o.jpg", "--long", "4294967296"}, "bad --long"},
        {{"export", "1", "o.jpg", "--bits", "16"}, "bad --bits"},
        {{"export", "1", "o.tif", "--bits", "8"}, "bad --bits"},
        {{"merge", "hdr"}, "usage: cli merge hdr|pano|focus <out> <files...>"},
        {{"lrcat"}, "usage: cli lrcat <catalog.lrcat>"},
        {{"print"}, "usage: cli print <out.pdf> <files...>"},
        {{"mcp"}, std::string(app::mcp::kRefusal)},
    };
    for (const auto& c : cases) {
        auto r = cli(c.args);
        EXPECT_EQ(r.status, 1) << c.error;
        EXPECT_EQ(r.err, "error: " + c.error + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// Follows one recipe through several edits: values are brought into range, a repeated edit of a
// tool merges into the one already there, and a second tool gets an edit of its own.
TEST_F(CliRun, EditStoresCanonicalParametersWithAHistoryStep) {
    // Just exposure is usable as given. contrast=500 is cut to the tool's maximum, the unknown key
    // bogus is dropped, and the word without "=" is passed over; none of these makes the command
    // fail.
    auto r = cli({"edit", "1", "light", "exposure=0.5", "contrast=500", "bogus=true", "noequals"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Updated recipe for photo 1\n");
    Recipe stored = stored_recipe();
    ASSERT_EQ(stored.edits.size(), 1u);
    const Edit& light = stored.edits[0];
    EXPECT_EQ(light.tool, "light");
    EXPECT_EQ(*light.params.find("exposure"), json::Value(0.5));
    // The limit comes from the tool table, so the test still holds when the range of contrast
    // changes.
    double max_contrast = tools::find("light")->param("contrast")->value.as_number()->max;
    EXPECT_EQ(*light.params.find("contrast"), json::Value(max_contrast));
    EXPECT_FALSE(light.params.contains("bogus"));

    // A second edit of the tool changes the same edit.
    ASSERT_EQ(cli({"edit", "+1", "light", "exposure=-0.25"}).status, 0);
    Recipe again = stored_recipe();
    ASSERT_EQ(again.edits.size(), 1u);
    EXPECT_EQ(again.edits[0].id, light.id);
    EXPECT_EQ(*again.edits[0].params.find("exposure"), json::Value(-0.25));
    EXPECT_EQ(*again.edits[0].params.find("contrast"), json::Value(max_contrast));

    // A value below the double range is zero, not the tool's default (restore's amount is 100).
    ASSERT_EQ(cli({"edit", "1", "restore", "amount=1E-400"}).status, 0);
    const Recipe restored = stored_recipe();
    ASSERT_EQ(restored.edits.size(), 2u);
    EXPECT_EQ(*restored.edits[1].params.find("amount"), json::Value(0.0));

    // The id is well formed but has no row, so this fails later than the "bad id" cases: the
    // arguments pass and the catalog has no such photo.
    auto missing = cli({"edit", "42", "light", "exposure=1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.starts_with("error: ")) << missing.err;
}

// Each line of the list is id, name and group with tabs between them. A preset can be called by
// its id or by its name in any letter case.
TEST_F(CliRun, PresetsListAndApplyByIdOrName) {
    auto list = cli({"presets"});
    ASSERT_EQ(list.status, 0);
    auto lines = lines_of(list.out);
    ASSERT_EQ(lines.size(), 79u);  // 78 and the empty text after the last line feed
    EXPECT_EQ(lines[0], "clean-natural\tClean Natural\tEveryday");
    EXPECT_EQ(lines[8], "everyday-clean\tClean start\tEveryday");

    // Asks by name and at half strength; the answer prints the preset's own spelling, not the one
    // typed.
    auto applied = cli({"preset", "1", "CLEAN START", "50"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(applied.out, "Applied Clean start to photo 1\n");
    Recipe half = stored_recipe();
    ASSERT_FALSE(half.edits.empty());
    EXPECT_EQ(half.edits[0].tool, "light");
    // Strength scales the values: the preset's contrast of 12 becomes 6 at 50.
    EXPECT_DOUBLE_EQ(half.edits[0].params.find("contrast")->as_number()->to_f64(), 6);

    ASSERT_EQ(cli({"preset", "1", "everyday-clean"}).status, 0);
    // No strength means the full 12. It is not 18, because applying the preset again replaces the
    // earlier value and does not add to it.
    EXPECT_DOUBLE_EQ(stored_recipe().edits[0].params.find("contrast")->as_number()->to_f64(), 12);

    // A strength that is no number changes nothing (it used to apply the look at 100 %).
    const Recipe before = stored_recipe();
    auto refused = cli({"preset", "1", "everyday-clean", "strong"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "error: bad strength\n");
    // Compares the whole recipe, so a change to any edit, not just to contrast, would show.
    EXPECT_EQ(stored_recipe(), before);
}

// The import goes down into subfolders and passes over dot files and files that are no pictures,
// which is why four files give two photos. Importing the same folder again adds nothing and counts
// both as known.
TEST(CliImport, FolderImportThenList) {
    vantorel::testing::TempDir dir;
    auto pics = dir / "pics";
    std::filesystem::create_directories(pics / "sub");
    write_jpeg(pics / "b.jpg", 40, 30);
    write_jpeg(pics / "sub" / "a.jpg", 20, 50);
    write_jpeg(pics / ".hidden.jpg", 8, 8);
    std::ofstream(pics / "notes.txt") << "not a picture";
    std::filesystem::create_directories(dir / "empty");
    const std::string catalog = (dir / "catalog.sqlite").string();
    // Here --catalog stands after "cli", while the other tests put it before; both places must
    // work.
    auto cli = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {VANTOREL_NATIVE, "cli", "--catalog", catalog});
        return run_process(args);
    };

    auto first = cli({"import", pics.string()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "Imported 2 photos (0 already in catalog) from " + pics.string() + "\n");
    auto again = cli({"import", pics.string()});
    EXPECT_EQ(again.out, "Imported 0 photos (2 already in catalog) from " + pics.string() + "\n");
    auto empty = cli({"import", (dir / "empty").string()});
    EXPECT_EQ(empty.out, "Imported 0 photos (0 already in catalog) from " + (dir / "empty").string() + "\n");
    // An empty folder is a success with zero photos, but a folder that does not exist is an error.
    auto missing = cli({"import", (dir / "nowhere").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "error: no such file or folder: " + (dir / "nowhere").string() + "\n");

    auto list = cli({"list"});
    ASSERT_EQ(list.status, 0) << list.err;
    auto lines = lines_of(list.out);
    ASSERT_EQ(lines.size(), 3u);
    // The last entry is the empty text after the final line feed, so it is left out of the rows.
    std::vector<std::string> rows(lines.begin(), lines.end() - 1);
    // Sorts by the text from the first tab on, which leaves out the id. The order in which a
    // folder is walked is not fixed, so a.jpg may have either id.
    std::sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.find('\t')) < b.substr(b.find('\t'));
    });
    // After the id come name, width x height, the number of stars and a last field, which is empty
    // here; hence the tab at the end.
    EXPECT_EQ(rows[0].substr(rows[0].find('\t')), "\ta.jpg\t20x50\t0\u2605\t");
    EXPECT_EQ(rows[1].substr(rows[1].find('\t')), "\tb.jpg\t40x30\t0\u2605\t");

    // Files that do not read are counted; names that are not UTF-8 are left out and counted.
    std::filesystem::create_directories(dir / "odd");
    // Creates the file with no bytes. It still becomes a photo in the catalog, so it counts in
    // "Imported 1" and again in the line about files that could not be read.
    std::ofstream(dir / "odd" / "zero.jpg");
    // E9 is é in Latin-1, but on its own it is not valid UTF-8. This file gets no row, so it is
    // missing from the import count and appears just in the last line.
    std::ofstream(dir / "odd" / "caf\xe9.jpg") << "latin-1 name";
    auto odd = cli({"import", (dir / "odd").string()});
    EXPECT_EQ(odd.out, "Imported 1 photos (0 already in catalog) from " + (dir / "odd").string() +
                           "\n1 of them could not be read (empty or damaged files)\n"
                           "Skipped 1 files whose names are not UTF-8 (rename them to import)\n");
}

// Import and export of a file whose one length field claims hundreds of megabytes peak no higher
// than of a plain file of its format and size: each reader is bounded by the bytes the file holds.
TEST(CliImport, LengthFieldsClaimingHundredsOfMegabytesCommitNoMemory) {
    namespace claims = vantorel::testing::claim_files;
    vantorel::testing::TempDir dir;
    const std::map<std::string, ExportFormat> formats = {{".png", ExportFormat::Png}, {".jpg", ExportFormat::Jpeg},
                                                         {".webp", ExportFormat::Webp}, {".jxl", ExportFormat::Jxl},
                                                         {".tif", ExportFormat::Tiff}};
    // 40 MiB is room for the ordinary spread between two runs, yet far below the hundreds of
    // megabytes claimed, so a reader that believed the length field would go over it.
    constexpr long kMargin = 40 * 1024;  // KiB
    for (const claims::ClaimFile& claim : claims::all()) {
        SCOPED_TRACE(claim.name);
        // The extension picks the export format of the plain twin. A claim file with an extension
        // that is not in the table makes at() throw, so a new kind needs a row there.
        const std::string ext = std::filesystem::path(claim.name).extension().string();
        // The folders are named by extension alone, as in "claim.png". Two claim files with the
        // same extension would share a folder and its catalog, and the check for exactly one new
        // photo would fail.
        const auto claim_dir = dir / ("claim" + ext), plain_dir = dir / ("plain" + ext);
        std::filesystem::create_directories(claim_dir);
        std::filesystem::create_directories(plain_dir);
        std::ofstream(claim_dir / claim.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(claim.bytes.data()), static_cast<std::streamsize>(claim.bytes.size()));
        ExportOptions options;
        options.format = formats.at(ext);
        // Half grey in four channels, 16 x 11 pixels, as the ordinary file to measure against.
        const std::vector<float> pixels(16 * 11 * 4, 0.5f);
        ASSERT_TRUE(codecs::export_::encode_file(plain_dir / ("plain" + ext), 16, 11, pixels, options, true));

        // The keys are the folder names, so one loop can measure both folders and the comparison
        // comes after it.
        std::map<std::string, long> import_peak, export_peak;
        for (const auto& folder : {claim_dir, plain_dir}) {
            const std::string catalog = (folder / "catalog.sqlite").string();
            auto imported = run_process({VANTOREL_NATIVE, "--catalog", catalog, "cli", "import", folder.string()});
            ASSERT_EQ(imported.status, 0) << imported.err;
            // The photo is counted, and so is its failure where it could not be read.
            EXPECT_TRUE(imported.out.starts_with("Imported 1 photos (0 already in catalog) from " + folder.string() + "\n"))
                << imported.out;
            import_peak[folder.filename().string()] = imported.peak_kib;
            // The status is not checked: a claim file that cannot be read may well fail to export,
            // and what counts here is the peak memory on the way there.
            auto exported =
                run_process({VANTOREL_NATIVE, "--catalog", catalog, "cli", "export", "1", (folder / "out.jpg").string()});
            export_peak[folder.filename().string()] = exported.peak_kib;
        }
        const std::string c = claim_dir.filename().string(), p = plain_dir.filename().string();
        // Both peaks include what the program needs merely to start, so comparing the two leaves
        // mostly the cost of reading the file.
        EXPECT_LE(import_peak[c], import_peak[p] + kMargin) << "KiB importing, plain " << import_peak[p];
        EXPECT_LE(export_peak[c], export_peak[p] + kMargin) << "KiB exporting, plain " << export_peak[p];
    }
}

// Takes one photo through import, edit and export, then decodes each result again, so size,
// brightness, colour profile and metadata are checked in the file itself.
TEST(CliExport, RendersThePhotoWithItsRecipeIntoEachFormat) {
    vantorel::testing::TempDir dir;
    auto pics = dir / "pics";
    std::filesystem::create_directories(pics);
    write_jpeg(pics / "photo.jpg", 300, 200);
    const std::string catalog = (dir / "catalog.sqlite").string();
    auto cli = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {VANTOREL_NATIVE, "--catalog", catalog, "cli"});
        return run_process(args);
    };
    ASSERT_EQ(cli({"import", pics.string()}).status, 0);
    ASSERT_EQ(cli({"edit", "1", "light", "exposure=1"}).status, 0);

    struct Case {
        std::string name;
        std::vector<std::string> options;
        std::uint32_t width, height;
    };
    // --long sets the longer side and the other follows: 300 x 200 becomes 150 x 100 at 150 and 60
    // x 40 at 60. Without it the size stays. The TIFF row also shows that a plus sign and a
    // quality above 100 are accepted.
    const Case cases[] = {
        {"out.jpg", {"--long", "150"}, 150, 100},
        {"out.png", {"--space", "p3"}, 300, 200},
        {"out.tif", {"--long", "+60", "--quality", "250"}, 60, 40},
    };
    // The unedited original is decoded by the same function as the exports, so the brightness
    // check compares like with like.
    auto plain = codecs::decode_still(pics / "photo.jpg", std::nullopt);
    ASSERT_TRUE(plain);
    for (const auto& c : cases) {
        auto out = dir / c.name;
        std::vector<std::string> args{"export", "1", out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto r = cli(args);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "Exported " + out.string() + "\n");
        auto back = codecs::decode_still(out, std::nullopt);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back->width, c.width) << c.name;
        EXPECT_EQ(back->height, c.height) << c.name;
        // Exposure +1 brightens the mid grey.
        EXPECT_GT(back->pixels[1], plain->pixels[1] * 1.5f) << c.name;
        // The profile must be there in each format and also for the default space, not just where
        // --space was given.
        EXPECT_TRUE(codecs::icc::profile_of_file(out)) << c.name;
        // The packet is searched for in the raw bytes, so it must be stored uncompressed.
        std::string bytes = *files::read_file(out);
        EXPECT_NE(bytes.find("<x:xmpmeta"), std::string::npos) << c.name;
    }
    // A well-formed id without a photo must fail before the output file is created.
    auto missing = cli({"export", "7", (dir / "x.jpg").string()});
    EXPECT_EQ(missing.err, "error: no photo with id 7\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.jpg"));
}

// For a video the name of the output decides: it must end in .mp4, and --format cannot stand in
// for that. A still photo must not be written under such a name.
TEST(CliExport, AVideoExportsAsMp4UnderAnMp4NameOnly) {
    if (!vantorel::testing::ffmpeg_program()) GTEST_SKIP() << "ffmpeg is not installed";
    vantorel::testing::TempDir dir;
    const auto pics = dir / "pics";
    const auto out = dir / "out";
    std::filesystem::create_directories(pics);
    std::filesystem::create_directories(out);
    // make_clip answers with an empty text when it succeeds. One second at 10 frames a second
    // gives the 10 frames counted after the export.
    ASSERT_EQ(vantorel::testing::make_clip(pics / "clip.mp4",
                                           {"testsrc=size=320x240:rate=10", 1.0, vantorel::testing::ClipSound::Aac}),
              "");
    const std::string catalog = (dir / "catalog.sqlite").string();
    auto cli = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {VANTOREL_NATIVE, "--catalog", catalog, "cli"});
        return run_process(args);
    };
    ASSERT_EQ(cli({"import", pics.string()}).status, 0);
    // The photo is written after the first import on purpose. With both files there at once, the
    // order of the folder would decide which one is photo 1.
    write_jpeg(pics / "photo.jpg", 64, 48);
    ASSERT_EQ(cli({"import", pics.string()}).status, 0);  // the clip is photo 1, the still photo 2
    ASSERT_EQ(cli({"edit", "1", "light", "exposure=1"}).status, 0);

    auto r = cli({"export", "1", (out / "clip.mp4").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Exported " + (out / "clip.mp4").string() + "\n");
    // The size and frame count show that the clip came through whole, and the next check shows
    // that its sound did too.
    EXPECT_EQ(vantorel::testing::probe_stream(out / "clip.mp4", "v:0", "codec_name,width,height,nb_read_frames", true),
              "h264\n320\n240\n10\n");
    EXPECT_EQ(vantorel::testing::probe_stream(out / "clip.mp4", "a:0", "codec_name"), "aac\n");
    // MP4 files take no XMP packet.
    EXPECT_EQ(files::read_file(out / "clip.mp4")->find("<x:xmpmeta"), std::string::npos);
    // Any letter case; the other options but --long do not apply.
    auto upper = cli({"export", "1", (out / "CLIP2.MP4").string(), "--format", "png", "--long", "160"});
    ASSERT_EQ(upper.status, 0) << upper.err;
    EXPECT_EQ(vantorel::testing::probe_stream(out / "CLIP2.MP4", "v:0", "width,height"), "160\n120\n");

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The second row has --format mp4 but no ending on the name, and is refused like clip.jpg. The
    // rows for photo 2 repeat the format as it was typed, in small or capital letters. In the last
    // row the missing photo is reported, not the format, because which rule applies is known only
    // once the photo is found.
    const Case cases[] = {
        {{"export", "1", (out / "clip.jpg").string()}, "error: A video is exported as MP4. Name the output file .mp4.\n"},
        {{"export", "1", (out / "clip").string(), "--format", "mp4"},
         "error: A video is exported as MP4. Name the output file .mp4.\n"},
        {{"export", "2", (out / "x.mp4").string()}, "error: unsupported format mp4\n"},
        {{"export", "2", (out / "x.jpg").string(), "--format", "MP4"}, "error: unsupported format MP4\n"},
        {{"export", "3", (out / "x.mp4").string()}, "error: no photo with id 3\n"},
    };
    for (const auto& c : cases) {
        auto failed = cli(c.args);
        EXPECT_EQ(failed.status, 1) << c.args[2];
        EXPECT_EQ(failed.err, c.err) << c.args[2];
    }
    // The folder must hold just the two exports that succeeded, so none of the refused ones left a
    // file. Capitals sort before small letters, which puts CLIP2.MP4 first.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CLIP2.MP4", "clip.mp4"}));
}

// The ONNX Runtime lies beside the executable, so starting it would leave its log and session
// files in the temporary folder; an export without AI edits never starts it.
TEST(CliExport, LeavesTheTemporaryFolderAsItFoundIt) {
    vantorel::testing::TempDir dir;
    auto pics = dir / "pics";
    // A temporary folder of its own, handed to the child through TMPDIR, so files of other
    // programs cannot disturb the check.
    auto temp = dir / "tmp";
    std::filesystem::create_directories(pics);
    std::filesystem::create_directories(temp);
    write_jpeg(pics / "photo.jpg", 64, 48);
    const std::string catalog = (dir / "catalog.sqlite").string();
    auto cli = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {VANTOREL_NATIVE, "--catalog", catalog, "cli"});
        return run_process(args, {"TMPDIR=" + temp.string()});
    };
    ASSERT_EQ(cli({"import", pics.string()}).status, 0);
    ASSERT_EQ(cli({"edit", "1", "light", "exposure=0.5", "shadows=20"}).status, 0);
    // The folder is looked at after each format, so a failure names the export that left something
    // behind.
    for (const char* name : {"out.jpg", "out.png", "out.tif"}) {
        auto r = cli({"export", "1", (dir / name).string()});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(temp)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{}) << name;
    }
}

// The names are sorted because a folder is listed in no fixed order. With the error code, a folder
// that cannot be opened gives an empty list instead of an exception.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// Each test runs in its own process, so the runtime starts here first; it lies beside this
// program as beside the executable.
TEST(OnDemandRuntime, StartsAtTheFirstModelRunWithItsFilesInAPrivateFolder) {
    vantorel::testing::TempDir dir;
    const std::filesystem::path temp = dir / "tmp";
    std::filesystem::create_directories(temp);
    // Must come before the first use of the runtime, which makes its private folder under whatever
    // TMPDIR says at that moment. The change affects the whole process.
    setenv("TMPDIR", temp.c_str(), 1);
    const ai::AiContext context = ai::AiContext::on_demand(dir / "models");
    EXPECT_FALSE(context.runtime_ready);
    EXPECT_EQ(names_in(temp), std::vector<std::string>{}) << "nothing runs before a model does";

    // Asking for a model's path is what starts the runtime. The models folder was never created,
    // so the call ends in an error either way, and which error it is tells whether the runtime
    // started.
    auto path = context.model_path("subject.onnx");
    ASSERT_FALSE(path.has_value());
    // Called after model_path to learn how the start went. If it failed, model_path must have
    // passed on the same error, and the rest of the test has nothing to look at.
    const auto runtime = ai::init_onnx_runtime();
    if (!runtime) {
        EXPECT_EQ(path.error(), runtime.error());
        GTEST_SKIP() << "no ONNX Runtime library here: " << runtime.error().text();
    }
    // With the runtime running, the one thing lacking is the model file.
    EXPECT_EQ(path.error(), ai::AiError::missing_model("subject.onnx"));
    EXPECT_EQ(std::getenv("TMPDIR"), temp.string()) << "the temporary folder is given back";
    // Only the private folder, 0700, holding whatever the runtime wrote.
    const auto left = names_in(temp);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with("vantorel-ort-")) << left[0];
    // The mask covers the special bits as well as the read, write and execute bits, so the folder
    // must have full rights for its owner and nothing else.
    const auto perms = std::filesystem::status(temp / left[0]).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    unsetenv("TMPDIR");
}

// Exports the same masked recipe twice, with the model and without it. The first run must change
// the sky half alone, and the second must still finish and give a warning.
TEST(CliExport, ASkyMaskedEditBrightensWhatTheSceneModelCallsSky) {
    vantorel::testing::TempDir dir;
    auto pics = dir / "pics";
    std::filesystem::create_directories(pics);
    // Blue on the left, red on the right: the scene stand-in calls blue sky.
    const std::uint32_t w = 200, h = 100;
    std::vector<float> pixels;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            bool blue = x < w / 2;
            pixels.insert(pixels.end(), {blue ? 0.02f : 0.5f, 0.03f, blue ? 0.5f : 0.02f, 1.0f});
        }
    ASSERT_TRUE(codecs::export_::encode_file(pics / "photo.png", w, h, pixels, ExportOptions(), true));
    const std::string catalog = (dir / "catalog.sqlite").string();
    // The models folder is an argument, so both runs share one catalog and one recipe and differ
    // just in whether the model is found.
    auto cli = [&](const std::filesystem::path& models, std::vector<std::string> args) {
        args.insert(args.begin(), {VANTOREL_NATIVE, "--catalog", catalog, "--models", models.string(), "cli"});
        return run_process(args);
    };
    auto models = dir / "models";
    auto empty = dir / "no-models";
    std::filesystem::create_directories(models);
    std::filesystem::create_directories(empty);
    vantorel::testing::copy_stand_in("scene_blue_sky.onnx", models, "pp-mobileseg-base.onnx");
    ASSERT_EQ(cli(models, {"import", pics.string()}).status, 0);
    {
        // The recipe is saved through the catalog because the edit command takes a tool and its
        // values but has no words for a mask. The block closes the catalog before the next child
        // process opens it.
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        Recipe recipe;
        recipe.edits.push_back(vantorel::testing::ai_masked_light_edit(AiTarget::Sky));
        ASSERT_TRUE(cat->save_recipe(1, recipe));
    }

    auto with_sky = dir / "sky.png";
    auto r = cli(models, {"export", "1", with_sky.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto plain = codecs::decode_still(pics / "photo.png", std::nullopt);
    auto back = codecs::decode_still(with_sky, std::nullopt);
    ASSERT_TRUE(plain && back);
    // Pixels lie row by row with four floats each. Red at (150, 50) in the 200 wide picture is at
    // (50 x 200 + 150) x 4 + 0 = 40600.
    auto channel = [](const codecs::Picture& p, std::uint32_t x, std::uint32_t y, int c) {
        return p.pixels[(std::size_t{y} * p.width + x) * 4 + c];
    };
    // The border between the colours is at x = 100. Column 50 is therefore well inside the blue
    // half and column 150 well inside the red one, away from any soft edge of the mask.
    EXPECT_GT(channel(*back, 50, 50, 2), channel(*plain, 50, 50, 2) * 1.5f);       // the sky brightened
    EXPECT_NEAR(channel(*back, 150, 50, 0), channel(*plain, 150, 50, 0), 0.02f);  // the rest as it was

    // Without the model the export goes on without the plane, and says so.
    auto without = dir / "without.png";
    // A missing model is no failure: the status stays 0, the note goes to standard error, and the
    // picture is still written.
    auto missing = cli(empty, {"export", "1", without.string()});
    ASSERT_EQ(missing.status, 0) << missing.err;
    EXPECT_NE(missing.err.find("export: Sky, map not made, tools that use it fall back: "), std::string::npos)
        << missing.err;
    EXPECT_TRUE(std::filesystem::exists(without));
}

// A layer of the recipe must arrive in the PSD as a layer of its own above the photo, with its
// name, blend mode and opacity, and not be merged into the picture.
TEST(CliExport, PsdKeepsTheRecipesLayers) {
    vantorel::testing::TempDir dir;
    auto pics = dir / "pics";
    std::filesystem::create_directories(pics);
    write_jpeg(pics / "photo.jpg", 120, 80);
    const std::string catalog = (dir / "catalog.sqlite").string();
    auto cli = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {VANTOREL_NATIVE, "--catalog", catalog, "cli"});
        return run_process(args);
    };
    ASSERT_EQ(cli({"import", pics.string()}).status, 0);
    {
        // The layer is built and saved directly in the catalog, and the block closes the catalog
        // before the exports read it.
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        Recipe r;
        Layer lit;
        lit.id = "lit";
        lit.name = "Heller Bereich";
        lit.opacity = 70;
        lit.blend = BlendMode::Multiply;
        lit.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", 1.0}})));
        r.layers.push_back(lit);
        ASSERT_TRUE(cat->save_recipe(1, r));
    }
    // The empty text stands for a run without --bits, to check the default depth; the other run
    // asks for 8 bits.
    for (const std::string bits : {"", "8"}) {
        const auto out = dir / ("layers" + bits + ".psd");
        std::vector<std::string> args{"export", "1", out.string()};
        if (!bits.empty()) args.insert(args.end(), {"--bits", bits});
        auto r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto text = *files::read_file(out);
        const std::vector<std::uint8_t> file(text.begin(), text.end());
        auto doc = vantorel::testing::psd_file::parse(file);
        ASSERT_TRUE(doc) << doc.error();
        EXPECT_EQ(doc->depth, bits.empty() ? 16u : 8u);  // PSD exports default to 16 bits
        // One layer for the photo and one from the recipe, listed from the bottom up.
        ASSERT_EQ(doc->layers.size(), 2u);
        EXPECT_EQ(doc->layers[0].unicode, u"Background");
        EXPECT_EQ(doc->layers[1].unicode, u"Heller Bereich");
        // Layer keys in a PSD are four characters long, so the space after "mul" belongs to it.
        EXPECT_EQ(doc->layers[1].key, "mul ");
        // The recipe counts opacity to 100 and the PSD to 255: 70 percent of 255 is 178.5, rounded
        // up to 179.
        EXPECT_EQ(doc->layers[1].opacity, 179);
        EXPECT_EQ(doc->layers[1].right, 120);
        EXPECT_EQ(doc->layers[1].bottom, 80);
        // The layer's own pixels carry its edit at full strength: brighter than the background.
        const std::size_t bps = doc->depth / 8;
        EXPECT_GT(doc->layers[1].data[1][0], doc->layers[0].data[1][0] + (bps == 2 ? 0 : 20));
        // The file must also hold the merged picture, which is read here without going through the
        // layers.
        auto composite = codecs::psd_in::read_composite(file);
        ASSERT_TRUE(composite) << composite.error().message();
        EXPECT_EQ(composite->width, 120u);
    }
}

// Calls the parsers directly, with no process and no catalog, so odd spellings can be tried
// cheaply and results looked at that never reach the output.
TEST(CliParsing, ParametersIdsAndExportOptions) {
    // A word without "=" is dropped, and "e=" keeps an empty text. A repeated key takes its last
    // value, so x is 20 and not 1. Text that reads as a number becomes one, including "+.5";
    // infinities and nan have no form in JSON and come out as null. The lower-case true becomes a
    // boolean, while "True" stays text.
    json::Object p = app::cli::parse_params(std::vector<std::string>{
        "exposure=0.5", "flag=true", "name=warm", "n=nan", "i=-inf", "e=", "plain", "x=1", "x=2e1", "k=+.5", "t=True",
        "u=1E-400", "o=-1e400", "j=Infinity", "w=2E+1"});
    // 1E-400 is below the double range: zero, not an infinity (which would become null).
    EXPECT_EQ(json::to_string(p),
              R"({"e":"","exposure":0.5,"flag":true,"i":null,"j":null,"k":0.5,"n":null,"name":"warm","o":null,)"
              R"("t":"True","u":0.0,"w":20.0,"x":20.0})");

    // The id is the second word, after the command. A negative one parses without complaint;
    // whether such a photo exists is for the catalog to say.
    std::vector<std::string> pos{"edit", "-12"};
    EXPECT_EQ(app::cli::parse_id(pos, "u"), -12);
    // With no second word, the usage text passed in comes back as the error, so each command can
    // show its own.
    EXPECT_EQ(app::cli::parse_id(std::vector<std::string>{"edit"}, "usage text"),
              std::unexpected(std::string("usage text")));
    // Words that begin with two dashes are left out. "-1", a single dash and the empty text are
    // kept, so a negative number can still be an argument, and --flag does not take the word after
    // it along.
    EXPECT_EQ(app::cli::positional(std::vector<std::string>{"export", "--long", "--x", "-1", "--flag", "-", ""}),
              (std::vector<std::string>{"export", "-1", "-", ""}));

    // What the options must come to for an output name and its arguments; an empty max_edge means
    // that the picture keeps its size.
    struct Case {
        std::string out;
        std::vector<std::string> args;
        ExportFormat format;
        std::uint8_t bits;
        std::uint8_t quality;
        std::optional<std::uint32_t> max_edge;
        ColorSpace space;
    };
    // Numbers that can be read are brought into range: quality 0 becomes 1, 250 becomes 100, and a
    // long side of 10 becomes 16. --format wins over the ending of the name, a name without an
    // ending gives JPEG, and --quality with nothing after it keeps 90. TIFF starts at 16 bits, the
    // others here at 8.
    const Case cases[] = {
        {"o.tiff", {}, ExportFormat::Tiff, 16, 90, {}, ColorSpace::Srgb},
        {"noext", {}, ExportFormat::Jpeg, 8, 90, {}, ColorSpace::Srgb},
        {"o.jpg", {"--quality", "0", "--long", "10"}, ExportFormat::Jpeg, 8, 1, 16, ColorSpace::Srgb},
        {"o.jpg", {"--quality", "+250", "--space", "Display P3"}, ExportFormat::Jpeg, 8, 100, {}, ColorSpace::DisplayP3},
        {"o.png", {"--bits", "16", "--space", "Rec. 2020"}, ExportFormat::Png, 16, 90, {}, ColorSpace::Rec2020},
        {"o.png", {"--format", "TIF", "--quality"}, ExportFormat::Tiff, 16, 90, {}, ColorSpace::Srgb},
        // MP4 passes: whether the photo is a video is known once it is read.
        {"clip.MP4", {"--long", "640"}, ExportFormat::Jpeg, 8, 90, 640, ColorSpace::Srgb},
        {"clip.png", {"--format", "mp4", "--space", "p3"}, ExportFormat::Jpeg, 8, 90, {}, ColorSpace::DisplayP3},
    };
    for (const auto& c : cases) {
        auto o = app::cli::export_options(c.out, c.args);
        ASSERT_TRUE(o) << c.out << ": " << o.error();
        EXPECT_EQ(o->format, c.format) << c.out;
        EXPECT_EQ(o->bits, c.bits) << c.out;
        EXPECT_EQ(o->quality, c.quality) << c.out;
        EXPECT_EQ(o->max_edge, c.max_edge) << c.out;
        EXPECT_EQ(o->space, c.space) << c.out;
    }
}

// Checks the name lookups and the rule by which a tool's values enter a recipe.
TEST(SharedOps, NamesOfFormatsAndSpacesAndToolEdits) {
    // Format names ignore letter case and have several spellings, but "jpe" shows that the
    // beginning of a name is not enough.
    EXPECT_EQ(parse_export_format("JPEG"), ExportFormat::Jpeg);
    EXPECT_EQ(parse_export_format("TIF"), ExportFormat::Tiff);
    EXPECT_EQ(parse_export_format("jpegxl"), ExportFormat::Jxl);
    EXPECT_FALSE(parse_export_format("jpe"));
    EXPECT_FALSE(parse_export_format(""));
    // Spaces, dots, hyphens and letter case make no difference in the name of a colour space. An
    // underscore does, which is why rec_2020 is refused.
    for (const char* s : {"Adobe RGB", "sRGB", "P3", "Display-P3", "Rec.2020", "prophoto"})
        EXPECT_TRUE(parse_color_space(s)) << s;
    EXPECT_FALSE(parse_color_space("rec_2020"));

    Recipe r;
    // The recipe starts with a light edit that has a mask. New values must not go into it, since
    // they are meant for the whole picture, so a second light edit without a mask is added.
    Edit masked = Edit::new_("light", {});
    masked.mask = Mask();
    r.edits.push_back(masked);
    json::Object p;
    p.insert_or_assign("exposure", 1.0);
    ASSERT_TRUE(app::apply_tool_params(r, "light", p));
    ASSERT_EQ(r.edits.size(), 2u);
    EXPECT_FALSE(r.edits[1].mask);
    // The unmasked edit is switched off by hand. Applying the values again must find it and switch
    // it on, not add a third one.
    r.edits[1].enabled = false;
    ASSERT_TRUE(app::apply_tool_params(r, "light", p));
    EXPECT_EQ(r.edits.size(), 2u);
    EXPECT_TRUE(r.edits[1].enabled);
    // Tool names are compared exactly, so "Light" is unknown although format names ignore letter
    // case.
    EXPECT_EQ(app::apply_tool_params(r, "Light", p), std::unexpected(std::string("unknown tool \"Light\"")));

    // The value is kept in a variable because the reference on the next line points into it.
    const json::Value presets = app::tools::list_presets();
    const json::Object& first = *presets.as_array()->at(0).as_object();
    // "sets" names the tools a preset changes, in the order the text shows.
    EXPECT_EQ(json::to_string(*first.find("sets")), R"(["light","color"])");
}

}  // namespace
