/*
 * Tests how a list of photo ids becomes print entries, print jobs and export items, and how the
 * print window picks its photos. The lookups draw on a BatchSource put together from the app's
 * photo list, its catalog, the open photo's id and the editor's recipe. The Batch fixture sets up
 * three photos that differ in where their recipe stands: unsaved, stored or unreadable. Ids go
 * into print_list, whose entries then feed recipe_for_print_next; the functions ending in _next
 * shorten the span they are given, so a loop runs until they return nothing.
 */
#include "vantorel/ui/app/batch.hpp"

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/testing/app_fixture.hpp"

namespace vantorel::ui_test {
namespace {

using ui::BatchSource;
using ui::PrintListEntry;

// The crop is x, y, width and height as fractions, starting at the top left corner; quarter counts
// quarter turns.
Geometry crop_of(float w, float h, std::uint8_t quarter = 0) {
    Geometry g;
    g.crop = {0.0f, 0.0f, w, h};
    g.quarter = quarter;
    return g;
}

// The turn comes before the crop: 6000 x 4000 turned once is 4000 x 6000, and half its width
// leaves 2000 x 6000, so 1/3. A stored side of 0 counts as 1, and cropped sides are rounded with a
// floor of one pixel: half of 3 is 1.5, which gives 2, so 2/3.
TEST(CroppedAspect, SidesAreCroppedTurnedAndNeverZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::uint32_t w, h;
        Geometry geometry;
        float aspect;
    };
    const Case cases[] = {
        {"uncropped", 6000, 4000, Geometry{}, 1.5f},
        {"half the width and a quarter turn", 6000, 4000, crop_of(0.5f, 1.0f, 1), 1.0f / 3.0f},
        {"three turns count as one", 6000, 4000, crop_of(0.5f, 1.0f, 3), 1.0f / 3.0f},
        {"two turns keep the sides", 6000, 4000, crop_of(0.5f, 1.0f, 2), 0.75f},
        {"stored as 0 x 0", 0, 0, Geometry{}, 1.0f},
        {"a side of 0 counts as 1", 0, 50, Geometry{}, 0.02f},
        {"a crop below a pixel is one pixel", 100, 100, crop_of(0.001f, 1.0f), 0.01f},
        {"crop sides to the nearest pixel", 3, 3, crop_of(0.5f, 1.0f), 2.0f / 3.0f},
        {"not a number is one pixel", 100, 100, crop_of(nan, 1.0f), 0.01f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ui::cropped_aspect(c.w, c.h, c.geometry), c.aspect) << c.name;
}

// Three photos: the first open with an unsaved change, the second with a stored crop, the third's
// recipe row unreadable (bytes where its text belongs: the column's text affinity would turn a
// number into text).
struct Batch : OpenApp {
    explicit Batch(testing::UiHarness& harness) : OpenApp(harness, {"a.jpg", "b.jpg", "c.jpg"}) {
        Recipe stored;
        stored.geometry = crop_of(0.5f, 1.0f, 1);
        EXPECT_TRUE(app->catalog.save_recipe(ids[1], stored));
        // Written straight to the table, so reload_photos below has to bring the sizes into the
        // app's list. The aspects expected in the tests rest on 6000 x 4000.
        testing::exec_sql(lib.catalog, "UPDATE photo SET width = 6000, height = 4000");
        testing::exec_sql(lib.catalog, "INSERT OR REPLACE INTO recipe(photo, json) VALUES (" + std::to_string(ids[2]) +
                                           ", X'7B7D')");
        app->reload_photos();
        EXPECT_EQ(app->open_photo_id, ids[0]);
        // Changed in the editor and not saved.
        app->recipe.geometry = crop_of(1.0f, 0.5f);
        // This edit and the crop above are set on the app's recipe alone, so a lookup that went to
        // the catalog for the open photo would return something else.
        app->recipe.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", 0.4}})));
    }
    BatchSource source() { return {app->photos, app->catalog, app->open_photo_id, app->recipe}; }
    std::string name(std::int64_t id) const { return app->photo_row(id)->name; }
};

TEST(BatchLookup, PrintListTakesTheFreshestGeometryAndSkipsUnlistedPhotos) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Batch b(harness);
    // Reversed, with an id no photo has in between, so the result shows that the order of the ids
    // is kept and the unknown one dropped. The unsaved crop keeps half the height: 6000 x 2000,
    // aspect 3.
    const std::vector<std::int64_t> ids{b.ids[2], 9999, b.ids[1], b.ids[0]};
    const std::vector<PrintListEntry> list = ui::print_list(ids, b.source());
    const std::vector<PrintListEntry> expected{
        {b.name(b.ids[2]), b.ids[2], 1.5f},         // unreadable: the default geometry
        {b.name(b.ids[1]), b.ids[1], 1.0f / 3.0f},  // the stored crop
        {b.name(b.ids[0]), b.ids[0], 3.0f},         // the editor's unsaved crop
    };
    EXPECT_EQ(list, expected);

