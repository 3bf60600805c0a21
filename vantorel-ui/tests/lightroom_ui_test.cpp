/*
 * Checks the wording of a Lightroom conversion's result and then runs whole conversions through
 * App frames. The text test calls success_text, first_line and failure_text directly. The other
 * tests build a LightroomRoom, queue a dialog answer in its script and call
 * import_lightroom_catalog; where a result is due, convert() runs frames until lightroom_result is
 * set. They then read the result, status_text, busy_text and the number of photos from the App.
 * The .lrcat file and the dialog answer must both be in place before the import is started.
 */
#include "vantorel/ui/app/lightroom_ui.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/lightroom_catalog.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/views/library/lightroom_window.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace lightroom_ui = ui::lightroom_ui;
using testing::sql_text;

TEST(LightroomTexts, TwoParagraphsOrThreeWithWhatWasNotBroughtOver) {
    catalog::LightroomImportReport plain;
    plain.photos = 2;
    plain.edits = 1;
    catalog::LightroomImportReport partial = plain;
    partial.not_brought_over = {"custom color label (1)", "smart collection (2)"};
    struct Case {
        const char* name;
        catalog::LightroomImportReport report;
        std::string text;
        std::string first;
    };
    // The summary line ends in a full stop only when a "Not brought over" paragraph follows it.
    // first_line keeps that stop, so the two cases differ there as well.
    const std::vector<Case> cases{
        {"all brought over", plain,
         "Lightroom: 2 photos, 1 edits, 0 albums, 0 keyword tags\n\nDone in 37 ms. The .lrcat file was not changed.",
         "Lightroom: 2 photos, 1 edits, 0 albums, 0 keyword tags"},
        {"some not brought over", partial,
         "Lightroom: 2 photos, 1 edits, 0 albums, 0 keyword tags.\n\nNot brought over: custom color label (1), smart "
         "collection (2)\n\nDone in 37 ms. The .lrcat file was not changed.",
         "Lightroom: 2 photos, 1 edits, 0 albums, 0 keyword tags."},
    };
    for (const Case& c : cases) {
        // The 37 passed here comes back as "Done in 37 ms".
        const std::string text = lightroom_ui::success_text(c.report, 37);
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(lightroom_ui::first_line(text), c.first) << c.name;
    }
    EXPECT_EQ(lightroom_ui::failure_text("why"), "The Lightroom catalog could not be converted.\n\nwhy");
    // The carriage return before the line feed is dropped too, and a text without a line break
    // comes back whole.
    EXPECT_EQ(lightroom_ui::first_line("one\r\ntwo"), "one");
    EXPECT_EQ(lightroom_ui::first_line("alone"), "alone");
}

// An App over two photos whose frames run App::ui_frame, and a Lightroom catalog of two more
// photos beside it (one with a colour label the catalog does not take).
struct LightroomRoom {
    Framed framed;
    testing::UiHarness& harness;
    fs::path lrcat;
    ui::dialogs::Scripted script;

    // Creates lr/2024 with both JPEGs, the layout that the rows in make_catalog point to. lrcat is
    // only a path at this point: each test that needs the file writes it itself.
    explicit LightroomRoom(testing::UiHarness& h) : framed(h, ui::ViewMode::Library, false), harness(h) {
        const fs::path folder = framed.lib.dir / "lr" / "2024";
        fs::create_directories(folder);
        write_jpeg(folder / "one.jpg");
        write_jpeg(folder / "two.jpg");
        lrcat = framed.lib.dir / "Lightroom Catalog.lrcat";
        h.frames(2);
    }
    ui::App& app() { return *framed.app; }

