/*
 * Checks how marks found in a photo reach the erase edit. A press on the erase card starts a
 * search, or takes the finding remembered for that photo, and its marks become strokes, a toast
 * and a history step. EraseCard sets up the App, finds the buttons by scanning for their ids and
 * presses them. A search answers through a job that has to be drained, so tests call settle unless
 * they look at the state in between. Some tests run the real search; others replace
 * app.spot_worker. The remembered finding belongs to the process, so EraseCard clears it first.
 */
#include "vantorel/ui/views/masks/spots_ui.hpp"

#include <atomic>
#include <cmath>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "library_undo_fixture.hpp"
#include "mixer_fixture.hpp"
#include "tool_card_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/ai/scene.hpp"
#include "vantorel/ai/spots_marks.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/sky_photo.hpp"

namespace vantorel::ui_test {
namespace {

namespace spots_ui = ui::views::spots_ui;
using tools_fixture::hash;

// ---- Texts ----

TEST(SpotTexts, TheMessageOfEachKindAndCount) {
    struct Case {
        bool lines;
        std::size_t marks;
        const char* message;
        const char* label;
    };
    // The message has a singular and a text of its own for zero, while the history label keeps the
    // plural throughout: one spot is "1 dust spot marked" in the message and "1 dust spots marked"
    // in the label.
    const Case cases[] = {
        {false, 0, "No dust spots were found.", "Erase: 0 dust spots marked"},
        {false, 1, "1 dust spot marked. Check the marks, then press Erase.", "Erase: 1 dust spots marked"},
        {false, 2, "2 dust spots marked. Check the marks, then press Erase.", "Erase: 2 dust spots marked"},
        {true, 0, "No power lines were found.", "Erase: 0 power lines marked"},
        {true, 1, "1 power line marked. Check the marks, then press Erase.", "Erase: 1 power lines marked"},
        {true, 2, "2 power lines marked. Check the marks, then press Erase.", "Erase: 2 power lines marked"},
        {false, 600, "600 dust spots marked. Check the marks, then press Erase.", "Erase: 600 dust spots marked"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spots_ui::result_message(c.lines, c.marks), c.message) << c.marks;
        EXPECT_EQ(spots_ui::history_label(c.lines, c.marks), c.label) << c.marks;
    }
}

TEST(SpotCache, OneSlotForTheLastPhoto) {
    // The slot outlives a single test, so it is emptied before the check that nothing is cached.
    spots_ui::forget_last_finding();
    EXPECT_EQ(spots_ui::cached_finding(1), nullptr);
    // Both findings are empty, and shared_ptr compares addresses, so the checks tell which object
    // is held and not what is in it.
    const auto a = std::make_shared<const ai::SpotFinding>();
    const auto b = std::make_shared<const ai::SpotFinding>();
    spots_ui::remember_finding(1, a);
    EXPECT_EQ(spots_ui::cached_finding(1), a);
    EXPECT_EQ(spots_ui::cached_finding(2), nullptr);
    spots_ui::remember_finding(2, b);
    EXPECT_EQ(spots_ui::cached_finding(1), nullptr) << "replaced whatever its photo";
    EXPECT_EQ(spots_ui::cached_finding(2), b);
    spots_ui::forget_last_finding();
    EXPECT_EQ(spots_ui::cached_finding(2), nullptr);
}

// ---- The buttons on the erase card ----

void write_sky(const std::filesystem::path& path) {
    constexpr auto w = testing::SkyPhotograph::kWidth, h = testing::SkyPhotograph::kHeight;
    ExportOptions o;
    // PNG is lossless, so compression adds no marks of its own to the picture that is searched.
    o.format = ExportFormat::Png;
    // A failed ASSERT ends only this function, not the test that called it.
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, testing::sky_rgba8(testing::sky_photograph()), o));
}

