/*
 * Drives the rename window as a user would and checks the files on disk, the catalog and the
 * status text afterwards. A window test starts an App over sample photos, selects some and sets
 * `rename_template`: a pattern there opens the window, and clearing it closes it. Each frame then
 * brings `rename_previews` up to date, from which the rows and the rename button are drawn, so
 * frames must run between a change and a check. A confirmed rename leaves an entry in
 * `library_undo` if any file was renamed, and Command-Z takes it back. The last test calls the
 * preview function alone, without a window.
 */
#include "vantorel/ui/views/library/rename_ui.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>

#include "library_undo_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/catalog/rename.hpp"

namespace vantorel::ui_test {
namespace {


// p01.jpg … p<count>.jpg
std::vector<std::string> numbered(int count) {
    // Two digits keep the order by name the same as the order by number, for up to 99 photos.
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back(fmt::format("p{:02}.jpg", i));
    return out;
}

class RenameUi : public LibraryUi {
protected:
    // Opens the window by setting the pattern and then runs two frames, so that the previews are
    // worked out and the window drawn before a test looks for anything in it.
    void open_window(std::string pattern = "{name}") {
        app->rename_template = std::move(pattern);
        harness->frames(2);
    }
    // Null when the window is not shown, which the tests use to check that it closed.
    ImGuiWindow* rename_window() { return window(views::kRenameWindow); }
    // The button's text contains the number of targets, so it is built from the current previews.
    // Call this only after a frame has brought them up to date.
    std::optional<ImVec2> rename_button() {
        return plain_button(views::kRenameWindow, views::rename_button_text(app->rename_previews.targets.size()).c_str());
    }
    // The token button: small buttons, one after the other from the window's left edge.
    std::optional<ImVec2> token_button(std::size_t index) {
        ImGuiWindow* w = rename_window();
        if (!w) return std::nullopt;
        const ImGuiStyle& style = ImGui::GetStyle();
        // A few pixels in from the edge, so that the point falls inside the first button and not
        // on its border.
        float x = w->ContentRegionRect.Min.x + 4;
        // Each button before the wanted one takes up its text, the padding on both sides and the
        // gap to the next. For index 2 the widths of tokens 0 and 1 are added.
        for (std::size_t i = 0; i < index; ++i)
            x += ImGui::CalcTextSize(views::kRenameTokens[i]).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
        return find_down(w, w->GetID(views::kRenameTokens[index]), x, 2);
    }
    // Whether the window's button of that text is drawn as enabled (a disabled one is dimmed).
    bool enabled(const std::string& text) {
        ImGuiWindow* w = rename_window();
        if (!w) return false;
        const auto colour = testing_text::frame_text(w->DrawList).colour_of(text);
        // ImGui draws disabled items with a reduced alpha, so only a full 255 counts as enabled.
        // Text that was not drawn at all gives false. The inner parentheses matter, as == binds
        // tighter than &.
        return colour && (*colour >> IM_COL32_A_SHIFT & 0xFF) == 0xFF;
    }
};

// Each case sets filter, selection and open photo, opens the window with the plain {name} pattern
// and compares targets, rows and button. With that pattern every new name equals the old one.
TEST_F(RenameUi, TheTargetsAreTheListedSelectionInGridOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> selected;
        std::optional<std::string> open;
        bool pick_filter = false;  // only picked photos (p02, p04) are listed
        Texts targets;
        bool more = false;  // the "… and 3 more" line
    };
    std::vector<std::string> fifteen = numbered(15);
    Texts first_twelve(fifteen.begin(), fifteen.begin() + 12);
    const Case cases[] = {
        {"nothing selected or open", {}, std::nullopt, false, {}},
        {"the open photo alone", {}, "p03.jpg", false, {"p03.jpg"}},
        {"fifteen selected", fifteen, std::nullopt, false, fifteen, true},
        {"a selected photo the filter hides", {"p01.jpg", "p02.jpg", "p04.jpg"}, std::nullopt, true,
         {"p02.jpg", "p04.jpg"}},
        {"selected out of grid order", {"p09.jpg", "p02.jpg"}, std::nullopt, false, {"p02.jpg", "p09.jpg"}},
    };
    start(numbered(15));
    // A skip inside start() leaves only start() itself, so the test has to return on its own.
    if (IsSkipped()) return;
    // The flags go straight into the catalog and are seen by the App at the reload in each case.
    for (const char* picked : {"p02.jpg", "p04.jpg"}) ASSERT_TRUE(app->catalog.set_flag(id(picked), catalog::PickFlag::Pick));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app->rename_template.reset();
        app->query.flag = c.pick_filter ? std::optional(catalog::PickFlag::Pick) : std::nullopt;
        app->reload_photos();
        select(c.selected);
        app->open_photo_id.reset();
        if (c.open) app->open_photo(id(*c.open));
        open_window();
        ASSERT_NE(rename_window(), nullptr);
        Texts targets;
        for (const catalog::PhotoRecord& p : app->rename_previews.targets) targets.push_back(p.name);
        EXPECT_EQ(targets, c.targets);
        const std::string button = views::rename_button_text(c.targets.size());
        EXPECT_TRUE(drew_in(views::kRenameWindow, button));
        // One row per target up to 12: the name, the arrow and the same name again.
        const std::size_t rows = std::min<std::size_t>(c.targets.size(), 12);
        // Runs over all targets and not only the visible rows, so it also checks that the 13th to
        // 15th are not drawn.
        for (std::size_t i = 0; i < c.targets.size(); ++i)
            EXPECT_EQ(drew_in(views::kRenameWindow, c.targets[i] + "\u27A1" + c.targets[i]), i < rows) << c.targets[i];
        EXPECT_EQ(drew_in(views::kRenameWindow, "\u27A1"), rows > 0);
        EXPECT_EQ(drew_in(views::kRenameWindow, "\u2026 and 3 more"), c.more);
        EXPECT_EQ(enabled(button), !c.targets.empty()) << "the button is enabled with targets only";
    }
}