    // One entry per call, consuming the ids up to the entry.
    std::span<const std::int64_t> rest(ids);
    auto first = ui::recipe_for_print_list_next(rest, b.source());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->photo, b.ids[2]);
    EXPECT_EQ(rest.size(), 3u);
    auto second = ui::recipe_for_print_list_next(rest, b.source());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->photo, b.ids[1]);
    EXPECT_EQ(rest.size(), 1u) << "the unlisted id went with it";
}

TEST(BatchLookup, PrintAndExportItemsFailOnlyThePhotoWhoseEditsCannotBeRead) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Batch b(harness);
    const std::vector<PrintListEntry> entries = ui::print_list(b.ids, b.source());
    ASSERT_EQ(entries.size(), 3u);
    std::vector<PrintListEntry> with_gone = entries;
    with_gone.insert(with_gone.begin() + 1, PrintListEntry{"gone.jpg", 9999, 1.0f});

    // Only the start of the message is compared, with rfind at position 0, because its end is
    // sqlite's own text.
    const std::string failure_prefix = "The edits of " + b.name(b.ids[2]) + " could not be read: sqlite error: ";
    std::span<const PrintListEntry> rest(with_gone);
    std::vector<std::expected<ui::PrintJobEntry, std::string>> prints;
    // The results have two layers: an empty optional ends the loop, while an error inside it
    // belongs to one photo and the loop goes on. Four entries therefore give three results:
    // gone.jpg leaves none, the unreadable photo leaves an error.
    const BatchSource source = b.source();
    while (auto item = ui::recipe_for_print_next(rest, source)) prints.push_back(std::move(*item));
    ASSERT_EQ(prints.size(), 3u);
    ASSERT_TRUE(prints[0]);
    EXPECT_EQ(prints[0]->name, b.name(b.ids[0]));
    EXPECT_EQ(prints[0]->path, b.app->photo_row(b.ids[0])->path);
    EXPECT_EQ(prints[0]->recipe, b.app->recipe) << "the open photo's unsaved recipe";
    ASSERT_TRUE(prints[1]);
    EXPECT_EQ(prints[1]->recipe, *b.app->catalog.load_recipe(b.ids[1]));
    ASSERT_FALSE(prints[2]);
    EXPECT_EQ(prints[2].error().rfind(failure_prefix, 0), 0u) << prints[2].error();

    // The unreadable photo comes first here, so the two good items after it show that its error
    // does not stop the run.
    const std::vector<std::int64_t> chosen{b.ids[2], 9999, b.ids[0], b.ids[1]};
    std::span<const std::int64_t> ids(chosen);
    std::vector<std::expected<ui::ExportJobItem, std::string>> exports;
    while (auto item = ui::recipe_for_export_next(ids, source)) exports.push_back(std::move(*item));
    ASSERT_EQ(exports.size(), 3u);
    ASSERT_FALSE(exports[0]);
    EXPECT_EQ(exports[0].error().rfind(failure_prefix, 0), 0u) << exports[0].error();
    ASSERT_TRUE(exports[1] && exports[2]);
    EXPECT_EQ(exports[1]->record.id, b.ids[0]);
    EXPECT_EQ(exports[1]->record.path, b.app->photo_row(b.ids[0])->path);
    EXPECT_EQ(exports[1]->recipe, b.app->recipe);
    EXPECT_EQ(exports[2]->record.id, b.ids[1]);
    EXPECT_EQ(exports[2]->recipe.geometry, crop_of(0.5f, 1.0f, 1));
}

