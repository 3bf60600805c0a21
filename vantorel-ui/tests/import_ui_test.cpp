/*
 * Tests importing photos from the bottom up: collecting files from sources, spotting camera cards,
 * planning target names, placing files and adding them to a catalog, and last the window that
 * drives these steps. The lower tests work on real files in temporary folders and compare paths,
 * status texts and catalog rows. The window tests run an app on a harness, find buttons by moving
 * the pointer over them, and let frames pass so that outcomes are taken up. Import state is shared
 * by the whole process, so tests that touch it put it back to its first form, before and after.
 */
#include "vantorel/ui/export/import_ui.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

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

// Makes the parent folders and a one-byte file. That is enough where just names matter; tests that
// import use write_jpeg instead.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// Keeps the order of `paths`, so comparing the result also checks the order in which files were
// listed.
std::vector<std::string> names_below(const fs::path& root, const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.lexically_relative(root).generic_string());
    return out;
}

// The shared state holds its mode as a plain byte, since it can also be kNoMode, so expected modes
// are converted before comparing.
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
    // Byte order puts '.' before upper case and upper case before lower case. A hidden file is
    // left out, yet a hidden folder is walked; "x." has an empty extension, and "PHOTO.JPG" shows
    // that the extension's case does not matter.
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
    // In the third case the file itself, its folder with a trailing slash and the plain folder all
    // lead to a.jpg, which is listed once.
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
    // The walk has to happen while the mode is 0, or it would find a.jpg. The mode goes back
    // before the check, because a folder that cannot be listed cannot be emptied for removal
    // either.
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
    // One matching source is enough, wherever it stands in the list. A whole path component must
    // equal DCIM, so "dcim2" does not count, and the component is judged by name alone: the first
    // case's path need not exist.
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
    // The byte E9 opens a three-byte UTF-8 sequence and nothing follows it, so this stem is not
    // valid text.
    const std::string bad_stem = std::string("caf\xe9", 4);
    struct Case {
        const char* name;
        std::vector<fs::path> files;
        std::vector<std::string> targets;
    };
    // In the first case the disk already holds IMG_1.JPG, so the first file gets -2; that name is
    // then taken within the batch and the second gets -3. Numbering starts at 2, and a name that
    // is free stays as it is.
    const std::vector<Case> cases{
        {"two of one name into a folder holding it", {dir / "A" / "IMG_1.JPG", dir / "B" / "IMG_1.JPG"},
         {"IMG_1-2.JPG", "IMG_1-3.JPG"}},
        {"a stem that is not UTF-8", {dir / "A" / (bad_stem + ".jpg")}, {"photo.jpg"}},
        {"the extension's case is kept", {dir / "A" / "Shot.JpG", dir / "B" / "Shot.JpG"}, {"Shot.JpG", "Shot-2.JpG"}},
    };
    for (const Case& c : cases) {
        // Planning works from names: the source files were never created here, and no copy is
        // made.
        const auto pairs = import_ui::plan_copies(c.files, to);
        // Must stop the test on a mismatch, since the loop below uses one index for the pairs, the
        // files and the targets.
        ASSERT_EQ(pairs.size(), c.files.size()) << c.name;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(pairs[i].first, c.files[i]) << c.name;
            EXPECT_EQ(pairs[i].second, to / c.targets[i]) << c.name;
        }
    }
}

// A catalog and folders of photos for the import runs.
struct ImportRoom {
    // Declared first because the paths below are built from it, and members are initialised in the
    // order of their declaration.
    testing::TempDir dir{"vantorel-import"};
    fs::path catalog = dir / "cat" / "catalog.sqlite";
    fs::path in = dir / "in";
    fs::path to = dir / "to";