// F2 needs something to rename, and each time it opens the window it begins with {name} again, not
// with the pattern left from last time.
TEST_F(RenameUi, F2OpensTheWindowWithTheNamePatternAfterItWasClosed) {
    start({"a.jpg", "b.jpg"});
    if (IsSkipped()) return;
    app->selection.clear();
    app->open_photo_id.reset();
    key(Key::F2);
    EXPECT_EQ(rename_window(), nullptr) << "nothing selected";
    select({"a.jpg"});
    key(Key::F2);
    ASSERT_NE(rename_window(), nullptr);
    EXPECT_EQ(app->rename_template, "{name}");
    EXPECT_TRUE(drew_in(views::kRenameWindow, views::kRenameHelp));
    // A pattern other than the default, so that a leftover would be noticed when the window is
    // opened again.
    app->rename_template = "x-{name}";
    harness->frame();
    ASSERT_TRUE(click(close_button(rename_window())));
    EXPECT_EQ(app->rename_template, std::nullopt);
    EXPECT_EQ(rename_window(), nullptr);
    key(Key::F2);
    EXPECT_EQ(app->rename_template, "{name}");
    ASSERT_NE(rename_window(), nullptr);
}

TEST_F(RenameUi, ATokenButtonAppendsItsTokenAndThePreviewsFollowNextFrame) {
    start({"a.jpg", "b.jpg"});
    if (IsSkipped()) return;
    select({"a.jpg", "b.jpg"});
    open_window();
    const auto at = token_button(2);
    ASSERT_TRUE(at);
    harness->click(*at);
    EXPECT_EQ(app->rename_template, "{name}{seq:3}");
    // The click is handled after the previews of that frame were worked out, so they lag one frame
    // behind the pattern.
    EXPECT_EQ(app->rename_previews.pattern, "{name}") << "computed from the pattern as the frame found it";
    harness->frame();
    EXPECT_EQ(app->rename_previews.pattern, "{name}{seq:3}");
    ASSERT_EQ(app->rename_previews.names.size(), 2u);
    // The counter is padded to three digits and follows the order of the targets. Previews hold no
    // extension; the drawn rows add it.
    EXPECT_EQ(app->rename_previews.names[0], "a001");
    EXPECT_EQ(app->rename_previews.names[1], "b002");
    EXPECT_TRUE(drew_in(views::kRenameWindow, "a.jpg\u27A1a001.jpg"));
    EXPECT_TRUE(drew_in(views::kRenameWindow, "b.jpg\u27A1b002.jpg"));
    testing::keep_shot(*harness, "rename_window_dark");
    app->dark = false;
    harness->frames(2);
    testing::keep_shot(*harness, "rename_window_light");
}

