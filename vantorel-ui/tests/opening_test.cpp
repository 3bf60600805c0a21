/*
 * Tests what happens when a photo is opened: by its id, by paths handed over to the app, or by
 * going back to the edit view. Most tests build a small library, make an app on it and then check
 * the app's state, the rows in its catalog or the pixels drawn. Decoding runs as a job: starting
 * it sets the busy text, and its answer waits in a queue until a drain or a frame applies it. So
 * the tests wait with drain_until or drawn frames, or take messages off the queue themselves to
 * count decodes. Failures of the catalog are brought about with plain SQL on its file.
 */
#include <gtest/gtest.h>
#include <fstream>

#include <sqlite3.h>

#include <atomic>
#include <fmt/format.h>

#include "vantorel/testing/dng_fixture.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/testing/process.hpp"

namespace vantorel::ui_test {
namespace {

// A library with the named JPEG files and an app opened on it in the given view. The app is
// declared last and so destroyed first, while its library still exists.
struct Started {
    Library lib;
    // In the order of the names given, so ids[1] belongs to the second file.
    std::vector<std::int64_t> ids;
    std::unique_ptr<ui::App> app;

    Started(testing::UiHarness& harness, std::vector<std::string> names, ui::ViewMode view) {
        ids = lib.add_jpegs(names);
        auto o = lib.options();
        o.view = view;
        auto made = make_app(harness, o);
        EXPECT_TRUE(made);
        app = std::move(*made);
    }
    // The photo must be in the app's current list, as the row is used without a check.
    const std::string& name_of(std::int64_t id) const { return app->photo_row(id)->name; }
};

// A texture alone is not enough, since it may still be the picture of the photo that was open
// before.
bool shows_open_photo(const ui::App& app) { return app.source_texture && app.source_photo == app.open_photo_id; }

TEST(OpenPhoto, DecodesOnlyInTheEditView) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Started s(harness, {"a.jpg", "b.jpg"}, ui::ViewMode::Library);
    ui::App& app = *s.app;
    const std::int64_t first = *app.open_photo_id;
    EXPECT_EQ(app.busy_text, "");
    // Applies whatever is waiting, to show that opening in the library view had queued no picture.
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_FALSE(app.source_texture);
    app.view = ui::ViewMode::Edit;
    app.load_current_photo();
    EXPECT_EQ(app.busy_text, "Opening " + s.name_of(first) + "…");
    ASSERT_TRUE(drain_until(app, harness.gui(), [&] { return shows_open_photo(app); }));
    EXPECT_EQ(app.source_texture->width, 32u);
    EXPECT_EQ(app.busy_text, "");
    ASSERT_TRUE(app.shown_picture);
    EXPECT_EQ(app.shown_picture->first, first);
    // A photo whose picture is still the source is shown again without a decode.
    app.preview_dirty = false;
    // The empty busy text shows that no decode began. The picture is only marked to be rendered
    // again, which is why the flag was cleared just before.
    app.load_current_photo();
    EXPECT_EQ(app.busy_text, "");
    EXPECT_TRUE(app.preview_dirty);
}

TEST(OpenPhoto, OpeningTheOpenPhotoKeepsItsState) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Started s(harness, {"a.jpg", "b.jpg"}, ui::ViewMode::Library);
    ui::App& app = *s.app;
    const std::int64_t first = *app.open_photo_id;
    app.recipe.edits.push_back(Edit::new_("light", {}));
    app.edit_changed("Light");
    // While the pointer is down, a change only leaves a label pending, as in the middle of
    // dragging a slider. The first change was made with the pointer up and became a step at once.
    app.pointer_down = true;
    app.recipe.edits[0].params.insert_or_assign("exposure", 1.0);
    app.edit_changed("Exposure");
    app.select_only_and_open(first);
    // One step and one pending label: opening the same photo neither recorded the drag nor threw
    // it away.
    EXPECT_EQ(app.undo_list.steps().size(), 1u);
    EXPECT_EQ(app.pending_history_label, "Exposure");
    // Another photo first records the drag for the photo it was made on.
    const std::int64_t second = app.photos[0].id == first ? app.photos[1].id : app.photos[0].id;
    app.open_photo(second);
    EXPECT_EQ(app.pending_history_label, std::nullopt);
    EXPECT_EQ(app.undo_list.steps().size(), 0u);
    EXPECT_TRUE(app.history_rows.empty());
    auto rows = app.catalog.history(first);
    ASSERT_TRUE(rows);
    // The step for adding the edit and the one for the drag, newest first. The drag was written
    // under the first photo although the second is open by now.
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].label, "Exposure");
    EXPECT_EQ(*app.catalog.load_recipe(first), (*rows)[0].recipe);
}

