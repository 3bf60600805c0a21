#include "vantorel/ui/export/import_ui.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ui_shots.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/views/library/import_window.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace import_ui = ui::import_ui;
using import_ui::ImportMode;

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

std::vector<std::string> names_below(const fs::path& root, const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.lexically_relative(root).generic_string());
    return out;
}

std::uint8_t stored(ImportMode mode) { return static_cast<std::uint8_t>(mode); }

// The process-wide import state back to its first form.
void reset_import_state() { *import_ui::lock_state() = {}; }

TEST(ImportCollect, KeepsSupportedNamesOnlyInByteOrderDepthFirst) {
    testing::TempDir dir;
    const fs::path root = dir / "in";
    for (const char* name : {".hidden.jpg", "README", "notes.txt", "x.", "PHOTO.JPG", "b.jpg", "Z.png", "m/a.jpg",
                             ".cache/kept.jpg", "m/n/deep.tif"})
        touch(root / name);
    ::mkfifo((root / "pipe.jpg").c_str(), 0600);  // never opened, never listed
    EXPECT_EQ(names_below(root, import_ui::collect_files({root})),
              (std::vector<std::string>{".cache/kept.jpg", "PHOTO.JPG", "Z.png", "b.jpg", "m/a.jpg", "m/n/deep.tif"}));
}

