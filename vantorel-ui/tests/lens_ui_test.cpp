/*
 * Checks the texts of the Lens card's header and its two pills, which fill in a lens edit from a
 * matched profile or from measured colour fringes. LensCard opens the app on a photo with the card
 * showing, finds a pill by moving the pointer, and reads back the edit's parameters. The
 * measurement runs on a worker thread, so HeldEstimate takes its place in most tests and lets them
 * look at the app before, during and after a run. A measuring test installs the estimate, clicks,
 * releases the run, and then drains the app until its busy text is empty. After that the recipe,
 * history and status text are compared with what the click should have changed.
 */
#include "vantorel/ui/views/edit/lens_ui.hpp"

#include <atomic>
#include <functional>
#include <chrono>
#include <cmath>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "library_undo_fixture.hpp"
#include "mixer_fixture.hpp"
#include "tool_card_fixture.hpp"
#include "ui_shots.hpp"

namespace vantorel::ui_test {
namespace {

namespace lens_ui = ui::views::lens_ui;
namespace panel = ui::views::edit_panel;
using codecs::lensfun::LensCorrection;
using tools_fixture::hash;

// ---- Texts ----

TEST(LensTexts, OneDecimalWithoutATrailingZero) {
    // Rounding comes before the zero is dropped, so 3.96 becomes "4" and 105.04 becomes "105". A
    // small negative value that rounds to zero must lose its sign too: -0.01 gives "0".
    const std::pair<double, const char*> cases[] = {{50, "50"},   {5.6, "5.6"}, {2.8, "2.8"}, {24.0, "24"},
                                                    {17.5, "17.5"}, {0, "0"},   {-0.01, "0"}, {105.04, "105"},
                                                    {3.96, "4"},    {-1.5, "-1.5"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(lens_ui::format_one_decimal(value), text) << value;
}

TEST(LensTexts, TheProfileSummary) {
    struct Case {
        LensCorrection match;
        const char* text;
    };
    // An absent aperture removes the whole f-number from the brackets. The maker is not printed
    // separately, and the focal length follows the one-decimal rule: 24.0 shows as 24mm and 17.5
    // keeps its decimal.
    const Case cases[] = {
        {{"Sigma", "Sigma 50mm f/1.4 DG HSM | A", 2.8, 12, -8, 50},
         "Lensfun: Sigma 50mm f/1.4 DG HSM | A (50mm f/2.8): distortion 12, vignetting -8."},
        {{"Sigma", "Sigma 50mm f/1.4 DG HSM | A", std::nullopt, 12, -8, 50},
         "Lensfun: Sigma 50mm f/1.4 DG HSM | A (50mm): distortion 12, vignetting -8."},
        {{"Canon", "Canon EF 24mm", std::nullopt, 0, 100, 24.0}, "Lensfun: Canon EF 24mm (24mm): distortion 0, vignetting 100."},
        {{"Canon", "Canon EF-S 17-55mm", 5.6, -3, 7, 17.5},
         "Lensfun: Canon EF-S 17-55mm (17.5mm f/5.6): distortion -3, vignetting 7."},
    };
    for (const Case& c : cases) EXPECT_EQ(lens_ui::profile_summary(c.match), c.text);
}

// ---- The Lens card ----

// A 600 x 400 PNG of concentric rings whose red is magnified and blue shrunk by 0.2 % about the
// centre: lateral colour fringes of +50 red and -50 blue.
float rings(float r) { return 0.5f + 0.35f * std::tanh(2.0f * std::sin(r / 5.0f)); }
void write_fringed_rings(const std::filesystem::path& path) {
    constexpr std::uint32_t w = 600, h = 400;
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t{w} * h * 4);
    // With even sides the centre falls between pixels, at (299.5, 199.5).
    const float cx = (w - 1) / 2.0f, cy = (h - 1) / 2.0f;
    // rings() stays within 0.5 ± 0.35, so the products lie between about 38 and 217 and fit a
    // byte.
    const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Dividing the radius makes a channel larger: red shows at 100.2 what green shows at
            // 100. Multiplying it makes a channel smaller, so blue shows the same ring at about
            // 99.8.
            const float r = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy);
            rgba.insert(rgba.end(), {byte(rings(r / 1.002f)), byte(rings(r)), byte(rings(r * 1.002f)), 255});
        }
    ExportOptions o;
    o.format = ExportFormat::Png;
    // A failed ASSERT returns from this function only, and it needs a void return type, which the
    // writer's function pointer type has as well.
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, rgba, o));
}