// A finding whose dust plane holds `spots` marks of 3 x 3 cells apart in a 400 x 400 plane.
std::shared_ptr<const ai::SpotFinding> made_finding(std::size_t spots) {
    ai::SpotFinding f;
    f.spots = ai::GrayMask{std::vector<std::uint8_t>(400 * 400, 0), 400, 400};
    // Copied while the plane is still blank, so the finding has no lines whatever `spots` is.
    f.lines = f.spots;
    // Mark i covers 12 x 12 pixels from x = 20 + 40 * i and y = 40: the first spans x 20 to 31,
    // the second 60 to 71, with 28 blank pixels between them so that they stay separate marks. The
    // plane has room for ten; an eleventh would start at x = 420 and run on into the next row.
    for (std::size_t i = 0; i < spots; ++i)
        for (std::size_t y = 40; y < 52; ++y)
            for (std::size_t x = 20 + i * 40; x < 32 + i * 40; ++x) f.spots.pixels[y * 400 + x] = 255;
    f.spot_count = spots;
    return std::make_shared<const ai::SpotFinding>(std::move(f));
}

// The form in which the edit keeps its strokes, so expected strokes can be compared with the
// parameter directly.
json::Array strokes_json(const std::vector<Stroke>& strokes) {
    json::Array out;
    for (const Stroke& s : strokes) out.push_back(s.to_value());
    return out;
}

// The sky photograph open in the edit view with the erase card alone in the Tools tab, and a grey
// second photo.
struct EraseCard {
    // Declared first because `app` is bound to what it holds, and members are set up in the order
    // of their declaration.
    MixerApp a;
    ui::App& app;
    testing::UiHarness& h;
    // The worker bodies run; what the stand-ins send.
    std::atomic<int> runs{0};

    // The comma expression empties the cache before MixerApp is made. Otherwise a finding left by
    // an earlier test could answer for a photo with the same id, and no search would run.
    explicit EraseCard(testing::UiHarness& harness) : a((spots_ui::forget_last_finding(), harness), write_sky, "sky.png"),
                                                      app(*a.app), h(harness) {
        app.open_tool_sections = {"erase"};
        app.tool_search = "erase";
        h.frames(3);
    }
    ImGuiWindow* list() const { return tools_fixture::tool_list_window(h); }
    // The id is built from the list window down: the tool, the "spots_ui" scope, then the button's
    // text. If the panel changes these scopes, find no longer meets the buttons.
    ImGuiID button(std::string_view label) const {
        return hash(label, hash("spots_ui", hash("erase", list()->ID)));
    }
    // The button's middle: down a column near the card's left edge for the first, then along its row
    // and the next for the second.
    std::optional<ImVec2> find(std::string_view label) {
        ImGuiWindow* w = list();
        if (!w) return std::nullopt;
        const float left = w->DC.CursorStartPos.x + ui::views::edit_panel::kCardMarginX + 6;
        // Looked up whichever label is asked for, since the dust button's height is where the
        // search for the other one starts.
        const ImGuiID dust = button(spots_ui::kDustButton);
        auto column = tools_fixture::scan(h, ImVec2(left, w->InnerRect.Min.y + 1), ImVec2(0, 2),
                                          int((w->InnerRect.Max.y - w->InnerRect.Min.y) / 2));
        if (!column.has(dust)) return std::nullopt;
        const ImVec2 at = column.centre(dust);
        if (label == spots_ui::kDustButton) return at;
        // The second button may have wrapped, so the row 28 points further down is tried as well.
        for (const float y : {at.y, at.y + 28}) {
            auto row = tools_fixture::scan(h, ImVec2(left, y), ImVec2(3, 0), int((w->WorkRect.Max.x - left) / 3));
            if (row.has(button(label))) return row.centre(button(label));
        }
        return std::nullopt;
    }
    bool disabled_at(ImVec2 at, std::string_view label) {
        h.move_to(at);
        // The disabled flag is about the hovered item, so the answer means something only with the
        // pointer on this very button. A disabled button still takes the hover id, which is why
        // find works on it too.
        EXPECT_EQ(GImGui->HoveredId, button(label));
        return GImGui->HoveredIdDisabled;
    }
    // A click on the button; the frames run until no busy text shows, draining the jobs.
    void click(ImVec2 at) {
        // Tests that check the busy text, or an answer in the click's own frame, use harness.click
        // instead, because settle waits the search out.
        h.click(at);
        settle();
    }
    // Finds the button and clicks it; false when it is not shown.
    bool press(std::string_view label) {
        const auto at = find(label);
        if (at) click(*at);
        return at.has_value();
    }
    // Up to 30 s: a loaded machine runs the models slowly.
    void settle() {
        // busy_text goes empty when a search answers and also when it fails, so either one ends
        // the wait.
        EXPECT_TRUE(drain_until(app, h.gui(), [&] { return app.busy_text.empty(); }, 30));
        h.frames(2);
    }
    // Stand-in bodies that count their runs and send `finding`.
    void stand_in(std::shared_ptr<const ai::SpotFinding> finding) {
        // The finding is captured by value, so the body keeps its own share of it. Photo and lines
        // go back unchanged in the job, which ties the finding to its photo and to the button
        // pressed.
        app.spot_worker = [this, finding](ui::JobSender tx, auto, auto, std::int64_t photo, bool lines) {
            ++runs;
            tx.send(ui::job::Spots{photo, lines, finding});
        };
    }
    const Edit* erase() const { return tools_fixture::first(app, "erase"); }
    const json::Array* strokes() const {
        // Null without an erase edit, and also when "strokes" is missing or not a list, so tests
        // assert on it before they read the list.
        const json::Value* v = erase() ? erase()->params.find("strokes") : nullptr;
        return v ? v->as_array() : nullptr;
    }
    // Opens the photo and waits for its picture.
    void open(std::int64_t photo) {
        app.open_photo(photo);
        // The picture comes in through a job after open_photo has returned, and a search needs it,
        // so the wait is for source_photo.
        EXPECT_TRUE(drain_until(app, h.gui(), [&] { return app.source_photo == photo; }));
        settle();
    }
    void set_recipe(Recipe r) {
        // Written straight into the App and then committed, so the recipe of a test is a step of
        // its own before the press.
        app.recipe = std::move(r);
        app.commit_history("start");
        h.frames(1);
    }
};

