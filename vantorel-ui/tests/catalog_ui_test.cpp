/*
 * Runs an App in a UI harness and judges by mouse moves, clicks, pixels read back and files on
 * disk how catalog checks, backups and restores show themselves. The fixture owns a small photo
 * library, the harness and the App; start() or show_settings() has to come first, since it makes
 * the App. A frame starts the first check on a worker, and later frames poll for its report, which
 * settles the health, the status text and the backup note. Buttons are found by sweeping the mouse
 * down a computed column until ImGui names the wanted id as hovered. A gate can hold a worker back
 * so that a test sees the state in between. Tests of the text functions stand beside these and
 * need no App.
 */
#include "vantorel/ui/views/library/catalog_ui.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "ui_shots.hpp"
#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/settings/settings.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace views = ui::views;
using ui::CatalogHealth;
using State = ui::CatalogHealth::State;

// The height has to stay well above the 640 at which the badge's window sits, or the badge would
// be drawn outside the picture whose pixels are read.
constexpr std::uint32_t kW = 1000, kH = 700;
// Where the test's own window shows the badge.
const ImVec2 kBadgeHost{20, 640};
// Used both to open the window and to look it up again by name, so the two cannot drift apart.
constexpr const char* kBadgeHostName = "badge-host";
// Spelled out in full rather than built from ui::kCheckStopped, so a change to that wording shows
// up as a failing comparison.
constexpr const char* kCheckStoppedStatus =
    "The catalog has problems: the catalog check stopped before it finished. Restore a backup in Settings.";

const ui::theme::Palette& palette() { return ui::theme::dark_palette(); }