// The pattern ends inside a token, so no name can be made from it. The error is the same for every
// photo and must block the button.
TEST_F(RenameUi, AnUnusablePatternShowsTheCatalogsMessageOnEveryRowAndCannotBeConfirmed) {
    start({"a.jpg", "b.jpg", "c.jpg"});
    if (IsSkipped()) return;
    select({"a.jpg", "b.jpg", "c.jpg"});
    open_window("{name}-{nam");
    ASSERT_NE(rename_window(), nullptr);
    // The expected text is taken from the catalog's own function, so this test does not break when
    // the wording changes.
    const auto message = catalog::rename::preview("{name}-{nam", app->photos.front(), 0);
    ASSERT_FALSE(message);
    ASSERT_EQ(app->rename_previews.names.size(), 3u);
    // Compares whole expected values, so each entry must be an error with exactly this message.
    for (const auto& name : app->rename_previews.names) EXPECT_EQ(name, message);
    // Each row: the name, the arrow and the message in its colour.
    ImGuiWindow* w = rename_window();
    const auto drawn = testing_text::frame_text(w->DrawList);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        // Spaces leave no glyph behind in the draw list, so they are taken out of the expected row
        // as well.
        const std::string row = testing_text::without_spaces(std::string(name) + "\u27A1" + message.error());
        const std::size_t at = drawn.text.find(row);
        ASSERT_NE(at, std::string::npos) << name;
        // Looks at the last character of the row, which belongs to the message and not to the
        // photo's name.
        EXPECT_EQ(drawn.colours[at + row.size() - 1], IM_COL32(255, 128, 128, 255)) << name;
    }
    EXPECT_FALSE(views::rename_allowed(app->rename_previews));
    EXPECT_FALSE(enabled("Rename 3 photos"));
    testing::keep_shot(*harness, "rename_window_message");
    // Clicking it renames nothing.
    if (const auto at = rename_button()) click(at);
    EXPECT_NE(rename_window(), nullptr);
    // An empty status shows that no rename was tried, neither a finished nor a failed one.
    EXPECT_EQ(app->status_text, "");
    // A usable pattern: the button back.
    app->rename_template = "{name}-x";
    harness->frames(2);
    EXPECT_TRUE(enabled("Rename 3 photos"));
    // A good pattern only enables the button; with no click the files keep their names.
    EXPECT_EQ(names_in(lib.photos), (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
}

// A sidecar with the same stem must follow its photo, both when renaming and when undoing.
// Otherwise the edits kept beside a photo would lose it.
TEST_F(RenameUi, FourPhotosAreRenamedWithTheirSidecarsAndCommandZNamesThemBack) {
    start({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    if (IsSkipped()) return;
    for (const char* s : {"a.xmp", "b.xmp", "c.xmp", "d.xmp"}) std::ofstream(lib.photos / s) << s;
    select({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    open_window("trip-{seq:3}");
    ASSERT_TRUE(click(rename_button()));
    EXPECT_EQ(app->status_text, "Renamed 4 files \u2014 \u2318Z to undo");
    EXPECT_EQ(app->rename_template, std::nullopt);
    EXPECT_EQ(rename_window(), nullptr);
    EXPECT_EQ(names_in(lib.photos), (std::set<std::string>{"trip-001.jpg", "trip-001.xmp", "trip-002.jpg", "trip-002.xmp",
                                                           "trip-003.jpg", "trip-003.xmp", "trip-004.jpg", "trip-004.xmp"}));
    // Ordered by id, so this also shows that each photo kept its row and got the number matching
    // its place.
    EXPECT_EQ(column("SELECT name FROM photo ORDER BY id"),
              (Texts{"trip-001.jpg", "trip-002.jpg", "trip-003.jpg", "trip-004.jpg"}));
    key(Key::Z, mods::command);
    EXPECT_EQ(app->status_text, "Undone");
    EXPECT_EQ(names_in(lib.photos), (std::set<std::string>{"a.jpg", "a.xmp", "b.jpg", "b.xmp", "c.jpg", "c.xmp",
                                                           "d.jpg", "d.xmp"}));
    EXPECT_EQ(column("SELECT name FROM photo ORDER BY id"), (Texts{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
}

TEST_F(RenameUi, ARenameThatFailsPartWayCanBeUndone) {
    // The second photo's file cannot be renamed: gone from disk, or (where the test is not run by
    // the superuser, who writes anywhere) in a folder made read-only.
    struct Case {
        const char* what;
        bool read_only;
    };
    for (const Case c : {Case{"the second file is missing", false}, Case{"the second folder is read-only", true}}) {
        SCOPED_TRACE(c.what);
        // The photos lie in separate folders, so that the second rename can be made to fail
        // without touching the first.
        start({"x/a.jpg", "y/b.jpg"});
        if (IsSkipped()) return;
        const fs::path second = lib.photos / "y";
        if (c.read_only) {
            // Renaming needs write permission on the folder, not on the file, so it is taken from
            // the folder for everyone.
            fs::permissions(second, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
            // Still writable means that permissions do not hold this user back. The folder is
            // restored and the case left out, as the rename would succeed.
            if (::access(second.c_str(), W_OK) == 0) {
                fs::permissions(second, fs::perms::owner_write, fs::perm_options::add);
                continue;
            }
        } else {
            fs::remove(second / "b.jpg");
        }
        select({"x/a.jpg", "y/b.jpg"});
        open_window("new-{seq:3}");
        ASSERT_TRUE(click(rename_button()));
        // Put back right after the click and before the checks, so that a failing assertion cannot
        // leave a folder that cannot be cleaned up.
        fs::permissions(second, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_TRUE(app->status_text.starts_with("Rename failed: io error: ")) << app->status_text;
        EXPECT_TRUE(app->status_text.ends_with(" \u2014 \u2318Z to undo")) << app->status_text;
        EXPECT_EQ(rename_window(), nullptr);
        // The first photo keeps its new name: a failure does not roll back what was already done,
        // it leaves that to the undo.
        EXPECT_EQ(names_in(lib.photos / "x"), std::set<std::string>{"new-001.jpg"});
        ASSERT_EQ(app->library_undo.size(), 1u);
        key(Key::Z, mods::command);
        EXPECT_EQ(app->status_text, "Undone");
        EXPECT_EQ(names_in(lib.photos / "x"), std::set<std::string>{"a.jpg"});
        // b.jpg never changed its name, so after the undo both rows are as they were.
        EXPECT_EQ(column("SELECT name FROM photo ORDER BY id"), (Texts{"a.jpg", "b.jpg"}));
    }
}

// The first photo in order is the one missing, so the rename stops before any file has changed.
// There is then nothing to undo, the message must not offer it, and b.jpg is left alone.
TEST_F(RenameUi, ARenameThatFailsAtOnceLeavesNothingToUndo) {
    start({"a.jpg", "b.jpg"});
    if (IsSkipped()) return;
    fs::remove(lib.photos / "a.jpg");
    select({"a.jpg", "b.jpg"});
    open_window("new-{seq:3}");
    ASSERT_TRUE(click(rename_button()));
    EXPECT_TRUE(app->status_text.starts_with("Rename failed: io error: ")) << app->status_text;
    EXPECT_EQ(app->status_text.find("\u2318Z"), std::string::npos) << app->status_text;
    EXPECT_TRUE(app->library_undo.empty());
    EXPECT_EQ(names_in(lib.photos), std::set<std::string>{"b.jpg"});
}

TEST(RenamePreviews, AreWorkedOutAgainOnlyWhenThePatternOrATargetChanged) {
    std::vector<catalog::PhotoRecord> photos(3);
    for (std::size_t i = 0; i < photos.size(); ++i) {
        photos[i].id = static_cast<std::int64_t>(i + 1);
        photos[i].name = fmt::format("p{}.jpg", i + 1);
        photos[i].ext = "jpg";
    }
    ui::RenamePreviews previews;
    // Given as 3, 1 on purpose: targets follow the order of `photos`, so the result is p1 and then
    // p3.
    const std::vector<std::int64_t> ids{3, 1};
    // Returns whether the names were worked out again, which is what the test follows from call to
    // call.
    EXPECT_TRUE(views::refresh_rename_previews(previews, "{name}", photos, ids));
    EXPECT_EQ(previews.names, (std::vector<std::expected<std::string, std::string>>{"p1", "p3"}));
    EXPECT_FALSE(views::refresh_rename_previews(previews, "{name}", photos, ids));
    // photos[2] is p3, the second target. Its name is unchanged, but a pattern may use any field,
    // so a change to the record is enough.
    photos[2].rating = 4;
    EXPECT_TRUE(views::refresh_rename_previews(previews, "{name}", photos, ids)) << "a target's record changed";
    EXPECT_EQ(previews.targets[1].rating, 4);
    // photos[1] is p2, which is not among the ids, so the stored previews still hold.
    photos[1].rating = 2;
    EXPECT_FALSE(views::refresh_rename_previews(previews, "{name}", photos, ids)) << "not a target";
    EXPECT_TRUE(views::refresh_rename_previews(previews, "{name}-{seq}", photos, ids));
    // p3 gets 002 and not 003: the counter runs over the targets, not over all photos.
    EXPECT_EQ(previews.names, (std::vector<std::expected<std::string, std::string>>{"p1-001", "p3-002"}));
    const std::vector<std::int64_t> fewer{1};
    // The remaining photo and the pattern are unchanged; the smaller set of targets alone calls
    // for new previews.
    EXPECT_TRUE(views::refresh_rename_previews(previews, "{name}-{seq}", photos, fewer));
    EXPECT_EQ(previews.names.size(), 1u);
    EXPECT_TRUE(views::refresh_rename_previews(previews, "{name}-{seq}", photos, ids)) << "a target more";
    EXPECT_EQ(previews.names.size(), 2u);
}

}  // namespace
}  // namespace vantorel::ui_test
