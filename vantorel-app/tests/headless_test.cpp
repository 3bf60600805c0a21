/*
 * Runs the built program as a child process with --headless and --screenshot and judges it from
 * outside: by exit status, by what it printed, by the PNG it saved and by rows left in the SQLite
 * catalog. Tests work in temporary folders, and shot_args names a catalog there. Where a test
 * needs stored edits, it writes them through the catalog library inside a block, so that handle is
 * closed before the program starts. The saved shot is then decoded and probed at pixels taken from
 * the layout and the palette, so a change of layout or theme colour shows up here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "private_folders.hpp"
#include "screenshot_probes.hpp"
#include <sqlite3.h>

#include <chrono>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using testing::run_process;

// Extra arguments go last, so a test can add flags, value options or a photo path after the common
// part. The catalog is named every time, which keeps a run away from the default one in the user's
// data folder.
std::vector<std::string> shot_args(const fs::path& catalog, const std::string& shot, std::vector<std::string> more = {}) {
    std::vector<std::string> args{VANTOREL_NATIVE, "--catalog", catalog.string(), "--headless", "--screenshot", shot};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(HeadlessScreenshot, LibraryPanelsInBothThemesIntoNewFolders) {
    // The dark run passes no --theme at all, so it also pins dark as the default; only the light
    // run names its theme.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        vantorel::testing::TempDir dir;
        // Neither new nor deeper exists, nor does the catalog's cat folder, so the program has to
        // make the missing parents of both paths.
        const std::string shot = (dir / "new" / "deeper" / "shot.png").string();
        std::vector<std::string> theme;
        if (!dark) theme = {"--theme", "light"};
        const auto r = run_process(shot_args(dir / "cat" / "catalog.sqlite", shot, theme));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Saved headless 1440x900 screenshot to " + shot + "\n");
        expect_library_panels(read_shot(shot), dark ? ui::theme::dark_palette() : ui::theme::light_palette());
    }
}

TEST(HeadlessScreenshot, LibraryGridShowsTheColourPhotosWithTheOpenOneHighlighted) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        vantorel::testing::TempDir dir;
        const fs::path catalog = dir / "cat" / "catalog.sqlite";
        import_colour_photos(dir / "photos", catalog);
        const std::string shot = (dir / "shot.png").string();
        // The photo is given by its bare file name, so it has to match a row imported above; that
        // row is the one whose cell the checks below expect highlighted.
        std::vector<std::string> more{"--photo", "red.jpg"};
        if (!dark) more.insert(more.end(), {"--theme", "light"});
        const auto r = run_process(shot_args(catalog, shot, more));
        ASSERT_EQ(r.status, 0) << r.err;
        expect_colour_cells(read_shot(shot), dark ? ui::theme::dark_palette() : ui::theme::light_palette(), "red.jpg");
        expect_selection_bar(read_shot(shot), dark ? ui::theme::dark_palette() : ui::theme::light_palette());
        // With the variable set, the shot is copied out of the temporary folder for viewing by
        // eye. The target folder must exist already: copy_file makes no folders and throws when it
        // can't write.
        if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"))
            fs::copy_file(shot, fs::path(keep) / (dark ? "grid_headless_dark.png" : "grid_headless_light.png"),
                          fs::copy_options::overwrite_existing);
    }
}

TEST(HeadlessScreenshot, FailuresExitWith101AndLeaveNoFile) {
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    // A regular file standing where the second case needs a folder. No parent folder can be made
    // under it, so that save fails even when the tests run as root, which a permission bit would
    // not ensure.
    std::ofstream(dir / "plain.txt") << "a regular file";
    struct Case {
        std::string shot;
        std::string err_start;
    };
    // The first path has no extension, so no encoder can be chosen, and its whole message is
    // fixed. The second message is compared only up to the common prefix, because what follows
    // depends on the error met below it.
    const Case cases[] = {
        {(dir / "shot").string(),
         "headless screenshot capture: \"save PNG: image error: no encoder of 8-bit RGBA pictures for the extension "
         "of shot\"\n"},
        {(dir / "plain.txt" / "shot.png").string(), "headless screenshot capture: \"save PNG: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        const auto r = run_process(shot_args(catalog, c.shot));
        // The status 101 marks a failed capture and differs from the 1 with which the window road
        // ends when there is no display.
        EXPECT_EQ(r.status, 101);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
        EXPECT_FALSE(fs::exists(c.shot));
    }
    // The listing catches leftovers under other names, such as a half-written picture beside the
    // target. Only the catalog's folder and the test's own text file may remain. It is sorted
    // because a directory iterator gives entries in no set order.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cat", "plain.txt"}));
}

TEST(HeadlessScreenshot, NewerCatalogStopsWith101) {
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "catalog.sqlite";
    { ASSERT_TRUE(catalog::Catalog::open(catalog)); }
    // The catalog was opened and closed once above, so the migration table exists by now. Step 99
    // stands for a schema from a newer program and works only while this build has fewer steps
    // than that.
    exec_sql(catalog, "INSERT INTO migration(module, step, at) VALUES ('catalog', 99, 0)");
    const auto r = run_process(shot_args(catalog, (dir / "shot.png").string()));
    EXPECT_EQ(r.status, 101);
    // The number reported is one past this build's step count, not the 99 inserted. Taking it from
    // kCatalogSteps keeps the test valid when a step is added.
    EXPECT_EQ(r.err, "open catalog: NewerSchema(" + std::to_string(catalog::kCatalogSteps + 1) + ")\n");
    EXPECT_FALSE(fs::exists(dir / "shot.png"));
}

TEST(HeadlessScreenshot, OtherStartsTakeTheWindowRoad) {
    vantorel::testing::TempDir dir;
    const std::string catalog = (dir / "catalog.sqlite").string();
    // Without a display the window road stops at its first step.
    const std::string line =
        "Error: Init(\"GLFW did not start: X11: The DISPLAY environment variable is missing\")\n";
    // The headless road needs both the flag and a picture path. The last start ends in
    // --screenshot without a value, which counts as no path, so it too goes to the window.
    const std::vector<std::vector<std::string>> starts = {
        {},
        {"--headless"},
        {"--screenshot", (dir / "shot.png").string()},
        {"--headless", "--screenshot"},
    };
    for (const auto& start : starts) {
        std::vector<std::string> args{VANTOREL_NATIVE, "--catalog", catalog};
        args.insert(args.end(), start.begin(), start.end());
        // An entry without an equals sign removes that variable from the child's environment, so
        // the result is the same on a desktop as on a machine without a display.
        const auto r = run_process(args, {"DISPLAY", "WAYLAND_DISPLAY"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, line);
        EXPECT_FALSE(fs::exists(dir / "shot.png"));
    }
}

// One row as stored. The -1 is neither of the stored states, so a value that was never read can't
// pass for an untrashed 0.
struct PhotoRow {
    std::string path;
    std::int64_t trashed = -1;
};

// Reads the table with plain SQLite rather than the catalog library, and read-only, so looking
// can't create or migrate the file. If the file can't be opened or the query can't be prepared,
// the list is empty, and the caller's check of the row count fails.
std::vector<PhotoRow> photo_rows(const fs::path& catalog) {
    std::vector<PhotoRow> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(catalog.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return rows;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT path, trashed FROM photo ORDER BY id", -1, &st, nullptr);
    // The statement stays null when preparing failed, which skips the loop. The text pointer from
    // SQLite lasts only until the next step, so it is copied into the row's string at once.
    while (st && sqlite3_step(st) == SQLITE_ROW)
        rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_int64(st, 1)});
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    // Finalizing a null statement does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

TEST(HeadlessScreenshot, PhotoArgumentOpensInTheEditViewFittedWithItsQuadrants) {
    // Both starts must end in the same state, one untrashed row: the first run has to import the
    // photo, the second has to find the row already there and bring it back from the trash.
    for (const bool trashed_before : {false, true}) {
        SCOPED_TRACE(trashed_before ? "trashed before" : "new photo");
        vantorel::testing::TempDir dir;
        const fs::path catalog = dir / "cat" / "catalog.sqlite";
        // The folder sub has to exist, as the path given later steps into it and out again, and
        // the file system resolves that only through a real folder.
        fs::create_directories(dir / "photos" / "sub");
        const fs::path photo = dir / "photos" / "quadrants.jpg";
        write_quadrants(photo);
        const fs::path canonical = fs::canonical(photo);
        // Imported under the canonical path, so the row holds the very text the program should
        // reach from the detour. The block closes this handle before the program starts.
        if (trashed_before) {
            auto cat = catalog::Catalog::open(catalog);
            ASSERT_TRUE(cat);
            auto report = catalog::import::import_files(*cat, std::vector<fs::path>{canonical});
            ASSERT_TRUE(report);
            ASSERT_TRUE(cat->set_trashed(report->added, true));
        }
        const std::string shot = (dir / "shot.png").string();
        // Given through a detour: the row holds the canonical path.
        const std::string given = (dir / "photos" / "sub" / ".." / "quadrants.jpg").string();
        const auto r = run_process(shot_args(catalog, shot, {given}));
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = photo_rows(catalog);
        // A single row shows that the detour was matched to the canonical path. Had the path been
        // stored as given, the trashed run would end with two rows.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].path, canonical.string());
        EXPECT_EQ(rows[0].trashed, 0);

        expect_quadrants_in_edit_view(read_shot(shot), photo);
    }
}

// The --crop flag takes no value, so the path after it is a file argument. That alone opens the
// editor, and no --view is needed.
TEST(HeadlessScreenshot, CropStartShowsTheCropPanelBesideTheWholePicture) {
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "quadrants.jpg";
    write_quadrants(photo);
    const std::string shot = (dir / "shot.png").string();
    const auto r = run_process(shot_args(dir / "cat" / "catalog.sqlite", shot, {"--crop", photo.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    expect_crop_panel(read_shot(shot), photo);
}

// The crop tool started over a photo stored cropped to the middle quarter: the whole picture with
// the shade outside that frame, its white outline, the thirds inside it and its white handles.
TEST(HeadlessScreenshot, CropModeDrawsTheStoredFrameOverTheWholePicture) {
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "p.jpg", catalog = dir / "cat" / "catalog.sqlite";
    import_quadrants(photo, catalog);
    {
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        Recipe r;
        // Left, top, width and height as fractions of the picture: the frame runs from 0.25 to
        // 0.75 both ways, which is half of each side and a quarter of the area.
        r.geometry.crop = {0.25f, 0.25f, 0.5f, 0.5f};
        // The catalog is new and holds one photo, so its id is 1.
        ASSERT_TRUE(cat->save_recipe(1, r));
    }
    const std::string shot = (dir / "shot.png").string();
    const auto run = run_process(shot_args(catalog, shot, {"--crop", "--view", "edit", "--photo", "p.jpg"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const Shot s = read_shot(shot);
    ASSERT_EQ(s.width, kWidth);
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"); keep && *keep)
        fs::copy_file(shot, fs::path(keep) / "crop_headless.png", fs::copy_options::overwrite_existing);
    // The picture's rectangle comes from the program's own canvas layout, so the probes below
    // follow when the panels or margins change. Only the corners of the fitted image are kept.
    const auto [min, max] = ui::views::canvas_geometry(edit_canvas_rect(), 600, 400, 600, true, 1, {0, 0}).image;
    // Turns fractions of the picture into a pixel of the shot: 0 is its left or top edge and 1 its
    // right or bottom. The result is cut down to a whole pixel.
    const auto at = [&](float fx, float fy) {
        return s.at(std::uint32_t(min.x + fx * (max.x - min.x)), std::uint32_t(min.y + fy * (max.y - min.y)));
    };
    // Compares red, green and blue only, each within the tolerance; alpha is left out.
    const auto near = [](std::array<std::uint8_t, 4> got, std::array<int, 3> want, int tolerance) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(got[c]) - want[c]) > tolerance) return false;
        return true;
    };
    // The photo's quadrants (the JPEG's colours within a few levels) and the same under the shade.
    const std::array<int, 3> red{200, 40, 40}, grey{220, 220, 220};
    // The shade leaves 107/255 of each channel, in whole numbers: red 200, 40, 40 becomes 83, 16,
    // 16 and grey 220 becomes 92.
    const auto shade = [](std::array<int, 3> c) {
        return std::array<int, 3>{c[0] * 107 / 255, c[1] * 107 / 255, c[2] * 107 / 255};
    };
    EXPECT_TRUE(near(at(0.1f, 0.1f), shade(red), 5)) << "above the frame";
    EXPECT_TRUE(near(at(0.9f, 0.9f), shade(grey), 5)) << "below the frame";
    EXPECT_TRUE(near(at(0.1f, 0.4f), shade(red), 5)) << "left of the frame";
    // The points 0.3 and 0.7 lie inside the frame but away from its lines: the outline is at 0.25
    // and 0.75, the thirds at about 0.417 and 0.583. They also keep to one quadrant each, the
    // first red, the second grey.
    EXPECT_TRUE(near(at(0.3f, 0.3f), red, 5)) << "inside the frame";
    EXPECT_TRUE(near(at(0.7f, 0.7f), grey, 5)) << "inside the frame";
    // The outline across the left edge and the thirds line a third of the way in, at 0.3 down.
    const float l = min.x + 0.25f * (max.x - min.x), t = min.y + 0.25f * (max.y - min.y);
    const float fw = 0.5f * (max.x - min.x), fh = 0.5f * (max.y - min.y);
    // At 0.3 down, the row is clear of the handles at the corner (0.25) and at the middle of the
    // edge (0.5), and of the upper thirds line at about 0.417, so only upright lines cross it.
    const auto y = std::uint32_t(min.y + 0.3f * (max.y - min.y));
    int white = 0;
    // The edge may fall between two pixels, so five columns around it are tried and one pure white
    // pixel is enough.
    for (int dx = -2; dx <= 2; ++dx) white += s.at(std::uint32_t(int(l) + dx), y) == std::array<std::uint8_t, 4>{255, 255, 255, 255};
    EXPECT_GE(white, 1) << "the white outline";
    int lighter = 0;
    // The red quadrant has about 40 in green, so green above 60 means that a line lies over it.
    // The line need not be pure white, unlike the outline.
    for (int dx = -1; dx <= 1; ++dx) lighter += s.at(std::uint32_t(int(l + fw / 3) + dx), y)[1] > 40 + 20;
    EXPECT_GE(lighter, 1) << "the thirds line";
    // A quarter of the frame's width in is 0.375 of the picture, between the outline at 0.25 and
    // the thirds line at about 0.417. The photo must show there unchanged.
    EXPECT_TRUE(near(s.at(std::uint32_t(l + fw / 4), y), red, 5)) << "between the lines";
    // White handles over each corner and edge middle, just outside the frame.
    for (const auto& [hx, hy] : {std::pair{l - 1.5f, t - 1.5f}, {l + fw + 1.5f, t - 1.5f}, {l - 1.5f, t + fh + 1.5f},
                                 {l + fw + 1.5f, t + fh + 1.5f}, {l - 0.5f, t + fh / 2}, {l + fw / 2, t - 0.5f}})
        EXPECT_EQ(s.at(std::uint32_t(hx), std::uint32_t(hy)), (std::array<std::uint8_t, 4>{255, 255, 255, 255}))
            << hx << "," << hy;
}

// The AI runtime keeps no telemetry and leaves nothing in the home, cache or temporary folder: a
// start that runs a model leaves only the rewritten model in the program's models cache.
TEST(HeadlessScreenshot, AModelRunLeavesNothingOutsideTheProgramsFoldersButItsModelsCache) {
    PrivateFolders run;
    // A fatal check inside a helper ends only the helper. The wrapper stops the test as well, so
    // the program is never started over folders that are only half made.
    ASSERT_NO_FATAL_FAILURE(run.make(true));
    const std::string shot = (run.dir / "shot.png").string();
    std::vector<std::string> args{VANTOREL_NATIVE};
    for (std::string& a : run.args({"--headless", "--screenshot", shot, run.photo.string()})) args.push_back(std::move(a));
    const auto r = run_process(args, run.env());
    ASSERT_EQ(r.status, 0) << r.err;
    // This has to be checked too: if no model had run, the folders would be clean for the wrong
    // reason and the next check would prove nothing.
    EXPECT_TRUE(run.model_cached()) << "the subject model did not run: " << r.err;
    run.expect_only_the_models_cache();
}

TEST(HeadlessScreenshot, CorruptPhotoArgumentIsCapturedWithoutWaitingForTheLimit) {
    vantorel::testing::TempDir dir;
    const fs::path bad = dir / "broken.jpg";
    // The bytes open as a JPEG does, and the name ends in .jpg, but plain text follows. The file
    // therefore gets past a look at its name or first bytes and fails only when decoded.
    std::ofstream(bad, std::ios::binary) << "\xFF\xD8\xFF this is not a JPEG";
    const std::string shot = (dir / "shot.png").string();
    const auto start = std::chrono::steady_clock::now();
    const auto r = run_process(shot_args(dir / "cat" / "catalog.sqlite", shot, {bad.string()}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A photo that can't be decoded is no failed capture: the program still saves the view and
    // exits with 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(seconds, 10.0);
    const Shot s = read_shot(shot);
    ASSERT_EQ(s.width, kWidth);
    // The edit view with an empty canvas.
    EXPECT_EQ(s.at(240, 400), bytes_of(ui::theme::dark_palette().panel));
    // An exact match with the bare canvas colour at this point shows that no picture was drawn
    // there.
    EXPECT_EQ(s.at(700, 450), bytes_of(ui::theme::dark_palette().canvas));
}

TEST(HeadlessScreenshot, VideoOnlyLibraryWithoutFfmpegIsCapturedWellWithinTheLimit) {
    // ffmpeg is looked for in fixed folders besides PATH: hidden from the program in a mount
    // namespace of its own.
    const auto probe = run_process({"/usr/bin/unshare", "-r", "-m", "/bin/true"});
    // Some systems and containers forbid user namespaces. A harmless command is tried first, so
    // such a machine skips the test instead of failing it.
    if (probe.status != 0) GTEST_SKIP() << "no user mount namespace here: " << probe.err;
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    ASSERT_TRUE(catalog::Catalog::open(catalog));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(catalog.c_str(), &db), SQLITE_OK);
    // The recursive query counts from 1 and adds a row while i is below 15, so it yields clip1 to
    // clip15. Only rows are written, no video files, and each has the kind video.
    ASSERT_EQ(sqlite3_exec(db,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 15) "
                           "INSERT INTO photo(path, name, name_key, ext, folder, kind, added) "
                           "SELECT '/videos/clip' || i || '.mp4', 'clip' || i || '.mp4', 'clip' || i || '.mp4', "
                           "'mp4', '/videos', 'video', i FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string shot = (dir / "shot.png").string();
    // Each tool found is covered by /dev/null. A bind mount needs an existing target, hence the
    // check. The mounts are seen only inside the child's namespace, and the joining && stops the
    // script before the program starts if one fails.
    std::string hide;
    for (const char* tool : {"/usr/bin/ffmpeg", "/usr/bin/ffprobe", "/usr/local/bin/ffmpeg", "/usr/local/bin/ffprobe"})
        if (fs::exists(tool)) hide += std::string("mount --bind /dev/null ") + tool + " && ";
    // The shell takes the first argument after the script as $0 and the rest as $@, so the
    // program's path and options pass through unsplit. With exec the program replaces the shell,
    // and its exit status is the one returned. Mapping the user to root is what permits the
    // mounts.
    std::vector<std::string> args{"/usr/bin/unshare", "-r", "-m", "/bin/sh", "-c", hide + "exec \"$0\" \"$@\""};
    for (std::string& a : shot_args(catalog, shot, {"--view", "library"})) args.push_back(std::move(a));
    const auto start = std::chrono::steady_clock::now();
    // The short PATH keeps out copies of ffmpeg in other folders, which the mounts above don't
    // cover.
    const auto r = run_process(args, {"PATH=/usr/bin:/bin"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Saved headless 1440x900 screenshot to " + shot + "\n");
    // A library that never counts as ready runs 400 frames 16 ms apart (6.4 s at least).
    EXPECT_LT(seconds, 5.0);
    expect_library_panels(read_shot(shot), ui::theme::dark_palette());
}

// ---- The asset section in a tool card ----

TEST(HeadlessScreenshot, FilmLooksCardShowsTheShippedLooksInTwoColumnsOf24PointRows) {
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "p.jpg", catalog = dir / "cat" / "catalog.sqlite";
    import_quadrants(photo, catalog);
    const std::string shot = (dir / "shot.png").string();
    const auto run = run_process(shot_args(catalog, shot, {"--view", "edit", "--photo", "p.jpg", "--open-tool", "lut"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const Shot s = read_shot(shot);
    ASSERT_EQ(s.width, kWidth);
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"); keep && *keep)
        fs::copy_file(shot, fs::path(keep) / "film_looks_headless.png", fs::copy_options::overwrite_existing);
    // The twelve looks the build makes: two columns of six rows, 24 high and 4 apart, none chosen.
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const std::vector<TileColumn> columns = lut_grid(s, p);
    ASSERT_EQ(columns.size(), 2u);
    // The count is asserted before the rows are indexed below. The equality after it then gives
    // the second column six rows too, each level with its neighbour.
    ASSERT_EQ(columns[0].tops.size(), 6u) << ::testing::PrintToString(columns[0].tops);
    EXPECT_EQ(columns[0].tops, columns[1].tops);
    // A row of 24 and a gap of 4 put the tops 28 pixels apart.
    for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(columns[0].tops[i] - columns[0].tops[i - 1], 28u) << i;
    // Of equal width, side by side: between them only the two edges, the rounded corners and the gap.
    EXPECT_NEAR(double(columns[0].last - columns[0].first), double(columns[1].last - columns[1].first), 1);
    EXPECT_GT(columns[1].first - columns[0].last, 4u);
    EXPECT_LT(columns[1].first - columns[0].last, 16u);
}

TEST(HeadlessScreenshot, OverlayCardOutlinesTheStoredPictureTile) {
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "p.jpg", catalog = dir / "cat" / "catalog.sqlite";
    import_quadrants(photo, catalog);
    const fs::path picture = dir / "stamp.png";
    // At 90 by 60 the picture is 3 to 2, the shape the tile is measured against at the end. One
    // flat colour lets its edges be found by walking until the colour changes.
    testing::write_solid_png(picture, 90, 60, {240, 200, 40});
    {
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        Recipe r;
        json::Object params = tools::default_params("overlay");
        // Only the asset is replaced and the other parameters keep their defaults. A plain insert
        // would leave the old value in place if the key were already there.
        params.insert_or_assign("asset", json::Value(picture.string()));
        r.edits.push_back(Edit::new_("overlay", params));
        ASSERT_TRUE(cat->save_recipe(1, r));
    }
    const std::string shot = (dir / "shot.png").string();
    const auto run =
        run_process(shot_args(catalog, shot, {"--view", "edit", "--photo", "p.jpg", "--open-tool", "overlay"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const Shot s = read_shot(shot);
    ASSERT_EQ(s.width, kWidth);
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"); keep && *keep)
        fs::copy_file(shot, fs::path(keep) / "overlay_card_headless.png", fs::copy_options::overwrite_existing);
    // The one tile: the picture inside a 2-point accent outline, two thirds as high as wide.
    const auto accent = bytes_of(ui::theme::dark_palette().accent);
    // Lets each channel differ by up to 11, so small colour changes in the thumbnail don't matter.
    const auto yellow = [&](std::uint32_t x, std::uint32_t y) {
        const auto c = s.at(x, y);
        return std::abs(int(c[0]) - 240) < 12 && std::abs(int(c[1]) - 200) < 12 && std::abs(int(c[2]) - 40) < 12;
    };
    std::optional<std::pair<std::uint32_t, std::uint32_t>> inside;
    // Searches row by row in the rightmost 304 columns, from y 200 down. The second probe, 20
    // right and 10 down, makes sure that the hit belongs to an area and not to a stray pixel. The
    // break leaves only the inner loop; the outer one ends because inside is now set.
    for (std::uint32_t y = 200; y < kHeight && !inside; ++y)
        for (std::uint32_t x = kWidth - 304; x < kWidth; ++x)
            if (yellow(x, y) && yellow(x + 20, y + 10)) {
                inside = {x, y};
                break;
            }
    ASSERT_TRUE(inside) << "the thumbnail";
    // Its edges along the lines through a point inside, clear of the rounded corners.
    const std::uint32_t seed_x = inside->first + 20, seed_y = inside->second + 10;
    std::uint32_t x0 = seed_x, right = seed_x, y0 = seed_y, bottom = seed_y;
    while (yellow(x0 - 1, seed_y)) --x0;
    while (yellow(right + 1, seed_y)) ++right;
    while (yellow(seed_x, y0 - 1)) --y0;
    while (yellow(seed_x, bottom + 1)) ++bottom;
    // Probing at the middle of each side keeps away from the rounded corners, where the outline
    // bends.
    const std::uint32_t mid_x = (x0 + right) / 2, mid_y = (y0 + bottom) / 2;
    // The outline covers the tile's outer two rows and columns; the picture starts one point in.
    EXPECT_EQ(s.at(mid_x, y0 - 2), accent) << "top";
    EXPECT_EQ(s.at(mid_x, bottom + 2), accent) << "bottom";
    EXPECT_EQ(s.at(x0 - 2, mid_y), accent) << "left";
    EXPECT_EQ(s.at(right + 2, mid_y), accent) << "right";
    // The picture covers right - x0 + 1 columns and the outline shows two more on each side, which
    // makes + 5. With x0 at 10 and right at 99, that is 90 columns of picture and a tile 94 wide.
    const double w = right - x0 + 5, h = bottom - y0 + 5;
    EXPECT_NEAR(h, w * 2 / 3, 1.5);
}

}  // namespace
}  // namespace vantorel::app_test