// TZ for the test's duration.
class ZoneFor {
public:
    // The old value is copied before setenv, which may overwrite or free the text getenv pointed
    // at. Without tzset the C library could go on using the zone it had read earlier.
    explicit ZoneFor(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A variable that was not set is removed again rather than set to an empty text, since TZ=""
    // is a setting of its own and not the same as no TZ.
    ~ZoneFor() {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

// A check body that waits for the gate, then sends what it was given.
struct Gate {
    // Guards open and sent, which the worker and the test thread both touch.
    std::mutex mutex;
    std::condition_variable cv;
    // Nothing sets this back to false: after the first release, each later body of the same gate
    // passes straight through.
    bool open = false;
    // Set after the send and under the mutex, so a test that reads true while holding the mutex
    // knows the message has already gone out.
    bool sent = false;

    // Harmless to call again, which matters because TearDown releases the gate even when the test
    // has done so.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    // The returned function keeps a pointer to this gate and its own copy of the message, so the
    // gate must outlive the worker that runs it. It ignores the path and the backup flag: no
    // catalog is read and no backup is made.
    ui::CatalogCheckBody body(ui::CatalogCheckMsg msg) {
        return [this, msg](const ui::CatalogCheckSender& tx, const fs::path&, bool) {
            std::unique_lock lock(mutex);
            // The predicate covers a wake-up without a release as well as a release that came
            // before the worker got here; in the second case the wait returns at once.
            cv.wait(lock, [&] { return open; });
            tx.send(msg);
            sent = true;
        };
    }
};

// Sets a file's modified time (seconds since 1970).
void set_mtime(const fs::path& path, std::time_t seconds) {
    // The first field is the access time and the second the modified time; utime sets both. A
    // failed ASSERT here leaves only this helper, and the calling test runs on.
    const ::utimbuf times{seconds, seconds};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// A missing folder, or a plain file in its place, gives an empty list instead of an exception. The
// order of the entries is unspecified, so callers may rely on the count, or on the entry when
// there is just one.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    return out;
}

// An App over a catalog of two photos in a harness; each frame runs App::ui_frame (or, for the
// polling table, only the badge) and then the badge in a window of the test's own.
class CatalogUi : public ::testing::Test {
public:
    // BadgeOnly leaves App::ui_frame out, so the repaint requests the harness records are not
    // mixed with those of the grid or other views. FrameWithoutBadge is for tests that need only
    // the App's own windows.
    enum class Body : std::uint8_t { Frame, BadgeOnly, FrameWithoutBadge };

    // Makes the App but runs no frame, so a test can still swap the check body or damage the
    // catalog before the first check starts. A skip or a failed ASSERT in here returns only from
    // this method; callers have to ask IsSkipped() or HasFatalFailure() themselves.
    void start(Body body = Body::Frame, const std::function<void()>& before_app = {}) {
        auto made = testing::UiHarness::create(kW, kH);
        if (!made) GTEST_SKIP() << made.error();
        harness = std::move(*made);
        ids = lib.add_jpegs({"a.jpg", "b.jpg"});
        if (before_app) before_app();
        auto a = make_app(*harness, lib.options());
        ASSERT_TRUE(a);
        app = std::move(*a);
        harness->set_body([this, body](ui::gui::Gui& gui) {
            // ui_frame is not run in this mode, so the theme is applied by hand before the badge
            // is drawn.
            if (body == Body::BadgeOnly) ui::theme::apply_theme(gui.context(), true);
            else app->ui_frame(gui, {false});
            if (body == Body::FrameWithoutBadge) return;
            ImGui::SetNextWindowPos(kBadgeHost);
            ImGui::Begin(kBadgeHostName, nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings);
            views::catalog_status_badge(gui, *app, palette());
            ImGui::End();
        });
    }
    // The App with the Settings window open and its first check taken; false when the test
    // skipped or failed on the way. `schedule` is stored before that first check.
    bool show_settings(std::optional<std::string> schedule = std::nullopt, Body body = Body::FrameWithoutBadge) {
        start(body);
        if (IsSkipped() || HasFatalFailure()) return false;
        // With "manual" the first check writes no backup, so a test can count files from zero.
        // Without a stored schedule that check makes one, as the DueBackupMade case shows, and it
        // counts in later file totals.
        if (schedule && !app->catalog.set_meta("backup.every", *schedule)) return false;
        // Set before the frames that wait for the report, so the window has been laid out by the
        // time a test looks for its buttons.
        app->settings_window_open = true;
        const bool taken = report_taken();
        EXPECT_TRUE(taken);
        return taken;
    }
    fs::path backups() const { return lib.catalog.parent_path() / "Backups"; }

    // Frames until `done` holds, for up to five seconds.
    template <class Done>
    bool frames_until(Done done) {
        // The condition is tested after a frame, so at least one frame runs even if it held
        // beforehand. Running out of time returns false without failing the test; callers assert
        // on the result.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            harness->frame();
            if (done()) return true;
            // Gives the workers time to run between two polls instead of spinning through frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool report_taken() {
        // check_results is also empty before the first check, so check_started is needed to tell
        // "not begun" from "report taken". Once a report has been taken this holds after a single
        // frame, so a new check must be started before waiting for it.
        return frames_until([&] { return app->check_started && !app->check_results; });
    }

    ImGuiWindow* window(const char* name) {
        // FindWindowByName, GImGui and GetStyle work on the current context, so the harness's own
        // is made current first. Helpers that start by looking up a window rely on this for what
        // they read afterwards.
        ImGui::SetCurrentContext(harness->gui().context());
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        // ImGui keeps a window in its list after it stops being drawn. Active tells whether it was
        // part of the latest frame, so a closed window counts as absent here.
        return w && w->Active ? w : nullptr;
    }
    ImGuiWindow* settings() { return window(views::kSettingsWindow); }
    ImGuiWindow* backup_list() {
        ImGuiWindow* parent = settings();
        if (!parent) return nullptr;
        // ImGui builds a child window's name from the parent's name, the given id and a hash, so
        // the list is recognised by its parent and by the id somewhere in its name, not by an
        // equal name.
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->ParentWindow == parent && w->Active && std::string_view(w->Name).find(views::kBackupListId) !=
                                                               std::string_view::npos)
                return w;
        return nullptr;
    }
    float content_left(ImGuiWindow* w) const { return w->ContentRegionRect.Min.x; }
    // The first point down the column at x, in the window, that hovers the item.
    std::optional<ImVec2> find_down(ImGuiWindow* w, ImGuiID id, float x, float step = 4) {
        // The sweep stays inside the visible part of the window, so an item scrolled out of view
        // is not found.
        const float top = w->InnerRect.Min.y + 1, bottom = w->InnerRect.Max.y - 1;
        for (float y = top; y < bottom; y += step) {
            harness->move_to(ImVec2(x, y));
            // With a step of 4, the first hit lies less than 4 below the item's top edge. Adding 9
            // puts the returned point 9 to 13 below that edge, near the middle of a button 22
            // high, so a small vertical shift does not make the click miss.
            if (GImGui->HoveredId == id) return ImVec2(x, y + 9);  // every button is at least 22 high
        }
        return std::nullopt;
    }
    // A button of the Settings window that follows a text at the start of its row (and the
    // buttons named before it on that row).
    std::optional<ImVec2> settings_button(const char* label, ui::theme::TextStyle lead_style, std::string_view lead,
                                          std::vector<const char*> before = {}) {
        ImGuiWindow* w = settings();
        if (!w) return std::nullopt;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // Rebuilds the row's layout: left edge, text width, spacing, then width plus spacing for
        // each button passed over. The style and text must be the ones drawn, or the column misses
        // the button.
        float x = content_left(w) + ui::theme::measure(lead_style, lead).x + spacing;
        for (const char* b : before) x += ui::widgets::theme_button_size(b).x + spacing;
        // The extra 8 moves from the button's left edge into its body. The id is taken from the
        // window's own scope, so this finds only buttons drawn outside a pushed id.
        return find_down(w, w->GetID(label), x + 8);
    }
    std::optional<ImVec2> check_now() {
        // The lead text is the current health, so the button moves when the health changes:
        // "Checking catalog…" is wider than "Catalog OK". A point found under one health should
        // not be reused under another.
        return settings_button("Check now", ui::theme::TextStyle::Body, views::health_text(app->catalog_health));
    }
    std::optional<ImVec2> back_up_now() {
        return settings_button("Back up now", ui::theme::TextStyle::Body, views::health_text(app->catalog_health),
                               {"Check now"});
    }
    std::optional<ImVec2> schedule_button(std::size_t i) {
        std::vector<const char*> before;
        // For i = 2 the labels of choices 0 and 1 are passed over. The labels are handed on
        // through data() as C strings, so they must end in a null character.
        for (std::size_t k = 0; k < i; ++k) before.push_back(views::schedule_choices()[k].label.data());
        return settings_button(views::schedule_choices()[i].label.data(), ui::theme::TextStyle::Label,
                               "Back up by itself", before);
    }
    // The "Restore…" button of the list's row i.
    std::optional<ImVec2> restore_row(std::size_t i) {
        ImGuiWindow* list = backup_list();
        if (!list) return std::nullopt;
        // The row's text is rebuilt from the same list the catalog gives, and at(i) throws when
        // there are fewer backups than asked for.
        const auto entries = app->catalog.backups();
        const std::string lead = views::backup_date_text(entries.at(i).modified) + " \u00b7 " +
                                 views::backup_size_text(entries.at(i).bytes);
        const float x = content_left(list) + ui::theme::measure(ui::theme::TextStyle::Small, lead).x +
                        ImGui::GetStyle().ItemSpacing.x + 8;
        // The same label stands in each row, so the row index is part of the id; without it the
        // sweep could not tell one row's button from another's.
        return find_down(list, id_in_scope(list, static_cast<int>(i), "Restore\u2026"), x);
    }
    std::optional<ImVec2> restore_window_button(const char* label) {
        ImGuiWindow* w = window(views::kRestoreWindow);
        if (!w) return std::nullopt;
        float x = content_left(w) + 8;
        // Cancel stands to the right of Restore, so the column skips that button's width and one
        // spacing. Any other label is looked for at the left edge.
        if (std::string_view(label) == "Cancel")
            x += ui::widgets::icon_text_button_size(ui::icons::Icon::None, "Restore").x + ImGui::GetStyle().ItemSpacing.x;
        return find_down(w, w->GetID(label), x);
    }
    std::optional<ImVec2> close_button(ImGuiWindow* w) {
        // "#CLOSE" is the name ImGui gives the cross in a title bar. The sweep runs leftwards from
        // the right edge, at half the bar's height, through at most 40 pixels.
        const ImGuiID id = w->GetID("#CLOSE");
        const float y = w->Pos.y + w->TitleBarHeight() / 2;
        for (float x = w->Pos.x + w->Size.x - 2; x > w->Pos.x + w->Size.x - 40; x -= 2) {
            harness->move_to(ImVec2(x, y));
            if (GImGui->HoveredId == id) return ImVec2(x, y);
        }
        return std::nullopt;
    }
    // Backup files written by a catalog of the named photos (made by the test) into the folder.
    fs::path other_catalog_backup(const std::vector<std::string>& names, std::uint32_t w, std::uint32_t h,
                                  const std::string& file) {
        // Kept apart from the App's own catalog; only the finished backup goes into the App's
        // Backups folder. The new catalog numbers its photos afresh, which is why their ids meet
        // those of the App's photos.
        const fs::path folder = lib.dir / "other";
        fs::create_directories(folder / "photos");
        std::vector<fs::path> paths;
        for (const std::string& n : names) {
            testing::write_jpeg(folder / "photos" / n, w, h);
            paths.push_back(fs::canonical(folder / "photos" / n));
        }
        const fs::path other = folder / "catalog.sqlite";
        {
            // The inner scope closes this catalog before the path is returned, so no second
            // connection to it is left open while the test restores the backup.
            auto cat = catalog::Catalog::open(other);
            EXPECT_TRUE(cat);
            EXPECT_TRUE(catalog::import::import_files(*cat, paths));
            // With the "manual" schedule nothing has made this folder yet.
            fs::create_directories(backups());
            EXPECT_TRUE(cat->backup_to(backups() / file));
        }
        return backups() / file;
    }
    // The schedule button's fill at its left end, inside its outline.
    testing::Pixel fill_of(ImVec2 found) { return harness->pixel(static_cast<std::uint32_t>(found.x) - 6,
                                                                 static_cast<std::uint32_t>(found.y)); }

    // Released before the App joins its workers.
    void TearDown() override { gate.release(); }

    Library lib;
    std::vector<std::int64_t> ids;
    Gate gate;
    std::unique_ptr<testing::UiHarness> harness;
    // Declared last and so destroyed first: the harness, the gate that check bodies point to and
    // the library's files are still there while the App shuts down.
    std::unique_ptr<ui::App> app;
};

// ---- Polling ----

struct PollCase {
    const char* name;
    std::function<void(CatalogUi&)> before;  // with the App made, before the first frame
    State health;
    // When true, the test also asks for a problem that is not empty and for that very text inside
    // the status sentence; when false, the status must be empty.
    bool problem_status;                     // the status text names the problem
    std::optional<std::string> note_prefix;  // none: the note stays as it was
    // Files in the folder after the check, including any made by `before`.
    std::size_t backups;
};

// A catalog without backups has one due, so the first case ends with a new file; a manual backup
// made just before counts too, and its case stays at that one file. A damaged catalog gets no
// backup even when one is due. A backup that cannot be written changes the note but leaves the
// health Ok, as the check itself passed.
const PollCase kPollCases[] = {
    {"DueBackupMade", {}, State::Ok, false, "Backup made: ", 1},
    {"NoneDue", [](CatalogUi& t) { ASSERT_TRUE(t.app->catalog.make_backup("manual")); }, State::Ok, false,
     std::nullopt, 1},
    {"DamagedCatalogWithABackupDue", [](CatalogUi& t) { testing::damage_a_page(t.lib.catalog); }, State::Damaged, true,
     std::nullopt, 0},
    {"ScheduledBackupThatCannotBeWritten",
     [](CatalogUi& t) { std::ofstream(t.backups()) << "a file where the folder belongs"; }, State::Ok, false,
     "The scheduled backup failed: io error: ", 0},
    {"WorkerEndingWithoutSending",
     [](CatalogUi& t) { t.app->catalog_check_body = [](const ui::CatalogCheckSender&, const fs::path&, bool) {}; },
     State::Damaged, true, std::nullopt, 0},
    {"WorkerThatThrows",
     [](CatalogUi& t) {
         // An exception that leaves a thread's function ends the whole program, so this case holds
         // only if it is caught on the worker and then treated like a worker that sent nothing.
         t.app->catalog_check_body = [](const ui::CatalogCheckSender&, const fs::path&, bool) {
             throw std::runtime_error("boom");
         };
     },
     State::Damaged, true, std::nullopt, 0},
};

class Polling : public CatalogUi, public ::testing::WithParamInterface<PollCase> {};

TEST_P(Polling, GivesTheHealthTheStatusTheNoteAndRepaintsWhileChecking) {
    const PollCase& c = GetParam();
    start(Body::BadgeOnly);
    if (IsSkipped()) return;
    // A text to start from, so that "left alone" can be told from "cleared".
    app->backup_note = "earlier note";
    if (c.before) c.before(*this);
    EXPECT_FALSE(app->check_started) << "nothing starts before the first frame";
    harness->frame();
    EXPECT_TRUE(app->check_started);
    // A worker that ends at once may be seen by the first frame's poll already.
    if (app->check_results) {
        ASSERT_TRUE(report_taken());
    }
    EXPECT_EQ(app->catalog_health.state, c.health);
    if (c.problem_status) {
        EXPECT_FALSE(app->catalog_health.problem.empty());
        EXPECT_EQ(app->status_text,
                  "The catalog has problems: " + app->catalog_health.problem + ". Restore a backup in Settings.");
    } else {
        EXPECT_EQ(app->status_text, "");
    }
    if (c.note_prefix) {
        // rfind with position 0 looks only at the start of the text, so a result of 0 means
        // "begins with". The size test after it asks for a path or an error behind the prefix.
        EXPECT_EQ(app->backup_note.rfind(*c.note_prefix, 0), 0u) << app->backup_note;
        EXPECT_GT(app->backup_note.size(), c.note_prefix->size());
    } else {
        EXPECT_EQ(app->backup_note, "earlier note");
    }
    std::error_code ec;
    // Where the case put a plain file in place of the folder, this is false, and the other branch
    // asks that no backup was expected.
    if (fs::is_directory(backups(), ec)) {
        const auto made = files_in(backups());
        EXPECT_EQ(made.size(), c.backups);
        // The note can be compared in full only when this check made the file; in NoneDue the
        // single file came from `before` and the note is untouched.
        if (c.backups == 1 && c.note_prefix) {
            EXPECT_EQ(app->backup_note, "Backup made: " + catalog::path_text(made.at(0)));
        }
    } else {
        EXPECT_EQ(c.backups, 0u);
    }
    // Every frame while checking asked for a redraw after 200 ms; the frame that took the report
    // one at once (so that what it changed is drawn), and those after it none.
    const auto& asked = harness->repaints();
    ASSERT_GE(asked.size(), 1u);
    // Covers all entries but the last. If the first frame already took the report, the list is
    // just {0.0}, the loop does nothing, and only the check on the last entry applies.
    for (std::size_t i = 0; i + 1 < asked.size(); ++i) EXPECT_EQ(asked[i], std::optional<double>(0.2)) << i;
    EXPECT_EQ(asked.back(), std::optional<double>(0.0));
    harness->frames(3);
    EXPECT_EQ(harness->repaints().back(), std::nullopt);
    EXPECT_FALSE(app->check_results);
}

INSTANTIATE_TEST_SUITE_P(CatalogCheck, Polling, ::testing::ValuesIn(kPollCases),
                         [](const ::testing::TestParamInfo<PollCase>& info) { return std::string(info.param.name); });

TEST_F(CatalogUi, AWorkerEndingWithoutAReportIsAFailedCheckNamedAsSuch) {
    start(Body::BadgeOnly);
    if (IsSkipped()) return;
    // Early enough to count, because start() has run no frame and so no check has begun.
    app->catalog_check_body = [](const ui::CatalogCheckSender&, const fs::path&, bool) {};
    ASSERT_TRUE(report_taken());
    EXPECT_EQ(app->catalog_health, CatalogHealth::damaged(ui::kCheckStopped));
    EXPECT_EQ(app->status_text, kCheckStoppedStatus);
}

TEST_F(CatalogUi, OfTwoChecksStartedInARowOnlyTheSecondReportCounts) {
    start(Body::BadgeOnly);
    if (IsSkipped()) return;
    harness->frame();
    // The check that the first frame starts by itself is finished first, so that only the two
    // started below compete.
    ASSERT_TRUE(report_taken());
    // This report names a problem, so if it were taken by mistake the health would turn Damaged
    // and the status text would no longer be empty.
    app->catalog_check_body = gate.body({std::unexpected(std::string("the first check's problem")), std::nullopt});
    app->start_catalog_check(false);
    app->catalog_check_body = ui::default_catalog_check_body();
    // Started while the first worker still waits at the gate. The wait below therefore ends with
    // this check's report, not the held one.
    app->start_catalog_check(false);
    EXPECT_EQ(app->catalog_health.state, State::Checking);
    ASSERT_TRUE(report_taken());
    EXPECT_EQ(app->catalog_health.state, State::Ok);
    // Opened only after the second report was taken, which makes the superseded report the later
    // one to arrive.
    gate.release();
    ASSERT_TRUE(frames_until([&] {
        std::lock_guard lock(gate.mutex);
        return gate.sent;
    }));
    // Frames after the send give a poll the chance to pick up the stale message, which must not
    // happen.
    harness->frames(3);
    EXPECT_EQ(app->catalog_health.state, State::Ok);
    EXPECT_EQ(app->status_text, "");
}

// ---- Badge ----

TEST(CatalogTexts, HealthAndHoverTexts) {
    struct Case {
        CatalogHealth health;
        const char* text;
        const char* hover;
    };
    const Case cases[] = {
        {CatalogHealth::ok(), "Catalog OK", "Catalog backups and check"},
        {CatalogHealth::checking(), "Checking catalog\u2026", "Catalog backups and check"},
        {CatalogHealth::damaged("page 7: invalid page type"), "Catalog damaged",
         "page 7: invalid page type\nCatalog backups and check"},
    };
    for (const Case& c : cases) {
        // For a damaged catalog the hover text puts the problem on a line of its own above the
        // fixed line; the short text stays free of it.
        EXPECT_EQ(views::health_text(c.health), c.text);
        EXPECT_EQ(views::badge_hover_text(c.health), c.hover);
    }
}

TEST_F(CatalogUi, BadgeDiscTakesTheHealthsColourAndItsLabelOpensSettings) {
    start(Body::Frame);
    if (IsSkipped()) return;
    // Set before the first frame, so the first check is the one held and the badge stays on
    // Checking while its colour is read. The empty first part of the message stands for a check
    // that passed.
    app->catalog_check_body = gate.body({{}, std::nullopt});
    // The grid's thumbnails settled first: their arrivals ask for immediate repaints.
    harness->frames(3);
    ASSERT_TRUE(drain_until(*app, harness->gui(), [&] { return app->thumb_cache.in_flight.empty(); }));
    harness->frames(3);
    ImGuiWindow* host = window(kBadgeHostName);
    ASSERT_NE(host, nullptr);
    // An empty text still measures one line high, which is the height the badge square is centred
    // on.
    const float text_h = ui::theme::measure(ui::theme::TextStyle::Fine, "").y;
    // The top left corner of the badge's square, rounded to a whole pixel so that the probes read
    // the pixels that were drawn. A point 3 in from both edges falls on the disc, while the corner
    // itself lies outside the circle.
    const ImVec2 dot(content_left(host), std::round(host->ContentRegionRect.Min.y + (text_h - views::kBadgeSide) / 2));
    const auto centre = [&] { return harness->pixel(static_cast<std::uint32_t>(dot.x + 3), static_cast<std::uint32_t>(dot.y + 3)); };
    const auto corner = [&] { return harness->pixel(static_cast<std::uint32_t>(dot.x), static_cast<std::uint32_t>(dot.y)); };
    // While checking: text_muted, and a redraw asked after 200 ms.
    EXPECT_EQ(centre(), testing::pixel_of(palette().text_muted));
    EXPECT_NE(corner(), testing::pixel_of(palette().text_muted)) << "a disc, not the whole square";
    EXPECT_EQ(harness->repaints().back(), std::optional<double>(0.2));
    gate.release();
    ASSERT_TRUE(report_taken());
    harness->frame();
    EXPECT_EQ(centre(), testing::pixel_of(palette().green));
    // Written straight into the App, as the badge draws whatever health is stored; one frame is
    // enough to show it.
    app->catalog_health = CatalogHealth::damaged("page 7: invalid page type");
    harness->frame();
    EXPECT_EQ(centre(), testing::pixel_of(palette().red));

    // The label: its hover shows a tooltip, its click the Settings window.
    const ImGuiID label = host->GetID("##catalog-state");
    const float y = dot.y + 3;
    std::optional<ImVec2> at;
    // Walks right from the disc in steps of 2 and stops at the first point ImGui counts as the
    // label. The row 3 below the disc's top crosses the label too.
    for (float x = dot.x; x < dot.x + 60 && !at; x += 2) {
        harness->move_to(ImVec2(x, y));
        if (GImGui->HoveredId == label) at = ImVec2(x, y);
    }
    ASSERT_TRUE(at);
    harness->frames(2);
    // The name ImGui gives its first tooltip window.
    EXPECT_NE(window("##Tooltip_00"), nullptr) << "the hover text";
    EXPECT_FALSE(app->settings_window_open);
    harness->click(*at);
    EXPECT_TRUE(app->settings_window_open);
    // The badge is drawn after ui_frame within a frame, so a click on it can only open the window
    // in the next one.
    harness->frame();
    EXPECT_NE(settings(), nullptr);
}

// ---- Texts of the section ----

TEST(CatalogTexts, SizeTexts) {
    // Below 1,048,576 bytes the size is in KB and parts are rounded up, so 1 byte is "1 KB". The
    // unit is chosen before rounding: 1,048,575 gives "1024 KB", not "1.0 MB". 10,433,331 bytes
    // lie just under 9.95 MB (10,433,331.2 bytes), so one decimal still gives 9.9 and not 10.0.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 KB"},          {1, "1 KB"},          {1'024, "1 KB"},        {1'536, "2 KB"},
        {1'048'575, "1024 KB"}, {1'048'576, "1.0 MB"}, {1'572'864, "1.5 MB"}, {10'433'331, "9.9 MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(views::backup_size_text(bytes), text) << bytes;
}

TEST(CatalogTexts, DateTextsAreLocalTimes) {
    struct Case {
        const char* zone;
        std::int64_t ms;
        const char* text;
    };
    // In a POSIX TZ text the number counts hours west of UTC, so JST-9 is nine hours ahead (14:25
    // becomes 23:25) and EST5 five behind (09:25). The value -1 must round down to the second
    // before 1970; cutting towards zero would show 1970-01-01 00:00. 59,999 ms is still within the
    // first minute, so it must not become 19:01.
    const Case cases[] = {
        {"UTC0", 0, "1970-01-01 00:00"},
        {"UTC0", -1, "1969-12-31 23:59"},
        {"UTC0", 1'709'821'501'093, "2024-03-07 14:25"},
        {"JST-9", 1'709'821'501'093, "2024-03-07 23:25"},
        {"EST5", 1'709'821'501'093, "2024-03-07 09:25"},
        {"EST5", 59'999, "1969-12-31 19:00"},
    };
    for (const Case& c : cases) {
        ZoneFor zone(c.zone);
        EXPECT_EQ(views::backup_date_text(c.ms), c.text) << c.zone << " " << c.ms;
    }
}

// ---- The section ----

TEST_F(CatalogUi, BackUpNowMakesAFileOrSaysWhyNot) {
    if (!show_settings("manual")) return;
    EXPECT_TRUE(files_in(backups()).empty());
    auto at = back_up_now();
    ASSERT_TRUE(at);
    harness->click(*at);
    // Looked for without waiting frames, so the button has to write the backup within the click
    // itself.
    const auto made = files_in(backups());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(app->backup_note, "Backup made: " + catalog::path_text(made.front()));
    EXPECT_EQ(made.front().filename().string().rfind("catalog-", 0), 0u);
    EXPECT_TRUE(made.front().filename().string().ends_with("-manual.sqlite"));

    // A plain file under the folder's name makes the next backup fail. The button has not moved,
    // as the health text before it is unchanged, so the same point is clicked again.
    fs::remove_all(backups());
    std::ofstream(backups()) << "a file where the folder belongs";
    harness->click(*at);
    const std::string prefix = "Backup failed: io error: ";
    EXPECT_EQ(app->backup_note.rfind(prefix, 0), 0u) << app->backup_note;
    EXPECT_GT(app->backup_note.size(), prefix.size());
}

TEST_F(CatalogUi, CheckNowStartsAFreshCheckShownAsChecking) {
    if (!show_settings()) return;
    ASSERT_EQ(app->catalog_health.state, State::Ok);
    auto at = check_now();
    ASSERT_TRUE(at);
    // Starts as true, so the final false can only come from the body having run with that
    // argument. It is atomic because the worker writes it.
    std::atomic<bool> backup_asked = true;
    // Refers to locals of this test, so the test has to wait for the report before it ends, as it
    // does below.
    app->catalog_check_body = [&](const ui::CatalogCheckSender& tx, const fs::path& path, bool with_backup) {
        backup_asked = with_backup;
        EXPECT_EQ(path, lib.catalog);
        gate.body({{}, std::nullopt})(tx, path, with_backup);
    };
    harness->click(*at);
    EXPECT_EQ(app->catalog_health.state, State::Checking);
    harness->frames(2);
    EXPECT_EQ(harness->repaints().back(), std::optional<double>(0.2)) << "the section polls on while it runs";
    gate.release();
    ASSERT_TRUE(report_taken());
    EXPECT_EQ(app->catalog_health.state, State::Ok);
    EXPECT_FALSE(backup_asked) << "\"Check now\" makes no scheduled backup";
}

TEST_F(CatalogUi, ScheduleButtonsShowTheStoredTextAndStoreTheirOwn) {
    if (!show_settings()) return;
    std::vector<ImVec2> at;
    for (std::size_t i = 0; i < 3; ++i) {
        auto found = schedule_button(i);
        ASSERT_TRUE(found) << i;
        at.push_back(*found);
    }
    // The pointer is moved off the buttons, since a hovered button may have a fill of its own.
    harness->move_to(ImVec2(5, 5));
    const auto fills = [&] {
        std::vector<testing::Pixel> out;
        // The found points lie 8 right of a button's left edge, and fill_of goes back 6, so the
        // pixel is 2 inside the edge: past the outline and before the label.
        for (const ImVec2& a : at) out.push_back(fill_of(a));
        return out;
    };
    // A stored text that matches no choice leaves all three buttons unselected, which gives the
    // plain look to compare with.
    ASSERT_TRUE(app->catalog.set_meta("backup.every", "hourly"));
    harness->frame();
    const std::vector<testing::Pixel> plain = fills();
    std::optional<testing::Pixel> selected;
    struct Case {
        const char* stored;
        int selected;  // -1: none
    };
    // The match is exact: a capital letter, a trailing space or an empty text selects nothing.
    const Case cases[] = {{"daily", 0}, {"weekly", 1}, {"manual", 2}, {"Weekly", -1}, {"manual ", -1}, {"", -1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(app->catalog.set_meta("backup.every", c.stored));
        harness->frame();
        const std::vector<testing::Pixel> now = fills();
        for (int i = 0; i < 3; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (i != c.selected) {
                EXPECT_EQ(now[k], plain[k]) << c.stored << " button " << i;
                continue;
            }
            EXPECT_NE(now[k], plain[k]) << c.stored << " button " << i;
            // The first selected fill seen becomes the reference, so all three buttons must look
            // the same when selected.
            if (!selected) selected = now[k];
            EXPECT_EQ(now[k], *selected) << "one look for the selected button";
        }
    }
    ASSERT_TRUE(selected);
    // Each click changes what is stored, and the order ends on 1, "weekly"; the checks after the
    // refused write rely on that value.
    for (std::size_t i : {2u, 0u, 1u}) {
        harness->click(at[i]);
        EXPECT_EQ(app->catalog.backup_every(), views::schedule_choices()[i].value);
        EXPECT_EQ(app->status_text, "");
    }
    // A write the catalog refuses is reported; the buttons keep showing what is stored.
    exec_sql(lib.catalog,
             "CREATE TRIGGER meta_locked_i BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'meta is locked'); END;"
             "CREATE TRIGGER meta_locked_u BEFORE UPDATE ON meta BEGIN SELECT RAISE(ABORT, 'meta is locked'); END;");
    // Inserts and updates are both blocked, so the write fails whether or not a row for this key
    // exists.
    harness->click(at[0]);
    EXPECT_EQ(app->status_text.rfind("The setting was not saved: ", 0), 0u) << app->status_text;
    EXPECT_NE(app->status_text.find("meta is locked"), std::string::npos) << app->status_text;
    EXPECT_EQ(app->catalog.backup_every(), "weekly");
    // The click left the pointer on the first button, so it is moved away before the fills are
    // read.
    harness->move_to(ImVec2(5, 5));
    EXPECT_EQ(fill_of(at[1]), *selected);
    EXPECT_EQ(fill_of(at[0]), plain[0]);
}

TEST_F(CatalogUi, ProblemsFoundShowsInRedOnlyWhenDamaged) {
    if (!show_settings()) return;
    const auto red_pixels = [&] {
        ImGuiWindow* w = settings();
        int n = 0;
        for (auto y = static_cast<std::uint32_t>(w->InnerRect.Min.y); y < w->InnerRect.Max.y; ++y)
            for (auto x = static_cast<std::uint32_t>(w->InnerRect.Min.x); x < w->InnerRect.Max.x; ++x)
            {
                // Red text over the window's grey: strongly red pixels, whatever their coverage.
                const testing::Pixel px = harness->pixel(x, y);
                // Red must lead both other channels by more than 40: (200, 60, 60) counts, while
                // an even grey such as (45, 45, 45) does not.
                n += px.r > px.g + 40 && px.r > px.b + 40 ? 1 : 0;
            }
        return n;
    };
    harness->frame();
    EXPECT_EQ(red_pixels(), 0);
    app->catalog_health = CatalogHealth::damaged("Tree 7 page 7: invalid page type");
    harness->frame();
    // A lower bound rather than an exact count, since the number of red pixels depends on how the
    // font is drawn.
    EXPECT_GT(red_pixels(), 20);
}

TEST(CatalogTexts, CountLineNamesTheNumberAndTheFolder) {
    // The noun stays plural for one backup as well.
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "0 backups in /p/Backups"}, {1, "1 backups in /p/Backups"}, {200, "200 backups in /p/Backups"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(views::backup_count_text(n, "/p/Backups"), text);
    // A name that is not UTF-8 shows with the replacement character.
    EXPECT_EQ(views::backup_count_text(2, fs::path(std::string("/p/\xff/Backups"))), "2 backups in /p/\uFFFD/Backups");
}

TEST_F(CatalogUi, ListRowsNewestFirstInAnAreaAtMost110High) {
    if (!show_settings("manual")) return;
    EXPECT_EQ(backup_list(), nullptr) << "no list area without backups";

    // One backup: one row.
    auto first = app->catalog.make_backup("manual");
    ASSERT_TRUE(first);
    // Times are set by hand because files written in quick succession could have nearly equal
    // ones, and the order in the list would then be left to chance.
    set_mtime(*first, 1'700'000'000);
    harness->frames(2);
    ImGuiWindow* list = backup_list();
    ASSERT_NE(list, nullptr);
    // Each row takes a button's height plus the spacing below it, so an area for a single backup
    // is exactly this high.
    const float row = ui::theme::Metrics::button_height + ImGui::GetStyle().ItemSpacing.y;
    EXPECT_FLOAT_EQ(list->Size.y, row);
    // Other files in the folder are not listed.
    std::ofstream(backups() / "notes.txt") << "x";
    // The whole name is ".sqlite": std::filesystem sees a leading dot as part of the stem, so this
    // file has no extension. Both extra files must be missing from the six entries counted below.
    std::ofstream(backups() / ".sqlite") << "x";
    // Six backups: newest first, the area capped at 110.
    std::vector<fs::path> made{*first};
    for (int i = 1; i < 6; ++i) {
        const fs::path p = backups() / ("catalog-2024-0" + std::to_string(i) + "-manual.sqlite");
        ASSERT_TRUE(app->catalog.backup_to(p));
        // One hour apart and all later than the first backup, so made[5] is the newest and made[4]
        // the next.
        set_mtime(p, 1'700'000'000 + i * 3600);
        made.push_back(p);
    }
    harness->frames(2);
    list = backup_list();
    ASSERT_NE(list, nullptr);
    EXPECT_FLOAT_EQ(list->Size.y, views::kBackupListHeight);
    const auto entries = app->catalog.backups();
    ASSERT_EQ(entries.size(), 6u);
    // Row 0 is the newest, row 1 the next.
    auto top = restore_row(0);
    ASSERT_TRUE(top);
    harness->click(*top);
    ASSERT_TRUE(app->pending_restore);
    EXPECT_EQ(*app->pending_restore, made[5]);
    // The first request is still pending here. The rows must go on taking clicks, and a new choice
    // replaces the path kept before.
    auto second = restore_row(1);
    ASSERT_TRUE(second);
    harness->click(*second);
    ASSERT_TRUE(app->pending_restore);
    EXPECT_EQ(*app->pending_restore, made[4]);
    harness->frame();
    EXPECT_NE(window(views::kRestoreWindow), nullptr);
}

// ---- The restore window ----

TEST_F(CatalogUi, CancelAndTheCloseButtonRestoreNothing) {
    // No schedule is given, so the first check writes a backup of its own; with the one made next
    // that is the two files counted at the end of each round.
    if (!show_settings()) return;
    auto backup = app->catalog.make_backup("manual");
    ASSERT_TRUE(backup);
    // Changed after the backup was made, so a restore would bring the old ratings back and the
    // count of 2 below would drop.
    exec_sql(lib.catalog, "UPDATE photo SET rating = 4");
    for (const bool by_close : {false, true}) {
        SCOPED_TRACE(by_close ? "close button" : "Cancel");
        app->backup_note = "kept";
        // Set anew in each round, since closing the window clears it.
        app->pending_restore = *backup;
        harness->frames(2);
        ImGuiWindow* w = window(views::kRestoreWindow);
        ASSERT_NE(w, nullptr);
        auto at = by_close ? close_button(w) : restore_window_button("Cancel");
        ASSERT_TRUE(at);
        harness->click(*at);
        EXPECT_FALSE(app->pending_restore);
        harness->frame();
        EXPECT_EQ(window(views::kRestoreWindow), nullptr);
        EXPECT_EQ(app->backup_note, "kept");
        EXPECT_EQ(count_rows(lib.catalog, "SELECT COUNT(*) FROM photo WHERE rating = 4"), 2);
        EXPECT_EQ(files_in(backups()).size(), 2u) << "no copy before a restore that did not happen";
    }
}

TEST_F(CatalogUi, RestoreReplacesTheCatalogAndForgetsWhatWasKeptByPhotoId) {
    if (!show_settings("manual")) return;
    // A backup of another library whose two photos take the ids of a.jpg and b.jpg.
    const fs::path backup = other_catalog_backup({"c.jpg", "d.jpg"}, 48, 16, "catalog-other-manual.sqlite");
    // The thumbnails of the current photos, a selection and an open photo.
    for (const auto& p : app->photos) app->request_thumbnail(p.id, p.path);
    ASSERT_TRUE(drain_until(*app, harness->gui(), [&] { return app->thumb_cache.textures.size() == 2; }));
    // What follows fills the state that the restore has to clear, much of it tied to the ids of
    // a.jpg and b.jpg. Left in place, those ids would point at c.jpg and d.jpg afterwards.
    app->selection = {ids[0], ids[1]};
    app->open_photo(ids[0]);
    app->load_current_photo();  // as the Edit view would
    ASSERT_TRUE(drain_until(*app, harness->gui(), [&] { return app->source_photo == ids[0]; }));
    app->library.task_progress.result = "an earlier task";
    app->search_state.last_result = {{"a beach", {ids[1], ids[0]}}};
    app->last_preset = ui::LastPreset{"Warm", {}, {}, app->recipe, ids[0]};
    ui::add_handed_over_photos({ids[0]});
    app->set_busy("Opening a.jpg\u2026", {ui::BusyWork::Kind::Decode, ids[0], {}});
    harness->frames(2);

    app->pending_restore = backup;
    harness->frames(2);
    testing::keep_shot(*harness, "catalog-restore-window");
    // The check the restore starts waits for the test.
    app->catalog_check_body = gate.body({{}, std::nullopt});
    auto at = restore_window_button("Restore");
    ASSERT_TRUE(at);
    harness->click(*at);

    EXPECT_FALSE(app->pending_restore);
    const std::string prefix = "Restored. The catalog before it was saved as ";
    ASSERT_EQ(app->backup_note.rfind(prefix, 0), 0u) << app->backup_note;
    // The path is read back out of the note, so the file test below also shows that the note names
    // a copy that exists.
    const fs::path safety = app->backup_note.substr(prefix.size());
    EXPECT_TRUE(fs::is_regular_file(safety));
    EXPECT_TRUE(safety.filename().string().ends_with("-before-restore.sqlite"));
    std::vector<std::string> names;
    for (const auto& p : app->photos) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"c.jpg", "d.jpg"}));
    EXPECT_TRUE(app->selection.empty());
    EXPECT_FALSE(app->open_photo_id);
    EXPECT_FALSE(app->library.task_progress.result);
    EXPECT_TRUE(app->thumb_cache.textures.empty());
    EXPECT_FALSE(app->source_photo);
    EXPECT_FALSE(app->shown_picture);
    EXPECT_FALSE(app->search_state.last_result) << "a ranking of the old photos' ids";
    EXPECT_FALSE(app->last_preset);
    EXPECT_TRUE(ui::handed_over_photos().empty()) << "Save back would write into c.jpg";
    EXPECT_EQ(app->busy_text, "") << "the old photo's decode reports to nobody";
    EXPECT_EQ(app->catalog_health.state, State::Checking);
    // Frames that poll while the worker is held, to show that the health does not fall back to the
    // result from before the restore.
    harness->frames(3);
    EXPECT_EQ(app->catalog_health.state, State::Checking) << "until the new check reports";
    gate.release();
    ASSERT_TRUE(report_taken());
    EXPECT_EQ(app->catalog_health.state, State::Ok);
    // The photo under a's old id shows its own picture (48 x 16), not a's (32 x 24).
    const auto& c = app->photos.front();
    // The size comparison below proves something only if the new photo really has the old one's
    // id.
    EXPECT_EQ(c.id, ids[0]);
    app->request_thumbnail(c.id, c.path);
    ASSERT_TRUE(drain_until(*app, harness->gui(), [&] { return app->thumb_cache.textures.contains(c.id); }));
    const auto size = harness->gui().textures().texture_size(app->thumb_cache.textures.at(c.id));
    ASSERT_TRUE(size);
    // Compares the shape and not the exact size, so scaling does not matter: 48 x 16 is 3 to 1,
    // while a's 32 x 24 is 4 to 3.
    EXPECT_EQ(size->width, 3 * size->height) << size->width << " x " << size->height;
}

TEST_F(CatalogUi, ThumbnailsUnderWayDuringARestoreNeverArriveUnderTheOldIds) {
    if (!show_settings("manual")) return;
    const fs::path backup = other_catalog_backup({"c.jpg", "d.jpg"}, 48, 16, "catalog-other-manual.sqlite");
    // The grid's thumbnails settled and its pool stopped, so the next request starts one with this
    // decode; the count outlives the body, as the grid asks again after the restore.
    ASSERT_TRUE(drain_until(*app, harness->gui(), [&] { return app->thumb_cache.in_flight.empty(); }));
    app->thumb_cache.pool.reset();
    for (const auto& p : app->photos) app->thumb_cache.forget(p.id, harness->gui().textures());
    // Cleared together with the pool and the textures, so that nothing remembered about these
    // photos keeps the requests below from decoding.
    app->thumb_cache.failed.clear();
    const auto counter = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& decoded = *counter;
    app->thumb_cache.pool_options.decode = [counter](const fs::path& path) {
        // Long enough for the decodes to be still running while the frames below open the restore
        // window and find its button.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ++*counter;
        return ui::thumb_pool::load(path);
    };
    for (const auto& p : app->photos) app->request_thumbnail(p.id, p.path);
    app->pending_restore = backup;
    harness->frames(2);
    auto at = restore_window_button("Restore");
    ASSERT_TRUE(at);
    harness->click(*at);
    ASSERT_EQ(app->backup_note.rfind("Restored. ", 0), 0u) << app->backup_note;
    // The count rises only after a decode's 300 ms, so at least one had run to its end by the time
    // the click returned.
    EXPECT_GE(decoded.load(), 1) << "a decode was under way";
    EXPECT_TRUE(app->thumb_cache.textures.empty());
    EXPECT_TRUE(app->thumb_cache.in_flight.empty());
    // Two decodes of 300 ms take 600 ms even one after the other, so a leftover result would be
    // ready for the three frames that follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    harness->frames(3);
    EXPECT_TRUE(app->thumb_cache.textures.empty()) << "an old photo's thumbnail arrived under its id";
}

TEST_F(CatalogUi, ADamagedBackupIsRefusedAndChangesNothing) {
    if (!show_settings("manual")) return;
    const fs::path backup = other_catalog_backup({"c.jpg"}, 32, 24, "catalog-damaged-manual.sqlite");
    testing::damage_a_page(backup);
    // The selected photo and the open one differ, so a mix-up of the two would show in the checks
    // below.
    app->selection = {ids[1]};
    app->open_photo(ids[0]);
    harness->frames(2);
    app->pending_restore = backup;
    harness->frames(2);
    auto at = restore_window_button("Restore");
    ASSERT_TRUE(at);
    harness->click(*at);
    const std::string prefix = "Restore failed: io error: backup is damaged: ";
    EXPECT_EQ(app->backup_note.rfind(prefix, 0), 0u) << app->backup_note;
    EXPECT_EQ(app->selection, (std::set<std::int64_t>{ids[1]}));
    EXPECT_EQ(app->open_photo_id, ids[0]);
    EXPECT_EQ(app->photos.size(), 2u);
    // The one file is the damaged backup itself. The refusal has to come before the copy of the
    // current catalog is written.
    EXPECT_EQ(files_in(backups()).size(), 1u) << "no copy made before a refused restore";
    // The damage is in the backup, so the health of the catalog in use does not change.
    EXPECT_EQ(app->catalog_health.state, State::Ok);
}

TEST_F(CatalogUi, ARestoreWhileAnotherConnectionWritesFailsWithItsSentence) {
    if (!show_settings("manual")) return;
    const fs::path backup = other_catalog_backup({"c.jpg"}, 32, 24, "catalog-other-manual.sqlite");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(lib.catalog.c_str(), &writer), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, and the uncommitted update keeps the
    // transaction open while the restore is tried.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; UPDATE photo SET rating = 5;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    app->pending_restore = backup;
    harness->frames(2);
    auto at = restore_window_button("Restore");
    ASSERT_TRUE(at);
    harness->click(*at);
    EXPECT_EQ(app->backup_note, "Restore failed: io error: the catalog is open elsewhere; close other windows first");
    // Ends the foreign transaction before the rows are counted, so neither its lock nor its
    // ratings remain.
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    // The backup holds one photo and the library two, so 2 in both the App and the file shows that
    // nothing was replaced.
    EXPECT_EQ(app->photos.size(), 2u);
    EXPECT_EQ(count_rows(lib.catalog, "SELECT COUNT(*) FROM photo"), 2);
}

// ---- Pictures for a person to look at ----

TEST_F(CatalogUi, ShotOfTheSectionWithThreeBackups) {
    if (!show_settings("daily", Body::Frame)) return;
    for (int i = 1; i <= 2; ++i) {
        auto made = app->catalog.make_backup(i == 1 ? "auto" : "manual");
        ASSERT_TRUE(made);
        // Fixed times one and two days before 1,709,821,501 (2024-03-07 14:25 UTC), so these two
        // rows show the same dates on each run in a given time zone.
        set_mtime(*made, 1'709'821'501 - i * 86'400);
    }
    // Keeps the time of the run, so it stands above the two older ones in the list.
    app->back_up_catalog();
    harness->frames(3);
    ASSERT_NE(backup_list(), nullptr);
    testing::keep_shot(*harness, "catalog-backup-section");
}

}  // namespace
}  // namespace vantorel::ui_test