    // Writes a real JPEG under each name, whatever its extension, and returns the paths in the
    // order given, so a test can refer to files[i].
    std::vector<fs::path> photos(const std::vector<std::string>& names) {
        std::vector<fs::path> out;
        for (const std::string& n : names) {
            fs::create_directories((in / n).parent_path());
            write_jpeg(in / n);
            out.push_back(in / n);
        }
        return out;
    }
    // Reads the catalog afresh from disk, so it shows what an import really stored. A catalog that
    // fails to open fails the test and reads as empty.
    std::vector<std::string> stored_paths() {
        auto cat = catalog::Catalog::open(catalog);
        EXPECT_TRUE(cat);
        return cat ? cat->query_texts("SELECT path FROM photo ORDER BY path") : std::vector<std::string>{};
    }
};

TEST(ImportRun, LeaveInPlaceImportsTheFilesWhereTheyAre) {
    ImportRoom r;
    // notes.txt holds JPEG bytes as well, so leaving it out shows that the name decides, not the
    // content.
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
    // Neither "new" nor "deep" exists yet; the run has to create the whole chain of folders.
    const auto outcome = import_ui::run_import(r.catalog, {r.in}, ImportMode::Copy, r.to / "new" / "deep");
    ASSERT_TRUE(outcome) << outcome.error().text;
    const fs::path to = r.to / "new" / "deep";
    // The query sorts by bytes: '-' comes before '.', so IMG-2.jpg precedes IMG.jpg, and upper
    // case precedes "a".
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
    // A rename keeps the inode, while a copy followed by a delete would create a new file. The old
    // number has to be read before the run, as the source path is gone afterwards.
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
        // Device numbers tell file systems apart. The first candidate that exists, differs from
        // the one of `here` and can be written to is taken.
        if (::stat(candidate, &other) == 0 && other.st_dev != mine.st_dev && ::access(candidate, W_OK) == 0)
            return fs::path(candidate);
    }
    return std::nullopt;
}

TEST(ImportRun, MoveAcrossFileSystemsCopiesThenDeletes) {
    ImportRoom r;
    const auto other = other_file_system(r.dir.path());
    if (!other) GTEST_SKIP() << "no second writable file system here";
    // This folder lies outside the temporary directory, so the test removes it itself; the process
    // id keeps parallel runs apart.
    const fs::path to = *other / ("vantorel-import-" + std::to_string(::getpid()));
    const auto files = r.photos({"a.jpg", "b.jpg"});
    const std::string original = *vantorel::files::read_file(files[0]);
    const auto outcome = import_ui::run_import(r.catalog, {r.in}, ImportMode::Move, to);
    // What the checks need is read first, then the folder is removed, and the first ASSERT comes
    // after that: an ASSERT that fails leaves the test at once and would leave the folder behind.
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
        // The plan is made while the folder is empty, giving IMG.jpg and IMG-2.jpg. The file
        // written next takes the first of these names, as another program might between planning
        // and placing.
        const auto pairs = import_ui::plan_copies(files, r.to);
        ASSERT_EQ(pairs[0].second, r.to / "IMG.jpg");
        std::ofstream(r.to / "IMG.jpg") << "made meanwhile";
        const import_ui::Placed placed = import_ui::place_copies(pairs, mode, r.to);
        EXPECT_FALSE(placed.failure);
        // The first photo finds IMG.jpg taken and skips IMG-2.jpg, which the plan promised to the
        // second photo, so it lands on IMG-3.jpg. The targets stay in the order of the sources.
        EXPECT_EQ(placed.targets, (std::vector<fs::path>{r.to / "IMG-3.jpg", r.to / "IMG-2.jpg"}));
        EXPECT_EQ(vantorel::files::read_file(r.to / "IMG.jpg"), "made meanwhile");
        EXPECT_EQ(fs::file_size(r.to / "IMG-3.jpg"), fs::file_size(r.to / "IMG-2.jpg"));
        // The original must still exist after a copy and be gone after a move, so one comparison
        // covers both modes.
        EXPECT_EQ(fs::exists(files[0]), mode == ImportMode::Copy);
    }
}