// The lens name stored with the photo differs from the database's model name, so the test also
// covers matching names that are not equal.
constexpr const char* kCamera = "Canon EOS M50";
constexpr const char* kLens = "EF-M18-55mm f/3.5-5.6 IS STM";
constexpr const char* kModel = "Canon EF-M 18-55mm f/3.5-5.6 IS STM";

// The photo open in the edit view with the Lens card alone in the Tools tab, open.
struct LensCard {
    // Must stay the first member: app is bound to the App inside it, and members are initialised
    // in the order of their declaration.
    MixerApp a;
    ui::App& app;
    testing::UiHarness& h;

    explicit LensCard(testing::UiHarness& harness, void (*write)(const std::filesystem::path&) = write_pure_quadrants)
        : a(harness, write), app(*a.app), h(harness) {
        app.open_tool_sections = {"lens"};
        app.tool_search = "lens";
        h.frames(3);
    }
    // Gives the open photo a camera and lens the lens database knows.
    void set_lens_record() {
        // The row is changed directly in the catalog, behind the app's back, so the photos must be
        // reloaded before the header can see the camera and lens.
        exec_sql(a.lib.catalog, fmt::format("UPDATE photo SET camera = '{}', lens = '{}', focal = 18, aperture = 3.5 "
                                            "WHERE id = {}",
                                            kCamera, kLens, a.photo));
        app.reload_photos();
        h.frames(2);
    }
    ImGuiWindow* list() const { return tools_fixture::tool_list_window(h); }
    // ImGui ids are hashes chained through the enclosing ids: list window, "lens", "lens_header",
    // then the pill's text. If the card's nesting or the text changes, the id no longer matches
    // and find() returns nothing.
    ImGuiID pill(std::string_view text) const {
        return hash(text, hash("lens_header", hash("lens", list()->ID)));
    }
    // The pill's middle, found down a column near the card's right edge.
    std::optional<ImVec2> find(std::string_view text) {
        ImGuiWindow* w = list();
        if (!w) return std::nullopt;
        const ImGuiID id = pill(text);
        // The column must cross the pill, so it is set 24 pixels inside the card's right margin.
        const float x = w->WorkRect.Max.x - panel::kCardMarginX - 24;
        std::optional<float> first, last;
        // Goes down one pixel at a time and notes the first and last y at which ImGui reports the
        // pill as hovered, stopping once it has been left. Hovered from 120 to 139, for instance,
        // it gives 129.5. The point holds only as long as the card's layout doesn't move.
        for (float y = w->InnerRect.Min.y + 1; y < w->InnerRect.Max.y; y += 1) {
            h.move_to(ImVec2(x, y));
            if (GImGui->HoveredId == id) {
                if (!first) first = y;
                last = y;
            } else if (first) {
                break;
            }
        }
        if (!first) return std::nullopt;
        return ImVec2(x, (*first + *last) / 2);
    }
    bool disabled_at(ImVec2 at, std::string_view text) {
        h.move_to(at);
        // Without this check the disabled flag could belong to another item under the pointer.
        EXPECT_EQ(GImGui->HoveredId, pill(text));
        return GImGui->HoveredIdDisabled;
    }
    void click(ImVec2 at) {
        h.click(at);
        h.frames(2);
    }
    const Edit* lens() const { return tools_fixture::first(app, "lens"); }
    // Gives NaN when there is no lens edit, no such key or no number. NaN equals nothing, so a
    // comparison then fails as a normal test failure instead of reading through a null pointer.
    double param(const char* key) const {
        const json::Value* v = lens() ? lens()->params.find(key) : nullptr;
        return v && v->as_number() ? v->as_number()->to_f64() : std::nan("");
    }
    std::string drawn() const { return testing_text::frame_text().text; }
    // The photo shown with the estimate standing in (none: the real one) and "Auto fringe" found.
    std::optional<ImVec2> fringe_pill(std::function<ai::CaEstimate(const codecs::Picture&)> estimate) {
        if (!a.ready()) return std::nullopt;
        // An empty function leaves the app's own estimate in place. The swap has to happen before
        // the click that starts a run.
        if (estimate) app.fringe_estimate = std::move(estimate);
        return find(lens_ui::kAutoFringe);
    }
};