TEST(OpenPhoto, UnreadableRecipeIsReportedAndNeverOverwritten) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    const auto ids = lib.add_jpegs({"a.jpg"});
    // Bytes where the recipe's text belongs (a number would be stored as text by the column's
    // affinity): the catalog's strict read fails.
    exec_sql(lib.catalog, "INSERT INTO recipe(photo, json) VALUES (" + std::to_string(ids[0]) + ", X'7B7D')");
    auto made = make_app(harness, lib.options());
    ASSERT_TRUE(made);
    ui::App& app = **made;
    ASSERT_EQ(app.open_photo_id, ids[0]);
    EXPECT_TRUE(app.status_text.starts_with("The edits of a.jpg could not be read: sqlite error: ")) << app.status_text;
    EXPECT_EQ(app.recipe, Recipe());
    // Changes, undo and redo are all tried, because each of them could save and so replace the
    // recipe that could not be read.
    app.recipe.edits.push_back(Edit::new_("light", {}));
    app.edit_changed("Light");
    app.undo();
    app.redo();
    EXPECT_EQ(count_rows(lib.catalog, "SELECT COUNT(*) FROM history"), 0);
    // The stored bytes are compared as they are, so even the same text rewritten as text would
    // fail here.
    EXPECT_EQ(count_rows(lib.catalog, "SELECT json = X'7B7D' FROM recipe"), 1);
}

TEST(OpenPhoto, FailedSaveIsReportedAndTheStepKept) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Started s(harness, {"a.jpg"}, ui::ViewMode::Library);
    // The trigger makes each insert into the history fail, while the recipe table could still be
    // written by itself.
    exec_sql(s.lib.catalog, "CREATE TRIGGER refuse BEFORE INSERT ON history BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    ui::App& app = *s.app;
    app.recipe.edits.push_back(Edit::new_("light", {}));
    app.edit_changed("Light");
    EXPECT_EQ(app.status_text, "The edits could not be saved: sqlite error: disk says no");
    // The step stays in memory, so the user can go on and undo even though nothing reached the
    // catalog.
    EXPECT_EQ(app.undo_list.steps().size(), 1u);
    EXPECT_EQ(*app.catalog.load_recipe(*app.open_photo_id), Recipe());  // all or nothing
}

