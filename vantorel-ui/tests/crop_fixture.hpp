#pragma once

// The crop tool's test fixtures: an App in crop mode with a photo's picture loaded, and the crop
// panel's items found as a user's pointer finds them.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "vantorel/testing/app_fixture.hpp"

namespace vantorel::ui_test::crop {

constexpr std::uint32_t kW = 1440, kH = 900;
// The right panel's content: 304 points wide at the right edge, a 10-point margin, under the top bar.
constexpr float kLeft = 1146, kRight = 1430, kTop = 48, kBottom = 890;

// One interactive item of the panel, found by moving the pointer over it.
struct Item {
    ImGuiID id = 0;
    ImGuiWindow* window = nullptr;
    ImVec2 min, max;
    ImVec2 at() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

inline ImGuiID hovered(testing::UiHarness& harness, ImVec2 at, ImGuiWindow** window = nullptr) {
    harness.move_to(at);
    if (window) *window = GImGui->HoveredWindow;
    return GImGui->HoveredId;
}

// The panel's items, found as a user's pointer finds them: a walk down its left edge finds each
// row's first item, a walk along a row (made when an item is looked for) the others.
class PanelMap {
public:
    explicit PanelMap(testing::UiHarness& harness) : harness_(harness) {
        ImGui::SetCurrentContext(harness.gui().context());
        // The header's row holds no item at the left edge (the title is text).
        rows_.push_back({{0, nullptr, ImVec2(kLeft, kTop), ImVec2(kLeft, kTop + 22)}, false, {}});
        for (float y = kTop + 24; y < kBottom; y += 4) {
            ImGuiWindow* window = nullptr;
            const ImGuiID id = hovered(harness, ImVec2(kLeft + 3, y), &window);
            if (id != 0 && rows_.back().first.id == id) rows_.back().first.max.y = y;
            else if (id != 0) rows_.push_back({{id, window, ImVec2(kLeft, y), ImVec2(kLeft, y)}, false, {}});
        }
        harness.move_to(ImVec2(700, 400));
    }
    // Rows with an item at their left edge.
    std::size_t rows() const { return rows_.size() - 1; }

    // The item made under `label` (inside PushID(n) when given).
    std::optional<Item> find(const char* label, std::optional<int> n = std::nullopt) {
        for (const Row& row : rows_)
            if (matches(row.first, label, n)) return row.first;
        for (Row& row : rows_) {
            if (!row.scanned) scan(row);
            for (const Item& item : row.items)
                if (matches(item, label, n)) return item;
        }
        return std::nullopt;
    }

private:
    struct Row {
        Item first;
        bool scanned = false;
        std::vector<Item> items;
    };
    static bool matches(const Item& item, const char* label, std::optional<int> n) {
        if (!item.window || item.id == 0) return false;
        return item.id == (n ? id_in_scope(item.window, *n, label) : item.window->GetID(label));
    }
    void scan(Row& row) {
        row.scanned = true;
        const float y = row.first.at().y;
        if (row.first.id != 0 && hovered(harness_, ImVec2(kRight - 4, y)) == row.first.id) return;
        std::optional<Item> current;
        for (float x = kLeft; x < kRight; x += 4) {
            ImGuiWindow* window = nullptr;
            const ImGuiID id = hovered(harness_, ImVec2(x, y), &window);
            if (current && current->id == id) {
                current->max.x = x;
                continue;
            }
            if (current) row.items.push_back(*current);
            current.reset();
            if (id != 0) current = Item{id, window, ImVec2(x, row.first.min.y), ImVec2(x, row.first.max.y)};
        }
        if (current) row.items.push_back(*current);
        harness_.move_to(ImVec2(700, 400));
    }

    testing::UiHarness& harness_;
    std::vector<Row> rows_;
};

// An App in the edit view with its first photo's picture shown and the crop tool on.
struct CropApp : Framed {
    explicit CropApp(testing::UiHarness& harness, bool render = false) : Framed(harness, ui::ViewMode::Edit, render) {
        harness.frame();
        if (!app->open_photo_id) app->open_photo(ids.at(0));
        shown = wait_for_picture(harness);
        app->start_crop();
        harness.frame();
    }
    bool wait_for_picture(testing::UiHarness& harness) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            harness.frame();
            if (app->crop_picture()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::int64_t history() const { return count_rows(lib.catalog, "SELECT COUNT(*) FROM history"); }
    std::string last_label() const {
        return app->history_rows.empty() ? std::string() : app->history_rows.front().label;
    }
    bool shown = false;
};


// The crop tool on over one photo the test writes (p.jpg), its picture loaded.
struct PhotoCropApp {
    Library lib;
    std::int64_t photo = 0;
    std::unique_ptr<ui::App> app;
    std::function<void()> after;
    bool shown = false;

    PhotoCropApp(testing::UiHarness& harness, const std::function<void(const std::filesystem::path&)>& write,
                 bool render = true) {
        const std::filesystem::path path = lib.photos / "p.jpg";
        write(path);
        auto cat = catalog::Catalog::open(lib.catalog);
        EXPECT_TRUE(cat);
        auto report = catalog::import::import_files(*cat, std::vector{std::filesystem::canonical(path)});
        EXPECT_TRUE(report && report->added.size() == 1);
        if (!report || report->added.empty()) return;
        photo = report->added[0];
        auto o = lib.options();
        o.view = ui::ViewMode::Edit;
        auto made = make_app(harness, o);
        EXPECT_TRUE(made);
        if (!made) return;
        app = std::move(*made);
        harness.set_body([this, render](ui::gui::Gui& gui) {
            app->ui_frame(gui, {render});
            if (after) after();
        });
        harness.frame();
        if (app->open_photo_id != photo) app->open_photo(photo);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!app->crop_picture() && std::chrono::steady_clock::now() < end) {
            harness.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        shown = app->crop_picture().has_value();
        app->start_crop();
        harness.frames(2);
    }
    std::int64_t history() const { return count_rows(lib.catalog, "SELECT COUNT(*) FROM history"); }
    std::string last_label() const {
        return app->history_rows.empty() ? std::string() : app->history_rows.front().label;
    }
};

}  // namespace vantorel::ui_test::crop