// The full path with the real search: the expected strokes are worked out beside the panel from
// the same picture and compared with what the edit holds.
TEST(SpotDetection, DustSpotsOfTheSkyPhotographBecomeEraseStrokesWithTheBrushOnThem) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    EraseCard c(harness);
    ASSERT_TRUE(c.a.ready());
    const auto dust = c.find(spots_ui::kDustButton);
    const auto lines = c.find(spots_ui::kLinesButton);
    ASSERT_TRUE(dust && lines) << "no dust and line buttons on the erase card";
    EXPECT_FALSE(c.disabled_at(*dust, spots_ui::kDustButton));
    EXPECT_FALSE(c.disabled_at(*lines, spots_ui::kLinesButton));
    ASSERT_EQ(c.erase(), nullptr);
    // Set so that its clearing by the marks can be seen below.
    c.app.edit.erasing_object = true;
    const std::size_t steps = c.app.history_rows.size();

    // A bare click without settle, so the busy text and the disabled buttons can be checked before
    // the answer is drained.
    harness.click(*dust);
    EXPECT_EQ(c.app.busy_text, "Looking for dust spots\u2026");
    EXPECT_TRUE(c.disabled_at(*dust, spots_ui::kDustButton));
    EXPECT_TRUE(c.disabled_at(*lines, spots_ui::kLinesButton));
    c.settle();

    // What the search finds in the loaded picture, independently of the panel.
    const auto& picture = *c.app.shown_picture->second;
    // Uses the models folder of the App's library, so both searches have the same models, or the
    // same lack of them.
    const ai::SpotFinding expected =
        ai::spots::find_spots(ai::AiContext::on_demand(c.a.lib.dir / "models"), picture);
    const std::vector<Stroke> marks = ai::spots_marks::marks_to_strokes(expected.spots, false);
    ASSERT_GE(marks.size(), 3u);
    // Stroke points are fractions of the picture: pixel (900, 300) of 2000 x 1333 lies at 0.45 and
    // about 0.225. The tolerance of 0.01 is 20 pixels across and about 13 down.
    const bool near_spot = std::ranges::any_of(marks, [&](const Stroke& s) {
        return std::abs(s.points[0][0] - 900.0f / 2000) < 0.01f && std::abs(s.points[0][1] - 300.0f / 1333) < 0.01f;
    });
    EXPECT_TRUE(near_spot) << "a mark on the spot at (900, 300)";

    ASSERT_NE(c.erase(), nullptr) << "an erase edit made from the defaults";
    EXPECT_TRUE(c.erase()->enabled);
    ASSERT_NE(c.strokes(), nullptr);
    EXPECT_EQ(*c.strokes(), strokes_json(marks));
    EXPECT_EQ(c.app.status_text, spots_ui::result_message(false, marks.size()));
    ASSERT_EQ(c.app.history_rows.size(), steps + 1);
    ASSERT_FALSE(c.app.history_rows.empty());
    EXPECT_EQ(c.app.history_rows.front().label, fmt::format("Erase: {} dust spots marked", marks.size()));
    EXPECT_FALSE(c.app.edit.erasing_object);
    EXPECT_TRUE(c.app.brush_active);
    EXPECT_EQ(c.app.edit.brush_target, (ui::BrushTarget{"erase", "strokes"}));
    EXPECT_FALSE(c.disabled_at(*dust, spots_ui::kDustButton)) << "enabled again";
    testing::keep_shot(harness, "spots_dust_marked");

    // The lines of the same photo come from the same finding, in the click's frame: there are none
    // without a scene model.
    c.app.status_text.clear();
    // One finding holds both planes, so the dust search has already answered for the lines and
    // there is nothing to settle.
    harness.click(*lines);
    EXPECT_TRUE(c.app.busy_text.empty());
    EXPECT_EQ(c.app.status_text, "No power lines were found.");
    EXPECT_EQ(c.app.history_rows.size(), steps + 1) << "no step without marks";
    EXPECT_EQ(c.strokes()->size(), marks.size());

    // The same button again: the cached marks once more, after the first ones.
    harness.click(*dust);
    EXPECT_TRUE(c.app.busy_text.empty());
    // Marks are appended without a check for repeats: three marks would stand as six strokes after
    // the second press.
    json::Array twice = strokes_json(marks);
    for (const json::Value& v : strokes_json(marks)) twice.push_back(v);
    EXPECT_EQ(*c.strokes(), twice);
    EXPECT_EQ(c.app.history_rows.size(), steps + 2);
    ASSERT_FALSE(c.app.history_rows.empty());
    EXPECT_EQ(c.app.history_rows.front().label, fmt::format("Erase: {} dust spots marked", marks.size()));
}

