/*
 * Pins down where render assets are looked for and which files are listed. asset_roots gives the
 * candidate folders in order, scan_folder turns one folder into sorted entries, and scan_library
 * combines both: it settles on a single root and fills its four lists from that root alone. The
 * scanning cases build small trees in a TempDir with touch and compare names and paths with what
 * is expected. Some candidates are relative, so the library cases depend on the current folder,
 * which is shared by the whole process and is switched through CurrentFolder.
 */
#include "vantorel/codecs/assets.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs::assets {
namespace {

namespace fs = std::filesystem;

// Parent folders are created first, so a case can name a deep path in one call. The content is a
// single byte because the scans are checked by name and kind of file, not by content.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

std::vector<std::string> names(const std::vector<AssetEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// Runs the test body with the current folder changed, and changes it back.
class CurrentFolder {
public:
    // The old folder is saved before the switch, as members are initialised before the constructor
    // body runs. Declare an object of this class after the TempDir it points into: destruction
    // runs in reverse, so the process leaves the folder before the TempDir goes. Nested objects
    // unwind the same way, each returning to the folder it found.
    explicit CurrentFolder(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
    ~CurrentFolder() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

TEST(AssetRoots, GivenFolderThenBesideTheExecutableThenTheCurrentFolder) {
    struct Case {
        std::optional<fs::path> folder;
        std::optional<fs::path> executable;
        std::vector<fs::path> roots;
    };
    // Paths compare as they are spelled, so "/opt/v/bin/../Resources/assets" must keep its "..". A
    // bare executable name has an empty parent path, and the two candidates beside the executable
    // then drop out instead of becoming relative ones.
    const Case cases[] = {
        {"/data/lib", "/opt/v/bin/vantorel-native",
         {"/data/lib", "/opt/v/bin/../Resources/assets", "/opt/v/bin/assets", "src/assets", "../src/assets", "assets"}},
        {std::nullopt, "/opt/v/bin/vantorel-native",
         {"/opt/v/bin/../Resources/assets", "/opt/v/bin/assets", "src/assets", "../src/assets", "assets"}},
        {std::nullopt, std::nullopt, {"src/assets", "../src/assets", "assets"}},
        {"mine", "vantorel-native", {"mine", "src/assets", "../src/assets", "assets"}},  // no parent folder
    };
    for (const Case& c : cases) EXPECT_EQ(asset_roots(c.folder, c.executable), c.roots);
}

TEST(ScanFolder, ListsFilesOfTheFolderExtensionsSortedByName) {
    testing::TempDir dir;
    const fs::path skies = dir / "skies";
    // The extension is what follows the last dot, whatever its case: "sky.tar.png" is listed as
    // "sky.tar", and ".png" gets an empty name. std::filesystem would instead see ".png" as a stem
    // without an extension.
    for (const char* name : {"Sunset.JPG", "Sunset.tif", "Glow.cube", "b.png", "B.jpeg", "a.png", "sky.tar.png", ".png",
                             "noext", "..png", "Zed.PnG"})
        touch(skies / name);
    fs::create_directories(skies / "x.png");   // a folder
    touch(skies / "deeper" / "inner.png");     // in a subfolder
    // A pipe has a matching name but is not a regular file; opening one for reading can block
    // until a writer appears.
    ASSERT_EQ(mkfifo((skies / "pipe.png").c_str(), 0600), 0);
    fs::create_symlink(skies / "a.png", skies / "link.png");
    fs::create_symlink(skies / "gone.png", skies / "broken.png");
    touch(skies / "\xff\xfe.png");  // a name that is not UTF-8

    constexpr std::string_view pictures[] = {"jpg", "jpeg", "png"};
    const auto entries = scan_folder(skies, pictures);
    // Sorting is by byte value, so capitals come before small letters. The link to a.png is kept
    // under its own name, while the dangling link, the pipe, the folder, the nested file and the
    // name that is not UTF-8 are left out.
    EXPECT_EQ(names(entries),
              (std::vector<std::string>{"", ".", "B", "Sunset", "Zed", "a", "b", "link", "sky.tar"}));
    for (const auto& e : entries) {
        EXPECT_EQ(e.path.parent_path(), skies);
        EXPECT_TRUE(fs::is_regular_file(e.path)) << e.path;
    }
    constexpr std::string_view luts[] = {"cube"};
    EXPECT_EQ(names(scan_folder(skies, luts)), (std::vector<std::string>{"Glow"}));
    EXPECT_TRUE(scan_folder(dir / "missing", pictures).empty());
    EXPECT_TRUE(scan_folder(skies / "a.png", pictures).empty());  // not a folder
}

TEST(ScanFolder, EqualNamesKeepTheFoldersOrder) {
    testing::TempDir dir;
    touch(dir / "Fog.png");
    touch(dir / "Fog.jpg");
    touch(dir / "Fog.jpeg");
    std::vector<fs::path> listed;
    // The iteration order of a folder is unspecified, so it is recorded here rather than assumed.
    // The three names are equal, and the sort must leave them in this order.
    for (const auto& e : fs::directory_iterator(dir.path())) listed.push_back(e.path());
    constexpr std::string_view pictures[] = {"jpg", "jpeg", "png"};
    const auto entries = scan_folder(dir.path(), pictures);
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].name, "Fog");
        EXPECT_EQ(entries[i].path, listed[i]);
    }
}

TEST(ScanLibrary, TakesTheFirstRootWithLutsOrSkiesOnly) {
    testing::TempDir dir;
    // The given folder has only overlays and objects: not a root.
    touch(dir / "given" / "overlays" / "o.png");
    touch(dir / "given" / "objects" / "cat.png");
    // Relative to the current folder "work": "src/assets" has none either, "../src/assets" has
    // skies, "assets" has luts but comes later.
    touch(dir / "work" / "src" / "assets" / "overlays" / "ignored.png");
    touch(dir / "src" / "assets" / "skies" / "Dawn.jpg");
    touch(dir / "src" / "assets" / "skies" / "Dusk.png");
    touch(dir / "src" / "assets" / "overlays" / "Dust.jpeg");
    touch(dir / "src" / "assets" / "objects" / "Bird.png");
    touch(dir / "src" / "assets" / "objects" / "Bird.tif");
    touch(dir / "work" / "assets" / "luts" / "Later.cube");
    CurrentFolder in(dir / "work");

    const RenderAssets assets = scan_library(dir / "given");
    ASSERT_TRUE(assets.root);
    // The root keeps its relative spelling, and so do the entry paths below it. They resolve only
    // while the current folder stays "work".
    EXPECT_EQ(*assets.root, fs::path("../src/assets"));
    EXPECT_EQ(names(assets.skies), (std::vector<std::string>{"Dawn", "Dusk"}));
    EXPECT_EQ(names(assets.overlays), (std::vector<std::string>{"Dust"}));
    EXPECT_EQ(names(assets.objects), (std::vector<std::string>{"Bird"}));
    EXPECT_TRUE(assets.luts.empty());
    EXPECT_EQ(assets.skies[0].path, fs::path("../src/assets/skies/Dawn.jpg"));

    // An empty "luts" folder makes the given folder the root; the skies of later roots are not
    // merged in.
    fs::create_directories(dir / "given" / "luts");
    const RenderAssets given = scan_library(dir / "given");
    ASSERT_TRUE(given.root);
    EXPECT_EQ(*given.root, dir / "given");
    EXPECT_TRUE(given.skies.empty());
    EXPECT_TRUE(given.luts.empty());
    EXPECT_EQ(names(given.overlays), (std::vector<std::string>{"o"}));
    EXPECT_EQ(names(given.objects), (std::vector<std::string>{"cat"}));

    // A root with only an empty "luts" folder: chosen, with four empty lists.
    fs::create_directories(dir / "lonely" / "luts");
    const RenderAssets lonely = scan_library(dir / "lonely");
    ASSERT_TRUE(lonely.root);
    EXPECT_EQ(*lonely.root, dir / "lonely");
    EXPECT_TRUE(lonely.skies.empty() && lonely.overlays.empty() && lonely.objects.empty() && lonely.luts.empty());

    // Without any root everything is empty.
    testing::TempDir bare;
    CurrentFolder nowhere(bare.path());
    // The relative candidates do not exist under the bare folder either, so the result equals a
    // default one, with no root set.
    EXPECT_EQ(scan_library(bare / "none"), RenderAssets{});
}

}  // namespace
}  // namespace vantorel::codecs::assets