    // The rows join up to real files: root folder 1 is lr, folder 1 is 2024/ below it, so file 1
    // is lr/2024/one.jpg. With odd_label only the first image carries 'Orange', which is why the
    // report counts one custom label.
    void make_catalog(bool odd_label) {
        const std::string error = testing::run_sql(
            lrcat, std::string(testing::kLightroomImageTables) + testing::kLightroomOptionalTables +
                       fmt::format("INSERT INTO AgLibraryRootFolder VALUES (1, {});",
                                   sql_text((framed.lib.dir / "lr").native())) +
                       "INSERT INTO AgLibraryFolder VALUES (1, 1, '2024/');"
                       "INSERT INTO AgLibraryFile VALUES (1, 1, 'one.jpg', NULL, NULL), (2, 1, 'two.jpg', NULL, NULL);" +
                       fmt::format("INSERT INTO Adobe_images VALUES (1, 1, 4, 0, {}, NULL), (2, 2, 0, 0, '', NULL);",
                                   odd_label ? "'Orange'" : "''"));
        // A failed ASSERT_EQ leaves only this helper. The calling test is marked as failed but
        // runs on.
        ASSERT_EQ(error, "");
    }
    // Frames until the result text is there, for up to ten seconds.
    bool convert() {
        // The steady clock keeps the limit at ten seconds even if the system time is changed
        // meanwhile.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            harness.frame();
            if (app().lightroom_result) return true;
            // Leaves the worker time between frames instead of spinning; at 10 ms a round this
            // makes at most about 1000 frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Callers wrap convert() in ASSERT_TRUE, because they dereference lightroom_result
        // straight afterwards.
        return false;
    }
    ImGuiWindow* window() {
        ImGui::SetCurrentContext(harness.gui().context());
        ImGuiWindow* w = ImGui::FindWindowByName(ui::views::kLightroomWindow);
        // ImGui keeps the record of a window that is no longer submitted, so finding it by name
        // does not prove that it is open. Active does.
        return w && w->Active ? w : nullptr;
    }
    std::optional<ImVec2> find(ImVec2 from, ImVec2 step, int steps, const char* label) {
        // The label is hashed by the window itself, since an ImGui ID depends on the ID stack of
        // the window it belongs to.
        return hover_middle(harness, ui::views::kLightroomWindow, from, step, steps,
                            [&](ImGuiWindow* w) { return w->GetID(label); });
    }
};

TEST(LightroomConversion, ThreeParagraphsTheFirstLineAsStatusAndOkClearsItForGood) {
    VANTOREL_UI_HARNESS(h, 1000, 700);
    LightroomRoom room(h);
    room.make_catalog(true);
    room.script.answer_paths({room.lrcat});
    room.app().import_lightroom_catalog();
    EXPECT_EQ(room.script.requests(), (std::vector<ui::dialogs::Request>{
                                          {ui::dialogs::Kind::File, {}, ui::dialogs::Filter{"Lightroom Catalog", {"lrcat"}}, ""}}));
    // Set by the call itself, before a further frame has run.
    EXPECT_EQ(room.app().busy_text, "Converting Lightroom catalog…");
    ASSERT_TRUE(room.convert());
    // A reference into the optional, so it may be read only until the click on OK clears the
    // result.
    const std::string& text = *room.app().lightroom_result;
    const std::string summary = "Lightroom: 2 photos, 0 edits, 0 albums, 0 keyword tags.";
    // The two extra characters are the blank line after the summary.
    EXPECT_EQ(text.substr(0, summary.size() + 2), summary + "\n\n");
    const auto second = text.find("\n\nNot brought over: custom color label (1)\n\nDone in ");
    EXPECT_NE(second, std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(" ms. The .lrcat file was not changed.")) << text;
    EXPECT_EQ(room.app().status_text, summary);
    EXPECT_EQ(room.app().busy_text, "");
    EXPECT_EQ(room.app().photos.size(), 4u);  // reloaded with the converted photos
    h.frames(2);
    ImGuiWindow* w = room.window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Size.x, 420);
    testing::keep_shot(h, "lightroom-result");
    // Starts 20 px in from the left edge and goes down 2 px at a time. Half the height as the
    // number of steps covers the whole window: 300 px would take 150 steps.
    const auto ok = room.find(ImVec2(w->Pos.x + 12 + 8, w->Pos.y + 4), ImVec2(0, 2), static_cast<int>(w->Size.y / 2), "OK");
    ASSERT_TRUE(ok);
    h.click(*ok);
    // The click clears the result at once, while the window needs further frames to go.
    EXPECT_FALSE(room.app().lightroom_result);
    h.frames(2);
    EXPECT_FALSE(room.window());
}

TEST(LightroomConversion, TwoParagraphsAndTheCloseButtonClearsIt) {
    VANTOREL_UI_HARNESS(h, 1000, 700);
    LightroomRoom room(h);
    room.make_catalog(false);
    room.script.answer_paths({room.lrcat});
    room.app().import_lightroom_catalog();
    ASSERT_TRUE(room.convert());
    const std::string& text = *room.app().lightroom_result;
    EXPECT_EQ(text.find("Not brought over"), std::string::npos);
    EXPECT_TRUE(text.starts_with("Lightroom: 2 photos, 0 edits, 0 albums, 0 keyword tags\n\nDone in ")) << text;
    EXPECT_EQ(room.app().status_text, "Lightroom: 2 photos, 0 edits, 0 albums, 0 keyword tags");
    h.frames(2);
    ImGuiWindow* w = room.window();
    ASSERT_TRUE(w);
    ImGui::SetCurrentContext(h.gui().context());
    const float y = w->Pos.y + w->TitleBarHeight() / 2;
    // Searches leftwards from the right end of the title bar, 40 steps of 2 px and so 80 px at
    // most. "#CLOSE" is the name ImGui itself gives a window's close button.
    const auto close = room.find(ImVec2(w->Pos.x + w->Size.x - 2, y), ImVec2(-2, 0), 40, "#CLOSE");
    ASSERT_TRUE(close);
    h.click(*close);
    EXPECT_FALSE(room.app().lightroom_result);
    h.frames(2);
    EXPECT_FALSE(room.window());
}

