/*
 * Checks find_asset against real files in temporary folders, since its answer depends on what is
 * on disk as well as on the lists it is given. Each test builds a folder tree, then runs a table
 * of kind, name and expected result through the lookup. The tables move from names in the library
 * lists, to absolute paths and unusual file types, to paths accepted only under the folders or
 * export files of an AiResultPlaces.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::engine::assets_gpu {
namespace {

namespace fs = std::filesystem;
using codecs::assets::AssetEntry;
using codecs::assets::RenderAssets;

// The stream is a temporary, so the file is flushed and closed before the path is returned and can
// go straight into an asset entry. The single byte is no valid picture, LUT or profile, so cases
// expecting a match rely on the lookup not decoding content.
fs::path touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path;
}

TEST(FindAsset, LooksUpLibraryNamesInTheKindsLists) {
    testing::TempDir dir;
    RenderAssets assets;
    assets.skies = {{"Dawn", touch(dir / "skies" / "Dawn.jpg")}, {"Dusk", touch(dir / "skies" / "Dusk.png")}};
    assets.overlays = {{"Dust", touch(dir / "overlays" / "Dust.png")}};
    // "Dust" is in both overlays and objects so that a kind 1 lookup shows which list wins, while
    // "Bird" is only in objects and shows the fallback.
    assets.objects = {{"Bird", touch(dir / "objects" / "Bird.png")}, {"Dust", touch(dir / "objects" / "Dust.png")}};
    assets.luts = {{"Teal", touch(dir / "luts" / "Teal.cube")}};
    assets.overlays.push_back({"Gone", dir / "overlays" / "Gone.png"});  // listed, since removed

    // An empty optional means nothing may be found. Otherwise the result carries the entry's own
    // name: kind 0 with "" expects "Dawn", not "".
    struct Case {
        std::uint8_t kind;
        std::string name;
        std::optional<FoundAsset> found;
    };
    const Case cases[] = {
        {0, "Dusk", FoundAsset{"Dusk", dir / "skies" / "Dusk.png"}},
        {0, "", FoundAsset{"Dawn", dir / "skies" / "Dawn.jpg"}},  // the first sky
        {0, "Bird", std::nullopt},                                // objects serve kind 1 only
        {1, "Dust", FoundAsset{"Dust", dir / "overlays" / "Dust.png"}},  // overlays first
        {1, "Bird", FoundAsset{"Bird", dir / "objects" / "Bird.png"}},
        {1, "", FoundAsset{"Dust", dir / "overlays" / "Dust.png"}},
        {1, "Gone", std::nullopt},
        {2, "Teal", FoundAsset{"Teal", dir / "luts" / "Teal.cube"}},
        {2, "", FoundAsset{"Teal", dir / "luts" / "Teal.cube"}},
        {2, "Dawn", std::nullopt},
        {3, "Dawn", std::nullopt},
        {5, "Teal", std::nullopt},
        {7, "Dawn", std::nullopt},
    };
    // The kind is cast to int because a std::uint8_t would be streamed as a character.
    for (const Case& c : cases) EXPECT_EQ(find_asset(assets, c.kind, c.name), c.found) << int(c.kind) << " " << c.name;

    // Empty lists: an empty name finds nothing.
    const RenderAssets none;
    for (std::uint8_t kind = 0; kind < 7; ++kind) EXPECT_EQ(find_asset(none, kind, ""), std::nullopt) << int(kind);
}

TEST(FindAsset, RefusesNamesThatAreNotSafeFilesOfTheirKind) {
    testing::TempDir dir;
    // The upper-case extensions here and on the DCP file are expected to match, so the comparison
    // must ignore case.
    const fs::path sky = touch(dir / "picked" / "Mine.JPG");
    const fs::path layer = touch(dir / "picked" / "layer.png");
    const fs::path cube = touch(dir / "picked" / "look.cube");
    const fs::path dcp = touch(dir / "picked" / "Camera.DCP");
    const fs::path text = touch(dir / "picked" / "notes.txt");
    fs::create_directories(dir / "picked" / "folder.png");
    // Opening a FIFO for reading can block until a writer appears. The ASSERT matters because, if
    // creation failed, the refusal below would pass merely because the file was missing.
    ASSERT_EQ(mkfifo((dir / "picked" / "pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir / "picked" / "device.png");
    // Unlike the device link, this one leads to a regular file with a fitting extension, so it is
    // accepted.
    fs::create_symlink(layer, dir / "picked" / "link.png");
    const fs::path huge = dir / "picked" / "huge.png";
    touch(huge);
    fs::resize_file(huge, kMaxAssetFileBytes + 1);  // sparse

    const std::string p = (dir / "picked").string();
    RenderAssets library;
    library.skies = {{"Dawn", touch(dir / "skies" / "Dawn.jpg")}};
    // Being listed in the library does not exempt an entry from the file type check.
    ASSERT_EQ(mkfifo((dir / "skies" / "Pipe.png").c_str(), 0600), 0);
    library.skies.push_back({"Pipe", dir / "skies" / "Pipe.png"});

    struct Case {
        std::uint8_t kind;
        std::string name;
        bool found;
    };
    // The length 9 keeps the embedded NUL in the last "Dawn" name: 4 letters, the NUL and 4 more
    // characters. Without it the string would end at the NUL and become plain "Dawn", which is
    // found.
    const Case cases[] = {
        // Pictures the user picked, LUT and profile files: absolute paths with the kind's extension.
        {0, sky.string(), true},
        {1, layer.string(), true},
        {1, p + "/link.png", true},
        {2, cube.string(), true},
        {5, dcp.string(), true},
        {0, cube.string(), false},
        {2, layer.string(), false},
        {5, cube.string(), false},
        {1, text.string(), false},
        {1, p + "/folder.png", false},
        {1, p + "/pipe.png", false},
        {1, p + "/device.png", false},
        {1, p + "/missing.png", false},
        {1, huge.string(), false},
        {1, p + "/../picked/layer.png", false},
        {1, "picked/layer.png", false},  // relative
        {0, "../skies/Dawn", false},
        {0, "skies/Dawn.jpg", false},
        {0, "Pipe", false},  // a listed FIFO
        {0, "Dawn", true},
        {0, std::string("Dawn\0.png", 9), false},
        // AI results, erase patches and object masks never from outside the AI-results folders.
        {3, layer.string(), false},
        {4, layer.string(), false},
        {6, layer.string(), false},
    };
    for (const Case& c : cases) {
        const auto found = find_asset(library, c.kind, c.name);
        EXPECT_EQ(found.has_value(), c.found) << int(c.kind) << " " << c.name;
        // Only picked paths start with a slash. For link.png the name stays as requested, while
        // the path must be the resolved target, which canonical leaves unchanged.
        if (found && c.name.starts_with("/")) {
            EXPECT_EQ(found->name, c.name);
            EXPECT_TRUE(fs::is_regular_file(found->path));
            EXPECT_EQ(found->path, fs::canonical(found->path));
        }
    }
}

TEST(FindAsset, AiResultsOnlyFromTheirFoldersOrTheExportsFiles) {
    testing::TempDir dir;
    AiResultPlaces places;
    // The catalog file itself is never created; its location alone yields the neighbouring
    // "ai-results" folder.
    places.catalog = dir / "photos.vantorel";
    const fs::path result = touch(dir / "ai-results" / "p1-restore-17.png");
    const fs::path mask = touch(dir / "ai-results" / "p1-object-n000002-18.png");
    const fs::path deep = touch(dir / "ai-results" / "sub" / "p1-erase-19.png");
    const fs::path outside = touch(dir / "elsewhere" / "p1-restore-20.png");
    const fs::path made = touch(dir / "export" / "p1-best-21.png");
    const fs::path sneaky = dir / "ai-results" / "sneaky.png";
    // The link sits inside an accepted folder but its target does not, so acceptance has to depend
    // on the resolved path.
    fs::create_symlink(outside, sneaky);
    const fs::path gain = touch(dir / "ai-results" / "p1-restore-22.tif");

    // The temporary folder's "vantorel-ai-results" is one of the folders as well.
    const fs::path temp_results = fs::temp_directory_path() / "vantorel-ai-results";
    // True only if the folder was created here, which decides at the end whether it may be
    // removed.
    const bool made_temp = fs::create_directories(temp_results);
    fs::permissions(temp_results, fs::perms::owner_all);
    // This folder is shared between processes, so the process id keeps parallel runs from using
    // the same file.
    const fs::path in_temp = touch(temp_results / ("find-asset-test-" + std::to_string(getpid()) + ".png"));

    EXPECT_EQ(places.folders(), (std::vector<fs::path>{dir / "ai-results", temp_results}));
    struct Case {
        std::uint8_t kind;
        fs::path path;
        bool found;
    };
    // The exported file is refused here because export_files is still empty; the same path is
    // accepted once it has been added below.
    const Case cases[] = {
        {3, result, true},   {4, deep, true},     {6, mask, true},     {3, in_temp, true},
        {3, outside, false}, {6, sneaky, false},  {3, gain, false},    {4, made, false},
        {3, dir / "ai-results", false},
    };
    const RenderAssets library;
    for (const Case& c : cases)
        EXPECT_EQ(find_asset(library, c.kind, c.path.string(), places).has_value(), c.found) << int(c.kind) << " " << c.path;
    // Without the catalog only the temporary folder counts.
    EXPECT_FALSE(find_asset(library, 3, result.string()).has_value());
    EXPECT_TRUE(find_asset(library, 3, in_temp.string()).has_value());
    // A file made for the current export is accepted by its exact path.
    places.export_files.push_back(made);
    EXPECT_TRUE(find_asset(library, 4, made.string(), places).has_value());
    EXPECT_FALSE(find_asset(library, 4, (dir / "export" / "other.png").string(), places).has_value());

    // The file goes first because fs::remove deletes a directory only when it is empty. The EXPECT
    // checks above do not leave the function, so this cleanup also runs after a failed one.
    fs::remove(in_temp);
    if (made_temp) fs::remove(temp_results);
}

}  // namespace
}  // namespace vantorel::engine::assets_gpu
