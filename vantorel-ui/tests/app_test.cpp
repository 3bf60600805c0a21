/*
 * Checks what a new App looks like for given launch options and catalog contents, and how its
 * background workers report back. The start tests prepare a Library on disk, make an App over it
 * and read the App's fields or count catalog rows. What a test writes to the catalog or photo
 * folder before make_app, or an earlier App leaves there, is what the next App starts from. The
 * worker test instead sends results from threads through channels, polls the receiver until its
 * senders are gone, and counts the wake calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::ui_test {
namespace {

using ui::ViewMode;

TEST(AppNew, StartViewFollowsCatalogAndOptions) {
    struct Case {
        const char* name;
        bool photo;
        std::optional<ViewMode> view;
        bool screenshot;
        ViewMode expected;
    };
    // An explicit view wins over the empty catalog's Welcome, and asking for a screenshot turns
    // Welcome into Library. A catalog with a photo opens in Library without options.
    const Case cases[] = {
        {"empty catalog", false, std::nullopt, false, ViewMode::Welcome},
        {"empty catalog with a screenshot", false, std::nullopt, true, ViewMode::Library},
        {"empty catalog, edit view", false, ViewMode::Edit, false, ViewMode::Edit},
        {"a photo", true, std::nullopt, false, ViewMode::Library},
    };
    VANTOREL_UI_HARNESS(harness, 64, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A library for each case, so that a photo added for one does not fill the catalog of
        // another.
        Library lib;
        if (c.photo) lib.add_jpegs({"a.jpg"});
        auto o = lib.options();
        if (c.view) o.view = *c.view;
        if (c.screenshot) o.screenshot = lib.dir / "shot.png";
        auto app = make_app(harness, o);
        ASSERT_TRUE(app) << app.error().text();
        EXPECT_EQ((*app)->view, c.expected);
        EXPECT_EQ((*app)->open_photo_id.has_value(), c.photo);
        EXPECT_TRUE((*app)->status_text.empty());
    }
}

TEST(AppNew, LaunchPhotoNameChoosesThePhotoToOpen) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    const auto ids = lib.add_jpegs({"a.jpg", "b.jpg"});
    for (const auto& [name, expected] : {std::pair{"b.jpg", ids[1]}, std::pair{"nothing.jpg", ids[0]}}) {
        auto o = lib.options();
        o.photo = name;
        auto app = make_app(harness, o);
        ASSERT_TRUE(app);
        // The grid's order is newest first by the query's sort; the first listed photo is the fallback.
        const std::int64_t first = (*app)->photos.front().id;
        // An unknown name falls back to whichever photo the list puts first, so that id is read
        // from the App and not from the import order.
        const std::int64_t want = std::string(name) == "b.jpg" ? expected : first;
        EXPECT_EQ((*app)->open_photo_id, want) << name;
        EXPECT_EQ((*app)->selection, std::set<std::int64_t>{want});
        EXPECT_EQ((*app)->grid_anchor, want);
        // The Library view opens without decoding.
        EXPECT_EQ((*app)->busy_text, "");
    }
}

TEST(AppNew, OpenToolSectionsAndGroup) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    // Takes the first tool outside Essentials, so the second case has a real id with a group of
    // its own beside the unknown id, which gives group 0.
    const auto* grouped = &*std::ranges::find_if(tools::table(), [](const ToolSpec& t) {
        return t.group != ToolGroup::Essentials;
    });
    for (const auto& [id, group] : {std::pair<std::string, std::uint8_t>{"no-such-tool", 0},
                                    {std::string(grouped->id), static_cast<std::uint8_t>(grouped->group)}}) {
        auto o = lib.options();
        o.open_tool = id;
        auto app = make_app(harness, o);
        ASSERT_TRUE(app);
        // light and balance are open whatever is asked for, and the requested id joins them even
        // when no tool has it.
        EXPECT_EQ((*app)->open_tool_sections, (std::set<std::string>{"light", "balance", id}));
        EXPECT_EQ((*app)->tool_group, group) << id;
    }
}

TEST(AppNew, ImportFolderAlreadyARootImportsOnlyNewFiles) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    write_jpeg(lib.photos / "a.jpg");
    auto o = lib.options();
    o.import = lib.photos;
    {
        auto app = make_app(harness, o);
        ASSERT_TRUE(app);
        EXPECT_EQ((*app)->photos.size(), 1u);
    }
    // The second file appears after the first App has gone, so the second start with the same
    // options finds a known root with one known and one new file.
    write_jpeg(lib.photos / "b.jpg");
    auto app = make_app(harness, o);
    ASSERT_TRUE(app);
    EXPECT_EQ((*app)->photos.size(), 2u);
    EXPECT_EQ((*app)->status_text, "");
    EXPECT_EQ(count_rows(lib.catalog, "SELECT COUNT(*) FROM root"), 1);
    EXPECT_EQ(count_rows(lib.catalog, "SELECT COUNT(*) FROM photo"), 2);
}

TEST(AppNew, ImportOfAMissingFolderRecordsNoRoot) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    auto o = lib.options();
    o.import = lib.dir / "gone";
    auto app = make_app(harness, o);
    ASSERT_TRUE(app);
    // A missing folder does not stop the App from starting; it becomes a status text.
    EXPECT_EQ((*app)->status_text, "The folder " + (lib.dir / "gone").string() + " does not exist.");
    EXPECT_EQ(count_rows(lib.catalog, "SELECT COUNT(*) FROM root"), 0);
}

TEST(AppNew, DemoEditLeavesOneLightEditFirst) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    for (bool overlay : {false, true}) {
        SCOPED_TRACE(overlay);
        Library lib;
        const auto ids = lib.add_jpegs({"a.jpg"});
        {
            // This handle goes out of scope before the App opens the same file.
            auto cat = catalog::Catalog::open(lib.catalog);
            Recipe r;
            r.edits.push_back(Edit::new_("balance", {}));
            r.edits.push_back(Edit::new_("light", {}));
            r.edits.push_back(Edit::new_("light", {}));
            ASSERT_TRUE(cat->save_recipe(ids[0], r));
        }
        auto o = lib.options();
        o.demo_edit = true;
        o.mask_overlay = overlay;
        auto app = make_app(harness, o);
        ASSERT_TRUE(app);
        const Recipe& r = (*app)->recipe;
        // Of the saved balance, light, light, one light edit remains and moves to the front, ahead
        // of balance.
        ASSERT_EQ(r.edits.size(), 2u);
        EXPECT_EQ(std::ranges::count(r.edits, "light", &Edit::tool), 1);
        const Edit& light = r.edits[0];
        EXPECT_EQ(light.tool, "light");
        EXPECT_EQ(r.edits[1].tool, "balance");
        const std::pair<const char*, double> values[] = {{"exposure", 0.6},  {"contrast", 25}, {"highlights", -70},
                                                         {"shadows", 55},    {"whites", 15},   {"blacks", -20}};
        // The fallback 1e9 makes a missing parameter fail. The tolerance absorbs float rounding:
        // 0.6 as a float is about 2.4e-8 off.
        for (const auto& [key, value] : values) EXPECT_NEAR(param_f32(light.params, key, 1e9f), value, 1e-6) << key;
        const auto& rows = (*app)->history_rows;
        // The whole demo edit is one history step, whose recipe equals the current one.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].label, overlay ? "Mask: Linear" : "Light");
        EXPECT_EQ(rows[0].recipe, r);
        if (overlay) {
            ASSERT_TRUE(light.mask);
            ASSERT_EQ(light.mask->nodes.size(), 1u);
            const MaskNode& node = light.mask->nodes[0];
            EXPECT_EQ(node.name, "Linear");
            EXPECT_EQ(node.shape, (MaskShape{MaskShape::Linear{{0.5f, 0.15f}, {0.5f, 0.72f}}}));
        } else {
            EXPECT_FALSE(light.mask);
        }
    }
}

TEST(AppNew, NewerCatalogIsAnError) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    { ASSERT_TRUE(catalog::Catalog::open(lib.catalog)); }
    exec_sql(lib.catalog, "INSERT INTO migration(module, step, at) VALUES ('catalog', 99, 0)");
    auto app = make_app(harness, lib.options());
    ASSERT_FALSE(app);
    // The extra row makes one step more than the program's kCatalogSteps, and the error reports
    // that count, not the row's 99.
    EXPECT_EQ(app.error().debug(), "NewerSchema(" + std::to_string(catalog::kCatalogSteps + 1) + ")");
}

}  // namespace
}  // namespace vantorel::ui_test

namespace vantorel::ui_test {
namespace {

// A view's job as a view starts it: its own channel woken by its sender, a worker that throws.
TEST(AppWorkers, AThrowingWorkerIsReportedOnItsChannelAndTheAppGoesOn) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    // The workers' sends call the wake callback from their own threads, so the counter is atomic.
    std::atomic<int> wakes{0};
    auto& gui = harness.gui();
    auto app = ui::App::new_(gui, engine::Engine::new_(gui.device_handle(), gui.device().queue()), lib.options(),
                             [&] { ++wakes; });
    ASSERT_TRUE(app);
    ui::App& a = **app;
    ASSERT_TRUE(a.wake());

    struct Done {
        std::expected<int, std::string> result;
    };
    auto made = a.make_channel<Done>();
    ui::Receiver<Done> rx = std::move(made.second);
    {
        // The test's own sending end goes at the end of this block.
        const ui::Sender<Done> tx = std::move(made.first);
        // Each lambda holds its own copy of tx, and the receiver counts as disconnected only when
        // the last copy is gone; a sender left in the test would keep the loop below running to
        // its deadline.
        a.spawn_worker([tx] { throw std::runtime_error("the decoder met a bug"); },
                       [tx](const std::string& text) { tx.send(Done{std::unexpected(text)}); });
        a.spawn_worker([tx] { tx.send(Done{42}); });
    }
    std::vector<std::expected<int, std::string>> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!rx.disconnected() && std::chrono::steady_clock::now() < deadline) {
        while (auto m = rx.try_recv()) got.push_back(m->result);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(rx.disconnected()) << "both workers finished";
    ASSERT_EQ(got.size(), 2u);
    // The workers finish in either order; sorting by has_value puts the error, false, before the
    // 42.
    std::ranges::sort(got, {}, [](const auto& r) { return r.has_value(); });
    EXPECT_EQ(got[0], std::unexpected(std::string("the decoder met a bug")));
    EXPECT_EQ(got[1], 42);
    EXPECT_EQ(wakes.load(), 2) << "each send woke the window";

    // The job channel carries a throwing decode's failure as the job's own: the open photo's
    // decode failure reaches the status line, and the App keeps working.
    a.spawn_worker([] { throw std::runtime_error("out of range"); },
                   [tx = a.job_sender()](const std::string& text) { tx.send(ui::job::AiResult{"aidenoise", std::unexpected(text)}); });
    // The failure waits in the job channel until the App drains it, so the test drives the App
    // until the status text appears.
    ASSERT_TRUE(drain_until(a, gui, [&] { return !a.status_text.empty(); }));
    EXPECT_EQ(a.status_text, "AI run failed: out of range");
}

}  // namespace
}  // namespace vantorel::ui_test