// A press reuses the erase edit already in the recipe: it adds to the strokes there, turns the
// edit on and drops what an earlier erase left in it.
TEST(SpotDetection, TheMarksJoinTheEraseEditAsItStands) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    EraseCard c(harness);
    ASSERT_TRUE(c.a.ready());
    c.stand_in(made_finding(2));
    const auto dust = c.find(spots_ui::kDustButton);
    ASSERT_TRUE(dust);
    // made_finding draws the same planes for the same count, so a second one serves to work out
    // the expected strokes.
    const std::vector<Stroke> marks = ai::spots_marks::marks_to_strokes(made_finding(2)->spots, false);
    ASSERT_EQ(marks.size(), 2u);
    Stroke painted;
    painted.points = {{0.5f, 0.5f}};
    painted.size = 0.1f;
    painted.softness = 0.5f;
    painted.flow = 1;

    struct Case {
        const char* name;
        std::optional<json::Value> strokes;  // none: no "strokes" entry
        json::Array after;
    };
    json::Array kept{painted.to_value()};
    json::Array kept_then_marks = kept;
    for (const json::Value& v : strokes_json(marks)) kept_then_marks.push_back(v);
    // A missing or malformed entry is replaced by the marks. A real list keeps its strokes in
    // front, so one painted stroke and two marks give three, the painted one first.
    const Case cases[] = {
        {"no strokes entry", std::nullopt, strokes_json(marks)},
        {"strokes a number", json::Value(7.0), strokes_json(marks)},
        {"strokes a text", json::Value(std::string("x")), strokes_json(marks)},
        {"one painted stroke", json::Value(kept), kept_then_marks},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Recipe r;
        Edit erase = Edit::new_("erase", tools::default_params("erase"), r);
        // Off, so the check below shows that the marks switch it on.
        erase.enabled = false;
        // Taken out first, so that the case without strokes has no entry whatever the defaults
        // hold.
        erase.params.erase("strokes");
        if (k.strokes) erase.params.insert_or_assign("strokes", *k.strokes);
        // Both entries come from an erase with the old strokes and no longer fit once marks are
        // added, so the press removes them.
        erase.params.insert_or_assign("result", std::string("12-erase-1.png"));
        erase.params.insert_or_assign("maskAsset", std::string("12-mask.png"));
        // An edit of another tool goes in front, so the erase edit has to be found by its tool and
        // not by its place.
        r.edits.push_back(Edit::new_("light", tools::default_params("light"), r));
        r.edits.push_back(std::move(erase));
        c.set_recipe(std::move(r));
        c.click(*dust);
        ASSERT_NE(c.erase(), nullptr);
        EXPECT_EQ(c.app.recipe.edits.size(), 2u) << "the edit there is used";
        EXPECT_TRUE(c.erase()->enabled);
        ASSERT_NE(c.strokes(), nullptr);
        EXPECT_EQ(*c.strokes(), k.after);
        EXPECT_FALSE(c.erase()->params.contains("result")) << "the earlier result goes";
        EXPECT_FALSE(c.erase()->params.contains("maskAsset"));
    }
    // Setting a recipe leaves the cache alone, so the first case searches and the other three
    // presses are answered from the slot.
    EXPECT_EQ(c.runs, 1) << "one search, then the cached finding";
}