TEST(OpenPhoto, ZoomToFullSizeDecodesRawFilesOnce) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    lib.add_jpegs({"a.jpg"});
    const auto raw = std::filesystem::canonical(lib.photos) / "r.dng";
    {
        // The inner block closes the stream, so all the bytes are in the file before the import
        // reads it.
        std::ofstream out(raw, std::ios::binary);
        const auto bytes = codecs::dng_fixture::dng_bytes(codecs::dng_fixture::Dng{});
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    {
        auto cat = catalog::Catalog::open(lib.catalog);
        const std::filesystem::path paths[] = {raw};
        ASSERT_TRUE(catalog::import::import_files(*cat, paths));
    }
    auto made = make_app(harness, lib.options());
    ASSERT_TRUE(made);
    ui::App& app = **made;
    // Goes over a copy, so the loop does not depend on the app's own list staying unchanged while
    // photos are opened.
    for (const catalog::PhotoRecord& p : std::vector(app.photos)) {
        SCOPED_TRACE(p.name);
        app.open_photo(p.id);
        app.fit = true;
        app.start_full_res_render();
        EXPECT_FALSE(app.fit);
        EXPECT_EQ(app.zoom, 1.0f);
        EXPECT_TRUE(app.preview_dirty);
        // For the JPEG the zoom changes but no larger decode is asked for. Only the raw file goes
        // on to the count below.
        if (p.ext != "dng") {
            EXPECT_EQ(app.full_res_photo, std::nullopt);
            continue;
        }
        EXPECT_EQ(app.full_res_photo, p.id);
        // Asked for a second time while the first decode may still be running. This must not start
        // another one.
        app.start_full_res_render();
        int loaded = 0;
        // Waits the full time even after the first answer, because a second answer is just what
        // must not come.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < end) {
            // Messages are taken straight off the queue and not applied, so each decode can be
            // counted.
            if (auto m = app.job_rx.try_recv()) loaded += std::holds_alternative<ui::job::Loaded>(*m);
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(loaded, 1);
    }
}

TEST(OpenPaths, ImportsAbsolutePathsAndOpensTheFirst) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Started s(harness, {"a.jpg"}, ui::ViewMode::Library);
    ui::App& app = *s.app;
    write_jpeg(s.lib.photos / "new.jpg");
    std::ofstream(s.lib.photos / "notes.txt") << "text";
    {
        // Makes the photo folder the working folder inside this block, so the relative path means
        // the file lying there.
        testing::InFolder here(s.lib.photos);
        app.open_paths({"notes.txt"});
    }
    // A file that is not a photo leaves the view and the list as they were.
    EXPECT_EQ(app.view, ui::ViewMode::Library);
    EXPECT_EQ(app.photos.size(), 1u);
    {
        testing::InFolder here(s.lib.photos);
        app.open_paths({"./new.jpg"});
    }
    EXPECT_EQ(app.view, ui::ViewMode::Edit);
    ASSERT_EQ(app.photos.size(), 2u);
    const catalog::PhotoRecord* row = app.photo_row(*app.open_photo_id);
    ASSERT_NE(row, nullptr);
    // The path was given as ./new.jpg, but the catalog holds the absolute one, which stays right
    // when the working folder changes.
    EXPECT_EQ(row->path, std::filesystem::canonical(s.lib.photos / "new.jpg").string());
    EXPECT_EQ(app.selection, std::set<std::int64_t>{row->id});
    EXPECT_TRUE(app.query.stacks_open);
    EXPECT_TRUE(ui::handed_over_photos().contains(row->id));
    // The decode has been started and nothing was drained, so the text still shows.
    EXPECT_EQ(app.busy_text, "Opening new.jpg…");
}

TEST(OpenPaths, TrashedPhotoOpensInTheEditor) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Started s(harness, {"a.jpg", "b.jpg"}, ui::ViewMode::Library);
    ui::App& app = *s.app;
    const std::int64_t b = s.ids[1];
    // Changed behind the app's back, after it had read its list, so the app has to find the
    // trashed state in the catalog.
    exec_sql(s.lib.catalog, "UPDATE photo SET trashed = 1 WHERE name = 'b.jpg'");
    app.open_paths({s.lib.photos / "b.jpg"});
    EXPECT_EQ(app.view, ui::ViewMode::Edit);
    EXPECT_EQ(app.open_photo_id, b);
    auto trashed = app.catalog.trashed_ids();
    ASSERT_TRUE(trashed.has_value());
    EXPECT_TRUE(trashed->empty());
}