TEST(BatchLookup, PhotoWithoutARecipeRowGetsTheDefaultRecipe) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness, {"a.jpg", "b.jpg"});
    ui::App& app = *o.app;
    const std::vector<std::int64_t> ids{o.ids[1]};
    std::span<const std::int64_t> rest(ids);
    auto item = ui::recipe_for_export_next(rest, {app.photos, app.catalog, app.open_photo_id, app.recipe});
    // The first test says a photo was found, the second that its recipe could be had; a missing
    // row is no error.
    ASSERT_TRUE(item && *item);
    EXPECT_EQ((*item)->recipe, Recipe{});
}

TEST(OpenPrint, ListsTheSelectionInGridOrderElseTheOpenPhoto) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Batch b(harness);
    ui::App& app = *b.app;
    const auto listed = [&] {
        std::vector<std::int64_t> ids;
        for (const PrintListEntry& e : app.print_items) ids.push_back(e.photo);
        return ids;
    };
    std::vector<std::int64_t> grid;
    for (const auto& p : app.photos) grid.push_back(p.id);

    // Given out of order and with an unlisted id: the list must follow app.photos, not the
    // selection. print_page starts off 0 to show that opening resets it.
    app.selection = {grid[2], grid[0], 9999};
    app.print_page = 4;
    app.open_print();
    EXPECT_TRUE(app.print_window_open);
    EXPECT_EQ(app.print_page, 0u);
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{grid[0], grid[2]}));

    app.selection.clear();
    app.print_window_open = false;
    app.open_print();
    EXPECT_TRUE(app.print_window_open);
    ASSERT_EQ(app.print_items.size(), 1u);
    EXPECT_EQ(app.print_items[0], (PrintListEntry{b.name(b.ids[0]), b.ids[0], 3.0f}));

    // With neither a selection nor an open photo the window still opens, on an empty list.
    app.open_photo_id.reset();
    app.print_window_open = false;
    app.open_print();
    EXPECT_TRUE(app.print_window_open);
    EXPECT_TRUE(app.print_items.empty());
}

TEST(RecordEquality, NaNNumbersAndTheDisabledFlag) {
    Recipe r;
    r.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", 0.5}})));
    Recipe copy = r;
    EXPECT_EQ(copy, r);
    copy.edits[0].enabled = false;
    EXPECT_NE(copy, r) << "only the disabled flag differs";

    // Equality goes by float comparison, so a record holding a NaN differs even from its own copy,
    // and code that compares records to find a change will see one.
    Recipe nan_crop = r;
    nan_crop.geometry.crop[0] = std::numeric_limits<float>::quiet_NaN();
    const Recipe nan_copy = nan_crop;
    EXPECT_NE(nan_copy, nan_crop) << "a NaN never equals itself";
    Layer layer;
    layer.opacity = std::numeric_limits<float>::quiet_NaN();
    const Layer layer_copy = layer;
    EXPECT_NE(layer_copy, layer);
    Mask mask;
    mask.nodes.emplace_back();
    mask.nodes[0].opacity = std::numeric_limits<float>::quiet_NaN();
    const Mask mask_copy = mask;
    EXPECT_NE(mask_copy, mask);
    ExportOptions options;
    options.border = ExportBorder{};
    options.border->width = std::numeric_limits<float>::quiet_NaN();
    const ExportOptions options_copy = options;
    EXPECT_NE(options_copy, options);
}

}  // namespace
}  // namespace vantorel::ui_test