TEST(ImportRun, AFailedCopyImportsWhatWasPlacedAndSaysHowMany) {
    ImportRoom r;
    const auto files = r.photos({"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"});
    if (::geteuid() == 0) {
        // Root reads every file: the third becomes one whose bytes cannot be read.
        fs::remove(files[2]);
        // Permission bits do not stop root, but reading this link from its start fails because
        // nothing is mapped at address zero. The link keeps the name 3.jpg, so it is still
        // collected in third place.
        fs::create_symlink("/proc/self/mem", files[2]);
    } else {
        ::chmod(files[2].c_str(), 0);
    }
    const auto outcome = import_ui::run_import(r.catalog, {r.in}, ImportMode::Copy, r.to);
    ASSERT_FALSE(outcome);
    // Files are placed in order: 1 and 2 succeed, 3 fails, and 4 and 5 are not tried.
    EXPECT_EQ(outcome.error().placed, 2u);
    EXPECT_EQ(outcome.error().total, 5u);
    const std::string prefix = "Import failed after 2 of 5 files: " + files[2].string() + ": ";
    const std::string status = import_ui::outcome_status(outcome);
    EXPECT_EQ(status.substr(0, prefix.size()), prefix);
    // The reason after the prefix comes from the system and differs between the two ways of
    // failing above, so the test just asks that there is one.
    EXPECT_GT(status.size(), prefix.size());
    EXPECT_EQ(r.stored_paths(), (std::vector<std::string>{(r.to / "1.jpg").string(), (r.to / "2.jpg").string()}));
    // The rest are left untouched and nothing half-copied stays.
    EXPECT_EQ(std::distance(fs::directory_iterator(r.to), fs::directory_iterator()), 2);
}