TEST(LensHeader, AMatchedLensIsNamedAndAutoProfileWritesItIntoTheFirstLensEdit) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    LensCard c(harness);
    ASSERT_TRUE(c.a.ready());
    c.set_lens_record();
    const auto match = lens_ui::open_photo_match(c.app);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->model, kModel);
    // The drawn text is compared without spaces, so the text looked for has its spaces removed
    // too.
    EXPECT_NE(c.drawn().find(testing_text::without_spaces(std::string("Lensfun: ") + kModel)), std::string::npos);
    EXPECT_NE(c.drawn().find("Measuresredandblueedgesinthecorners."), std::string::npos);
    const auto at = c.find(lens_ui::kAutoProfile);
    ASSERT_TRUE(at) << "no Auto profile pill";
    EXPECT_FALSE(c.disabled_at(*at, lens_ui::kAutoProfile));
    testing::keep_shot(harness, "lens_header_match");

    // No lens edit yet: one is made with the tool's defaults, the two values set.
    ASSERT_FALSE(c.lens());
    // Counted before the click, to show that setting two values adds a single history step.
    const std::size_t steps = c.app.history_rows.size();
    c.click(*at);
    ASSERT_TRUE(c.lens());
    EXPECT_TRUE(c.lens()->enabled);
    EXPECT_EQ(c.param("distortion"), -20);
    EXPECT_EQ(c.param("vignetting"), 100);
    // The profile supplies distortion and vignetting only, so the fringe parameters must still
    // hold the tool's defaults.
    for (const char* key : {"caRed", "caBlue", "defringe"})
        EXPECT_EQ(*c.lens()->params.find(key), *tools::default_params("lens").find(key)) << key;
    ASSERT_EQ(c.app.history_rows.size(), steps + 1);
    EXPECT_EQ(c.app.history_rows.front().label, std::string("Lens profile: ") + kModel);
    EXPECT_EQ(c.app.status_text,
              std::string("Lensfun: ") + kModel + " (18mm f/3.5): distortion -20, vignetting 100.");

    // A switched-off first lens edit takes the values and is switched on; a second one is untouched.
    c.app.recipe.edits.front().enabled = false;
    // The value 5 differs from the profile's -20, so the check after the click proves that it was
    // overwritten.
    c.app.recipe.edits.front().params.insert_or_assign("distortion", 5.0);
    c.app.recipe.edits.push_back(Edit::new_("lens", tools::default_params("lens"), c.app.recipe));
    c.app.commit_history("start");
    // A copy of the whole edit, so that a change to any part of the second one is noticed, not
    // just to the two profile values.
    const Edit second = c.app.recipe.edits.back();
    harness.frames(2);
    c.click(*at);
    ASSERT_EQ(c.app.recipe.edits.size(), 2u);
    EXPECT_TRUE(c.app.recipe.edits.front().enabled);
    EXPECT_EQ(c.param("distortion"), -20);
    EXPECT_EQ(c.app.recipe.edits.back(), second);
}

TEST(LensHeader, WithoutAMatchThePillIsDisabledAndAClickChangesNothing) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    LensCard c(harness);
    ASSERT_TRUE(c.a.ready());
    // set_lens_record() is not called here, so the photo has no camera and lens that match.
    EXPECT_FALSE(lens_ui::open_photo_match(c.app));
    EXPECT_NE(c.drawn().find("NoEXIFlensprofilematched."), std::string::npos);
    const auto at = c.find(lens_ui::kAutoProfile);
    ASSERT_TRUE(at);
    EXPECT_TRUE(c.disabled_at(*at, lens_ui::kAutoProfile));
    testing::keep_shot(harness, "lens_header_no_match");
    const Recipe before = c.app.recipe;
    const std::size_t steps = c.app.history_rows.size();
    // Emptied first, so that an empty text after the click means that nothing was reported.
    c.app.status_text.clear();
    c.click(*at);
    EXPECT_EQ(c.app.recipe, before);
    EXPECT_EQ(c.app.history_rows.size(), steps);
    EXPECT_EQ(c.app.status_text, "");
}

// ---- Measuring the fringes ----