TEST(OpenPaths, VideoOpensThroughItsFrame) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Started s(harness, {"a.jpg"}, ui::ViewMode::Edit);
    const auto video = std::filesystem::canonical(s.lib.photos) / "clip.mp4";
    // Makes one second of a test pattern, 48 by 32 at five frames a second. Without a working
    // ffmpeg the test is skipped.
    auto made = testing::run_process({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=48x32:rate=5",
                                      "-t", "1", "-pix_fmt", "yuv420p", video.string()});
    if (made.status != 0 || !std::filesystem::exists(video)) GTEST_SKIP() << "ffmpeg cannot make an MP4 here";
    ui::App& app = *s.app;
    app.open_paths({video});
    // Stops at an error text as well, so that a failure is reported by its words and not by a
    // timeout.
    ASSERT_TRUE(drain_until(app, harness.gui(), [&] { return shows_open_photo(app) || !app.status_text.empty(); }));
    EXPECT_EQ(app.status_text, "");
    EXPECT_EQ(app.source_texture->width, 48u);
    EXPECT_EQ(app.source_texture->height, 32u);
}

// Counts the rows SQLite hands back on every connection opened while it lives (trace hooks set
// by an automatic extension, so the catalog's own connection is counted).
class RowCounter {
public:
    // The hook reaches only connections opened later, so a counter must be made before the library
    // and the app. The cast is the form SQLite's interface asks for.
    RowCounter() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    ~RowCounter() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    // Shared by all connections, because the callbacks are plain functions that get no object. The
    // count is never reset, so callers compare two readings.
    static std::atomic<std::int64_t>& rows() {
        static std::atomic<std::int64_t> n{0};
        return n;
    }

private:
    static int install(sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_trace_v2(db, SQLITE_TRACE_ROW, &on_row, nullptr);
        return SQLITE_OK;
    }
    static int on_row(unsigned, void*, void*, void*) {
        ++rows();
        return 0;
    }
};

TEST(OpenPaths, HandedOverFilesAreLookedUpOneByOneNotThroughTheWholeCatalog) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    constexpr int kHanded = 20, kOthers = 10'000;
    RowCounter counter;
    Library lib;
    std::vector<std::string> names;
    for (int i = 0; i < kHanded; ++i) names.push_back(fmt::format("handed-{}.jpg", i));
    const auto ids = lib.add_jpegs(names);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kHanded));
    // Adds ten thousand rows to the catalog with no files behind them, enough for a search through
    // the whole table to stand out in the count.
    exec_sql(lib.catalog, fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                                      "INSERT INTO photo(path, name, name_key, ext, folder, kind, added) "
                                      "SELECT '/elsewhere/IMG_' || i || '.jpg', 'IMG_' || i || '.jpg', "
                                      "printf('img_%012d.jpg', i), 'jpg', '/elsewhere', 'image', i FROM n",
                                      kOthers));
    // One handed-over photo lies in the trash.
    exec_sql(lib.catalog, fmt::format("UPDATE photo SET trashed = 1 WHERE id = {}", ids[3]));
    auto o = lib.options();
    auto app = make_app(harness, o);
    ASSERT_TRUE(app);
    std::vector<std::filesystem::path> handed;
    for (const std::string& n : names) handed.push_back(lib.photos / n);
    // The rows of one listing of the grid, as the reload after the hand-over reads them.
    const std::int64_t start = RowCounter::rows().load();
    (*app)->reload_photos();
    const std::int64_t listing = RowCounter::rows().load() - start;
    // One row fewer than all, because the trashed photo is not listed yet.
    ASSERT_GE(listing, kHanded + kOthers - 1);
    const std::int64_t before = RowCounter::rows().load();
    (*app)->open_paths(handed);
    const std::int64_t rows = RowCounter::rows().load() - before;
    EXPECT_EQ((*app)->view, ui::ViewMode::Edit);
    EXPECT_EQ((*app)->open_photo_id, ids[0]) << "the first file given opens";
    auto trashed = (*app)->catalog.trashed_ids();
    ASSERT_TRUE(trashed);
    EXPECT_TRUE(trashed->empty()) << "the trashed one came back";
    const auto handed_over = ui::handed_over_photos();
    for (std::int64_t id : ids) EXPECT_TRUE(handed_over.contains(id)) << id;
    EXPECT_EQ((*app)->photos.size(), static_cast<std::size_t>(kHanded + kOthers));
    // At most the one listing the grid shows, plus a few rows per file: no whole-catalog search.
    EXPECT_LE(rows, listing + 10 * kHanded) << rows;
    // Handed over again: the list already shows everything and nothing changed, so no listing.
    const std::int64_t again = RowCounter::rows().load();
    (*app)->open_paths(handed);
    // No listing fits into 200 rows, so reading the grid again would fail here.
    EXPECT_LE(RowCounter::rows().load() - again, 10 * kHanded);
    EXPECT_EQ((*app)->open_photo_id, ids[0]);
}

