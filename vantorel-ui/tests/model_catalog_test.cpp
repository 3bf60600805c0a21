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

TEST(ModelCatalog, ElevenPacksOfEighteenFilesWithThePackTotals) {
    struct Pack {
        std::string_view id;
        std::uint64_t total;
    };
    const Pack expected[] = {{"subject", 114538221}, {"depth", 49642442},  {"scene", 24139151},
                             {"object", 44653652},   {"faces", 97224163},  {"search", 155845627},
                             {"erase", 208044816},   {"denoise", 76936854}, {"deblur", 91736251},
                             {"upscale", 4871181},   {"colorize", 121324284}};
    ASSERT_EQ(catalog::packs().size(), std::size(expected));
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
    EXPECT_EQ(all, 988956642u);
    const catalog::ModelPack* faces = catalog::pack_by_id("faces");
    ASSERT_NE(faces, nullptr);
    EXPECT_EQ(faces->title, "Faces");
    EXPECT_EQ(faces->description, "Finds faces, hair, their features, and who is who");
    EXPECT_EQ(faces->licence, "MIT and Apache-2.0");
    ASSERT_EQ(faces->files.size(), 4u);
    EXPECT_EQ(faces->files[3].path, "releases/download/weights/resnet18_v2.onnx");
}

TEST(ModelCatalog, AnEmptyAddressCountsAsAbsent) {
    auto sources = vantorel::json::parse(R"({"host": "https://models.example", "files": {
        "face-parsing.onnx": {"repo": "owner/faces", "url": "", "sha256": ""},
        "depth-small.onnx": {"repo": "owner/depth", "url": "https://cdn.example/depth.onnx"},
        "birefnet-lite.onnx": {"repo": "owner/subject"}}})");
    ASSERT_TRUE(sources);
    const std::vector<catalog::ModelFile> files = catalog::files_from_sources(*sources);
    ASSERT_EQ(files.size(), 18u);
    struct Case {
        std::string_view file;
        std::optional<std::string_view> url;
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

TEST(ModelCatalog, PackByIdMatchesTheIdExactly) {
    EXPECT_EQ(catalog::pack_by_id("Subject"), nullptr);
    EXPECT_EQ(catalog::pack_by_id(""), nullptr);
    EXPECT_EQ(catalog::pack_by_id("subject "), nullptr);
    EXPECT_EQ(catalog::pack_by_id("colorize"), &catalog::packs()[10]);
    EXPECT_EQ(catalog::pack_by_id("colorize")->title, "Colorize");
    EXPECT_EQ(catalog::pack_by_id("deblur")->title, "Sharpen");
}

TEST(ModelCatalog, PacksForFilesInCatalogueOrderEachOnce) {
    const std::string_view asked[] = {"upscale.onnx", "face-embed.onnx", "upscale.onnx"};
    EXPECT_EQ(catalog::packs_for_files(asked), (std::vector<std::string_view>{"faces", "upscale"}));
    const std::string_view unknown[] = {"nothing.onnx", "Upscale.onnx"};
    EXPECT_TRUE(catalog::packs_for_files(unknown).empty());
    const std::string_view data[] = {"scunet_color_real_psnr.onnx.data"};
    EXPECT_EQ(catalog::packs_for_files(data), (std::vector<std::string_view>{"denoise"}));
}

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

TEST(ModelCatalog, MissingFileIsReadOutOfAnErrorText) {
    struct Case {
        std::string text;
        std::optional<std::string> file;
    };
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
    EXPECT_TRUE(catalog::pack_by_id("upscale")->is_installed(dir.path()));
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_FALSE(upscale.is_present(dir.path()));
    EXPECT_FALSE(upscale.is_present(dir / "missing-folder"));
}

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
