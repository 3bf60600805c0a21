#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vantorel/catalog/xmp.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/sync.hpp"

namespace vantorel::ui_test {
namespace {

using Ids = std::vector<std::int64_t>;
using IdSet = std::set<std::int64_t>;
namespace mods = ui::gui::modifiers;

// An App over the photos p1.jpg, p2.jpg, ... listed in name order.
struct NamedPhotos {
    Library lib;
    Ids ids;  // ids[n] is pn.jpg; ids[0] unused
    std::unique_ptr<ui::App> app;

    NamedPhotos(testing::UiHarness& harness, int count) {
        std::vector<std::string> names;
        for (int i = 1; i <= count; ++i) names.push_back(fmt::format("p{}.jpg", i));
        ids = lib.add_jpegs(names);
        ids.insert(ids.begin(), 0);
        auto made = make_app(harness, lib.options());
        EXPECT_TRUE(made);
        app = std::move(*made);
        app->query.sort = catalog::GridSort::Name;
        app->reload_photos();
    }
    IdSet set(std::initializer_list<int> numbers) const {
        IdSet out;
        for (int n : numbers) out.insert(ids.at(static_cast<std::size_t>(n)));
        return out;
    }
    std::optional<std::int64_t> id(int n) const {
        if (n == 0) return std::nullopt;
        return n > 0 ? std::optional(ids.at(static_cast<std::size_t>(n))) : std::optional<std::int64_t>(9'999);
    }
};

TEST(ClickRules, ShiftAndCommandClicksAsTheGridRulesSay) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    NamedPhotos f(harness, 6);
    ASSERT_EQ(f.app->photos.size(), 6u);
    // Photos by number: 0 none, -1 a photo the list does not hold.
    struct Case {
        const char* name;
        std::initializer_list<int> selection;
        int anchor, open, clicked;
        ui::gui::Modifiers held;
        std::initializer_list<int> new_selection;
        int new_anchor, new_open;
    };
    const Case cases[] = {
        {"a plain click selects and opens the photo alone", {1, 2}, 1, 1, 4, mods::none, {4}, 4, 4},
        {"Shift with no anchor and no open photo adds and opens, anchor unset", {2}, 0, 0, 4, mods::shift, {2, 4}, 0, 4},
        {"Shift from anchor 5 to photo 2", {5}, 5, 5, 2, mods::shift, {2, 3, 4, 5}, 5, 2},
        {"a second Shift-click replaces the range", {2, 3, 4, 5}, 5, 2, 6, mods::shift, {5, 6}, 5, 6},
        {"Shift+Cmd adds the range", {1}, 3, 1, 5, mods::command_shift, {1, 3, 4, 5}, 3, 5},
        {"Shift without an anchor starts at the open photo", {}, 0, 2, 4, mods::shift, {2, 3, 4}, 0, 4},
        {"Shift from an anchor the list does not hold adds the photo", {1}, -1, 1, 3, mods::shift, {1, 3}, -1, 3},
        {"Cmd adds the photo and makes it the anchor", {1}, 1, 1, 3, mods::command, {1, 3}, 3, 3},
        {"a Cmd-click that removes the open photo keeps it open", {1, 3}, 1, 3, 3, mods::command, {1}, 3, 3},
        {"Shift+Cmd without a range toggles", {1, 3}, 0, 0, 3, mods::command_shift, {1}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::App& app = *f.app;
        app.selection = f.set(c.selection);
        app.grid_anchor = f.id(c.anchor);
        if (auto open = f.id(c.open)) app.open_photo(*open);
        else app.open_photo_id.reset();
        app.click_photo(*f.id(c.clicked), c.held);
        EXPECT_EQ(app.selection, f.set(c.new_selection));
        EXPECT_EQ(app.grid_anchor, f.id(c.new_anchor));
        EXPECT_EQ(app.open_photo_id, f.id(c.new_open));
    }
}

TEST(ClickRules, ExtendSelectionLeavesTheGivenSetAlone) {
    const Ids order = {10, 20, 30, 40};
    const IdSet given = {20, 40};
    struct Case {
        std::optional<std::int64_t> anchor;
        std::int64_t clicked;
        bool command, shift;
        IdSet result;
    };
    const Case cases[] = {
        {30, 10, false, true, {10, 20, 30}},  {30, 10, true, true, {10, 20, 30, 40}},
        {30, 99, false, true, {20, 40, 99}},   {std::nullopt, 40, true, true, {20}},
        {30, 20, true, false, {40}},           {30, 30, true, false, {20, 30, 40}},
        {30, 30, false, false, {30}},
    };
    for (const Case& c : cases) {
        const IdSet result = ui::sync::extend_selection(order, given, c.anchor, c.clicked, c.command, c.shift);
        EXPECT_EQ(result, c.result) << c.clicked << (c.command ? " command" : "") << (c.shift ? " shift" : "");
        EXPECT_EQ(given, (IdSet{20, 40}));
    }
}

TEST(PhotoActions, WhichPhotosACommandActsOn) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    NamedPhotos f(harness, 7);
    ui::App& app = *f.app;
    app.selection = f.set({1, 2});
    app.open_photo(*f.id(7));
    app.view = ui::ViewMode::Compare;
    EXPECT_EQ(app.acted_on_ids(), Ids{*f.id(7)}) << "in Compare the open photo alone";
    app.open_photo_id.reset();
    EXPECT_EQ(app.acted_on_ids(), Ids{});
    app.view = ui::ViewMode::Library;
    EXPECT_EQ(app.acted_on_ids(), (Ids{*f.id(1), *f.id(2)}));
    // A recorded command: the selection when it holds the photo, else the photo alone.
    EXPECT_EQ(app.action_targets(*f.id(2)), (Ids{*f.id(1), *f.id(2)}));
    EXPECT_EQ(app.action_targets(*f.id(5)), Ids{*f.id(5)});
    // Selected ids the list no longer holds act on nothing.
    app.selection = {9'999};
    EXPECT_EQ(app.acted_on_ids(), Ids{});
    EXPECT_EQ(app.action_targets(9'999), Ids{});
}

}  // namespace
}  // namespace vantorel::ui_test
