/*
 * Checks the built-in table of model packs against fixed numbers and texts, then the lookups built
 * on it: packs by id or file name, the wording of messages and the size text. The later tests turn
 * to a models folder, where a file counts by its kind and exact length. A JSON record in that
 * folder may describe a pack with other files and sizes than the table, and the tests pin when it
 * is believed and when the table's values are shown instead. Folders are temporary and local to a
 * test, so no state passes between tests.
 */
#include "vantorel/ui/online/model_catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/online/model_fetch.hpp"

namespace fs = std::filesystem;
namespace catalog = vantorel::ui::model_catalog;
using vantorel::testing::TempDir;

namespace {

// The totals are written out rather than computed, so a changed file size in the table must be
// followed here twice: in its pack's row and in the sum over the packs.
TEST(ModelCatalog, ElevenPacksOfEighteenFilesWithThePackTotals) {
    struct Pack {
        std::string_view id;
        std::uint64_t total;
    };
    const Pack expected[] = {{"subject", 114538221}, {"depth", 49642442},  {"scene", 24139151},
                             {"object", 44653652},   {"faces", 97224163},  {"search", 155845627},
                             {"erase", 208044816},   {"denoise", 76936854}, {"deblur", 91736251},
                             {"upscale", 4871181},   {"colorize", 121324284}};
    // The counts must agree before the loop uses the position of an expected row as an index into
    // packs().
    ASSERT_EQ(catalog::packs().size(), std::size(expected));
    // A set, so the 18 below counts distinct names, and a name met twice would count once.
    std::set<std::string_view> names;
    std::uint64_t all = 0;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const catalog::ModelPack& pack = catalog::packs()[i];
        EXPECT_EQ(pack.id, expected[i].id);
        std::uint64_t total = 0;
        for (const catalog::ModelFile& f : pack.files) {
            total += f.size;
            names.insert(f.file);
            // This build's sources give no address of its own to any file ("url": "" is none).
            EXPECT_FALSE(f.url.has_value()) << f.file;
        }
        EXPECT_EQ(total, expected[i].total) << pack.id;
        all += total;
    }
    EXPECT_EQ(names.size(), 18u);
    // The sum of the eleven rows above, the same number that the size text test shows as 989 MB.
    EXPECT_EQ(all, 988956642u);
    const catalog::ModelPack* faces = catalog::pack_by_id("faces");
    ASSERT_NE(faces, nullptr);
    EXPECT_EQ(faces->title, "Faces");
    EXPECT_EQ(faces->description, "Finds faces, hair, their features, and who is who");
    EXPECT_EQ(faces->licence, "MIT and Apache-2.0");
    ASSERT_EQ(faces->files.size(), 4u);
    // The path at the source need not end in the local file name: the next test expects this same
    // path in the address of face-parsing.onnx.
    EXPECT_EQ(faces->files[3].path, "releases/download/weights/resnet18_v2.onnx");
}

// A url of "" must read as no url, so that the address is put together from the host, the repo,
// "/resolve/main/" and the file's path. A url with text in it is used as it stands, and host and
// repo play no part.
TEST(ModelCatalog, AnEmptyAddressCountsAsAbsent) {
    auto sources = vantorel::json::parse(R"({"host": "https://models.example", "files": {
        "face-parsing.onnx": {"repo": "owner/faces", "url": "", "sha256": ""},
        "depth-small.onnx": {"repo": "owner/depth", "url": "https://cdn.example/depth.onnx"},
        "birefnet-lite.onnx": {"repo": "owner/subject"}}})");
    ASSERT_TRUE(sources);
    const std::vector<catalog::ModelFile> files = catalog::files_from_sources(*sources);
    // The sources name three files, but the result still covers the whole table.
    ASSERT_EQ(files.size(), 18u);
    struct Case {
        std::string_view file;
        std::optional<std::string_view> url;
        // Left empty where only the url is compared, as in the last row.
        std::string address;
    };
    const Case cases[] = {
        {"face-parsing.onnx", std::nullopt,
         "https://models.example/owner/faces/resolve/main/releases/download/weights/resnet18_v2.onnx"},
        {"depth-small.onnx", "https://cdn.example/depth.onnx", "https://cdn.example/depth.onnx"},
        {"birefnet-lite.onnx", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto it = std::find_if(files.begin(), files.end(), [&](const catalog::ModelFile& f) { return f.file == c.file; });
        ASSERT_NE(it, files.end()) << c.file;
        EXPECT_EQ(it->url, c.url) << c.file;
        if (!c.address.empty()) {
            EXPECT_EQ(vantorel::ui::model_fetch::file_address(*it, "https://models.example"), c.address);
        }
    }
}

