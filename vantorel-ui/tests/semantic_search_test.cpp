// The description search's driver: when searches start, with which candidates, the repaints it
// asks for and how answers reach the grid and the status texts.

#include <gtest/gtest.h>

#include <filesystem>

#include "model_server.hpp"
#include "semantic_fixture.hpp"
#include "ui_shots.hpp"

namespace vantorel::ui_test {
namespace {

using ui::ViewMode;

// Plays both ends of a search: a test makes one due through the window or by setting search_state,
// the recorder catches its start, and answer() delivers what a worker would have sent.
class SearchDriver : public DescriptionSearch {
protected:
    // The chip on and the pointer in the field, at a clock that moves only when told.
    void describe_mode_on() {
        // Set before the clicks, so that the frames they run add no time and the half-second delay
        // can be met exactly.
        harness->frame_step = 0;
        click_chip();
        click_field();
        ASSERT_TRUE(app->search_state.describe_mode);
    }
    // The repaint the last frame asked for.
    std::optional<double> last_repaint() const { return harness->repaints().back(); }
    // Goes through the app's own channel and then runs a frame in which the app takes it in, so a
    // test can check the outcome at once. A failure is passed as std::unexpected with the message.
    void answer(std::string query, std::expected<Ids, std::string> result) {
        app->search_state.channel.first.send({std::move(query), std::move(result)});
        harness->frame();
    }
    // Call it after wait_for() has seen the search, since at() throws on a missing one. The
    // reference outlives the lock and holds only until another search is recorded, which may move
    // the entries.
    const std::vector<SearchCandidate>& candidates(std::size_t search) {
        std::lock_guard lock(recorded->mutex);
        return recorded->searches.at(search).second;
    }
};

TEST_F(SearchDriver, TypingQuicklyStartsOneSearchForTheWholeTextHalfASecondAfterTheLastKey) {
    start();
    describe_mode_on();
    EXPECT_FALSE(last_repaint()) << "idle: nothing scheduled or running " << *last_repaint();
    for (const char* key : {"d", "o", "g", " ", "b", "e", "d"}) {
        // Seven keys 0.2 s apart put 1.2 s between the first and the last. That is longer than the
        // delay, so a search would have started midway if a key did not push the due time back.
        harness->advance(0.2);
        harness->type(key);
    }
    EXPECT_EQ(app->query.search, "dog bed");
    const double due = app->search_state.search_due_at;
    EXPECT_DOUBLE_EQ(due, harness->time() + 0.5);
    // Scheduled: a repaint for the time left, none started yet.
    for (const double step : {0.0, 0.2, 0.25}) {
        // The steps add up to 0.45 s, so the time left is 0.5, then 0.3, then 0.05 s. The advance
        // after the loop covers the rest.
        harness->advance(step);
        harness->frame();
        ASSERT_TRUE(last_repaint());
        EXPECT_NEAR(*last_repaint(), due - harness->time(), 1e-9) << step;
        EXPECT_EQ(recorded->count(), 0u);
    }
    harness->advance(0.05);
    harness->frame();
    EXPECT_FALSE(app->search_state.search_due);
    EXPECT_EQ(app->search_state.in_flight, "dog bed");
    EXPECT_EQ(app->busy_text, "Searching by description\u2026");
    ASSERT_TRUE(wait_for(*recorded, 1));
    // Five more frames while the search runs must not start it again. They are also the five whose
    // repaints are checked at the end.
    harness->frames(5);
    EXPECT_EQ(recorded->count(), 1u);
    // Held to the end of the test, so count() has to be called before this line.
    std::lock_guard lock(recorded->mutex);
    EXPECT_EQ(recorded->searches[0].first, "dog bed");
    EXPECT_EQ(recorded->models[0], app->ai_context.models_dir);
    // Running: a repaint 100 ms ahead in every frame.
    for (std::size_t i = harness->repaints().size() - 5; i < harness->repaints().size(); ++i)
        EXPECT_EQ(harness->repaints()[i], 0.1);
}

TEST_F(SearchDriver, ClearingTheBoxSwitchingTheModeOffOrOnlySpacesStartNothing) {
    enum class Undo { Clear, ModeOff, Spaces };
    for (const Undo undo : {Undo::Clear, Undo::ModeOff, Undo::Spaces}) {
        SCOPED_TRACE(static_cast<int>(undo));
        // Each round gets a new window and app, but recorded lives for the whole test, so a search
        // started in an early round would fail the later counts too.
        start();
        describe_mode_on();
        harness->type(undo == Undo::Spaces ? "   " : "dog");
        if (undo == Undo::Clear) {
            // One Backspace for each letter of "dog", which leaves the text empty with the mode
            // still on.
            for (int i = 0; i < 3; ++i) harness->key(ui::gui::Key::Backspace);
            EXPECT_EQ(app->query.search, "");
        }
        if (undo == Undo::ModeOff) click_chip();
        // Twice the delay, so a search that was still scheduled would have started by now.
        harness->advance(1.0);
        harness->frames(3);
        EXPECT_FALSE(app->search_state.search_due);
        EXPECT_FALSE(app->search_state.in_flight);
        EXPECT_EQ(app->busy_text, "");
        EXPECT_FALSE(last_repaint());
        // The harness's clock does not drive the worker, so a search started by mistake gets 20 ms
        // of real time to be recorded before the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(recorded->count(), 0u);
        TearDown();
    }
}

TEST_F(SearchDriver, TheChipSwitchedOnWithATextStartsASearchOfTheViewsPhotosInGridOrder) {
    start();
    harness->frame_step = 0;
    // The spaces around the word are deliberate: the worker must receive the trimmed "sunset".
    app->query.search = "  sunset ";
    app->query.sort = catalog::GridSort::Name;
    app->query.descending = true;
    click_chip();
    // Switching the mode on with a text present waits the same half second as typing does.
    harness->advance(0.5);
    harness->frame();
    ASSERT_TRUE(wait_for(*recorded, 1));
    std::lock_guard lock(recorded->mutex);
    EXPECT_EQ(recorded->searches[0].first, "sunset");
    // A fresh query with only the sort set, so no search words can narrow the expected list.
    catalog::GridQuery by_name;
    by_name.sort = catalog::GridSort::Name;
    by_name.descending = true;
    std::vector<SearchCandidate> grid;
    const auto rows = app->catalog.query_photos(by_name).value();
    for (const auto& p : rows) grid.push_back({p.id, p.path});
    ASSERT_EQ(grid.size(), 2u);
    // Makes sure the expected list really is reversed, b.jpg before a.jpg. Otherwise the
    // comparison below could pass without showing anything about the order.
    EXPECT_EQ(grid[0].id, ids[1]);
    EXPECT_EQ(recorded->searches[0].second, grid) << "by name, descending, the search words left out";
}

TEST_F(SearchDriver, CandidatesKeepTheSourceAndFiltersButNotTheSearchWords) {
    start();
    const auto more = framed->lib.add_jpegs({"c.jpg", "d.jpg"});
    auto album = app->catalog.create_album("Trip");
    ASSERT_TRUE(album);
    const Ids members = {ids[0], more[0], more[1]};
    ASSERT_TRUE(app->catalog.add_to_album(*album, members));
    // Together with the album this leaves two photos at a minimum rating of 3: a.jpg with 4 and
    // d.jpg with 3. c.jpg is in the album but unrated, and b.jpg has 5 but lies outside it.
    ASSERT_TRUE(app->catalog.set_rating(ids[0], 4));
    ASSERT_TRUE(app->catalog.set_rating(more[1], 3));
    ASSERT_TRUE(app->catalog.set_rating(ids[1], 5));  // not in the album
    app->query.source = catalog::source::Album{*album};
    app->query.min_rating = 3;
    app->query.search = "beach";  // no photo is named so
    app->search_state.describe_mode = true;
    app->search_state.search_due = true;
    // A due time of 0 has already passed, so the next frame starts the search without typing or
    // moving the clock.
    app->search_state.search_due_at = 0;
    harness->frame();
    ASSERT_TRUE(wait_for(*recorded, 1));
    Ids got;
    for (const auto& c : candidates(0)) got.push_back(c.id);
    catalog::GridQuery grid = app->query;
    grid.search.clear();
    Ids expected;
    const auto rows = app->catalog.query_photos(grid).value();
    for (const auto& p : rows) expected.push_back(p.id);
    EXPECT_EQ(got, expected);
    // The fixed list backs up the comparison above, which would also pass if the query behind both
    // lists ignored the album or the rating.
    EXPECT_EQ(got, (Ids{ids[0], more[1]}));

    // A view with no photos hands over an empty list.
    app->query.min_rating = 5;
    // Starting a search clears this flag, so it is set again, while the due time is still the past
    // one. The first search was never answered, yet the second starts all the same.
    app->search_state.search_due = true;
    harness->frame();
    ASSERT_TRUE(wait_for(*recorded, 2));
    EXPECT_TRUE(candidates(1).empty());
}

TEST_F(SearchDriver, ACatalogWhosePhotoQueryFailsHandsOverAnEmptyList) {
    // A copy of a catalog without the table the grid query reads photos' keywords from.
    Library lib;
    lib.add_jpegs({"a.jpg"});
    exec_sql(lib.catalog, "DROP TABLE photo_keyword;");
    // Built by hand instead of with start(), because the app has to open this particular catalog.
    auto made = testing::UiHarness::create(1200, 700);
    if (!made) GTEST_SKIP() << made.error();
    harness = std::move(*made);
    auto a = make_app(*harness, lib.options());
    ASSERT_TRUE(a);
    ASSERT_FALSE((*a)->catalog.query_photos({})) << "the query must fail for this test";
    std::unique_ptr<ui::App> owned = std::move(*a);
    app = owned.get();
    app->view = ViewMode::Library;
    app->search_worker = [rec = recorded](const auto&, const auto&, const auto&, const std::string& query,
                                          const std::vector<SearchCandidate>& candidates) {
        std::lock_guard lock(rec->mutex);
        rec->searches.emplace_back(query, candidates);
    };
    harness->set_body([&](ui::gui::Gui& gui) { app->ui_frame(gui, {true}); });
    app->query.search = "dog";
    app->search_state.describe_mode = true;
    // The due time keeps its initial value, which the next frame already counts as reached.
    app->search_state.search_due = true;
    harness->frame();
    ASSERT_TRUE(wait_for(*recorded, 1));
    EXPECT_TRUE(candidates(0).empty());
    // The failed photo query does not stop the search; it only leaves it without candidates.
    EXPECT_EQ(app->search_state.in_flight, "dog");
    // This App belongs to the test, so it is released here, before TearDown() resets the harness
    // it was built on. The fixture's plain pointer is cleared with it.
    owned.reset();
    app = nullptr;
}

TEST_F(SearchDriver, AnOlderAnswerIsKeptButNotShownAndOnlyTheLatestClearsTheBusyText) {
    start();
    describe_mode_on();
    harness->type("dog");
    harness->advance(0.5);
    harness->frame();
    ASSERT_EQ(app->search_state.in_flight, "dog");
    // Typed while "dog" is still unanswered. The second search starts beside the first, and
    // in_flight names only the newer one.
    harness->type(" bed");
    harness->advance(0.5);
    harness->frame();
    ASSERT_EQ(app->search_state.in_flight, "dog bed");
    ASSERT_TRUE(wait_for(*recorded, 2));

    // The answer is stored under its own text, but the grid lists a result only when that text
    // matches the box, which now says "dog bed".
    answer("dog", Ids{ids[1]});
    EXPECT_EQ(app->search_state.last_result, (std::pair<std::string, Ids>{"dog", {ids[1]}}));
    EXPECT_TRUE(listed().empty()) << "the text differs";
    EXPECT_EQ(app->busy_text, "Searching by description\u2026");
    EXPECT_EQ(app->search_state.in_flight, "dog bed");
    // The newer search is still running, so the 0.1 s repaints go on.
    EXPECT_EQ(last_repaint(), 0.1);

    answer("dog bed", Ids{ids[1], ids[0]});
    // b.jpg before a.jpg is the order of the answer, which the grid keeps.
    EXPECT_EQ(listed(), (Ids{ids[1], ids[0]}));
    EXPECT_EQ(app->busy_text, "");
    EXPECT_FALSE(app->search_state.in_flight);
    EXPECT_EQ(app->status_text, "");
    harness->frame();
    EXPECT_FALSE(last_repaint());
    testing::keep_shot(*harness, "search-answer-grid");
}

TEST_F(SearchDriver, FailuresGiveTheToastOrTheModelOfferAndKeepThePreviousResult) {
    start();
    describe_mode_on();
    harness->type("dog");
    const fs::path models = app->ai_context.models_dir;
    // `what` labels the trace, `error` is the message sent as the answer, `pack_present` puts the
    // model files in place first, and `prompt` tells whether the download offer is expected
    // instead of the toast.
    struct Case {
        const char* what;
        std::string error;
        bool pack_present;
        bool prompt;
    };
    const Case cases[] = {
        {"a missing model, the pack missing", "missing model file: clip-vision.onnx", false, true},
        {"a missing tokenizer, the pack missing", "missing model file: clip-tokenizer.json", false, true},
        {"a missing model, the pack present", "missing model file: clip-vision.onnx", true, false},
        {"a runtime failure", "onnx runtime error: the run failed", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The files stay once they are put, so the order of the cases matters: both cases that
        // need the pack missing come before the one that creates it.
        if (c.pack_present) {
            // The three sizes add up to 155,845,627 bytes, which rounds to the 156 MB named in the
            // offer.
            put_sized(models / "clip-vision.onnx", 89117001);
            put_sized(models / "clip-text.onnx", 64504507);
            put_sized(models / "clip-tokenizer.json", 2224119);
        }
        app->model_prompt.reset();
        app->status_text.clear();
        // An earlier result for the same text puts a.jpg in the grid after the reload. A failure
        // that dropped the result would show as an empty list below.
        app->search_state.last_result = {{"dog", {ids[0]}}};
        app->reload_photos();
        // In the first round the search is due from the typing, in later rounds from the time set
        // at the end of the loop.
        harness->advance(0.5);
        harness->frame();
        ASSERT_EQ(app->search_state.in_flight, "dog");
        answer("dog", std::unexpected(c.error));
        EXPECT_FALSE(app->search_state.in_flight);
        EXPECT_EQ(app->busy_text, "") << "a failed search was the latest";
        EXPECT_EQ(app->search_state.last_result, (std::pair<std::string, Ids>{"dog", {ids[0]}}));
        EXPECT_EQ(listed(), Ids{ids[0]});
        if (c.prompt) {
            ASSERT_TRUE(app->model_prompt);
            EXPECT_EQ(app->model_prompt->feature, "Searching by description");
            EXPECT_EQ(app->status_text, "");
            const auto face = app->model_prompt_face();
            ASSERT_TRUE(face);
            EXPECT_EQ(face->message,
                      "Searching by description needs 156 MB of AI model files that this build cannot download.");
        } else {
            EXPECT_FALSE(app->model_prompt);
            EXPECT_EQ(app->status_text, "Search by description failed: " + c.error);
            // Two more frames, so that an offer raised only after the answer's own frame is
            // noticed as well.
            harness->frames(2);
            EXPECT_FALSE(app->model_prompt) << "an installed pack is offered nothing";
        }
        // The next search of the same text.
        app->search_state.search_due = true;
        // The clock stands still between rounds, so the advance of 0.5 at the top of the next
        // round reaches this time exactly.
        app->search_state.search_due_at = harness->time() + 0.5;
    }
}

// ---- End to end with the stand-in models ----

class SearchEndToEnd : public ::testing::Test {
protected:
    // The app is built on the harness and goes first. The catalog folder in colours is declared
    // before both and is destroyed after them.
    void TearDown() override {
        app.reset();
        harness.reset();
    }
    ColourLibrary colours;
    std::unique_ptr<testing::UiHarness> harness;
    std::unique_ptr<ui::App> app;
};

TEST_F(SearchEndToEnd, RedPutsTheRedPhotoFirstOnceTheAnswerArrivesAndTheGridWaitsEmpty) {
    // Stands in the test body so that a machine without the runtime skips the whole test.
    REQUIRE_RUNTIME();
    auto made = testing::UiHarness::create(1200, 700);
    if (!made) GTEST_SKIP() << made.error();
    harness = std::move(*made);
    auto options = colours.lib.options();
    options.view = ViewMode::Library;
    auto a = make_app(*harness, options);
    ASSERT_TRUE(a);
    app = std::move(*a);
    harness->set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {true}); });
    harness->frames(2);
    ASSERT_EQ(app->photos.size(), 3u);
    // The scan uses the same numbers as DescriptionSearch::bar_span(), which this class does not
    // inherit, so a change to the bar's layout has to be made in both places.
    const auto chip = hover_span(*harness, views::kTopBarId, semantic::kChipId, 19, 300, 1100, 2);
    ASSERT_TRUE(chip);
    harness->click(ImVec2((chip->first + chip->second) / 2, 19));
    const auto field = hover_span(*harness, views::kTopBarId, views::kSearchField, 19, 300, 1100, 2);
    ASSERT_TRUE(field);
    harness->click(ImVec2(field->first + 20, 19));
    harness->type("red");
    // In this mode the grid shows only answers for the current text, so it is empty from the first
    // key on, before any search has started.
    EXPECT_TRUE(app->photos.empty());
    harness->advance(0.5);
    harness->frame();
    ASSERT_EQ(app->search_state.in_flight, "red");
    EXPECT_TRUE(app->photos.empty()) << "no earlier result for the text";
    EXPECT_EQ(app->busy_text, "Searching by description\u2026");
    testing::keep_shot(*harness, "search-running");
    // The real worker needs real time, hence a deadline on the steady clock. The frame in each
    // pass is what takes the answer from the channel; sleeping alone would never clear in_flight.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app->search_state.in_flight && std::chrono::steady_clock::now() < end) {
        EXPECT_TRUE(app->photos.empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        harness->frame();
    }
    // Tells an answer from a timeout, because the loop ends on either.
    ASSERT_FALSE(app->search_state.in_flight);
    EXPECT_EQ(app->status_text, "");
    // All three photos were candidates, but the answer lists only the red one.
    ASSERT_EQ(app->photos.size(), 1u);
    EXPECT_EQ(app->photos[0].id, colours.red);
    EXPECT_EQ(app->busy_text, "");
    // The search stored an embedding for every candidate, including the two that the answer left
    // out.
    EXPECT_EQ(colours.stored(), 3);
    harness->frames(30);  // the thumbnail arrives
    testing::keep_shot(*harness, "search-red-result");
}

}  // namespace
}  // namespace vantorel::ui_test