TEST(SpotDetection, OneMarkIsSingularInTheToastAndPluralInTheStep) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    EraseCard c(harness);
    ASSERT_TRUE(c.a.ready());
    c.stand_in(made_finding(1));
    ASSERT_TRUE(c.press(spots_ui::kDustButton));
    EXPECT_EQ(c.app.status_text, "1 dust spot marked. Check the marks, then press Erase.");
    ASSERT_FALSE(c.app.history_rows.empty());
    EXPECT_EQ(c.app.history_rows.front().label, "Erase: 1 dust spots marked");
    ASSERT_NE(c.strokes(), nullptr);
    EXPECT_EQ(c.strokes()->size(), 1u);
}

TEST(SpotDetection, APhotoWithoutMarksGetsNoEditAndNoStep) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    EraseCard c(harness);
    ASSERT_TRUE(c.a.ready());
    // The grey photo, searched for real.
    c.open(c.a.other);
    // Counted after the open, since the history rows are those of the photo now shown.
    const std::size_t steps = c.app.history_rows.size();
    ASSERT_TRUE(c.press(spots_ui::kDustButton));
    EXPECT_EQ(c.app.status_text, "No dust spots were found.");
    EXPECT_EQ(c.erase(), nullptr);
    EXPECT_EQ(c.app.history_rows.size(), steps);
    EXPECT_FALSE(c.app.brush_active);
    EXPECT_NE(spots_ui::cached_finding(c.a.other), nullptr) << "the finding is kept all the same";
}

TEST(SpotDetection, TheCacheHoldsOnlyTheLastPhotosFinding) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    EraseCard c(harness);
    ASSERT_TRUE(c.a.ready());
    // A finding without marks fills the slot like any other, so a repeated press is a hit even
    // though it found nothing.
    c.stand_in(made_finding(0));
    // ASSERT leaves only the lambda, so a button that is not found also shows up as a wrong run
    // count below.
    const auto press = [&] { ASSERT_TRUE(c.press(spots_ui::kDustButton)); };
    // With A the sky photo and B the grey one, the presses go A, B, A, A and the runs count 1, 2,
    // 3, 3: there is one slot, so B's finding pushes A's out.
    press();
    EXPECT_EQ(c.runs, 1);
    c.open(c.a.other);
    press();
    EXPECT_EQ(c.runs, 2);
    c.open(c.a.photo);
    press();
    EXPECT_EQ(c.runs, 3) << "A is searched again: the cache held B";
    press();
    EXPECT_EQ(c.runs, 3) << "now A's finding answers";
}