TEST(ImportCollect, LinksMissingPathsAndRepeatedSources) {
    testing::TempDir dir;
    const fs::path root = dir / "in";
    touch(root / "a.jpg");
    touch(dir / "elsewhere" / "e.jpg");
    fs::create_directory_symlink(dir / "elsewhere", root / "linked");  // a sub-folder through a link: skipped
    fs::create_directory_symlink(dir / "elsewhere", dir / "source-link");  // a source that is a link: walked
    struct Case {
        const char* name;
        std::vector<fs::path> sources;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases{
        {"a linked sub-folder is skipped", {root}, {"in/a.jpg"}},
        {"a linked source is walked", {dir / "source-link"}, {"source-link/e.jpg"}},
        {"the first of equal paths is kept", {root / "a.jpg", fs::path(root.string() + "/"), root}, {"in/a.jpg"}},
        {"a path that does not exist gives nothing", {dir / "absent", dir / "absent.jpg"}, {}},
        {"an empty list gives nothing", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(names_below(dir.path(), import_ui::collect_files(c.sources)), c.want) << c.name;
}

TEST(ImportCollect, AnUnreadableFolderGivesNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
    testing::TempDir dir;
    touch(dir / "locked" / "a.jpg");
    ::chmod((dir / "locked").c_str(), 0);
    const auto files = import_ui::collect_files({dir / "locked"});
    ::chmod((dir / "locked").c_str(), 0700);
    EXPECT_TRUE(files.empty());
}

TEST(ImportCameraCard, DcimComponentOrFolder) {
    testing::TempDir dir;
    fs::create_directories(dir / "card" / "DCIM");
    fs::create_directories(dir / "linked-card");
    fs::create_directory_symlink(dir / "card" / "DCIM", dir / "linked-card" / "DCIM");
    fs::create_directories(dir / "plain");
    struct Case {
        const char* name;
        std::vector<fs::path> sources;
        bool card;
    };
    const std::vector<Case> cases{
        {"a dcim component in any case", {dir / "plain", "/media/cam/dCiM/100CANON"}, true},
        {"a folder holding DCIM", {dir / "card"}, true},
        {"a DCIM link is no card", {dir / "linked-card"}, false},
        {"an ordinary folder", {dir / "plain"}, false},
        {"a name that only contains dcim", {"/media/dcim2/x"}, false},
        {"an empty list", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(import_ui::looks_like_camera_card(c.sources), c.card) << c.name;
}

TEST(ImportPlan, NamesTakenOnDiskAndInTheBatchGoOnToTheNextNumber) {
    testing::TempDir dir;
    const fs::path to = dir / "to";
    touch(to / "IMG_1.JPG");
    const std::string bad_stem = std::string("caf\xe9", 4);
    struct Case {
        const char* name;
        std::vector<fs::path> files;
        std::vector<std::string> targets;
    };
    const std::vector<Case> cases{
        {"two of one name into a folder holding it", {dir / "A" / "IMG_1.JPG", dir / "B" / "IMG_1.JPG"},
         {"IMG_1-2.JPG", "IMG_1-3.JPG"}},
        {"a stem that is not UTF-8", {dir / "A" / (bad_stem + ".jpg")}, {"photo.jpg"}},
        {"the extension's case is kept", {dir / "A" / "Shot.JpG", dir / "B" / "Shot.JpG"}, {"Shot.JpG", "Shot-2.JpG"}},
    };
    for (const Case& c : cases) {
        const auto pairs = import_ui::plan_copies(c.files, to);
        ASSERT_EQ(pairs.size(), c.files.size()) << c.name;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(pairs[i].first, c.files[i]) << c.name;
            EXPECT_EQ(pairs[i].second, to / c.targets[i]) << c.name;
        }
    }
}

// A catalog and folders of photos for the import runs.
struct ImportRoom {
    testing::TempDir dir{"vantorel-import"};
    fs::path catalog = dir / "cat" / "catalog.sqlite";
    fs::path in = dir / "in";
    fs::path to = dir / "to";

    std::vector<fs::path> photos(const std::vector<std::string>& names) {
        std::vector<fs::path> out;
        for (const std::string& n : names) {
            fs::create_directories((in / n).parent_path());
            write_jpeg(in / n);
            out.push_back(in / n);
        }
        return out;
    }
    std::vector<std::string> stored_paths() {
        auto cat = catalog::Catalog::open(catalog);
        EXPECT_TRUE(cat);
        return cat ? cat->query_texts("SELECT path FROM photo ORDER BY path") : std::vector<std::string>{};
    }
};

TEST(ImportRun, LeaveInPlaceImportsTheFilesWhereTheyAre) {
    ImportRoom r;
    const auto files = r.photos({"a.jpg", "sub/b.jpg", "notes.txt"});
    const auto outcome = import_ui::run_import(r.catalog, {r.in}, ImportMode::LeaveInPlace, std::nullopt);
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->added.size(), 2u);
    EXPECT_EQ(import_ui::outcome_status(outcome), "Imported 2 photos (0 already in catalog)");
    EXPECT_EQ(r.stored_paths(), (std::vector<std::string>{files[0].string(), files[1].string()}));
    EXPECT_FALSE(fs::exists(r.to));
}

TEST(ImportRun, CopyLeavesTheOriginalsAndImportsTheCopies) {
    ImportRoom r;
    const auto files = r.photos({"a.jpg", "x/IMG.jpg", "y/IMG.jpg"});
    const std::string original = *vantorel::files::read_file(files[0]);
    const auto outcome = import_ui::run_import(r.catalog, {r.in}, ImportMode::Copy, r.to / "new" / "deep");
    ASSERT_TRUE(outcome) << outcome.error().text;
    const fs::path to = r.to / "new" / "deep";
    EXPECT_EQ(r.stored_paths(), (std::vector<std::string>{(to / "IMG-2.jpg").string(), (to / "IMG.jpg").string(),
                                                          (to / "a.jpg").string()}));
    for (const fs::path& f : files) EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_EQ(vantorel::files::read_file(to / "a.jpg"), original);
    // Nothing but the copies: no temporary file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(to), fs::directory_iterator()), 3);
}

TEST(ImportRun, MoveWithinOneFileSystemRenames) {
    ImportRoom r;
    const auto files = r.photos({"a.jpg"});
    struct stat before {};
    ASSERT_EQ(::stat(files[0].c_str(), &before), 0);
    const auto outcome = import_ui::run_import(r.catalog, {r.in}, ImportMode::Move, r.to);
    ASSERT_TRUE(outcome) << outcome.error().text;
    struct stat after {};
    ASSERT_EQ(::stat((r.to / "a.jpg").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(fs::exists(files[0]));
    EXPECT_EQ(r.stored_paths(), (std::vector<std::string>{(r.to / "a.jpg").string()}));
}

// A writable folder on another file system than `here`, or none.
std::optional<fs::path> other_file_system(const fs::path& here) {
    struct stat mine {};
    if (::stat(here.c_str(), &mine) != 0) return std::nullopt;
    for (const char* candidate : {"/dev/shm", "/run/user", "/var/tmp", "/run", "/tmp"}) {
        struct stat other {};
        if (::stat(candidate, &other) == 0 && other.st_dev != mine.st_dev && ::access(candidate, W_OK) == 0)
            return fs::path(candidate);
    }
    return std::nullopt;
}

TEST(ImportRun, MoveAcrossFileSystemsCopiesThenDeletes) {
    ImportRoom r;
    const auto other = other_file_system(r.dir.path());
    if (!other) GTEST_SKIP() << "no second writable file system here";
    const fs::path to = *other / ("vantorel-import-" + std::to_string(::getpid()));
    const auto files = r.photos({"a.jpg", "b.jpg"});
    const std::string original = *vantorel::files::read_file(files[0]);
    const auto outcome = import_ui::run_import(r.catalog, {r.in}, ImportMode::Move, to);
    const std::optional<std::string> copied = vantorel::files::read_file(to / "a.jpg");
    const auto left = std::distance(fs::directory_iterator(to), fs::directory_iterator());
    fs::remove_all(to);
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->added.size(), 2u);
    EXPECT_EQ(copied, original);
    EXPECT_EQ(left, 2);
    for (const fs::path& f : files) EXPECT_FALSE(fs::exists(f)) << f;
}

TEST(ImportRun, ANameTakenAfterPlanningIsKeptAndThePhotoGoesOn) {
    for (const ImportMode mode : {ImportMode::Copy, ImportMode::Move}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ImportRoom r;
        const auto files = r.photos({"x/IMG.jpg", "y/IMG.jpg"});
        fs::create_directories(r.to);
        const auto pairs = import_ui::plan_copies(files, r.to);
        ASSERT_EQ(pairs[0].second, r.to / "IMG.jpg");
        std::ofstream(r.to / "IMG.jpg") << "made meanwhile";
        const import_ui::Placed placed = import_ui::place_copies(pairs, mode, r.to);
        EXPECT_FALSE(placed.failure);
        EXPECT_EQ(placed.targets, (std::vector<fs::path>{r.to / "IMG-3.jpg", r.to / "IMG-2.jpg"}));
        EXPECT_EQ(vantorel::files::read_file(r.to / "IMG.jpg"), "made meanwhile");
        EXPECT_EQ(fs::file_size(r.to / "IMG-3.jpg"), fs::file_size(r.to / "IMG-2.jpg"));
        EXPECT_EQ(fs::exists(files[0]), mode == ImportMode::Copy);
    }
}

TEST(ImportRun, AFailedCopyImportsWhatWasPlacedAndSaysHowMany) {
    ImportRoom r;
    const auto files = r.photos({"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"});
    if (::geteuid() == 0) {
        // Root reads every file: the third becomes one whose bytes cannot be read.
        fs::remove(files[2]);
        fs::create_symlink("/proc/self/mem", files[2]);
    } else {
        ::chmod(files[2].c_str(), 0);
    }
    const auto outcome = import_ui::run_import(r.catalog, {r.in}, ImportMode::Copy, r.to);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().placed, 2u);
    EXPECT_EQ(outcome.error().total, 5u);
    const std::string prefix = "Import failed after 2 of 5 files: " + files[2].string() + ": ";
    const std::string status = import_ui::outcome_status(outcome);
    EXPECT_EQ(status.substr(0, prefix.size()), prefix);
    EXPECT_GT(status.size(), prefix.size());
    EXPECT_EQ(r.stored_paths(), (std::vector<std::string>{(r.to / "1.jpg").string(), (r.to / "2.jpg").string()}));
    // The rest are left untouched and nothing half-copied stays.
    EXPECT_EQ(std::distance(fs::directory_iterator(r.to), fs::directory_iterator()), 2);
}

TEST(ImportRun, FailuresBeforeAnythingIsPlaced) {
    ImportRoom r;
    r.photos({"a.jpg"});
    touch(r.dir / "file");
    struct Case {
        const char* name;
        ImportMode mode;
        std::optional<fs::path> destination;
        std::string status;
    };
    const std::vector<Case> cases{
        {"a destination below a regular file", ImportMode::Copy, r.dir / "file" / "sub", "Import failed: Not a directory"},
        {"a destination that is a regular file", ImportMode::Move, r.dir / "file", "Import failed: Not a directory"},
        {"no destination", ImportMode::Copy, std::nullopt, "Import failed: Choose where the copies go."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(import_ui::outcome_status(import_ui::run_import(r.catalog, {r.in}, c.mode, c.destination)), c.status)
            << c.name;
    EXPECT_TRUE(r.stored_paths().empty());
    EXPECT_EQ(import_ui::outcome_status(import_ui::run_import(r.dir / "file" / "cat.sqlite", {r.in},
                                                              ImportMode::LeaveInPlace, std::nullopt))
                  .substr(0, 15),
              "Import failed: ");
}

TEST(ImportState, AddSourcesOpensTheWindowAndChoosesTheMode) {
    reset_import_state();
    testing::TempDir dir;
    fs::create_directories(dir / "card" / "DCIM");
    fs::create_directories(dir / "plain");
    fs::create_directories(dir / "card2" / "dcim" / "100");
    import_ui::import_add_sources({});
    {
        auto state = import_ui::lock_state();
        ASSERT_TRUE(state->sources);
        EXPECT_TRUE(state->sources->empty());
        EXPECT_EQ(state->mode, stored(ImportMode::LeaveInPlace));
    }
    reset_import_state();
    import_ui::import_add_sources({dir / "card"});
    EXPECT_EQ(import_ui::lock_state()->mode, stored(ImportMode::Copy));
    reset_import_state();
    import_ui::import_add_sources({dir / "plain", fs::path((dir / "plain").string() + "/"), dir / "plain"});
    {
        auto state = import_ui::lock_state();
        EXPECT_EQ(state->mode, stored(ImportMode::LeaveInPlace));
        EXPECT_EQ(*state->sources, (std::vector<fs::path>{dir / "plain"}));
    }
    // A dcim path switches Leave in place to Copy, but not Move.
    import_ui::import_add_sources({dir / "card2" / "dcim" / "100"});
    EXPECT_EQ(import_ui::lock_state()->mode, stored(ImportMode::Copy));
    import_ui::lock_state()->mode = stored(ImportMode::Move);
    import_ui::import_add_sources({dir / "card"});
    EXPECT_EQ(import_ui::lock_state()->mode, stored(ImportMode::Move));
    EXPECT_EQ(import_ui::lock_state()->sources->size(), 3u);
    reset_import_state();
}

}  // namespace
}  // namespace vantorel::ui_test