TEST(LightroomConversion, AFileThatIsNoCatalogSaysWhyAndReloadsNothing) {
    VANTOREL_UI_HARNESS(h, 1000, 700);
    LightroomRoom room(h);
    // The temporary stream closes at the end of the statement, so the whole text is on disk before
    // the import reads it.
    std::ofstream(room.lrcat) << "Not a database at all, just some text of a fair length for a header.";
    // A photo added behind the App's back shows only once the library reloads.
    write_jpeg(room.framed.lib.photos / "behind.jpg");
    room.framed.lib.add_jpegs({"behind.jpg"});
    room.script.answer_paths({room.lrcat});
    room.app().import_lightroom_catalog();
    ASSERT_TRUE(room.convert());
    EXPECT_EQ(*room.app().lightroom_result,
              "The Lightroom catalog could not be converted.\n\nThis is not a Lightroom Classic catalog. Choose a file "
              "that ends in .lrcat.");
    EXPECT_EQ(room.app().status_text, "The Lightroom catalog could not be converted.");
    EXPECT_EQ(room.app().busy_text, "");
    // The library holds three photos by now; a reload would have shown the third.
    EXPECT_EQ(room.app().photos.size(), 2u);
}

TEST(LightroomConversion, ACancelledOrFailedDialogStartsNothing) {
    VANTOREL_UI_HARNESS(h, 1000, 700);
    LightroomRoom room(h);
    room.script.answer_cancel();
    room.app().import_lightroom_catalog();
    h.frames(2);
    EXPECT_EQ(room.app().status_text, "");
    EXPECT_EQ(room.app().busy_text, "");
    EXPECT_FALSE(room.app().lightroom.started);
    EXPECT_FALSE(room.app().lightroom_result);
    // The same App is asked again, so this also shows that a cancelled dialog leaves it ready for
    // another try. Unlike cancelling, a failure leaves a status text.
    room.script.answer_failure();
    room.app().import_lightroom_catalog();
    EXPECT_EQ(room.app().status_text, "The file dialog could not be opened.");
    EXPECT_FALSE(room.app().lightroom.started);
}

TEST(LightroomConversion, FramesKeepComingWhileItRunsAndASecondStartIsRefused) {
    VANTOREL_UI_HARNESS(h, 1000, 700);
    LightroomRoom room(h);
    room.make_catalog(false);
    // The catalog's write lock held: the worker waits on it while the frames go on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(room.framed.lib.catalog.c_str(), &db), SQLITE_OK);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write and
    // hold nothing back.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    room.script.answer_paths({room.lrcat});
    room.app().import_lightroom_catalog();
    ASSERT_TRUE(room.app().lightroom.started);
    const auto frames_before = h.repaints().size();
    for (int i = 0; i < 10; ++i) h.frame();
    // Each frame adds one entry to repaints(), so ten frames with the worker blocked must give ten
    // more.
    EXPECT_EQ(h.repaints().size(), frames_before + 10);
    EXPECT_FALSE(room.app().lightroom_result);
    EXPECT_EQ(h.repaints().back(), std::optional<double>(0.2));
    EXPECT_EQ(room.app().busy_text, "Converting Lightroom catalog…");
    room.app().import_lightroom_catalog();
    EXPECT_EQ(room.app().status_text, "A Lightroom catalog is being converted already.");
    // Still the one request from the first start: the second is refused before a dialog is asked
    // for.
    EXPECT_EQ(room.script.requests().size(), 1u);
    // Must come before convert(), or the worker would stay blocked on the lock until the time ran
    // out.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_TRUE(room.convert());
    EXPECT_TRUE(room.app().lightroom_result->starts_with("Lightroom: 2 photos")) << *room.app().lightroom_result;
    EXPECT_FALSE(room.app().lightroom.started);
}

}  // namespace
}  // namespace vantorel::ui_test