TEST(SpotDetection, AResultForAPhotoLeftMeanwhileIsCachedAndShowsNothing) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    EraseCard c(harness);
    ASSERT_TRUE(c.a.ready());
    // Declared after `c`, so on an early return it is destroyed first. That makes the future ready
    // and lets a waiting worker go on.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const auto finding = made_finding(2);
    // The body waits for the test's signal, which keeps the App busy for as long as the checks
    // need.
    c.app.spot_worker = [&, released, finding](ui::JobSender tx, auto, auto, std::int64_t photo, bool lines) {
        ++c.runs;
        released.wait();
        tx.send(ui::job::Spots{photo, lines, finding});
    };
    const auto dust = c.find(spots_ui::kDustButton);
    ASSERT_TRUE(dust);
    // EraseCard's own click would sit in settle, waiting for a worker that is still held.
    harness.click(*dust);
    ASSERT_EQ(c.app.busy_text, "Looking for dust spots\u2026");
    const auto lines = c.find(spots_ui::kLinesButton);
    ASSERT_TRUE(lines);
    EXPECT_TRUE(c.disabled_at(*dust, spots_ui::kDustButton)) << "both wait for the search";
    EXPECT_TRUE(c.disabled_at(*lines, spots_ui::kLinesButton));
    // Emptied so that a text at the end would have come from the late result and not from before.
    c.app.status_text.clear();
    const std::size_t steps = c.app.history_rows.size();

    // The order matters: the photo is left first and the worker let go after, so the result
    // arrives while the other photo is open.
    c.app.open_photo(c.a.other);
    release.set_value();
    // The worker only sends a job; the entry appears once that job is drained, so the wait is for
    // the entry itself.
    ASSERT_TRUE(drain_until(c.app, harness.gui(), [&] { return spots_ui::cached_finding(c.a.photo) != nullptr; }));
    c.settle();
    EXPECT_TRUE(c.app.busy_text.empty());
    EXPECT_EQ(c.app.status_text, "") << "no toast for a photo no longer open";
    EXPECT_EQ(c.erase(), nullptr);
    EXPECT_EQ(c.app.history_rows.size(), 0u) << "the other photo has no steps";

    // Back on the first photo, a press answers from the kept finding.
    c.open(c.a.photo);
    // The first photo has its own history back, with nothing added by the result that came late.
    EXPECT_EQ(c.app.history_rows.size(), steps);
    const auto again = c.find(spots_ui::kDustButton);
    ASSERT_TRUE(again);
    // The cache answers within the click's frame, so the strokes can be checked without settle.
    harness.click(*again);
    EXPECT_EQ(c.runs, 1);
    ASSERT_NE(c.strokes(), nullptr);
    EXPECT_EQ(c.strokes()->size(), 2u);
}

TEST(SpotDetection, WithoutALoadedPictureAClickDoesNothing) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    EraseCard c(harness);
    ASSERT_TRUE(c.a.ready());
    c.stand_in(made_finding(2));
    const auto dust = c.find(spots_ui::kDustButton);
    ASSERT_TRUE(dust);
    // A search needs the loaded picture. The frame after this is there so that the buttons are
    // drawn again, now disabled.
    c.app.shown_picture.reset();
    harness.frames(1);
    EXPECT_FALSE(spots_ui::detect_ready(c.app));
    EXPECT_TRUE(c.disabled_at(*dust, spots_ui::kDustButton));
    harness.click(*dust);
    harness.frames(2);
    EXPECT_EQ(c.runs, 0);
    EXPECT_TRUE(c.app.busy_text.empty());
    EXPECT_EQ(c.erase(), nullptr);
}