// Library -> Edit with the same photo open, by the D key and by the Edit tab, through the real
// frame: its decoded picture and preview stay (no decode, the picture in the first frame).
TEST(OpenPhoto, BackToTheEditViewKeepsThePictureOfTheOpenPhoto) {
    VANTOREL_UI_HARNESS(harness, 1100, 700);
    Library lib;
    lib.add_jpegs({"a.jpg"});
    auto o = lib.options();
    o.view = ui::ViewMode::Edit;
    auto made = make_app(harness, o);
    ASSERT_TRUE(made);
    ui::App& app = **made;
    harness.set_body([&](ui::gui::Gui& gui) { app.ui_frame(gui, ui::frame::Frame{true}); });
    // Waits for the rendered picture of the open photo and not just for its decode, and for no
    // further render to be due.
    const auto shown = [&] {
        return app.display_texture && app.display_texture->photo == app.open_photo_id && !app.preview_dirty;
    };
    // Up to 300 frames with short pauses, which give the decode and the render time to finish
    // between frames.
    for (int i = 0; i < 300 && !shown(); ++i) {
        harness.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(shown());
    harness.frame();
    // The canvas spans x 248..796: the mid-grey photo in its middle.
    const testing::Pixel canvas = testing::pixel_of(ui::theme::dark_palette().canvas);
    ASSERT_NE(harness.pixel(522, 369), canvas);
    // The id of the texture is kept, since a render made anew could look the same in the pixels
    // and still have been work done twice.
    const ImTextureID picture = app.display_texture->id;
    const std::uint32_t source_width = app.source_texture->width;

    for (const char* how : {"the D key", "the Edit tab"}) {
        SCOPED_TRACE(how);
        harness.key(ui::gui::Key::G);
        harness.frame();
        ASSERT_EQ(app.view, ui::ViewMode::Library);
        if (std::string_view(how) == "the D key") {
            harness.key(ui::gui::Key::D);
        } else {
            // The tab is found by moving the pointer along the bar, so the test does not fix its
            // place.
            const auto span = hover_span(harness, ui::views::kTopBarId, "tab-Edit", 19, 0, 600, 2);
            ASSERT_TRUE(span);
            harness.click(ImVec2((span->first + span->second) / 2, 19));
        }
        EXPECT_EQ(app.view, ui::ViewMode::Edit);
        // Checked before the next frame, so a decode begun by the switch could not have finished
        // unseen.
        EXPECT_EQ(app.busy_text, "") << "no decode";
        harness.frame();
        EXPECT_NE(harness.pixel(522, 369), canvas) << "the picture shows at once";
        EXPECT_EQ(app.display_texture->id, picture);
        EXPECT_EQ(app.source_texture->width, source_width);
        // Leaves time for a job started by mistake to answer, since the queue would be empty at
        // once even with one running.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(app.job_rx.try_recv()) << "no job was started";
    }
}

}  // namespace
}  // namespace vantorel::ui_test