// The lookup neither trims nor folds case, so an id must be passed on exactly as the table spells
// it. Anything else gives null, which a caller has to test before using the pack.
TEST(ModelCatalog, PackByIdMatchesTheIdExactly) {
    EXPECT_EQ(catalog::pack_by_id("Subject"), nullptr);
    EXPECT_EQ(catalog::pack_by_id(""), nullptr);
    EXPECT_EQ(catalog::pack_by_id("subject "), nullptr);
    // Compares addresses: the lookup hands out the table's own entry, here the last of the eleven,
    // and not a copy.
    EXPECT_EQ(catalog::pack_by_id("colorize"), &catalog::packs()[10]);
    EXPECT_EQ(catalog::pack_by_id("colorize")->title, "Colorize");
    // An id and its title can differ in more than the capital letter, so one cannot be derived
    // from the other.
    EXPECT_EQ(catalog::pack_by_id("deblur")->title, "Sharpen");
}

// The result follows the table and not the request. Upscale is asked for first and twice, but
// faces stands at index 4 and upscale at index 9, so faces comes first and upscale appears once.
TEST(ModelCatalog, PacksForFilesInCatalogueOrderEachOnce) {
    const std::string_view asked[] = {"upscale.onnx", "face-embed.onnx", "upscale.onnx"};
    EXPECT_EQ(catalog::packs_for_files(asked), (std::vector<std::string_view>{"faces", "upscale"}));
    // Names outside the table are passed over without an error, and a capital letter is enough to
    // make a name unknown.
    const std::string_view unknown[] = {"nothing.onnx", "Upscale.onnx"};
    EXPECT_TRUE(catalog::packs_for_files(unknown).empty());
    // The whole name is compared, second extension included, so a data file leads to its pack
    // without the .onnx file being asked for.
    const std::string_view data[] = {"scunet_color_real_psnr.onnx.data"};
    EXPECT_EQ(catalog::packs_for_files(data), (std::vector<std::string_view>{"denoise"}));
}

// Titles keep the order of the ids asked for, unlike packs_for_files, and unknown ids drop out
// before singular or plural is chosen. Of subject, unknown, depth and faces three titles remain,
// joined by "and", and the noun is "models". With no known id the title is empty, which leaves two
// spaces and the singular.
TEST(ModelCatalog, PacksPhraseNamesTheKnownPacks) {
    struct Case {
        std::vector<std::string_view> ids;
        std::string phrase;
    };
    const Case cases[] = {
        {{}, "The  AI model"},
        {{"nothing", "Subject"}, "The  AI model"},
        {{"subject"}, "The Subject AI model"},
        {{"subject", "depth"}, "The Subject and Depth AI models"},
        {{"subject", "unknown", "depth", "faces"}, "The Subject and Depth and Faces AI models"},
        {{"depth", "subject"}, "The Depth and Subject AI models"},
    };
    for (const Case& c : cases) EXPECT_EQ(catalog::packs_phrase(c.ids), c.phrase);
}