TEST(ImportRun, FailuresBeforeAnythingIsPlaced) {
    ImportRoom r;
    // With a photo to import, the failures below come from the destination and not from an empty
    // list.
    r.photos({"a.jpg"});
    touch(r.dir / "file");
    struct Case {
        const char* name;
        ImportMode mode;
        std::optional<fs::path> destination;
        std::string status;
    };
    // No file was placed in these cases, so the status has the short form without "after 2 of 5
    // files".
    const std::vector<Case> cases{
        {"a destination below a regular file", ImportMode::Copy, r.dir / "file" / "sub", "Import failed: Not a directory"},
        {"a destination that is a regular file", ImportMode::Move, r.dir / "file", "Import failed: Not a directory"},
        {"no destination", ImportMode::Copy, std::nullopt, "Import failed: Choose where the copies go."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(import_ui::outcome_status(import_ui::run_import(r.catalog, {r.in}, c.mode, c.destination)), c.status)
            << c.name;
    EXPECT_TRUE(r.stored_paths().empty());
    // Here the catalog itself cannot be opened, because its parent is a regular file. Just the
    // prefix is compared, as the rest depends on how opening failed.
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
        // The handle lives in a block of its own, so it is released before the reset below asks
        // for the state again.
        auto state = import_ui::lock_state();
        // A list that is present but empty means the window is open without rows; no list at all
        // means it is closed.
        ASSERT_TRUE(state->sources);
        EXPECT_TRUE(state->sources->empty());
        EXPECT_EQ(state->mode, stored(ImportMode::LeaveInPlace));
    }
    reset_import_state();
    import_ui::import_add_sources({dir / "card"});
    EXPECT_EQ(import_ui::lock_state()->mode, stored(ImportMode::Copy));
    reset_import_state();
    // Three spellings of one folder, with and without the trailing slash, end up as a single
    // entry.
    import_ui::import_add_sources({dir / "plain", fs::path((dir / "plain").string() + "/"), dir / "plain"});
    {
        auto state = import_ui::lock_state();
        EXPECT_EQ(state->mode, stored(ImportMode::LeaveInPlace));
        EXPECT_EQ(*state->sources, (std::vector<fs::path>{dir / "plain"}));
    }
    // A dcim path switches Leave in place to Copy, but not Move.
    import_ui::import_add_sources({dir / "card2" / "dcim" / "100"});
    EXPECT_EQ(import_ui::lock_state()->mode, stored(ImportMode::Copy));
    // Writes the mode straight into the state, as if the user had picked Move in the window.
    import_ui::lock_state()->mode = stored(ImportMode::Move);
    import_ui::import_add_sources({dir / "card"});
    EXPECT_EQ(import_ui::lock_state()->mode, stored(ImportMode::Move));
    // plain, the dcim path and card: a later call adds to the list rather than replacing it.
    EXPECT_EQ(import_ui::lock_state()->sources->size(), 3u);
    reset_import_state();
}


// ---- The window ----

// An App whose frames run only the import window's step, so that each frame is cheap.
struct ImportWindowRoom {
    // Declared before `app`, which is built from its options, so that it is destroyed after it.
    Library lib;
    std::unique_ptr<ui::App> app;
    testing::UiHarness& harness;

    explicit ImportWindowRoom(testing::UiHarness& h) : harness(h) {
        // An earlier test in the same process may have left sources or a mode behind, which would
        // open the window too soon.
        reset_import_state();
        lib.add_jpegs({"a.jpg", "b.jpg"});
        auto made = make_app(h, lib.options());
        // ASSERT returns from its function and cannot be used in a constructor, so this failure is
        // recorded with EXPECT.
        EXPECT_TRUE(made);
        app = std::move(*made);
        // The body holds `this`, so the room must stay where it was built and be alive whenever a
        // frame runs.
        h.set_body([this](ui::gui::Gui& gui) {
            const auto palette = ui::theme::apply_theme(gui.context(), true);
            ui::views::import_window(gui, *app, palette);
        });
        h.frames(2);
    }
    ~ImportWindowRoom() { reset_import_state(); }

    // ImGui remembers a window after it closes, so finding it by name is not enough: Active tells
    // whether it is still being submitted. The context is set first because ImGui's functions work
    // on the current one.
    ImGuiWindow* window() {
        ImGui::SetCurrentContext(harness.gui().context());
        ImGuiWindow* w = ImGui::FindWindowByName(ui::views::kImportWindow);
        return w && w->Active ? w : nullptr;
    }
    bool open() { return window() != nullptr; }

    // `id_of` computes the wanted item's ID from the window. An empty result means no step met the
    // item, so callers check it before clicking.
    template <class IdOf>
    std::optional<ImVec2> hover_along(ImVec2 from, ImVec2 step, int steps, IdOf id_of) {
        return hover_middle(harness, ui::views::kImportWindow, from, step, steps, id_of);
    }
    // The item under `label` at the window's left edge, found down the column.
    std::optional<ImVec2> left_item(const char* label) {
        ImGuiWindow* w = window();
        if (!w) return std::nullopt;
        const ImVec2 top(w->Pos.x + 12 + 6, w->Pos.y + 4);
        // Steps of 2 over half the height cover the window from top to bottom: a height of 300
        // gives 150 steps. Items thinner than a step could be missed.
        return hover_along(top, ImVec2(0, 2), static_cast<int>(w->Size.y / 2), [&](ImGuiWindow* in) { return in->GetID(label); });
    }
    // The item under `label` on the row at `y`.
    std::optional<ImVec2> row_item(float y, const char* label) {
        ImGuiWindow* w = window();
        if (!w) return std::nullopt;
        // Likewise across the width: 480 / 3 gives 160 steps of 3.
        return hover_along(ImVec2(w->Pos.x + 4, y), ImVec2(3, 0), static_cast<int>(w->Size.x / 3),
                           [&](ImGuiWindow* in) { return in->GetID(label); });
    }
    // Returns whether the item was found, not whether the click did anything; tests check the
    // effect separately.
    bool click_left(const char* label) {
        const auto at = left_item(label);
        if (at) harness.click(*at);
        return at.has_value();
    }
    // Buttons further right cannot be found down the left edge, so the leftmost item of the row
    // supplies the height and the search then runs along it.
    bool click_in_row_of(const char* row_label, const char* label) {
        const auto row = left_item(row_label);
        if (!row) return false;
        const auto at = row_item(row->y, label);
        if (at) harness.click(*at);
        return at.has_value();
    }
    // The "×" of the `i`-th source row, found down the column just right of its path.
    bool click_remove(int i, const fs::path& path) {
        ImGuiWindow* w = window();
        if (!w) return false;
        // The column depends on the measured width of the path, so `path` must be spelled as the
        // row shows it. The × buttons share one label, and the row index in the ID scope tells
        // them apart.
        const float x = w->Pos.x + 12 + ui::theme::measure(ui::theme::TextStyle::Label, path.string()).x + 6 + 6;
        const auto at = hover_along(ImVec2(x, w->Pos.y + 4), ImVec2(0, 2), static_cast<int>(w->Size.y / 2),
                                    [&](ImGuiWindow* in) { return id_in_scope(in, i, "×"); });
        if (at) harness.click(*at);
        return at.has_value();
    }
    bool close() {
        ImGuiWindow* w = window();
        if (!w) return false;
        const float y = w->Pos.y + w->TitleBarHeight() / 2;
        // ImGui gives a window's close button the ID "#CLOSE". The search starts at the right end
        // of the title bar and goes left for up to 80 points.
        const auto at = hover_along(ImVec2(w->Pos.x + w->Size.x - 2, y), ImVec2(-2, 0), 40,
                                    [&](ImGuiWindow* in) { return in->GetID("#CLOSE"); });
        if (at) harness.click(*at);
        return at.has_value();
    }
    // Returns a copy, so no handle on the state outlives the call. A missing list reads as empty
    // here; a test that must tell a closed window from an empty one looks at the state itself.
    std::vector<fs::path> sources() {
        auto state = import_ui::lock_state();
        return state->sources.value_or(std::vector<fs::path>{});
    }
    std::uint8_t mode() { return import_ui::lock_state()->mode; }
    // Frames until the busy text goes, for up to ten seconds.
    bool settle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // Outcomes are taken up during a frame, so waiting without frames would never end the
            // busy text. The pause between frames leaves time for the work in flight.
            harness.frame();
            if (app->busy_text.empty() && import_ui::lock_state()->running == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST(ImportWindow, ADropOpensItInTheModeOfWhatWasDroppedAndListsAFolderOnce) {
    VANTOREL_UI_HARNESS(h, 900, 600);
    testing::TempDir dir;
    fs::create_directories(dir / "card" / "DCIM");
    fs::create_directories(dir / "plain");
    struct Case {
        const char* name;
        fs::path dropped;
        ImportMode mode;
    };
    for (const Case& c : {Case{"a card's root", dir / "card", ImportMode::Copy},
                          Case{"an ordinary folder", dir / "plain", ImportMode::LeaveInPlace}}) {
        SCOPED_TRACE(c.name);
        ImportWindowRoom room(h);
        // The new room has reset the state, so nothing from the previous pass keeps the window
        // open.
        EXPECT_FALSE(room.open());
        h.drop({c.dropped, ""});
        h.frames(2);
        ASSERT_TRUE(room.open());
        EXPECT_EQ(room.window()->Size.x, 480);
        EXPECT_EQ(room.mode(), stored(c.mode));
        // The same folder with a trailing slash must not become a second row.
        h.drop({fs::path(c.dropped.string() + "/")});
        h.frame();
        EXPECT_EQ(room.sources(), std::vector<fs::path>{c.dropped});
    }
    // Leave in place chosen: a dropped dcim path switches it to Copy; Move stays.
    ImportWindowRoom room(h);
    h.drop({dir / "plain"});
    h.frame();
    // This path was never created; its DCIM component alone makes it count as a card.
    h.drop({dir / "media" / "DCIM" / "100"});
    h.frame();
    EXPECT_EQ(room.mode(), stored(ImportMode::Copy));
    ASSERT_TRUE(room.click_in_row_of("Leave in place", "Move"));
    EXPECT_EQ(room.mode(), stored(ImportMode::Move));
    h.drop({dir / "card"});
    h.frame();
    EXPECT_EQ(room.mode(), stored(ImportMode::Move));
}

TEST(ImportWindow, AddFoldersAppendsAsChosenAndTheCrossRemovesEveryEqualEntry) {
    VANTOREL_UI_HARNESS(h, 900, 600);
    testing::TempDir dir;
    fs::create_directories(dir / "card" / "DCIM");
    const fs::path plain = dir / "plain", card = dir / "card";
    fs::create_directories(plain);
    ImportWindowRoom room(h);
    h.drop({plain});
    h.frame();
    ui::dialogs::Scripted script;
    // The same card from the dialog changes no mode; the chosen paths go in as they are.
    script.answer_paths({card, plain});
    ASSERT_TRUE(room.click_left("Add folders…"));
    // Paths from the dialog are appended unchecked, so plain appears twice, whereas a drop would
    // have kept it once. The card does not switch the mode either.
    EXPECT_EQ(room.sources(), (std::vector<fs::path>{plain, card, plain}));
    EXPECT_EQ(room.mode(), stored(ImportMode::LeaveInPlace));
    // Two equal entries side by side are merged when the window writes its list back.
    script.answer_paths({fs::path(plain.string() + "/")});
    ASSERT_TRUE(room.click_in_row_of("Add folders…", "Add photos…"));
    // The list was briefly plain, card, plain, plain/. The last two are neighbours and count as
    // equal despite the slash, so they merge; card keeps the first plain apart from them.
    EXPECT_EQ(room.sources(), (std::vector<fs::path>{plain, card, plain}));
    EXPECT_EQ(script.requests(), (std::vector<ui::dialogs::Request>{{ui::dialogs::Kind::Folders, {}, {}, ""},
                                                                    {ui::dialogs::Kind::Files, {}, {}, ""}}));
    // One click on the first row removes both plain entries, the first and the third, and leaves
    // card.
    ASSERT_TRUE(room.click_remove(0, plain));
    EXPECT_EQ(room.sources(), std::vector<fs::path>{card});
    // A dialog that cannot be shown says so and adds nothing.
    script.answer_failure();
    ASSERT_TRUE(room.click_left("Add folders…"));
    EXPECT_EQ(room.app->status_text, "The file dialog could not be opened.");
    EXPECT_EQ(room.sources(), std::vector<fs::path>{card});
}

TEST(ImportWindow, ImportWaitsForASourceAndInCopyModeForADestinationWhichStays) {
    VANTOREL_UI_HARNESS(h, 900, 600);
    testing::TempDir dir;
    ImportWindowRoom room(h);
    import_ui::import_add_sources({});
    h.frames(2);
    ASSERT_TRUE(room.open());
    // The button is found and clicked, but with no source nothing starts: the window stays open
    // and the running count stays at 0.
    ASSERT_TRUE(room.click_left("Import"));
    EXPECT_TRUE(room.open());
    EXPECT_EQ(import_ui::lock_state()->running, 0u);
    h.drop({room.lib.photos});
    h.frame();
    ASSERT_TRUE(room.click_in_row_of("Leave in place", "Copy"));
    EXPECT_EQ(room.mode(), stored(ImportMode::Copy));
    // There is a source now, but copying also needs a destination, so this click starts nothing
    // either.
    ASSERT_TRUE(room.click_left("Import"));
    EXPECT_TRUE(room.open());
    EXPECT_EQ(import_ui::lock_state()->running, 0u);
    ui::dialogs::Scripted script;
    // The answers are used in order: the first opening of the chooser yields the folder, the
    // second is cancelled.
    script.answer_paths({dir / "copies"});
    script.answer_cancel();
    // "Choose…" stands right of the destination's label.
    const auto chooser = [&] {
        const auto destination = import_ui::lock_state()->destination;
        const std::string label = destination ? "To " + destination->string() : "Choose where the copies go.";
        ImGuiWindow* w = room.window();
        const float x = w->Pos.x + 12 + ui::theme::measure(ui::theme::TextStyle::Small, label).x + 6 + 6;
        return room.hover_along(ImVec2(x, w->Pos.y + 4), ImVec2(0, 2), static_cast<int>(w->Size.y / 2),
                                [](ImGuiWindow* in) { return in->GetID("Choose…"); });
    };
    ASSERT_TRUE(chooser());
    h.click(*chooser());
    EXPECT_EQ(import_ui::lock_state()->destination, std::optional<fs::path>(dir / "copies"));
    ASSERT_TRUE(chooser());  // beside "To " and the folder now
    h.click(*chooser());     // cancelled: the destination stays
    EXPECT_EQ(import_ui::lock_state()->destination, std::optional<fs::path>(dir / "copies"));
    EXPECT_EQ(script.requests(), (std::vector<ui::dialogs::Request>(2, {ui::dialogs::Kind::Folder, "Copy photos to", {}, ""})));
    // Closed: the list and the mode go, the destination stays for the next opening.
    ASSERT_TRUE(room.close());
    h.frame();
    EXPECT_FALSE(room.open());
    // No list rather than an empty one: this is what closed means, and the next call opens the
    // window again with an empty list.
    EXPECT_FALSE(import_ui::lock_state()->sources);
    EXPECT_EQ(room.mode(), import_ui::kNoMode);
    import_ui::import_add_sources({});
    h.frames(2);
    EXPECT_TRUE(room.sources().empty());
    EXPECT_EQ(import_ui::lock_state()->destination, std::optional<fs::path>(dir / "copies"));
}

TEST(ImportWindow, AStartedImportIsBusyRepaintsAndReportsItsOutcomeInTheLibrary) {
    VANTOREL_UI_HARNESS(h, 900, 600);
    ImportWindowRoom room(h);
    // Starts in another view, so that the switch to the library at the end can be seen.
    room.app->view = ui::ViewMode::Welcome;
    const fs::path fresh = room.lib.dir / "fresh";
    fs::create_directories(fresh);
    for (int i = 1; i <= 5; ++i) write_jpeg(fresh / fmt::format("n{}.jpg", i));
    h.drop({room.lib.photos, fresh});
    h.frame();
    ASSERT_TRUE(room.click_left("Import"));
    // The busy text is there as soon as the click is handled; the window needs one more frame to
    // go.
    EXPECT_EQ(room.app->busy_text, "Importing…");
    h.frame();
    EXPECT_FALSE(room.open());
    ASSERT_TRUE(room.settle());
    // The two sources hold the room's own a.jpg and b.jpg, already in the catalog, and five new
    // files, which makes 7 photos listed.
    EXPECT_EQ(room.app->status_text, "Imported 5 photos (2 already in catalog)");
    EXPECT_EQ(room.app->view, ui::ViewMode::Library);
    EXPECT_EQ(room.app->photos.size(), 7u);
}

TEST(ImportWindow, EveryOutcomeIsReportedAndTheBusyTextStaysUntilTheLast) {
    VANTOREL_UI_HARNESS(h, 900, 600);
    ImportWindowRoom room(h);
    // Two imports in flight, answering one after the other.
    room.app->set_busy("Importing…", {ui::BusyWork::Kind::Import, 0, {}});
    // Counts two imports without starting any, so the test itself decides when each outcome
    // arrives.
    import_ui::lock_state()->running = 2;
    h.frame();
    // While work is in flight a frame asks to be painted again after 0.2, so an outcome is noticed
    // without user input; once nothing runs, the request is gone.
    EXPECT_EQ(h.repaints().back(), std::optional<double>(0.2));
    import_ui::deliver(catalog::ImportReport{{}, 3, 0, 0});
    h.frame();
    EXPECT_EQ(room.app->status_text, "Imported 0 photos (3 already in catalog)");
    // The first outcome brings the count from 2 to 1, so its status shows while the busy text
    // stays.
    EXPECT_EQ(room.app->busy_text, "Importing…");
    EXPECT_EQ(h.repaints().back(), std::optional<double>(0.2));
    import_ui::deliver(std::unexpected(import_ui::ImportFailure{"Choose where the copies go."}));
    h.frame();
    EXPECT_EQ(room.app->status_text, "Import failed: Choose where the copies go.");
    EXPECT_EQ(room.app->busy_text, "");
    EXPECT_EQ(h.repaints().back(), std::nullopt);

    // Two real imports started in turn: both arrive; the photos of both are listed.
    const fs::path one = room.lib.dir / "one", two = room.lib.dir / "two";
    fs::create_directories(one);
    fs::create_directories(two);
    for (const char* n : {"p.jpg", "q.jpg"}) write_jpeg(one / n);
    for (const char* n : {"r.jpg", "s.jpg", "t.jpg"}) write_jpeg(two / n);
    h.drop({one});
    h.frame();
    ASSERT_TRUE(room.click_left("Import"));
    // Dropping opens the window again for the second import without waiting for the first to
    // finish.
    h.drop({two});
    h.frame();
    ASSERT_TRUE(room.click_left("Import"));
    ASSERT_TRUE(room.settle());
    // Two photos of the room, two from the first folder and three from the second.
    EXPECT_EQ(room.app->photos.size(), 7u);
    // Either import may finish last, so the number in the status is not fixed.
    EXPECT_TRUE(room.app->status_text.starts_with("Imported ")) << room.app->status_text;
}

TEST(ImportWindow, FilesAllKnownReportNoneAddedAndStillShowTheLibrary) {
    VANTOREL_UI_HARNESS(h, 900, 600);
    ImportWindowRoom room(h);
    write_jpeg(room.lib.photos / "c.jpg");
    ASSERT_EQ(room.lib.add_jpegs({"c.jpg"}).size(), 1u);
    room.app->view = ui::ViewMode::Edit;
    h.drop({room.lib.photos});
    h.frame();
    ASSERT_TRUE(room.click_left("Import"));
    ASSERT_TRUE(room.settle());
    // a.jpg and b.jpg from the room's setup and c.jpg added above are all known by now.
    EXPECT_EQ(room.app->status_text, "Imported 0 photos (3 already in catalog)");
    EXPECT_EQ(room.app->view, ui::ViewMode::Library);
}

TEST(ImportWindow, ItemsDraggedOverTheWindowSayWhatADropDoes) {
    VANTOREL_UI_HARNESS(h, 900, 600);
    ImportWindowRoom room(h);
    h.hover_drag(true);
    h.frame();
    EXPECT_EQ(room.app->status_text, "Drop photos or folders to import them");
    h.hover_drag(false);
    // The end of a drag does not clear the text, so the test does, and then checks that the next
    // frame does not write it again.
    room.app->status_text.clear();
    h.frame();
    EXPECT_EQ(room.app->status_text, "");
}

TEST(ImportWindow, ThreeSourcesInCopyModeForAPersonToLookAt) {
    VANTOREL_UI_HARNESS(h, 900, 600);
    ImportWindowRoom room(h);
    // Fixed paths that need not exist keep the picture the same from run to run; the DCIM
    // component selects Copy.
    h.drop({"/media/card/DCIM/100CANON", "/home/ana/Pictures/Holiday 2026", "/home/ana/Pictures/Loose/IMG_0042.JPG"});
    import_ui::lock_state()->destination = "/home/ana/Pictures/From the card";
    h.frames(3);
    ASSERT_TRUE(room.open());
    EXPECT_EQ(room.mode(), stored(ImportMode::Copy));
    EXPECT_EQ(room.window()->Size.x, 480);
    // Moves the pointer into the corner, so that no button is drawn as hovered in the picture.
    h.move_to(ImVec2(5, 5));
    h.frame();
    testing::keep_shot(h, "import-window-copy");
}

}  // namespace
}  // namespace vantorel::ui_test