// A stand-in for the estimate: counts its runs and holds each one until released. Made after the
// App, so that it releases a held run before the App joins its workers.
class HeldEstimate {
public:
    // Set this and throws before calling function(), which copies both; later changes don't reach
    // a function already handed out.
    ai::CaEstimate result{12, -8, 0.8f};
    bool throws = false;

    ~HeldEstimate() { release(); }
    void release() {
        // A promise can be set only once and throws the second time. The exchange lets the
        // destructor call release() again after a test has already done so.
        if (!state_->set.exchange(true)) state_->gate.set_value();
    }
    int runs() const { return state_->runs; }
    std::function<ai::CaEstimate(const codecs::Picture&)> function() {
        // The function shares ownership of the state, so the counter and gate stay alive for as
        // long as the app keeps the function, even after this object is gone.
        return [state = state_, result = result, throws = throws](const codecs::Picture&) {
            // Counted before the wait, so that started() can see a run that is still being held.
            ++state->runs;
            state->released.wait();
            if (throws) throw std::runtime_error("the measurement broke");
            return result;
        };
    }
    // Waits at most five seconds for a run to begin. If the click started none, the test fails
    // instead of hanging.
    bool started() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (runs() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return runs() > 0;
    }

private:
    struct State {
        std::atomic<int> runs{0};
        std::atomic<bool> set{false};
        std::promise<void> gate;
        // Must come after gate, from which it is initialised. It is a shared future so that
        // several runs can wait on it; once released, later runs pass straight through.
        std::shared_future<void> released = gate.get_future().share();
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST(FringeMeasure, AClickMeasuresOnceOnAThreadAndTheResultIsApplied) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    LensCard c(harness);
    HeldEstimate estimate;
    const auto at = c.fringe_pill(estimate.function());
    ASSERT_TRUE(at) << "no picture or no Auto fringe pill";
    EXPECT_FALSE(c.disabled_at(*at, lens_ui::kAutoFringe));
    const std::size_t steps = c.app.history_rows.size();
    c.click(*at);
    // The text is already there while the estimate is still held, so it comes from the click and
    // not from the result.
    EXPECT_EQ(c.app.busy_text, "Measuring color fringes\u2026");
    ASSERT_TRUE(estimate.started());
    // While it runs the pill is disabled: a second click starts nothing.
    EXPECT_TRUE(c.disabled_at(*at, lens_ui::kAutoFringe));
    testing::keep_shot(harness, "lens_fringe_measuring");
    // This click has to come before the release, while the first run is certain to be unfinished.
    // The run count below shows whether it started another.
    c.click(*at);
    estimate.release();
    // An empty busy text is the sign that the result has been dealt with, so the values are read
    // only after this.
    ASSERT_TRUE(drain_until(c.app, harness.gui(), [&] { return c.app.busy_text.empty(); }));
    EXPECT_EQ(estimate.runs(), 1);
    EXPECT_EQ(c.param("caRed"), 12);
    EXPECT_EQ(c.param("caBlue"), -8);
    EXPECT_TRUE(c.lens()->enabled);
    EXPECT_EQ(c.app.status_text, "Fringes measured: red / cyan 12, blue / yellow -8.");
    ASSERT_EQ(c.app.history_rows.size(), steps + 1);
    EXPECT_EQ(c.app.history_rows.front().label, "Lens: fringes fixed");
    harness.frames(2);
    EXPECT_FALSE(c.disabled_at(*at, lens_ui::kAutoFringe)) << "enabled again";
}

TEST(FringeMeasure, AResultForAPhotoLeftMeanwhileOnlyClearsTheBusyText) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    LensCard c(harness);
    HeldEstimate estimate;
    const auto at = c.fringe_pill(estimate.function());
    ASSERT_TRUE(at);
    c.click(*at);
    ASSERT_TRUE(estimate.started());
    // The other photo is chosen in the library, where nothing is decoded for it.
    c.app.view = ui::ViewMode::Library;
    c.app.open_photo(c.a.other);
    harness.frames(2);
    // Opening another photo must not end the busy state by itself, because the run is still held.
    ASSERT_EQ(c.app.busy_text, "Measuring color fringes\u2026");
    // Counted after the switch, so the steps compared are those of the photo now open.
    const std::size_t steps = c.app.history_rows.size();
    c.app.status_text.clear();
    estimate.release();
    ASSERT_TRUE(drain_until(c.app, harness.gui(), [&] { return c.app.busy_text.empty(); }))
        << "the busy text stays and Auto fringe with it";
    EXPECT_FALSE(c.lens());
    EXPECT_EQ(c.app.history_rows.size(), steps);
    EXPECT_EQ(c.app.status_text, "");
    // The measured photo is no longer open, so its recipe is read from the catalog to see that the
    // late result was not stored there.
    auto stored = c.app.catalog.load_recipe(c.a.photo);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->edits.empty()) << "the photo measured is not changed either";
}

