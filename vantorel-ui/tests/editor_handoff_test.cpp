// The hand-off of a photo to an external editor through the App's frames: the start, the pump's
// results, the catalogued and stacked copy, the editor started on it, and the watch for saves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui_shots.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/export/ext_editors.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
using ui::ext_editors::edit_copy_path;

// The check looks at the disk anew on each call and numbers each extension apart. With
// IMG_0042-Edit.tif and IMG_0042-Edit-2.tif taken, "tif" moves on to IMG_0042-Edit-3.tif while
// "psd" still gets the plain IMG_0042-Edit.psd.
TEST(EditCopyPath, NamesBesideThePhotoThatNameNothingYet) {
    testing::TempDir dir;
    const fs::path raw = dir / "IMG_0042.CR3";
    EXPECT_EQ(edit_copy_path(raw, "tif"), dir / "IMG_0042-Edit.tif");
    std::ofstream(dir / "IMG_0042-Edit.tif") << "x";
    EXPECT_EQ(edit_copy_path(raw, "tif"), dir / "IMG_0042-Edit-2.tif");
    fs::create_directories(dir / "IMG_0042-Edit-2.tif");  // a folder takes the name too
    EXPECT_EQ(edit_copy_path(raw, "tif"), dir / "IMG_0042-Edit-3.tif");
    EXPECT_EQ(edit_copy_path(raw, "psd"), dir / "IMG_0042-Edit.psd");
    // The link's target does not exist, so a test that follows links would report the name as
    // free. The expected "-2" holds only if the link itself counts as an entry.
    fs::create_symlink(dir / "nowhere", dir / "IMG_0042-Edit.psd");  // a dangling link too
    EXPECT_EQ(edit_copy_path(raw, "psd"), dir / "IMG_0042-Edit-2.psd");
    struct Case {
        fs::path photo;
        fs::path expected;
    };
    // A leading dot starts no extension, so ".hidden" is stem as a whole, and "a.b.jpg" loses just
    // its last part. The bytes FF FE are not valid UTF-8 and give the stem "photo". A bare file
    // name has an empty parent, and its copy is placed under ".".
    const Case cases[] = {
        {dir / ".hidden", dir / ".hidden-Edit.tif"},
        {dir / "a.b.jpg", dir / "a.b-Edit.tif"},
        {dir / "\xff\xfe.jpg", dir / "photo-Edit.tif"},
        {"IMG_7.jpg", fs::path(".") / "IMG_7-Edit.tif"},
    };
    for (const Case& c : cases) EXPECT_EQ(edit_copy_path(c.photo, "tif"), c.expected) << c.photo;
}