TEST(SpotDetection, AFailedSearchSaysSoAndKeepsTheCachedFinding) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    EraseCard c(harness);
    ASSERT_TRUE(c.a.ready());
    // Fills the slot for the first photo, so there is an entry that the failure below could lose.
    c.stand_in(made_finding(0));
    ASSERT_TRUE(c.press(spots_ui::kDustButton));
    ASSERT_NE(spots_ui::cached_finding(c.a.photo), nullptr);

    // The slot does not hold this photo, so the press has to go to the worker.
    c.open(c.a.other);
    // The exception's text ends up in the status after "Could not look for spots:", and the busy
    // state ends just as it does after an answer.
    c.app.spot_worker = [](ui::JobSender, auto, auto, std::int64_t, bool) {
        throw std::runtime_error("no thread could be made");
    };
    const std::size_t steps = c.app.history_rows.size();
    ASSERT_TRUE(c.press(spots_ui::kDustButton));
    EXPECT_EQ(c.app.status_text, "Could not look for spots: no thread could be made");
    EXPECT_TRUE(c.app.busy_text.empty());
    EXPECT_EQ(c.erase(), nullptr);
    EXPECT_EQ(c.app.history_rows.size(), steps);
    EXPECT_NE(spots_ui::cached_finding(c.a.photo), nullptr) << "the cache keeps its entry";
    const auto dust = c.find(spots_ui::kDustButton);
    ASSERT_TRUE(dust);
    EXPECT_FALSE(c.disabled_at(*dust, spots_ui::kDustButton));
}

TEST(SpotDetection, ARestoreForgetsTheLastFinding) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    EraseCard c(harness);
    ASSERT_TRUE(c.a.ready());
    c.stand_in(made_finding(1));
    ASSERT_TRUE(c.press(spots_ui::kDustButton));
    ASSERT_NE(spots_ui::cached_finding(c.a.photo), nullptr);
    c.app.back_up_catalog();
    const auto backups = c.app.catalog.backups();
    ASSERT_FALSE(backups.empty()) << c.app.backup_note;
    // The cache is keyed by the photo's id alone and cannot tell two catalogs apart by itself, so
    // the restore has to empty it.
    c.app.restore_catalog_backup(backups.front().path, harness.gui());
    EXPECT_EQ(spots_ui::cached_finding(c.a.photo), nullptr) << "the restored catalog's photo of that id is another";
}

TEST(SpotDetection, PowerLinesOfTheSkyPhotographWithTheSceneModel) {
    // The scene model runs on ONNX Runtime and the lines need that model, so without the runtime
    // the test is skipped before a harness is made.
    if (auto runtime = ai::init_onnx_runtime(); !runtime)
        GTEST_SKIP() << "no ONNX Runtime (scripts/setup): " << runtime.error().message();
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    EraseCard c(harness);
    ASSERT_TRUE(c.a.ready());
    // The model has to be in place before the click, because the search looks for it in this
    // folder.
    std::filesystem::create_directories(c.a.lib.dir / "models");
    testing::copy_stand_in("scene_blue_sky.onnx", c.a.lib.dir / "models", ai::scene::kSceneModel);
    const auto lines = c.find(spots_ui::kLinesButton);
    ASSERT_TRUE(lines);
    harness.click(*lines);
    EXPECT_EQ(c.app.busy_text, "Looking for power lines\u2026");
    c.settle();
    // The wire across the sky: one mark, a line of points.
    EXPECT_EQ(c.app.status_text, "1 power line marked. Check the marks, then press Erase.");
    ASSERT_FALSE(c.app.history_rows.empty());
    EXPECT_EQ(c.app.history_rows.front().label, "Erase: 1 power lines marked");
    ASSERT_NE(c.strokes(), nullptr);
    ASSERT_EQ(c.strokes()->size(), 1u);
    // Read back into strokes to reach the points, since the parameter holds plain json values.
    auto stroke = Stroke::list_from_value(json::Value(*c.strokes()));
    ASSERT_TRUE(stroke);
    // More than two points, so the stroke is drawn along the wire and does not just join its two
    // ends.
    EXPECT_GT((*stroke)[0].points.size(), 2u);
    testing::keep_shot(harness, "spots_line_marked");
}

}  // namespace
}  // namespace vantorel::ui_test
