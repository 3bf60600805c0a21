/*
 * Posts hand-made messages on the App's job channel and checks what drain_jobs makes of them in
 * textures, cached planes, recipe, history, status line and busy text. The tests open a two-photo
 * library through Opened, put messages in with send, drain on their own thread and then read the
 * App's fields, so no real model or merge has to run. Many messages carry a photo id, and the pair
 * open() and other() supplies one that matches the photo shown and one that does not. Opened waits
 * for the first picture to land before a test starts, because a decode still under way would
 * change the same fields the tests set by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::ui_test {
namespace {

using namespace ui::job;

// A picture of w x h grey pixels.
codecs::Picture grey(std::uint32_t w, std::uint32_t h) {
    codecs::Picture p;
    // Source size and held size are set alike, so this stands for a picture decoded at full size.
    p.width = p.source_width = w;
    p.height = p.source_height = h;
    // Four floats per pixel, the fourth channel at 0.5 as well: 40 x 30 gives 4800 values. The
    // size_t comes first so that the product is not computed in 32 bits.
    p.pixels.assign(std::size_t{w} * h * 4, 0.5f);
    return p;
}

// The 16 bytes have to agree with the 4 x 4 stated beside them; seed_planes uploads the same bytes
// with that size.
ai::GrayMask plane() { return {std::vector<std::uint8_t>(16, 200), 4, 4}; }

// Two photos in the Edit view, the first open with its picture on the engine.
struct Opened {
    // Declared before app, so it is destroyed after it: the App must not outlive the library its
    // options came from.
    Library lib;
    std::vector<std::int64_t> ids;
    std::unique_ptr<ui::App> app;

    // Uses EXPECT because gtest's fatal ASSERT macros cannot be used in a constructor.
    explicit Opened(testing::UiHarness& harness) {
        ids = lib.add_jpegs({"a.jpg", "b.jpg"});
        auto o = lib.options();
        o.view = ui::ViewMode::Edit;
        auto made = make_app(harness, o);
        EXPECT_TRUE(made);
        app = std::move(*made);
        // The open photo's id is known before its picture is there; source_photo follows once the
        // decode lands. Without this wait that picture could arrive in the middle of a test and
        // replace what it set up.
        EXPECT_TRUE(drain_until(*app, harness.gui(), [&] { return app->source_photo == app->open_photo_id; }));
    }
    // Needs a photo to be open, as the optional is read without a check.
    std::int64_t open() const { return *app->open_photo_id; }
    // Does not assume which of the two photos the App opened first. The answer flips when a test
    // opens the other photo, so an id needed afterwards must be kept in a variable.
    std::int64_t other() const { return open() == ids[0] ? ids[1] : ids[0]; }
    // A failed ASSERT leaves this helper but not the test that called it, which runs on with the
    // failure recorded.
    void send(ui::JobMsg m) const { ASSERT_TRUE(app->job_sender().send(std::move(m))); }
};

TEST(DrainJobs, EachMessageAsksForARepaintAndAnEmptyChannelNone) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Opened o(harness);
    auto& repaint = harness.gui().repaint();
    // The update step would plan its automatic check: already done, it asks nothing.
    o.app->update_check.automatic_done = true;
    // Discards the request left over from opening the photo, so that the nullopt below speaks for
    // the empty drain alone.
    repaint.take();
    ui::actions::drain_jobs(*o.app, harness.gui());
    EXPECT_EQ(repaint.take(), std::nullopt);
    // Neither message brings a picture for the canvas, a failed thumbnail and a failed decode of
    // the photo not shown, yet the drain must leave a request behind.
    o.send(ThumbnailFailed{o.open()});
    o.send(LoadFailed{o.other(), "x"});
    ui::actions::drain_jobs(*o.app, harness.gui());
    EXPECT_EQ(repaint.take(), 0.0);
    // One call took both messages: nothing is left on the channel.
    EXPECT_FALSE(o.app->job_rx.try_recv());
}

// Follows one App through four arrivals: a new picture of the same photo, a picture of the wrong
// photo, a switch of photo, and planes for the old and then the new photo. The order matters,
// since each step starts from the state the one before left.
TEST(DrainJobs, LoadedKeepsOrDropsThePlanes) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Opened o(harness);
    ui::App& app = *o.app;
    // Fills the four places that hold analysis of the current photo. Sky is marked failed and
    // Depth in flight, two different kinds, so the two sets cannot be mistaken for each other.
    const auto seed_planes = [&] {
        app.asset_cache.planes.insert_or_assign(2, app.engine->upload_gray8(4, 4, plane().pixels));
        app.asset_cache.faces.emplace();
        app.ai_failed = {AiTarget::Sky};
        app.ai_in_flight = {AiTarget::Depth};
    };
    seed_planes();
    // A full-size picture of the photo shown: the planes stay.
    app.busy_text = "Opening a.jpg…";
    // The width of 40 marks this picture; the stray one sent next is 8 wide, so the width shows
    // which of them was taken.
    o.send(Loaded{o.open(), grey(40, 30)});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(app.source_texture->width, 40u);
    EXPECT_TRUE(app.asset_cache.planes.contains(2));
    EXPECT_TRUE(app.asset_cache.faces);
    // The photo is the same, so a kind that failed for it stays failed.
    EXPECT_EQ(app.ai_failed, std::set<AiTarget>{AiTarget::Sky});
    // The text was assigned directly, without set_busy naming the work behind it, and the open
    // photo's picture still clears it.
    EXPECT_EQ(app.busy_text, "");
    EXPECT_TRUE(app.preview_dirty);
    // A picture of a photo no longer open is dropped.
    o.send(Loaded{o.other(), grey(8, 8)});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(app.source_texture->width, 40u);
    EXPECT_EQ(app.source_photo, o.open());
    // Another photo's picture drops the planes, the faces and both kind sets.
    const std::int64_t first = o.open();
    // open() and other() trade places with this call, which is why the earlier id was saved in
    // first.
    app.open_photo(o.other());
    EXPECT_EQ(app.source_photo, first);  // the decode runs; the old source stays until it lands
    // Fatal on failure, because the checks below mean nothing until the new photo's picture is the
    // source.
    ASSERT_TRUE(drain_until(app, harness.gui(), [&] { return app.source_photo == app.open_photo_id; }));
    EXPECT_TRUE(app.asset_cache.planes.empty());
    EXPECT_FALSE(app.asset_cache.faces);
    EXPECT_TRUE(app.ai_failed.empty());
    EXPECT_TRUE(app.ai_in_flight.empty());
    // Late planes of the photo opened before leave the new one alone.
    app.ai_in_flight = {AiTarget::Sky};
    // Sky is also in flight for the new photo, so the kind matches and the photo id alone tells
    // this message apart. Taking it would store the old photo's plane and forget the request still
    // running.
    o.send(AiPlanes{first, AiTarget::Sky, {{AiTarget::Sky, plane()}}});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_TRUE(app.asset_cache.planes.empty());
    EXPECT_EQ(app.ai_in_flight, std::set<AiTarget>{AiTarget::Sky});
    // Its own planes arrive: stored, no longer in flight, the busy text cleared.
    app.busy_text = "Finding Sky…";
    // One request can bring several planes: Sky was asked for and Water comes along. Both are
    // stored, in slots 2 and 5, while the kind named in the second field is the one that leaves
    // ai_in_flight.
    o.send(AiPlanes{o.open(), AiTarget::Sky, {{AiTarget::Sky, plane()}, {AiTarget::Water, plane()}}});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_TRUE(app.asset_cache.planes.contains(2) && app.asset_cache.planes.contains(5));
    EXPECT_TRUE(app.ai_in_flight.empty());
    EXPECT_EQ(app.busy_text, "");
}

TEST(DrainJobs, FailuresReachTheStatusLine) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Opened o(harness);
    ui::App& app = *o.app;
    app.ai_in_flight = {AiTarget::Sky};
    app.busy_text = "Finding Sky…";
    // The status line is put together from the kind's name and the reason sent, and the kind moves
    // from ai_in_flight to ai_failed.
    o.send(AiPlaneFailed{o.open(), AiTarget::Sky, "missing model file: sky.onnx"});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(app.status_text, "Sky map unavailable: missing model file: sky.onnx");
    EXPECT_EQ(app.ai_failed, std::set<AiTarget>{AiTarget::Sky});
    EXPECT_EQ(app.busy_text, "");
    // A failed decode of another photo changes nothing; of the open photo it is reported.
    app.status_text.clear();
    app.busy_text = "Opening a.jpg…";
    // Sent while the open photo is still loading, so clearing the busy text here would hide work
    // that goes on.
    o.send(LoadFailed{o.other(), "unsupported format"});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(app.status_text, "");
    EXPECT_EQ(app.busy_text, "Opening a.jpg…");
    o.send(LoadFailed{o.open(), "unsupported format"});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(app.status_text, "The photo could not be opened: unsupported format");
    EXPECT_EQ(app.busy_text, "");
    EXPECT_TRUE(app.source_texture);  // the picture shown stays
    // A failed run names its tool but no photo, so there is no id to compare and the failure is
    // reported as it comes.
    o.send(AiResult{"aidenoise", std::unexpected("the model crashed")});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(app.status_text, "AI run failed: the model crashed");
}

// Runs the same arrival against an empty recipe and against one that already holds an edit of the
// tool. The result path must end up in a single enabled edit, with an amount that lets it show.
TEST(DrainJobs, AiResultsSetTheResultAndAnAmount) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    struct Case {
        const char* tool;
        std::optional<double> amount;  // of an edit already there
        std::optional<double> expected;
    };
    // No amount gives 100, an amount of 40 is kept, and 0 is treated like none and becomes 100.
    // The erase tool has no amount to expect.
    const Case cases[] = {{"aidenoise", std::nullopt, 100}, {"aidenoise", 40, 40}, {"aidenoise", 0, 100},
                          {"erase", std::nullopt, std::nullopt}};
    Opened o(harness);
    ui::App& app = *o.app;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + (c.amount ? " with an amount" : ""));
        // Starts each case from an empty recipe, so a count of one edit shows that an existing
        // edit was reused rather than a second one added.
        app.recipe = Recipe();
        if (c.amount) {
            json::Object p;
            p.insert_or_assign("amount", *c.amount);
            app.recipe.edits.push_back(Edit::new_(c.tool, p));
            // Switched off on purpose: the arriving result has to switch it on again.
            app.recipe.edits.back().enabled = false;
        }
        app.ai_tools_running = {c.tool};
        o.send(AiResult{c.tool, AiResultFile{o.other(), "/elsewhere.png"}});  // another photo: dropped
        o.send(AiResult{c.tool, AiResultFile{o.open(), "/r/result.png"}});
        ui::actions::drain_jobs(app, harness.gui());
        EXPECT_TRUE(app.ai_tools_running.empty());
        // Fatal on failure, since the next line reads the first edit.
        ASSERT_EQ(app.recipe.edits.size(), 1u);
        const Edit& e = app.recipe.edits[0];
        EXPECT_TRUE(e.enabled);
        EXPECT_EQ(param_str(e.params, "result", ""), "/r/result.png");
        const json::Value* amount = e.params.find("amount");
        if (c.expected) {
            ASSERT_NE(amount, nullptr);
            EXPECT_DOUBLE_EQ(amount->as_number()->to_f64(), *c.expected);
        } else if (amount) {
            // An amount on a tool without an expected one is accepted if it is the tool's own
            // default.
            EXPECT_EQ(*amount, *tools::default_params(c.tool).find("amount"));
        }
        // The newest history row comes first, and it carries the tool's label.
        EXPECT_EQ(app.history_rows.front().label, tools::find(c.tool)->label);
    }
}

// A mask is computed from a list of clicks that may have grown by the time it arrives. The message
// brings its clicks along, and its file is taken if they equal those now in the node.
TEST(DrainJobs, ObjectMaskOnlyForTheClicksItWasMadeFor) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Opened o(harness);
    ui::App& app = *o.app;
    const std::vector<ClickPoint> clicks = {{0.25f, 0.5f, 1}, {0.75f, 0.5f, 0}};
    app.add_mask_node("Object", MaskShape{MaskShape::Object{clicks, ""}});
    // The node went into an empty recipe, so it is found in the first edit; its id is what the
    // messages use to name it.
    const std::string node = app.recipe.edits[0].mask->nodes[0].id;
    // Looks the node up by id on each call instead of holding a reference, which a change to the
    // recipe could leave dangling.
    const auto asset = [&] { return std::get<MaskShape::Object>(app.recipe.find_mask_node(node)->shape.shape).asset; };
    // The list as it was before the second click.
    std::vector<ClickPoint> older = {clicks[0]};
    o.send(ObjectMask{o.open(), node, older, ObjectMaskFile{"/r/old.png", nullptr}});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(asset(), "");
    // The outdated mask is refused, but what came with it is still cached: the cache is keyed by
    // photo, and that has not changed.
    ASSERT_TRUE(app.sam_cache);
    EXPECT_EQ(app.sam_cache->first, o.open());
    o.send(ObjectMask{o.open(), node, clicks, ObjectMaskFile{"/r/new.png", nullptr}});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(asset(), "/r/new.png");
    EXPECT_EQ(app.history_rows.front().label, "Mask: object");
    o.send(ObjectMask{o.open(), node, clicks, std::unexpected("no model")});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(app.status_text, "Object mask unavailable: no model");
}

// The confidence is the third number. 0.29 changes no edit and asks the user to set the sliders,
// while 0.3 itself is enough.
TEST(DrainJobs, FringesAppliedFromTheConfidenceThreshold) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Opened o(harness);
    ui::App& app = *o.app;
    o.send(Fringes{o.open(), {2.4f, -3.5f, 0.29f}});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(app.status_text, "No clear color fringes were found. Set the fringe sliders by eye.");
    EXPECT_TRUE(app.recipe.edits.empty());
    o.send(Fringes{o.open(), {2.4f, -3.5f, 0.3f}});
    ui::actions::drain_jobs(app, harness.gui());
    // The amounts are rounded to whole numbers, 2.4 to 2 and -3.5 to -4, and the recipe below
    // receives the same rounded values that the text shows.
    EXPECT_EQ(app.status_text, "Fringes measured: red / cyan 2, blue / yellow -4.");
    ASSERT_EQ(app.recipe.edits.size(), 1u);
    const Edit& lens = app.recipe.edits[0];
    EXPECT_EQ(lens.tool, "lens");
    EXPECT_EQ(param_f32(lens.params, "caRed", 0), 2.0f);
    EXPECT_EQ(param_f32(lens.params, "caBlue", 0), -4.0f);
    EXPECT_EQ(app.history_rows.front().label, "Lens: fringes fixed");
}

TEST(DrainJobs, SavedAndMergedFilesJoinTheLibrary) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Opened o(harness);
    ui::App& app = *o.app;
    // canonical() needs a path that exists, so it is applied to the folder and the file name is
    // added afterwards.
    const auto saved = std::filesystem::canonical(o.lib.photos) / "saved.jpg";
    // The file has to be on disk before the message is drained, since the drain imports it into
    // the catalog.
    write_jpeg(saved);
    o.send(Saved{saved});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(app.status_text, "Saved " + saved.string() + " to the library");
    // The two photos from Opened and the saved one.
    EXPECT_EQ(app.photos.size(), 3u);

    const auto merged = std::filesystem::canonical(o.lib.photos) / "merged.jpg";
    write_jpeg(merged);
    app.merge_running = true;
    // The 16 is what becomes "16-bit TIFF" in the text; the file name ending in .jpg has no say in
    // it.
    o.send(Merged{ui::MergeOutput{grey(8, 6), "HDR of 3", merged.string(), 16}});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_FALSE(app.merge_running);
    EXPECT_EQ(app.merge_result, "HDR of 3 · saved merged.jpg (16-bit TIFF) to the library");
    // A merge reports the bare file name here, where Saved above gave the full path.
    EXPECT_EQ(app.status_text, "Saved merged.jpg to the library");
    EXPECT_EQ(app.photos.size(), 4u);
    EXPECT_EQ(harness.gui().textures().find("merge-preview"), app.merge_preview);

    // An import the catalog refuses keeps the file and says so.
    exec_sql(o.lib.catalog, "CREATE TRIGGER refuse BEFORE INSERT ON photo BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // From here on the trigger aborts every insert into the photo table, so steps that need an
    // import to succeed belong above it.
    const auto late = std::filesystem::canonical(o.lib.photos) / "late.jpg";
    write_jpeg(late);
    app.status_text.clear();
    o.send(Merged{ui::MergeOutput{grey(8, 6), "Stack of 2", late.string(), 8}});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(app.merge_result,
              "Stack of 2 · saved " + late.string() + " but could not add it to the library: sqlite error: refused");
    // A refused import after a merge is told in merge_result and leaves the status line alone;
    // after a plain save, below, the status line is the place for it.
    EXPECT_EQ(app.status_text, "");
    o.send(Saved{late});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(app.status_text,
              "Saved " + late.string() + " but could not add it to the library: sqlite error: refused");
    // When the merge itself failed, the error text stands alone as the result.
    o.send(Merged{std::unexpected("the frames do not align")});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(app.merge_result, "the frames do not align");
}

// Busy text belongs to one piece of work, known by its kind together with a photo id or a tool
// name. Results of other work may arrive while it runs and must leave the text standing.
TEST(DrainJobs, TheBusyTextGoesOnlyWithTheResultOfItsOwnWork) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Opened o(harness);
    ui::App& app = *o.app;
    using Kind = ui::BusyWork::Kind;
    const std::int64_t open = o.open(), other = o.other();
    struct Case {
        const char* name;
        Kind kind;
        const char* text;
        std::vector<ui::JobMsg> late;  // results of other work, arriving while it runs
        ui::JobMsg own;
    };
    // The late lists differ from the running work in kind, photo or tool; in the last case the
    // kind is the same and the tool name decides. The own results are failures or, for the
    // fringes, a confidence of 0.1 below the threshold, so they add no edit that the next case
    // would inherit.
    const std::vector<Case> cases = {
        {"opening, late picture of the photo before", Kind::Decode, "Opening b.jpg…",
         {Loaded{other, grey(8, 8)}, LoadFailed{other, "x"}, AiResult{"aidenoise", std::unexpected("late")},
          ObjectMask{other, "n1", {}, std::unexpected("late")}, Fringes{other, {1, 1, 0.9f}}},
         LoadFailed{open, "broken"}},
        {"finding sky, late results of the photo before", Kind::AiPlanes, "Finding Sky…",
         {AiPlanes{other, AiTarget::Sky, {{AiTarget::Sky, plane()}}}, AiPlaneFailed{other, AiTarget::Sky, "x"}, Landmarks{other, {}},
          Loaded{other, grey(8, 8)}, Fringes{other, {1, 1, 0.9f}}},
         AiPlaneFailed{open, AiTarget::Sky, "missing model"}},
        {"measuring fringes, an AI run ends", Kind::Fringes, "Measuring fringes…",
         {AiResult{"aidenoise", std::unexpected("late")}, ObjectMask{other, "n1", {}, std::unexpected("late")},
          Fringes{other, {1, 1, 0.9f}}},
         Fringes{open, {0, 0, 0.1f}}},
        {"an AI tool, another tool ends", Kind::AiTool, "Denoising…",
         {AiResult{"erase", std::unexpected("late")}, Loaded{other, grey(8, 8)}},
         AiResult{"aidenoise", std::unexpected("failed")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops kinds left in flight by an earlier case.
        app.ai_in_flight.clear();
        // A tool run is known by its name, so it gets photo 0; the failure that ends it carries no
        // photo id either.
        const std::int64_t photo = c.kind == Kind::AiTool ? 0 : open;
        app.set_busy(c.text, {c.kind, photo, c.kind == Kind::AiTool ? "aidenoise" : ""});
        for (const ui::JobMsg& m : c.late) o.send(m);
        ui::actions::drain_jobs(app, harness.gui());
        EXPECT_EQ(app.busy_text, c.text) << "late results leave the running work's text";
        o.send(c.own);
        ui::actions::drain_jobs(app, harness.gui());
        EXPECT_EQ(app.busy_text, "") << "its own result clears it";
        // The record of the work goes together with its text.
        EXPECT_FALSE(app.busy_work);
    }
}

TEST(DrainJobs, TaskProgressArrivesOnTheJobChannel) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Opened o(harness);
    ui::App& app = *o.app;
    o.send(TaskProgressed{3, 10});
    // Messages are applied in the order sent and counts replace each other: 4 of 10 remains, not a
    // sum of 7.
    o.send(TaskProgressed{4, 10});
    ui::actions::drain_jobs(app, harness.gui());
    EXPECT_EQ(app.library.task_progress.done, 4u);
    EXPECT_EQ(app.library.task_progress.total, 10u);
}

}  // namespace
}  // namespace vantorel::ui_test