// An App over a library whose editor list names a fake editor: a script that records its arguments.
class HandOff : public ::testing::Test {
protected:
    // Prepares what start() relies on: the catalog's folder, a runnable script and an Editor that
    // points to it. PATH is narrowed to the system folders, where the script finds mv.
    void SetUp() override {
        if (const char* p = std::getenv("PATH")) saved_path_ = p;
        ::setenv("PATH", "/usr/bin:/bin", 1);
        fs::create_directories(lib.catalog.parent_path());
        fs::create_directories(bin_);
        const fs::path script = bin_ / "fake-editor";
        // The record holds the argument count, then one argument per line, so a single path
        // /x/a.tif gives "1", then "/x/a.tif". It is written under a .tmp name and renamed, so
        // recorded() sees either no file or a complete one. The paths go into the script unquoted
        // and must therefore hold no blanks or shell characters.
        std::ofstream(script) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > "
                              << (record_.native() + ".tmp") << " && mv " << (record_.native() + ".tmp") << " "
                              << record_.native() << "\n";
        // The stream above was a temporary and is closed by now, so the script is complete before
        // it becomes executable.
        fs::permissions(script, fs::perms::owner_all);
        fake_ = Editor::new_("Fake", script.string());
    }
    // The App was made from the harness, so it goes first. The body given to set_body() uses app,
    // hence no frame may run after this point.
    void TearDown() override {
        app.reset();
        harness.reset();
        ::setenv("PATH", saved_path_.c_str(), 1);
    }
    // Brings up the whole setting in a fixed order: list file, harness, photo files, catalog rows,
    // App, frame body. The tests use ids[i] as the id of photos[i]. An empty editor list means the
    // recording script alone.
    void start(const std::vector<std::string>& photos, std::vector<Editor> editors = {}) {
        if (editors.empty()) editors = {fake_};
        // Has to be on disk before the first frame, because the pump loads the list from beside
        // the catalog. With a file present, the editors of the machine are not searched for.
        std::ofstream(lib.catalog.parent_path() / "external-editors.json") << editors_to_pretty_json(editors);
        auto made = testing::UiHarness::create(900, 600);
        if (!made) GTEST_SKIP() << made.error();
        harness = std::move(*made);
        for (const std::string& name : photos) testing::write_quadrants(lib.photos / name);
        std::vector<fs::path> paths;
        // canonical() needs the file to exist, so the photos are written first. It also resolves
        // links in the temporary folder's path, which lets later checks compare catalog paths with
        // fs::canonical() results.
        for (const std::string& name : photos) paths.push_back(fs::canonical(lib.photos / name));
        {
            // The inner block ends this use of the catalog before the App opens the same library;
            // only the ids outlive it.
            auto cat = catalog::Catalog::open(lib.catalog);
            ASSERT_TRUE(cat);
            auto report = catalog::import::import_files(*cat, paths);
            ASSERT_TRUE(report);
            ids = report->added;
        }
        auto a = make_app(*harness, lib.options());
        ASSERT_TRUE(a);
        app = std::move(*a);
        // Job results are taken in before the layout is drawn, so a single frame both handles a
        // result and shows its effect. The callback holds the fixture's this pointer, which ties
        // its use to the fixture's lifetime.
        harness->set_body([this](ui::gui::Gui& gui) {
            ui::actions::drain_jobs(*app, gui);
            ui::app_layout(*app, gui);
        });
        harness->frames(2);
        // A list file that was refused would leave fewer editors, so this also proves that the
        // JSON written above was accepted.
        ASSERT_EQ(app->editor_state.editors.size(), editors.size());
    }
    // Runs a frame before each test of the condition, so at least one is drawn even if done()
    // already holds. The pause of 5 ms leaves time to the background jobs, and the steady clock
    // keeps the 30 s limit independent of changes to the system time. False means that the limit
    // passed.
    template <class Done>
    bool frames_until(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            harness->frames(1);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool status_starts(std::string_view prefix) { return app->status_text.starts_with(prefix); }
    // The editor is a process of its own whose end is not reported here, so its record is polled:
    // 1000 tries at 10 ms, about 10 s. Tests that expect no record read the file directly instead
    // of waiting that long.
    std::optional<std::string> recorded() {
        for (int i = 0; i < 1000; ++i) {
            if (auto text = files::read_file(record_)) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    // Searches the rows the App lists at the moment, whereas stored() asks the catalog. A copy
    // inside a closed stack has a stored row but no listed one, so the result can be null.
    const catalog::PhotoRecord* row(std::int64_t id) { return app->photo_row(id); }
    // The catalog's row of the photo, read afresh.
    std::optional<catalog::PhotoRecord> stored(std::int64_t id) {
        const std::int64_t one[] = {id};
        auto rows = app->catalog.photos_by_ids(one);
        // A failed query and an unknown id both end as nullopt.
        if (!rows || rows->empty()) return std::nullopt;
        return rows->front();
    }
    // The hand-off of the first photo to the first editor, up to the editor's start.
    void hand_off_first() {
        // The "Preparing" text is set by the call itself, before a frame runs. The wait ends when
        // any other text replaces it, success or failure, so the caller still has to check which
        // one came.
        app->open_in_external_editor(ids[0], 0);
        EXPECT_EQ(app->status_text, "Preparing IMG_0042.jpg for Fake\u2026");
        ASSERT_TRUE(frames_until([&] { return !status_starts("Preparing"); })) << app->status_text;
    }
    // The next frame runs a watch pass.
    void pass_due() { app->editor_state.last_check.reset(); }
    // Splits the time into whole seconds and the remaining nanoseconds, so 1.5 s becomes 1 and
    // 500000000. Both the access and the modification time are set; the watch tests depend on the
    // second.
    static void set_time(const fs::path& path, std::chrono::system_clock::time_point at) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
        const timespec times[2] = {{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)},
                                   {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // Declared first because bin_ and record_ are initialised from its folder.
    Library lib;
    fs::path bin_ = lib.dir / "bin";
    fs::path record_ = lib.dir / "editor-args.txt";
    Editor fake_;
    std::string saved_path_;
    // Declared before app, so that even without TearDown() the members would be destroyed in the
    // needed order, the App first.
    std::unique_ptr<testing::UiHarness> harness;
    std::unique_ptr<ui::App> app;
    std::vector<std::int64_t> ids;
};

TEST_F(HandOff, TheCopyIsCataloguedStackedWatchedAndOpenedInTheChosenEditor) {
    start({"IMG_0042.jpg", "other.jpg"});
    hand_off_first();
    EXPECT_EQ(app->status_text, "Opened in Fake. Saves there come back here, stacked with the original.");
    const fs::path copy = lib.photos / "IMG_0042-Edit.tif";
    EXPECT_TRUE(fs::is_regular_file(copy));
    // The script got exactly one argument, the canonical path of the copy. If no record ever came,
    // the comparison with an empty optional fails without throwing.
    EXPECT_EQ(recorded(), "1\n" + fs::canonical(copy).string() + "\n");
    ASSERT_EQ(app->editor_state.watched.size(), 1u);
    const std::int64_t copy_id = app->editor_state.watched[0].photo;
    EXPECT_EQ(app->editor_state.watched[0].path, fs::canonical(lib.photos) / "IMG_0042-Edit.tif");
    // The source tops a new stack of itself and the copy.
    auto source = stored(ids[0]);
    auto made = stored(copy_id);
    ASSERT_TRUE(source && made);
    // A stack is named by the id of its top photo, so the source carries its own id here and the
    // copy carries the source's.
    EXPECT_EQ(source->stack, ids[0]);
    EXPECT_EQ(made->stack, ids[0]);
    EXPECT_EQ(fs::path(made->path), fs::canonical(copy));
    testing::keep_shot(*harness, "editor-handoff-grid");
}

// The source is the second member of a stack topped by ids[0]. The copy must join that stack and
// not open a nested one under ids[1].
TEST_F(HandOff, ASourceInAStackBringsTheCopyUnderThatStacksTop) {
    start({"top.jpg", "IMG_0042.jpg"});
    const std::int64_t stack[] = {ids[0], ids[1]};
    ASSERT_TRUE(app->catalog.stack_photos(stack));
    // Stacks shown open, so the member is listed.
    app->query.stacks_open = true;
    // The stack was made in the catalog directly and the query has just changed; the listed rows
    // show neither until they are read again.
    app->reload_photos();
    ASSERT_TRUE(row(ids[1]));
    ASSERT_EQ(row(ids[1])->stack, ids[0]);
    app->open_in_external_editor(ids[1], 0);
    ASSERT_TRUE(frames_until([&] { return status_starts("Opened in"); })) << app->status_text;
    ASSERT_EQ(app->editor_state.watched.size(), 1u);
    auto copy = stored(app->editor_state.watched[0].photo);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->stack, ids[0]);
}

TEST_F(HandOff, StartsThatEndSilentlyOrSayWhy) {
    // Nothing is ever created at this path, in contrast to "plain", which exists.
    const Editor gone = Editor::new_("Gone", (lib.dir / "missing-editor").string());
    Editor not_executable = Editor::new_("Plain", (lib.dir / "plain").string());
    // A file made by a stream has no execute permission, so this editor is present but cannot be
    // started. It is answered with the same text as a missing one.
    std::ofstream(lib.dir / "plain") << "#!/bin/sh\n";
    start({"IMG_0042.jpg"}, {fake_, gone, not_executable});
    app->status_text = "before";
    // Three editors have the indexes 0 to 2, so 3 is the first one outside. The status set above
    // must survive both this call and the next.
    app->open_in_external_editor(ids[0], 3);  // past the end
    app->open_in_external_editor(ids[0] + 100, 0);  // not listed
    EXPECT_EQ(app->status_text, "before");
    app->open_in_external_editor(ids[0], 1);
    EXPECT_EQ(app->status_text, "Gone was not found. Choose it again in Settings, External editors.");
    app->open_in_external_editor(ids[0], 2);
    EXPECT_EQ(app->status_text, "Plain was not found. Choose it again in Settings, External editors.");
    // A copy of the row is taken, as the push_back below may move the rows that row() points into.
    // The row is added to the App's list alone and no clip.mp4 exists, so the refusal has to come
    // from the row and not from the file's content.
    catalog::PhotoRecord video = *row(ids[0]);
    video.id = ids[0] + 50;
    video.path = (lib.photos / "clip.mp4").string();
    app->photos.push_back(video);
    app->open_in_external_editor(video.id, 0);
    EXPECT_EQ(app->status_text, "A video cannot be opened in a photo editor.");
    // A job queued by mistake would deliver its result within later frames, so a few are run
    // before the checks that nothing was prepared or written.
    harness->frames(3);
    EXPECT_TRUE(app->editor_state.prepared.empty());
    EXPECT_FALSE(fs::exists(lib.photos / "clip-Edit.tif"));
    EXPECT_FALSE(fs::exists(lib.photos / "IMG_0042-Edit.tif"));
}

TEST_F(HandOff, AMissingSourceSaysTheFileWasNotMade) {
    start({"IMG_0042.jpg"});
    // Removed after the import, so the photo is still listed and the hand-off begins; the failure
    // arrives later through the pump.
    fs::remove(lib.photos / "IMG_0042.jpg");
    app->open_in_external_editor(ids[0], 0);
    ASSERT_TRUE(frames_until([&] { return !status_starts("Preparing"); }));
    EXPECT_EQ(app->status_text,
              "The file for the editor was not made: The original file is missing. It may have been moved or deleted.");
    EXPECT_TRUE(app->editor_state.watched.empty());
    EXPECT_FALSE(files::read_file(record_));
}

TEST_F(HandOff, AFailedImportStartsNothing) {
    start({"IMG_0042.jpg"});
    // Installed after start(), whose own import has to insert into the same table. From here on
    // each new photo row is aborted with this message.
    testing::exec_sql(lib.catalog, "CREATE TRIGGER no_more BEFORE INSERT ON photo BEGIN "
                                   "SELECT RAISE(ABORT, 'the catalog is closed for new photos'); END;");
    app->open_in_external_editor(ids[0], 0);
    ASSERT_TRUE(frames_until([&] { return !status_starts("Preparing"); }));
    EXPECT_TRUE(status_starts("The edited copy could not be added: ")) << app->status_text;
    EXPECT_NE(app->status_text.find("the catalog is closed for new photos"), std::string::npos) << app->status_text;
    // The copy is written before it is catalogued, so a refused import leaves the file behind.
    EXPECT_TRUE(fs::exists(lib.photos / "IMG_0042-Edit.tif")) << "the copy stays";
    // A wrongly started script would need a moment to write its record; checking at once could
    // miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(files::read_file(record_));
    EXPECT_TRUE(app->editor_state.watched.empty());
}

TEST_F(HandOff, ACopyTheCatalogHoldsOpensWithoutStackingOrWatching) {
    start({"IMG_0042.jpg"});
    // A catalogued copy whose file went: its name is free again on disk.
    testing::write_jpeg(lib.photos / "IMG_0042-Edit.tif", 8, 8);
    // The path is resolved while the file exists. After the removal below the name is free on
    // disk, so the hand-off writes to the very path for which the catalog already has a row, and
    // the import adds no new one.
    const std::vector<fs::path> held{fs::canonical(lib.photos / "IMG_0042-Edit.tif")};
    auto added = catalog::import::import_files(app->catalog, held);
    ASSERT_TRUE(added && added->added.size() == 1);
    fs::remove(held[0]);
    hand_off_first();
    EXPECT_EQ(app->status_text, "Opened in Fake. Saves there come back here, stacked with the original.");
    EXPECT_TRUE(recorded());
    EXPECT_TRUE(app->editor_state.watched.empty());
    auto copy = stored(added->added[0]);
    ASSERT_TRUE(copy);
    // The row is still the one imported by hand: the hand-off gave it no stack.
    EXPECT_FALSE(copy->stack);
}

TEST_F(HandOff, TheChosenProgramStartsThoughTheListWasEmptiedMeanwhile) {
    start({"IMG_0042.jpg"});
    app->open_in_external_editor(ids[0], 0);
    // Cleared before any frame has run, so the result meets an empty list. The start works only if
    // the hand-off carries the editor itself and does not look up index 0 again.
    app->editor_state.editors.clear();
    ASSERT_TRUE(frames_until([&] { return !status_starts("Preparing"); }));
    EXPECT_EQ(app->status_text, "Opened in Fake. Saves there come back here, stacked with the original.");
    EXPECT_TRUE(recorded());
}

// File times are set by hand instead of waiting for real saves, and pass_due() forces each check.
// The text is cleared between steps, so an unexpected second update would show.
TEST_F(HandOff, TheWatchPicksUpSettledSavesOnly) {
    start({"IMG_0042.jpg"});
    hand_off_first();
    ASSERT_EQ(app->editor_state.watched.size(), 1u);
    // Kept by value, since the passes below change the App's own entry.
    const ui::ext_editors::WatchedCopy watched = app->editor_state.watched[0];
    const auto now = std::chrono::system_clock::now();
    // Nothing saved: no update.
    app->status_text.clear();
    pass_due();
    harness->frames(1);
    EXPECT_EQ(app->status_text, "");
    ASSERT_TRUE(harness->repaints().back());
    // While a copy is watched, each frame asks for another one 1.5 s later, so checks go on
    // without any input.
    EXPECT_DOUBLE_EQ(*harness->repaints().back(), 1.5);

    // Two saves before a pass: one update, the later time recorded.
    set_time(watched.path, now - std::chrono::seconds(3));
    // Only the last time remains on the file, so the pass can see one change, dated 2 s before
    // now.
    set_time(watched.path, now - std::chrono::seconds(2));
    pass_due();
    harness->frames(1);
    EXPECT_EQ(app->status_text, "The edited copy was updated");
    const auto recorded_time = app->editor_state.watched[0].written;
    ASSERT_TRUE(recorded_time);
    EXPECT_EQ(*recorded_time, fs::last_write_time(watched.path));
    app->status_text.clear();
    harness->frames(2);  // within the interval: no pass
    // The earlier update recorded the file's time exactly; a forced pass that finds the same time
    // again must stay quiet.
    pass_due();
    harness->frames(1);  // a pass, nothing new
    EXPECT_EQ(app->status_text, "");

    // A save whose time lies ahead waits until the clock passes it; one too young waits too.
    set_time(watched.path, now + std::chrono::seconds(10));
    pass_due();
    harness->frames(1);
    EXPECT_EQ(app->status_text, "");
    // Uses the current clock and not the earlier now: the frames run since then could have made a
    // time based on it old enough to count.
    set_time(watched.path, std::chrono::system_clock::now() - std::chrono::milliseconds(200));
    pass_due();
    harness->frames(1);
    EXPECT_EQ(app->status_text, "");
    // At least 1 s old when the pass runs, which is enough to count as settled, unlike the 200 ms
    // above.
    set_time(watched.path, now - std::chrono::seconds(1));
    pass_due();
    harness->frames(1);
    EXPECT_EQ(app->status_text, "The edited copy was updated");

    // A deleted copy says nothing; a new file there counts.
    app->status_text.clear();
    fs::remove(watched.path);
    pass_due();
    harness->frames(1);
    EXPECT_EQ(app->status_text, "");
    testing::write_jpeg(watched.path, 16, 16);
    // A file just written would be too young, so it is dated 5 s back. That lies before the time
    // accepted last, and it still counts: a different time matters, not a later one.
    set_time(watched.path, now - std::chrono::seconds(5));
    pass_due();
    harness->frames(1);
    EXPECT_EQ(app->status_text, "The edited copy was updated");
}

TEST_F(HandOff, TheOpenCopyIsOpenedAgainWhenSaved) {
    start({"IMG_0042.jpg"});
    hand_off_first();
    ASSERT_EQ(app->editor_state.watched.size(), 1u);
    const ui::ext_editors::WatchedCopy watched = app->editor_state.watched[0];
    // The copy is listed once its stack is shown open.
    app->query.stacks_open = true;
    app->reload_photos();
    ASSERT_TRUE(row(watched.photo));
    app->view = ui::ViewMode::Edit;
    app->open_photo(watched.photo);
    // The first decode has to be finished before the save, otherwise the missing texture below
    // would prove nothing.
    ASSERT_TRUE(frames_until([&] { return app->source_texture.has_value(); })) << app->status_text;
    set_time(watched.path, std::chrono::system_clock::now() - std::chrono::seconds(2));
    pass_due();
    harness->frames(1);
    EXPECT_EQ(app->status_text, "The edited copy was updated");
    EXPECT_EQ(app->open_photo_id, watched.photo);
    // The pass drops the texture in the same frame but keeps the photo open; the new decode ends
    // in a later frame.
    EXPECT_FALSE(app->source_texture) << "the old picture went";
    EXPECT_TRUE(frames_until([&] { return app->source_texture.has_value(); })) << "decoded anew";
}

TEST_F(HandOff, NoRepaintIsAskedForWhileNothingIsWatched) {
    start({"IMG_0042.jpg"});
    harness->frames(3);
    // Other repaint requests are allowed, as is none at all; just the watch's 1.5 s interval must
    // not appear.
    for (const auto& r : harness->repaints()) EXPECT_FALSE(r && *r == 1.5);
}

}  // namespace
}  // namespace vantorel::ui_test
