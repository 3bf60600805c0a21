#pragma once

// The library view in the harness over a catalog made by SQL, with the places of the header's,
// the chips' and the details column's controls worked out as the view lays them out.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/library_header.hpp"
#include "vantorel/ui/views/library/library_panels.hpp"

namespace vantorel::ui_test {

namespace views = ui::views;
using testing::Pixel;
using testing::pixel_of;

// The window size the program starts with: the chips and the filter bar side by side.
constexpr std::uint32_t kViewW = 1440, kViewH = 900;
// The central panel's content between its 12-point bar margins, and the bars' middle lines.
constexpr float kCentreLeft = views::kLibraryLeftWidth + 12, kCentreRight = kViewW - views::kLibraryRightWidth - 12;
constexpr float kHeaderMid = views::kTopBarHeight + views::kHeaderBarHeight / 2;
constexpr float kChipsMid = kViewH - views::kChipsBarHeight / 2;
// The details column's content.
constexpr float kDetailsLeft = kViewW - views::kLibraryRightWidth + 12, kDetailsRight = kViewW - 12;

// A photo row written straight into the catalog; `more` is a list of "column = value" set after.
inline void add_photo(const Library& lib, std::int64_t id, std::string_view more = {}) {
    exec_sql(lib.catalog, fmt::format("INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, day, taken) "
                                      "VALUES ({0}, '/lib/p{0}.jpg', 'p{0}.jpg', 'p{0}', 'jpg', '/lib', 'image', {0}, "
                                      "'2024-05-{1:02}', {0})",
                                      id, 1 + id % 28));
    if (!more.empty()) exec_sql(lib.catalog, fmt::format("UPDATE photo SET {} WHERE id = {}", more, id));
}

// Keywords by name on a photo, the keyword rows made in the order given.
inline void add_keywords(const Library& lib, std::int64_t photo, const std::vector<std::string>& names) {
    for (const std::string& n : names)
        exec_sql(lib.catalog, fmt::format("INSERT OR IGNORE INTO keyword(name) VALUES ('{0}');"
                                          "INSERT INTO photo_keyword(photo, keyword) SELECT {1}, id FROM keyword "
                                          "WHERE name = '{0}'",
                                          n, photo));
}

inline std::string column_text(const Library& lib, std::int64_t id, std::string_view column) {
    sqlite3* db = nullptr;
    sqlite3_open(lib.catalog.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    const std::string sql = fmt::format("SELECT {} FROM photo WHERE id = {}", column, id);
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    std::string out = "<none>";
    if (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        out = t ? reinterpret_cast<const char*>(t) : "<null>";
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// The photo's keyword names as the catalog lists them.
inline std::vector<std::string> stored_keywords(const Library& lib, std::int64_t id) {
    auto cat = catalog::Catalog::open(lib.catalog);
    if (!cat) return {"<catalog>"};
    auto names = cat->keywords_of(id);
    return names ? *names : std::vector<std::string>{"<error>"};
}

struct ItemBox {
    ImVec2 min, max;
    ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

class LibraryHeaderTest : public ::testing::Test {
protected:
    Library lib;
    std::unique_ptr<testing::UiHarness> harness;
    std::unique_ptr<ui::App> app;
    int reloads_seen = 0;

    // Opens the catalog (made empty first) so the test can fill it before `start`.
    LibraryHeaderTest() { auto cat = catalog::Catalog::open(lib.catalog); }

    void start() {
        auto made = testing::UiHarness::create(kViewW, kViewH);
        if (!made) GTEST_SKIP() << made.error();
        harness = std::move(*made);
        auto o = lib.options();
        o.view = ui::ViewMode::Library;
        auto a = make_app(*harness, o);
        ASSERT_TRUE(a);
        app = std::move(*a);
        harness->set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {false}); });
        harness->frames(3);
    }

    const ui::theme::Palette& palette() const { return app->dark ? ui::theme::dark_palette() : ui::theme::light_palette(); }

    void context() { ImGui::SetCurrentContext(harness->gui().context()); }
    ImGuiWindow* window_with(std::string_view part) {
        context();
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
        return nullptr;
    }
    ImGuiWindow* header_bar() { return window_with(views::kHeaderBarId); }
    ImGuiWindow* chips_bar() { return window_with(views::kChipsBarId); }
    ImGuiWindow* details() { return window_with(views::kDetailsId); }

    // The item hovered with the pointer at the point (a frame runs).
    ImGuiID hovered_at(ImVec2 at) {
        harness->move_to(at);
        context();
        return GImGui->HoveredId;
    }
    void click(ImVec2 at) {
        harness->click(at);
        harness->move_to(ImVec2(500, 300));
    }
    // Clicks the box's middle after checking the item under it.
    void click_item(const ItemBox& box, ImGuiID id) {
        ASSERT_EQ(hovered_at(box.centre()), id) << "at " << box.centre().x << ", " << box.centre().y;
        click(box.centre());
    }

    // The toolbar's items from the header's right end leftwards: slider, Loupe, Compare, Grid,
    // the direction toggle and the sort pill.
    struct Toolbar {
        ItemBox slider, loupe, compare, grid, direction, sort;
    };
    Toolbar toolbar() {
        context();
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        float right = kCentreRight;
        const auto take = [&](ImVec2 size) {
            const float left = std::round(right - size.x), top = std::round(kHeaderMid - size.y / 2);
            right = left - gap;
            return ItemBox{ImVec2(left, top), ImVec2(left + size.x, top + size.y)};
        };
        Toolbar t;
        t.slider = take(ImVec2(views::kSizeSliderWidth, views::kSizeSliderHeight));
        right -= 6;
        t.loupe = take(ui::widgets::theme_button_size("Loupe"));
        t.compare = take(ui::widgets::theme_button_size("Compare"));
        t.grid = take(ui::widgets::theme_button_size("Grid"));
        right -= 4;
        t.direction = take(ui::widgets::icon_button_size(12));
        t.sort = take(ui::widgets::pill_button_size(ui::icons::Icon::None, views::sort_label(app->query.sort), true));
        return t;
    }

    // The chips from the row's left end rightwards.
    struct Chips {
        ItemBox pick, reject, rating, unrated;
        std::vector<ItemBox> dots;
        ItemBox edited;
    };
    Chips chips() {
        context();
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        float left = kCentreLeft;
        const auto take = [&](ImVec2 size) {
            left = std::round(left);
            const float top = std::round(kChipsMid - size.y / 2);
            const ItemBox box{ImVec2(left, top), ImVec2(left + size.x, top + size.y)};
            left += size.x + gap;
            return box;
        };
        using ui::icons::Icon;
        Chips c;
        c.pick = take(ui::widgets::pill_button_size(Icon::Flag, "Pick", false));
        c.reject = take(ui::widgets::pill_button_size(Icon::Cross, "Reject", false));
        c.rating = take(views::rating_filter_group_size());
        c.unrated = take(ui::widgets::theme_button_size("Unrated"));
        for (int i = 0; i < 5; ++i) c.dots.push_back(take(ImVec2(views::kChipDot, views::kChipDot)));
        c.edited = take(ui::widgets::theme_button_size("Edited"));
        return c;
    }
    // The k-th star (1..5) of the minimum rating group.
    ItemBox rating_star(int k) {
        const ItemBox g = chips().rating;
        const float ge = ui::theme::measure(ui::theme::TextStyle::Small, "\u2265").x;
        const float x = g.min.x + 7 + ge + 3 + (k - 1) * 15.0f;
        const float y = g.min.y + 3 + (ImGui::GetFrameHeight() - 13) / 2;
        return {ImVec2(x, y), ImVec2(x + 13, y + 13)};
    }
    ImGuiID chip_id(std::string_view text) { return chips_bar()->GetID(text.data(), text.data() + text.size()); }
    ImGuiID star_id(int k) {
        const std::string star = fmt::format("star-{}", k);
        return ImHashStr(star.c_str(), 0, ImHashStr(views::kRatingGroupId, 0, chips_bar()->ID));
    }

    // The filter bar's pills from the row's right end leftwards: Keywords, Date, Exposure, Lens, Camera.
    std::vector<ItemBox> filter_pills(const std::vector<std::string>& texts) {
        context();
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        float right = kCentreRight;
        std::vector<ItemBox> out;
        for (const std::string& t : texts) {
            const ImVec2 size = ui::widgets::pill_button_size(ui::icons::Icon::None, t, true);
            const float top = std::round(kChipsMid - size.y / 2);
            out.push_back({ImVec2(right - size.x, top), ImVec2(right, top + size.y)});
            right -= size.x + gap;
        }
        return out;
    }
    ImGuiID facet_pill_id(std::string_view label, std::string_view text) {
        return ImHashStr(text.data(), text.size(), ImHashStr(label.data(), label.size(), chips_bar()->ID));
    }

    // The open popup menu's window; null when none is open.
    ImGuiWindow* open_menu() {
        context();
        return GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
    }
    // The first height in the window at `x` (scanned from its top in 2-point steps) where the item
    // is hovered.
    std::optional<float> find_y(ImGuiWindow* w, ImGuiID id, float x) {
        if (!w) return std::nullopt;
        const float top = w->Pos.y, bottom = w->Pos.y + w->Size.y;
        for (float y = top + 1; y < bottom; y += 2)
            if (hovered_at(ImVec2(x, y)) == id) return y;
        return std::nullopt;
    }

    std::vector<std::int64_t> listed() const {
        std::vector<std::int64_t> out;
        for (const auto& p : app->photos) out.push_back(p.id);
        std::ranges::sort(out);
        return out;
    }
    // Shows the photo as the grid's click does: it alone selected and open.
    void open(std::int64_t id) {
        app->select_only_and_open(id);
        harness->frames(2);
    }
};

}  // namespace vantorel::ui_test