// The name is found by the marker "missing model file: ", wherever it stands in a longer sentence.
// The space after the colon belongs to the marker, so the row without it yields nothing.
TEST(ModelCatalog, MissingFileIsReadOutOfAnErrorText) {
    struct Case {
        std::string text;
        std::optional<std::string> file;
    };
    // The name ends at white space, which includes a tab, the no-break space U+00A0 and the em
    // space U+2003. Punctuation of the surrounding sentence is not kept: "upscale.onnx)." gives
    // upscale.onnx. Of two markers the first wins, and where only dots follow there is no name
    // rather than an empty one.
    const Case cases[] = {
        {"missing model file: upscale.onnx", "upscale.onnx"},
        {"Enlarge failed (missing model file: upscale.onnx).", "upscale.onnx"},
        {"missing model file: lama.onnx; retry", "lama.onnx"},
        {"AI run failed: missing model file: depth-small.onnx, sorry", "depth-small.onnx"},
        {"missing model file: a.onnx\tmissing model file: b.onnx", "a.onnx"},
        {"missing model file: face-embed.onnx\u00a0and more", "face-embed.onnx"},
        {"missing model file: clip-text.onnx\u2003x", "clip-text.onnx"},
        {"missing model file: ", std::nullopt},
        {"missing model file: ...", std::nullopt},
        {"missing model file:upscale.onnx", std::nullopt},
        {"no marker here", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(catalog::missing_file_in_error(c.text), c.file) << c.text;
}

TEST(ModelCatalog, PresenceNeedsARegularFileOfTheExactSize) {
    TempDir dir;
    const catalog::ModelFile& upscale = catalog::pack_by_id("upscale")->files[0];
    EXPECT_FALSE(upscale.is_present(dir.path()));
    const fs::path file = dir / "upscale.onnx";
    // resize_file needs a file that exists, so an empty one is made first.
    std::ofstream(file).close();
    struct Case {
        std::uint64_t length;
        bool present;
    };
    // Sparse files: only the length counts, not the content.
    for (const Case& c : {Case{upscale.size - 1, false}, Case{upscale.size + 1, false}, Case{upscale.size, true}}) {
        fs::resize_file(file, c.length);
        EXPECT_EQ(upscale.is_present(dir.path()), c.present) << c.length;
    }
    // This one file at the right length completes the pack, with no record in the folder.
    EXPECT_TRUE(catalog::pack_by_id("upscale")->is_installed(dir.path()));
    fs::remove(file);
    // A folder under the model's name must not count as the model, whatever size the file system
    // reports for it.
    fs::create_directory(file);
    EXPECT_FALSE(upscale.is_present(dir.path()));
    // A models folder that does not exist yet gives a plain false and no exception.
    EXPECT_FALSE(upscale.is_present(dir / "missing-folder"));
}

// Unit and number of decimals are chosen from the exact byte count, before rounding. So 9999999
// still gets one decimal and rounds to 10.0 MB, while 10000000 gets none, and 999999999 stays in
// MB and reads 1000 MB. Halves go up: 250000 is 0.25 MB and shows as 0.3 MB.
TEST(ModelCatalog, SizeTextInDecimalUnits) {
    struct Case {
        std::uint64_t bytes;
        std::string text;
    };
    const Case cases[] = {
        {0, "0.0 MB"},           {232589, "0.2 MB"},          {250000, "0.3 MB"},
        {4871181, "4.9 MB"},     {9999999, "10.0 MB"},        {10000000, "10 MB"},
        {114538221, "115 MB"},   {988956642, "989 MB"},       {999999999, "1000 MB"},
        {1000000000, "1.0 GB"},  {1049999999, "1.0 GB"},      {1050000000, "1.1 GB"},
        {25000000000, "25.0 GB"}};
    for (const Case& c : cases) EXPECT_EQ(catalog::size_text(c.bytes), c.text) << c.bytes;
}

}  // namespace

namespace {

// A local pack record of scripts/models' form in the folder, and files of the given sizes.
void write_record(const TempDir& dir, const std::string& record) { std::ofstream(dir / "installed-packs.json") << record; }
// Sets the length without writing content. A file already there is emptied first, so a second call
// can change the length.
void write_sized(const TempDir& dir, const std::string& name, std::uint64_t size) {
    std::ofstream(dir / name).close();
    fs::resize_file(dir / name, size);
}

// The records below give this one digest to files of different lengths, and both count as
// installed, so the contents are not hashed for that.
constexpr const char* kDigest = "47ff0f20bbb51f01ea27d182ee73a4d1e8cc95a66aabf9c73612faacc916ae68";

// The files array of the subject pack is inserted as raw JSON. The text in extra goes in front of
// both packs, so a non-empty one must be a whole pack object with a trailing comma.
std::string record_of(const std::string& subject_files, const std::string& extra = "") {
    return R"({"packs": [)" + extra + R"({"id": "subject", "source": "pkg@1", "description": "Finds it, small",
              "licence": "Apache-2.0", "files": )" + subject_files + R"(},
             {"id": "denoise", "files": [{"file": "scunet_color_real_psnr.onnx", "size": 700, "sha256": ")" +
           kDigest + R"("}]}]})";
}

// The size comes as text and is written without quotes, so a row can put a negative or fractional
// number into the record.
std::string one_file(const std::string& name, const std::string& size, const std::string& digest = kDigest) {
    return R"([{"file": ")" + name + R"(", "size": )" + size + R"(, "sha256": ")" + digest + R"("}])";
}

