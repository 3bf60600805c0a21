/*
 * Runs the library's commands through keys, buttons and direct App calls, and checks that each can
 * be taken back. A command that succeeds pushes a record on app->library_undo, Cmd+Z takes the
 * newest record off and reverses it in the catalog and on disk, and status_text tells the outcome,
 * which the toast shows. LibraryUndoTest covers the records, keys, failures and the toast;
 * TrashBarTest covers the Trash bar and the window that asks before files are deleted. A test
 * calls start first and returns if that skipped, since a skip inside start leaves only start
 * itself.
 */
#include "vantorel/ui/app/library_undo.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "library_undo_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/library_undo.hpp"
#include "vantorel/ui/views/toast/toast.hpp"

namespace vantorel::ui_test {
namespace {

using ui::LibraryUndo;

// A fresh catalog numbers its photos from 1 in the order given, so the SQL texts below can name
// a.jpg as 1 and d.jpg as 4.
const std::vector<std::string> kFive = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
// One text for each photo, such as "4:-" for photo 4 outside a stack; the dash stands for NULL,
// which would otherwise make the whole joined text NULL.
constexpr const char* kStacks = "SELECT id || ':' || COALESCE(stack, '-') FROM photo ORDER BY id";

// A file that cannot be opened reads as an empty text, so a missing sidecar shows up as a failed
// comparison.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- Undo of each kind of record ----

class LibraryUndoTest : public LibraryUi {};

// Each case starts with a fresh catalog, runs one command, and checks that exactly one record of
// the expected kind waits. Then it presses Cmd+Z and checks the catalog, the disk and the app.
TEST_F(LibraryUndoTest, EachRecordKindIsUndoneByCommandZ) {
    struct Case {
        const char* what;
        std::vector<std::string> photos;
        // Runs the command (leaving one record on the stack) and checks what it did.
        std::function<void(LibraryUndoTest&)> command;
        // The index of the alternative that the record's change variant holds: 0 trash, 1 stack, 2
        // virtual copy, 3 rename, 4 album. Reordering the variant's alternatives breaks these
        // numbers.
        std::size_t tag;
        // Checks the catalog and the disk after the undo.
        std::function<void(LibraryUndoTest&)> undone;
    };
    // Carries the stacks from the unstack command to its check after the undo. Being static, it
    // can be used by the lambdas without a capture.
    static Texts stacks_before;
    const Case cases[] = {
        {"two photos trashed and put back", {"a.jpg", "b.jpg", "c.jpg"},
         [](LibraryUndoTest& t) {
             t.select({"a.jpg", "c.jpg"});
             t.key(Key::Delete);
             EXPECT_EQ(t.app->status_text, "2 photos moved to Trash \u2014 \u2318Z to undo");
             EXPECT_EQ(t.trashed(), 2);
         },
         0,
         [](LibraryUndoTest& t) {
             EXPECT_EQ(t.trashed(), 0);
             EXPECT_EQ(t.app->photos.size(), 3u);
         }},
        {"one member of a stack of three unstacked", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"},
         [](LibraryUndoTest& t) {
             // A closed stack lists only its top photo; with stacks open the three members stay in
             // the list after they are stacked, b among them.
             t.app->query.stacks_open = true;
             t.select({"a.jpg", "b.jpg", "c.jpg"});
             t.key(Key::G, mods::command);
             EXPECT_EQ(t.app->status_text, "Stacked");
             stacks_before = t.column(kStacks);
             // Drops the record that stacking pushed, so that the one left at the end belongs to
             // the unstacking.
             t.app->library_undo.clear();
             t.select({"b.jpg"});
             t.key(Key::G, mods::command_shift);
             EXPECT_EQ(t.app->status_text, "Unstacked");
             // Only b was selected, yet the whole stack of three is dissolved. The record
             // therefore has to remember each member's earlier value, not just b's.
             EXPECT_EQ(t.column(kStacks), (Texts{"1:-", "2:-", "3:-", "4:-"}));
         },
         1,
         [](LibraryUndoTest& t) {
             EXPECT_EQ(t.column(kStacks), stacks_before);
             // These three checks guard the comparison above: they show that the remembered state
             // really had a stack with photo 1 in it and photo 4 outside.
             EXPECT_EQ(stacks_before.size(), 4u);
             EXPECT_EQ(stacks_before.back(), "4:-");
             EXPECT_NE(stacks_before.front(), "1:-");
         },
        },
        {"a virtual copy removed, its original kept", {"a.jpg", "b.jpg"},
         [](LibraryUndoTest& t) {
             t.app->open_photo(t.id("b.jpg"));
             t.key(Key::Quote, mods::command);
             EXPECT_EQ(t.app->status_text, "Virtual copy created");
             // The copy is a row of its own that points to b, photo 2, through copy_of. The undo
             // deletes that row, and ids 1 and 2 remain.
             EXPECT_EQ(t.rows("SELECT COUNT(*) FROM photo WHERE copy_of = 2"), 1);
             EXPECT_EQ(t.app->open_photo_id, t.id("b.jpg"));
         },
         2,
         [](LibraryUndoTest& t) {
             EXPECT_EQ(t.column("SELECT id FROM photo ORDER BY id"), (Texts{"1", "2"}));
             EXPECT_EQ(t.app->open_photo_id, t.id("b.jpg"));
         }},
        {"renamed files and sidecars named back last first", {"a.jpg", "b.jpg"},
         [](LibraryUndoTest& t) {
             std::ofstream(t.lib.photos / "a.xmp") << "sidecar a";
             std::ofstream(t.lib.photos / "b.xmp") << "sidecar b";
             // b becomes c, which frees b for a: undone in this order, c could not take b's name back.
             t.app->rename_photos({{t.id("b.jpg"), "c"}, {t.id("a.jpg"), "b"}});
             EXPECT_EQ(t.app->status_text, "Renamed 2 files \u2014 \u2318Z to undo");
             EXPECT_EQ(names_in(t.lib.photos), (std::set<std::string>{"b.jpg", "b.xmp", "c.jpg", "c.xmp"}));
             // Names alone cannot tell the files apart, as a b.xmp exists before and after. Its
             // content shows that this one came from a.
             EXPECT_EQ(read_text(t.lib.photos / "b.xmp"), "sidecar a");
         },
         3,
         [](LibraryUndoTest& t) {
             EXPECT_EQ(names_in(t.lib.photos), (std::set<std::string>{"a.jpg", "a.xmp", "b.jpg", "b.xmp"}));
             EXPECT_EQ(read_text(t.lib.photos / "a.xmp"), "sidecar a");
             EXPECT_EQ(read_text(t.lib.photos / "b.xmp"), "sidecar b");
             EXPECT_EQ(t.column("SELECT name FROM photo ORDER BY id"), (Texts{"a.jpg", "b.jpg"}));
         }},
        {"an album that held two of five added photos keeps those two", kFive,
         [](LibraryUndoTest& t) {
             // b and d are members before the command, so adding five photos adds three. The
             // record may name only those three: an undo that took out the whole selection would
             // empty the album.
             auto album = t.app->catalog.create_album("Trip");
             ASSERT_TRUE(album);
             const std::vector<std::int64_t> members{t.id("b.jpg"), t.id("d.jpg")};
             ASSERT_TRUE(t.app->catalog.add_to_album(*album, members));
             t.select(kFive);
             t.app->add_selection_to_album(*album);
             EXPECT_EQ(t.app->status_text, "Added 3 photos to album");
             EXPECT_EQ(t.rows("SELECT COUNT(*) FROM album_photo"), 5);
         },
         4,
         [](LibraryUndoTest& t) {
             EXPECT_EQ(t.column("SELECT photo FROM album_photo ORDER BY pos"), (Texts{"2", "4"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.photos);
        if (IsSkipped()) return;
        c.command(*this);
        ASSERT_EQ(app->library_undo.size(), 1u);
        EXPECT_EQ(app->library_undo.back().change.index(), c.tag);
        // Written behind the app's back between the command and the undo, so the new title can
        // reach app->photos only through a reload that the undo makes.
        mark();
        key(Key::Z, mods::command);
        EXPECT_EQ(app->status_text, "Undone");
        EXPECT_TRUE(reloaded());
        EXPECT_TRUE(app->library_undo.empty());
        c.undone(*this);
    }
}

// With no record the call returns false and leaves both the status text and the photo list as they
// were.
TEST_F(LibraryUndoTest, AnEmptyStackUndoesNothingAndDoesNotReload) {
    start({"a.jpg"});
    if (IsSkipped()) return;
    mark();
    EXPECT_FALSE(app->undo_library_action());
    EXPECT_EQ(app->status_text, "");
    EXPECT_FALSE(reloaded());
}

// A record is taken off the stack even when its reversal fails. Were it kept, each further Cmd+Z
// would fail on it again and never reach the older ones.
TEST_F(LibraryUndoTest, AFailedReversalIsGoneAndTheNextUndoesTheRecordBeneath) {
    start({"a.jpg", "b.jpg", "c.jpg"});
    if (IsSkipped()) return;
    trash({"a.jpg"});
    trash({"b.jpg"});
    ASSERT_EQ(app->library_undo.size(), 2u);
    // The trigger refuses changes to the trashed column of photo 2 alone. It has to come after b
    // is trashed, or that step would be refused too.
    sql("CREATE TRIGGER refuse BEFORE UPDATE OF trashed ON photo WHEN OLD.id = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_EQ(app->photos.size(), 1u);
    mark();
    key(Key::Z, mods::command);
    EXPECT_EQ(app->status_text, "Undo failed: sqlite error: refused");
    // The list is reloaded after a failed undo as well.
    EXPECT_TRUE(reloaded());
    EXPECT_EQ(app->library_undo.size(), 1u);
    key(Key::Z, mods::command);
    EXPECT_EQ(app->status_text, "Undone");
    // a came back through the second undo; b stays in the trash, with no record left that could
    // bring it back.
    EXPECT_EQ(column("SELECT id || ':' || trashed FROM photo ORDER BY id"), (Texts{"1:0", "2:1", "3:0"}));
    EXPECT_TRUE(app->library_undo.empty());
}

// The undo deletes the row that is open and selected at that moment, so both states have to be
// cleared with it.
TEST_F(LibraryUndoTest, UndoingTheOpenVirtualCopyLeavesNothingOpenOnTheGoneRow) {
    start({"a.jpg"});
    if (IsSkipped()) return;
    app->open_photo(id("a.jpg"));
    app->create_virtual_copy();
    // Read before the undo, which takes the record off the stack.
    const std::int64_t copy = std::get<LibraryUndo::VirtualCopy>(app->library_undo.back().change).copy;
    app->select_only_and_open(copy);
    key(Key::Z, mods::command);
    EXPECT_EQ(app->status_text, "Undone");
    EXPECT_EQ(app->open_photo_id, std::nullopt);
    EXPECT_TRUE(app->selection.empty());
    EXPECT_EQ(rows("SELECT COUNT(*) FROM photo"), 1);
}

// ---- The commands and their keys ----

TEST_F(LibraryUndoTest, DeleteTrashesTheSelectionOnceAndLeavesNothingSelectedOrOpen) {
    start({"a.jpg", "b.jpg", "c.jpg"});
    if (IsSkipped()) return;
    // a is open and selected, and b joins the selection without being opened, so the command has
    // both states to clear.
    app->select_only_and_open(id("a.jpg"));
    app->selection.insert(id("b.jpg"));
    // Backspace and Delete in one frame.
    harness->queue_key(Key::Backspace);
    // The first key empties the selection, so the second finds nothing to trash. Otherwise a
    // second record would be pushed.
    harness->queue_key(Key::Delete);
    harness->frames(2);
    EXPECT_EQ(app->status_text, "2 photos moved to Trash \u2014 \u2318Z to undo");
    EXPECT_EQ(app->library_undo.size(), 1u);
    EXPECT_TRUE(app->selection.empty());
    EXPECT_EQ(app->open_photo_id, std::nullopt);
    EXPECT_EQ(app->photos.size(), 1u);
    // The flag in the record tells the direction: true for photos moved to the trash, false for
    // photos put back.
    EXPECT_EQ(app->library_undo.back(), (LibraryUndo{LibraryUndo::Trash{true, {id("a.jpg"), id("b.jpg")}}}));
    key(Key::Z, mods::command);
    EXPECT_EQ(app->status_text, "Undone");
    EXPECT_EQ(trashed(), 0);
}

// The keys must neither trash a photo that is already there nor put it back, and the selection
// stays as it was.
TEST_F(LibraryUndoTest, InTheTrashViewTheKeysMoveNothing) {
    start({"a.jpg", "b.jpg"});
    if (IsSkipped()) return;
    trash({"a.jpg"});
    // Drops the record that trash() pushed and the text it left, so what is found afterwards could
    // only come from the two keys.
    app->library_undo.clear();
    app->status_text.clear();
    app->query.source = catalog::source::Trash{};
    app->reload_photos();
    select({"a.jpg"});
    key(Key::Delete);
    key(Key::Backspace);
    EXPECT_EQ(app->status_text, "");
    EXPECT_TRUE(app->library_undo.empty());
    EXPECT_EQ(column("SELECT id || ':' || trashed FROM photo ORDER BY id"), (Texts{"1:1", "2:0"}));
    EXPECT_EQ(app->selection, (std::set<std::int64_t>{id("a.jpg")}));
}

// A stack needs two photos. With one selected the command gives a hint and stops before it writes,
// records or reloads anything.
TEST_F(LibraryUndoTest, StackingOnePhotoAsksForTwo) {
    start({"a.jpg", "b.jpg"});
    if (IsSkipped()) return;
    select({"a.jpg"});
    mark();
    key(Key::G, mods::command);
    EXPECT_EQ(app->status_text, "Select two or more photos to stack them (\u2318-click).");
    EXPECT_TRUE(app->library_undo.empty());
    EXPECT_FALSE(reloaded());
    EXPECT_EQ(column(kStacks), (Texts{"1:-", "2:-"}));
}

// Triggers make SQLite abort the statement a command needs, and the trigger's text comes back in
// the status line. A failed command leaves the catalog as it was, pushes no record and does not
// reload, unlike a failed undo.
TEST_F(LibraryUndoTest, FailuresSayWhatFailedAndPushNothing) {
    struct Case {
        const char* what;
        const char* trigger;  // none: the command fails by itself
        std::function<void(ui::App&)> command;
        const char* status;
    };
    const Case cases[] = {
        {"trash", "CREATE TRIGGER refuse BEFORE UPDATE OF trashed ON photo BEGIN SELECT RAISE(ABORT, 'refused'); END",
         [](ui::App& a) { a.trash_selected(true); }, "Trash failed: sqlite error: refused"},
        {"put all back", "CREATE TRIGGER refuse BEFORE UPDATE OF trashed ON photo BEGIN SELECT RAISE(ABORT, 'refused'); END",
         [](ui::App& a) { a.put_all_back(); }, "Put back failed: sqlite error: refused"},
        {"stack", "CREATE TRIGGER refuse BEFORE UPDATE OF stack ON photo BEGIN SELECT RAISE(ABORT, 'refused'); END",
         [](ui::App& a) { a.stack_selected(true); }, "Stack failed: sqlite error: refused"},
        {"virtual copy", "CREATE TRIGGER refuse BEFORE INSERT ON photo BEGIN SELECT RAISE(ABORT, 'refused'); END",
         [](ui::App& a) { a.create_virtual_copy(); }, "Virtual copy failed: sqlite error: refused"},
        {"add to an album that is not there", nullptr, [](ui::App& a) { a.add_selection_to_album(77); },
         "Add to album failed: sqlite error: FOREIGN KEY constraint failed"},
    };
    start({"a.jpg", "b.jpg", "c.jpg"});
    if (IsSkipped()) return;
    // Put all back needs a photo in the trash: the trigger fires for each updated row, so with an
    // empty trash it would not fire at all.
    sql("UPDATE photo SET trashed = 1 WHERE id = 3");
    app->reload_photos();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The triggers share one name, so the former case's has to go before the next can be
        // created.
        sql("DROP TRIGGER IF EXISTS refuse");
        if (c.trigger) sql(c.trigger);
        // Set again for each case: stacking needs the two selected photos, and the virtual copy is
        // made from the open one.
        app->select_only_and_open(id("a.jpg"));
        app->selection.insert(id("b.jpg"));
        app->library_undo.clear();
        app->status_text.clear();
        // The triggers watch the trashed and stack columns and inserts, so this title update
        // passes them.
        mark();
        c.command(*app);
        EXPECT_EQ(app->status_text, c.status);
        EXPECT_TRUE(app->library_undo.empty());
        EXPECT_FALSE(reloaded());
    }
    EXPECT_EQ(column("SELECT id || ':' || trashed || ':' || COALESCE(stack, '-') FROM photo ORDER BY id"),
              (Texts{"1:0:-", "2:0:-", "3:1:-"}));
}

// ---- The Trash bar and "Delete files?" ----

class TrashBarTest : public LibraryUi {
protected:
    // Photos a, b, c (with sidecars) trashed a and b, in the Trash view with the bar.
    void start_in_trash() {
        // The skip or a failed assertion in start returns to here only, so this method checks for
        // a skip and the tests that call it check once more.
        start({"a.jpg", "b.jpg", "c.jpg"}, true);
        if (IsSkipped()) return;
        // b gets no sidecar on purpose. Deleting the trashed photos then concerns three files:
        // a.jpg, a.xmp and b.jpg.
        for (const char* s : {"a.xmp", "c.xmp"}) std::ofstream(lib.photos / s) << s;
        // This leaves one record on the undo stack, which several tests count on.
        trash({"a.jpg", "b.jpg"});
        app->status_text.clear();
        // A changed source takes effect with the reload that follows, not by itself.
        app->query.source = catalog::source::Trash{};
        app->reload_photos();
        harness->frames(2);
    }
    // The bar's items left to right: the label, then the buttons.
    struct BarItem {
        const char* label;
        // The primary button is measured with icon_text_button_size and the others with
        // theme_button_size, so the flag decides how far the next button is shifted.
        bool primary;
    };
    // Tests name a button by its place here: 0 puts all back, 1 puts back the selection, 2 removes
    // from the catalog, 3 deletes files. The labels also make the ImGui ids, so they must match
    // the bar's exactly.
    static constexpr BarItem kButtons[] = {
        {"Put all back", true}, {"Put back selected", false}, {"Remove from catalog", false}, {"Delete files\u2026", false}};
    // The middle of the bar's button; none when it is not where the row puts it.
    std::optional<ImVec2> bar_button(std::size_t index) {
        ImGuiWindow* w = window(kBarHostName);
        if (!w) return std::nullopt;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // The walk starts behind the label, whose width depends on the trash count, and then adds
        // the width and spacing of each button before the wanted one. For index 2 that is two
        // buttons.
        float x = w->ContentRegionRect.Min.x +
                  ui::theme::measure(ui::theme::TextStyle::Body, views::trash_bar_text(app->sidebar_counts.trash)).x +
                  spacing;
        for (std::size_t i = 0; i < index; ++i)
            x += (kButtons[i].primary ? ui::widgets::icon_text_button_size(ui::icons::Icon::None, kButtons[i].label)
                                      : ui::widgets::theme_button_size(kButtons[i].label))
                     .x +
                 spacing;
        // The point lies 6 pixels inside the button's left edge, at half the primary height.
        const ImVec2 at(x + 6, w->ContentRegionRect.Min.y + ui::theme::Metrics::primary_height / 2);
        // The hover test is what gives the result its worth: a point comes back only if the button
        // with that label really lies there, so a wrong order or width gives none.
        if (!hovers(at, w->GetID(kButtons[index].label))) return std::nullopt;
        return at;
    }
    // Need not exist: names_in gives an empty set for a folder that is not there.
    fs::path trash_files() const { return testing::trash_folder() / "files"; }
};

TEST_F(TrashBarTest, TheBarReadsTheTrashCountAndHasItsFourButtonsInOrder) {
    start_in_trash();
    if (IsSkipped()) return;
    EXPECT_TRUE(drew("2 photos in the Library Trash. Files stay on disk."));
    for (std::size_t i = 0; i < std::size(kButtons); ++i) EXPECT_TRUE(bar_button(i)) << kButtons[i].label;
    // The label is the secondary text colour; so is the row on the light palette.
    EXPECT_EQ(views::trash_bar_text(0), "0 photos in the Library Trash. Files stay on disk.");
    testing::keep_shot(*harness, "trash_bar_dark");
    app->dark = false;
    harness->frames(2);
    // The dark and the light palette must give the same layout, so the buttons are looked for
    // again.
    for (std::size_t i = 0; i < std::size(kButtons); ++i) EXPECT_TRUE(bar_button(i)) << kButtons[i].label;
    testing::keep_shot(*harness, "trash_bar_light");
}

// Putting photos back is a record of its own, and undoing it sends the same two photos to the
// trash again.
TEST_F(TrashBarTest, PutAllBackIsUndoable) {
    start_in_trash();
    if (IsSkipped()) return;
    ASSERT_TRUE(click(bar_button(0)));
    EXPECT_EQ(app->status_text, "2 photos put back");
    EXPECT_EQ(trashed(), 0);
    EXPECT_EQ(app->library_undo.back(), (LibraryUndo{LibraryUndo::Trash{false, {id("a.jpg"), id("b.jpg")}}}));
    key(Key::Z, mods::command);
    EXPECT_EQ(app->status_text, "Undone");
    EXPECT_EQ(trashed(), 2);
}

TEST_F(TrashBarTest, PutBackSelectedWithNothingSelectedOrOpenChangesNothing) {
    start_in_trash();
    if (IsSkipped()) return;
    // The stack is not empty here, since the setup trashed two photos; the check is that its size
    // does not change.
    const std::size_t records = app->library_undo.size();
    ASSERT_TRUE(click(bar_button(1)));
    EXPECT_EQ(app->status_text, "");
    EXPECT_EQ(trashed(), 2);
    EXPECT_EQ(app->library_undo.size(), records);
    select({"b.jpg"});
    ASSERT_TRUE(click(bar_button(1)));
    EXPECT_EQ(app->status_text, "1 photos put back \u2014 \u2318Z to undo");
    EXPECT_EQ(column("SELECT id || ':' || trashed FROM photo ORDER BY id"), (Texts{"1:1", "2:0", "3:0"}));
}

// Once the rows are gone, the records that name their ids have nothing to act on, so the whole
// stack is emptied. The files on disk are not touched.
TEST_F(TrashBarTest, RemoveFromCatalogKeepsTheFilesAndEmptiesTheUndoStack) {
    start({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}, true);
    if (IsSkipped()) return;
    trash({"a.jpg", "b.jpg", "c.jpg"});
    app->query.source = catalog::source::Trash{};
    app->reload_photos();
    harness->frames(2);
    ASSERT_TRUE(click(bar_button(2)));
    EXPECT_EQ(app->status_text, "3 photos removed from the catalog (files kept on disk)");
    EXPECT_EQ(column("SELECT name FROM photo"), (Texts{"d.jpg"}));
    EXPECT_EQ(names_in(lib.photos), (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    EXPECT_TRUE(app->library_undo.empty());
    // Neither the toast nor Cmd+Z has anything to undo.
    EXPECT_FALSE(drew("Undo"));
    // Set by hand to imitate the text of a real trashing while no record waits. The search for
    // "Undo" minds the case, so the "undo" at the end of this text does not match it; only the
    // toast's button would.
    app->status_text = "1 photos moved to Trash \u2014 \u2318Z to undo";
    harness->frames(2);
    ImGuiWindow* toast = window(views::kToastWindow);
    ASSERT_NE(toast, nullptr);
    EXPECT_FALSE(drew("Undo"));
    key(Key::Z, mods::command);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM photo"), 1);
}

// The removed rows must vanish from the open photo, the anchor and the selection, while the
// selected photo that was not removed keeps its place.
TEST_F(TrashBarTest, RemovedPhotosAreNeitherOpenNorSelectedAfterwards) {
    start_in_trash();
    if (IsSkipped()) return;
    app->select_only_and_open(id("a.jpg"));
    app->selection.insert(id("c.jpg"));  // outside the Trash: stays
    ASSERT_TRUE(click(bar_button(2)));
    EXPECT_EQ(app->status_text, "2 photos removed from the catalog (files kept on disk)");
    EXPECT_EQ(app->open_photo_id, std::nullopt);
    EXPECT_EQ(app->grid_anchor, std::nullopt);
    EXPECT_EQ(app->selection, (std::set<std::int64_t>{id("c.jpg")}));
}

// The photos are still in the catalog after a refused delete, so the earlier record still applies
// and Cmd+Z must work. The list is reloaded here although the command failed.
TEST_F(TrashBarTest, AFailedRemoveKeepsTheUndoStack) {
    start_in_trash();
    if (IsSkipped()) return;
    sql("CREATE TRIGGER refuse BEFORE DELETE ON photo BEGIN SELECT RAISE(ABORT, 'refused'); END");
    mark();
    ASSERT_TRUE(click(bar_button(2)));
    EXPECT_EQ(app->status_text, "Remove failed: sqlite error: refused");
    EXPECT_TRUE(reloaded());
    EXPECT_EQ(rows("SELECT COUNT(*) FROM photo"), 3);
    ASSERT_EQ(app->library_undo.size(), 1u);
    key(Key::Z, mods::command);
    EXPECT_EQ(app->status_text, "Undone");
    EXPECT_EQ(trashed(), 0);
}

TEST_F(TrashBarTest, DeleteFilesMovesTheFilesAndTheirSidecarsToTheSystemTrash) {
    start_in_trash();
    if (IsSkipped()) return;
    // The button only opens the window; files move after the confirmation inside it.
    ASSERT_TRUE(click(bar_button(3)));
    EXPECT_TRUE(app->delete_dialog_open);
    harness->frame();  // a window fitting its content shows from its second frame
    ASSERT_NE(window(views::kDeleteFilesWindow), nullptr);
    EXPECT_TRUE(drew("Move the files of 2 photos in the Library Trash to the system Trash and remove them from the "
                     "catalog?"));
    EXPECT_TRUE(drew("You can get the files back from the system Trash. Edits stored only in the catalog are lost."));
    testing::keep_shot(*harness, "delete_files_dark");
    app->dark = false;
    harness->frames(2);
    testing::keep_shot(*harness, "delete_files_light");
    app->dark = true;
    harness->frames(2);

    ASSERT_TRUE(click(plain_button(views::kDeleteFilesWindow, "Move files to Trash")));
    EXPECT_EQ(app->status_text, "Moved 3 files to the system Trash");
    EXPECT_FALSE(app->delete_dialog_open);
    EXPECT_EQ(window(views::kDeleteFilesWindow), nullptr);
    EXPECT_TRUE(app->library_undo.empty());
    // c was never trashed, so its photo and its sidecar stay in the folder.
    EXPECT_EQ(names_in(lib.photos), (std::set<std::string>{"c.jpg", "c.xmp"}));
    EXPECT_EQ(names_in(trash_files()), (std::set<std::string>{"a.jpg", "a.xmp", "b.jpg"}));
    EXPECT_EQ(column("SELECT name FROM photo"), (Texts{"c.jpg"}));
    // The view still shows the Trash, which is empty now.
    EXPECT_TRUE(app->photos.empty());
}

TEST_F(TrashBarTest, AFailedDeleteSaysSoClosesTheWindowAndEmptiesTheStack) {
    start_in_trash();
    if (IsSkipped()) return;
    // A file where the system Trash's folder belongs: the bin takes nothing.
    fs::create_directories(testing::trash_folder().parent_path());
    // Has to follow start_in_trash, because start deletes whatever lies at this path. A plain file
    // there makes creating the folder beneath it fail with "Not a directory".
    std::ofstream(testing::trash_folder()) << "not a folder";
    app->delete_dialog_open = true;
    harness->frames(2);
    ASSERT_TRUE(click(plain_button(views::kDeleteFilesWindow, "Move files to Trash")));
    EXPECT_EQ(app->status_text, "Delete failed: io error: Error during a `trash` operation: Unable to create trash "
                                "directory " +
                                    testing::trash_folder().string() + ": Not a directory");
    EXPECT_FALSE(app->delete_dialog_open);
    // The undo stack is emptied even though nothing was moved: both photos stay in the trash and
    // their files in the folder.
    EXPECT_TRUE(app->library_undo.empty());
    EXPECT_EQ(trashed(), 2);
    EXPECT_EQ(names_in(lib.photos), (std::set<std::string>{"a.jpg", "a.xmp", "b.jpg", "c.jpg", "c.xmp"}));
    // Removes the blocking file, so that it does not outlast this test.
    fs::remove(testing::trash_folder());
}

// Both ways out must leave everything but the window unchanged: no status text, the record still
// waiting, no file moved.
TEST_F(TrashBarTest, CancelAndTheCloseButtonOnlyCloseTheWindow) {
    start_in_trash();
    if (IsSkipped()) return;
    for (const bool by_close : {false, true}) {
        SCOPED_TRACE(by_close ? "close button" : "Cancel");
        app->delete_dialog_open = true;
        harness->frames(2);
        ImGuiWindow* w = window(views::kDeleteFilesWindow);
        ASSERT_NE(w, nullptr);
        // Cancel stands to the right of the confirming button, so the search for it skips that
        // button's width first.
        ASSERT_TRUE(click(by_close ? close_button(w) : plain_button(views::kDeleteFilesWindow, "Cancel",
                                                                     {"Move files to Trash"})));
        EXPECT_FALSE(app->delete_dialog_open);
        EXPECT_EQ(window(views::kDeleteFilesWindow), nullptr);
        EXPECT_EQ(app->status_text, "");
        EXPECT_EQ(app->library_undo.size(), 1u);
        EXPECT_EQ(trashed(), 2);
        EXPECT_EQ(names_in(trash_files()), std::set<std::string>{});
    }
}

// The records describe changes to the catalog as it was before the restore and may not fit the
// rows of the backup, so they are dropped.
TEST_F(TrashBarTest, ARestoredBackupEmptiesTheUndoStack) {
    start_in_trash();
    if (IsSkipped()) return;
    auto backup = app->catalog.make_backup("manual");
    ASSERT_TRUE(backup) << backup.error().text();
    ASSERT_EQ(app->library_undo.size(), 1u);
    app->restore_catalog_backup(*backup, harness->gui());
    EXPECT_TRUE(app->library_undo.empty());
}

// ---- The toast's "Undo" ----

TEST_F(LibraryUndoTest, TheToastOffersUndoForEightSecondsWhileARecordWaits) {
    start({"a.jpg", "b.jpg"});
    if (IsSkipped()) return;
    select({"a.jpg", "b.jpg"});
    // The waits below run frames until the harness's clock reaches a time. Steps of 0.05 s are
    // fine enough for margins of 0.1 and 0.2 s around the limits.
    harness->frame_step = 0.05;
    key(Key::Delete);
    const double shown = harness->time();
    ImGuiWindow* toast = window(views::kToastWindow);
    ASSERT_NE(toast, nullptr);
    // The status text holds the Command sign, but the toast draws "Ctrl+" in its place.
    EXPECT_TRUE(drew("2 photos moved to Trash \u2014 Ctrl+Z to undo"));
    EXPECT_TRUE(drew("Undo"));
    harness->move_to(ImVec2(20, 300));
    while (harness->time() < shown + 7.8) harness->frame();
    EXPECT_EQ(app->status_text, "2 photos moved to Trash \u2014 \u2318Z to undo");
    const float y = toast->Pos.y + toast->Size.y / 2;
    std::optional<ImVec2> undo;
    // The place of the button inside the toast is not known, so the middle line is scanned in
    // steps of 3 pixels until its id is hovered.
    for (float x = toast->Pos.x + 2; x < toast->Pos.x + toast->Size.x && !undo; x += 3)
        if (hovers(ImVec2(x, y), toast->GetID("Undo"))) undo = ImVec2(x, y);
    ASSERT_TRUE(undo);
    // The harness is clicked directly because the fixture's click runs one more frame, after which
    // the last repaint entry would no longer be the click's.
    harness->click(*undo);
    EXPECT_EQ(harness->repaints().back(), 0.0) << "the grid drawn before the undo is drawn again at once";
    harness->frames(2);
    EXPECT_EQ(app->status_text, "Undone");
    EXPECT_TRUE(drew("Undone"));
    EXPECT_EQ(trashed(), 0);

    // The same text once the stack is empty: no "Undo", gone after 4 s.
    harness->move_to(ImVec2(20, 300));
    // With no record waiting the same text is an ordinary message. It must still stand at 3.9 s
    // and be gone at 4.1 s.
    app->status_text = "2 photos moved to Trash \u2014 \u2318Z to undo";
    harness->frame();
    const double again = harness->time();
    EXPECT_FALSE(drew("Undo"));
    while (harness->time() < again + 3.9) harness->frame();
    EXPECT_NE(app->status_text, "");
    while (harness->time() < again + 4.1) harness->frame();
    EXPECT_EQ(app->status_text, "");
}

// Completes the test before it, which clicks at 7.8 s: here nobody clicks. At 4.5 s an ordinary
// message would be gone and this one must still stand; at 8.1 s it must have been cleared.
TEST_F(LibraryUndoTest, ATrashedRecordTimesOutOnlyAfterEightSeconds) {
    start({"a.jpg"});
    if (IsSkipped()) return;
    select({"a.jpg"});
    harness->frame_step = 0.05;
    harness->move_to(ImVec2(20, 300));
    key(Key::Delete);
    const double shown = harness->time();
    while (harness->time() < shown + 4.5) harness->frame();
    EXPECT_EQ(app->status_text, "1 photos moved to Trash \u2014 \u2318Z to undo");
    while (harness->time() < shown + 8.1) harness->frame();
    EXPECT_EQ(app->status_text, "");
}

}  // namespace
}  // namespace vantorel::ui_test