TEST(FringeMeasure, AFailingEstimateStillReportsAndChangesNothing) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    LensCard c(harness);
    HeldEstimate estimate;
    // Set before function() copies it. Releasing in advance lets the run throw at once instead of
    // waiting.
    estimate.throws = true;
    estimate.release();
    const auto at = c.fringe_pill(estimate.function());
    ASSERT_TRUE(at);
    c.click(*at);
    ASSERT_TRUE(drain_until(c.app, harness.gui(), [&] { return c.app.busy_text.empty(); }));
    EXPECT_EQ(estimate.runs(), 1);
    EXPECT_FALSE(c.lens());
    // The exception thrown on the worker reaches the user as the message for finding no clear
    // fringes, and the busy text is cleared as after a success.
    EXPECT_EQ(c.app.status_text, "No clear color fringes were found. Set the fringe sliders by eye.");
    harness.frames(2);
    EXPECT_FALSE(c.disabled_at(*at, lens_ui::kAutoFringe)) << "enabled again";
}

TEST(FringeMeasure, NoStartWhileBusyOrWhileThePictureIsAnotherPhotos) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    LensCard c(harness);
    HeldEstimate estimate;
    // Opened in advance, so that a run started by mistake would count itself and end without
    // holding up the test.
    estimate.release();
    const auto at = c.fringe_pill(estimate.function());
    ASSERT_TRUE(at);
    // Other work shows its text.
    c.app.set_busy("Finding Sky\u2026", {ui::BusyWork::Kind::AiPlanes, c.a.photo, {}});
    harness.frames(2);
    EXPECT_TRUE(c.disabled_at(*at, lens_ui::kAutoFringe));
    c.click(*at);
    EXPECT_EQ(c.app.busy_text, "Finding Sky\u2026");
    // Names the same work and photo as set_busy() did. With the busy state gone, the mismatched
    // picture is the one reason left for the pill to be disabled.
    c.app.settle_busy({ui::BusyWork::Kind::AiPlanes, c.a.photo, {}});
    // The picture shown is said to be the other photo's.
    c.app.shown_picture->first = c.a.other;
    harness.frames(2);
    EXPECT_FALSE(lens_ui::fringe_measure_ready(c.app));
    EXPECT_TRUE(c.disabled_at(*at, lens_ui::kAutoFringe));
    c.click(*at);
    // Calls the start directly, past the disabled pill, to show that the function itself refuses.
    lens_ui::start_fringe_measure(c.app);
    EXPECT_EQ(c.app.busy_text, "");
    // Gives a worker started by mistake time to count itself; without the pause the check for zero
    // runs could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(estimate.runs(), 0);
}

TEST(FringeMeasure, TheRealEstimateReadsFringesOfAGeneratedPhoto) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    LensCard c(harness, write_fringed_rings);
    const auto at = c.fringe_pill(nullptr);
    ASSERT_TRUE(at);
    c.click(*at);
    ASSERT_TRUE(drain_until(c.app, harness.gui(), [&] { return c.app.busy_text.empty(); }));
    ASSERT_TRUE(c.lens()) << c.app.status_text;
    // The image is built for 50 and -50; a tolerance of 4 accepts red from 46 to 54 and blue from
    // -54 to -46.
    EXPECT_NEAR(c.param("caRed"), 50, 4);
    EXPECT_NEAR(c.param("caBlue"), -50, 4);
    // The expected text is built from the stored parameters, so the numbers reported must agree
    // with those written into the edit.
    EXPECT_EQ(c.app.status_text, fmt::format("Fringes measured: red / cyan {}, blue / yellow {}.",
                                             int(c.param("caRed")), int(c.param("caBlue"))));
    harness.frames(2);
    testing::keep_shot(harness, "lens_fringe_measured");
}

}  // namespace
}  // namespace vantorel::ui_test