TEST(ModelCatalog, TheLocalRecordInstallsAPackWithItsOwnFilesSizesAndTexts) {
    TempDir dir;
    write_record(dir, record_of(one_file("birefnet-lite.onnx", "1234")));
    write_sized(dir, "birefnet-lite.onnx", 1234);
    write_sized(dir, "scunet_color_real_psnr.onnx", 700);
    const catalog::ModelPack& subject = *catalog::pack_by_id("subject");
    const catalog::ModelPack& denoise = *catalog::pack_by_id("denoise");
    EXPECT_TRUE(subject.is_installed(dir.path()));
    EXPECT_TRUE(denoise.is_installed(dir.path()));  // one file of the catalogue's two
    // The record does not name this pack, so the table alone decides, and its files are not in the
    // folder.
    EXPECT_FALSE(catalog::pack_by_id("depth")->is_installed(dir.path()));

    auto local = catalog::local_pack(subject, dir.path());
    ASSERT_TRUE(local);
    EXPECT_EQ(local->source, "pkg@1");
    ASSERT_EQ(local->files.size(), 1u);
    EXPECT_EQ(local->files[0].file, "birefnet-lite.onnx");
    EXPECT_EQ(local->files[0].sha256, kDigest);

    struct Case {
        std::string_view id, description, licence;
        std::uint64_t bytes;
        bool installed;
    };
    // A text the record leaves out falls back to the table: the denoise entry has no description,
    // yet its 700 bytes come from the record. Depth has no entry and shows the table's total.
    for (const Case& c : {Case{"subject", "Finds it, small", "Apache-2.0", 1234, true},
                          Case{"denoise", "Removes noise and keeps detail", "Apache-2.0", 700, true},
                          Case{"depth", "Near and far, for depth masks, fog and lens blur", "Apache-2.0", 49642442, false}}) {
        const catalog::PackListing shown = catalog::pack_listing(*catalog::pack_by_id(c.id), dir.path());
        EXPECT_EQ(shown.description, c.description) << c.id;
        EXPECT_EQ(shown.licence, c.licence) << c.id;
        EXPECT_EQ(shown.bytes, c.bytes) << c.id;
        EXPECT_EQ(shown.installed, c.installed) << c.id;
    }

    // The catalogue's own file, once downloaded, is listed as the catalogue says.
    write_sized(dir, "birefnet-lite.onnx", subject.files[0].size);
    // The record still says 1234 bytes and no longer fits, but the file now has the table's
    // length, and that alone makes the pack installed.
    const catalog::PackListing downloaded = catalog::pack_listing(subject, dir.path());
    EXPECT_TRUE(downloaded.installed);
    EXPECT_EQ(downloaded.description, "Finds the main subject for masks and cut-outs");
    EXPECT_EQ(downloaded.bytes, 114538221u);
}

// The file on disk has 1234 bytes in each row of the table, so the rejection comes from the record
// alone.
TEST(ModelCatalog, ALocalRecordThatDoesNotFitInstallsNothing) {
    struct Case {
        std::string what, record;
    };
    const std::string fits = one_file("birefnet-lite.onnx", "1234");
    // Two rows show how far one misfit reaches. A second file entry that does not fit spoils the
    // pack although the first one fits, and the first entry for a pack decides, so a fitting entry
    // after it does not help.
    const Case cases[] = {
        {"another size", record_of(one_file("birefnet-lite.onnx", "1235"))},
        {"a file of another pack", record_of(one_file("lama.onnx", "1234"))},
        {"a path", record_of(one_file("../birefnet-lite.onnx", "1234"))},
        {"a short digest", record_of(one_file("birefnet-lite.onnx", "1234", "47ff"))},
        {"an upper-case digest", record_of(one_file("birefnet-lite.onnx", "1234", std::string(64, 'A')))},
        {"a negative size", record_of(one_file("birefnet-lite.onnx", "-1234"))},
        {"a fractional size", record_of(one_file("birefnet-lite.onnx", "1234.5"))},
        {"no files", record_of("[]")},
        {"one file that fits and one that does not",
         record_of(R"([{"file": "birefnet-lite.onnx", "size": 1234, "sha256": ")" + std::string(kDigest) +
                   R"("}, {"file": "birefnet-lite.onnx", "size": 1})")},
        {"an earlier entry for the pack that does not fit",
         record_of(fits, R"({"id": "subject", "files": [{"file": "birefnet-lite.onnx", "size": 9, "sha256": ")" +
                             std::string(kDigest) + R"("}]},)")},
        {"no packs list", R"({"pack": []})"},
        {"text that is not JSON", R"({"packs": [)"},
    };
    const catalog::ModelPack& subject = *catalog::pack_by_id("subject");
    for (const Case& c : cases) {
        TempDir dir;
        write_record(dir, c.record);
        write_sized(dir, "birefnet-lite.onnx", 1234);
        EXPECT_FALSE(subject.is_installed(dir.path())) << c.what;
        EXPECT_FALSE(catalog::local_pack(subject, dir.path())) << c.what;
        // The listing must fall back to the table's size and text and show nothing of the rejected
        // record.
        const catalog::PackListing shown = catalog::pack_listing(subject, dir.path());
        EXPECT_FALSE(shown.installed) << c.what;
        EXPECT_EQ(shown.bytes, 114538221u) << c.what;
        EXPECT_EQ(shown.description, "Finds the main subject for masks and cut-outs") << c.what;
    }
    TempDir missing;
    write_record(missing, record_of(fits));
    EXPECT_FALSE(subject.is_installed(missing.path())) << "the file itself is missing";
    // A record that cannot be read as a file must end like a missing one, without an exception.
    TempDir folder;
    fs::create_directory(folder / "installed-packs.json");
    write_sized(folder, "birefnet-lite.onnx", 1234);
    EXPECT_FALSE(subject.is_installed(folder.path())) << "the record is a folder";
}

}  // namespace
