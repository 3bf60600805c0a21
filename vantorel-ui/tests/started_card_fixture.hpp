#pragma once

// The edit view over the quadrants photo with one tool's card opened by the start option and
// shown alone by the search, as the special editors' card tests use it.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/tool_cards.hpp"
#include "vantorel/ui/views/edit/tools_tab.hpp"

namespace vantorel::ui_test::started_card {

inline ImGuiID hash(std::string_view text, ImGuiID seed) { return ImHashStr(text.data(), text.size(), seed); }

// The edit view with the card opened by the start option, found alone by the search.
struct StartedCard {
    Library lib;
    std::unique_ptr<ui::App> app;
    testing::UiHarness& h;
    std::string tool;

    StartedCard(testing::UiHarness& harness, std::string tool_id) : h(harness), tool(std::move(tool_id)) {
        testing::write_quadrants(lib.photos / "q.jpg");
        {
            auto cat = catalog::Catalog::open(lib.catalog);
            EXPECT_TRUE(cat);
            EXPECT_TRUE(catalog::import::import_files(*cat, std::vector{std::filesystem::canonical(lib.photos / "q.jpg")}));
        }
        auto o = lib.options();
        o.view = ui::ViewMode::Edit;
        o.open_tool = tool;
        auto made = make_app(h, o);
        EXPECT_TRUE(made);
        if (!made) return;
        app = std::move(*made);
        h.set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {true}); });
        h.frames(1);
        EXPECT_TRUE(app->open_tool_sections.contains(tool));
        EXPECT_TRUE(drain_until(*app, h.gui(), [&] { return app->source_photo == app->open_photo_id; }));
        app->tool_search = tool;
        h.frames(4);
    }
    ImGuiWindow* list() const {
        ImGui::SetCurrentContext(h.gui().context());
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find(ui::views::edit_panel::kToolListId) != std::string_view::npos)
                return w;
        ADD_FAILURE() << "no tool list";
        return GImGui->Windows[0];
    }
    ImGuiID scope() const { return hash(tool, list()->ID); }
    // The first and last point along the line where the item is hovered: found in steps of 4,
    // each end then to the point.
    std::optional<std::pair<ImVec2, ImVec2>> span(ImGuiID id, ImVec2 from, ImVec2 unit, int length) {
        const auto point = [&](int i) { return ImVec2(from.x + unit.x * float(i), from.y + unit.y * float(i)); };
        const auto hovered = [&](int i) {
            h.move_to(point(i));
            return GImGui->HoveredId == id;
        };
        std::optional<int> first, last;
        for (int i = 0; i < length; i += 4)
            if (hovered(i)) {
                if (!first) first = i;
                last = i;
            }
        if (!first) return std::nullopt;
        int a = *first, b = *last;
        while (a > 0 && a > *first - 4 && hovered(a - 1)) --a;
        while (b + 1 < length && b < *last + 4 && hovered(b + 1)) ++b;
        return std::pair{point(a), point(b)};
    }
    const Edit* edit() const {
        const auto i = ui::first_edit_of(app->recipe.edits, tool);
        return i ? &app->recipe.edits[*i] : nullptr;
    }
};

// The start options of the program's screenshot with the quadrants photo open in the edit view and
// the tool's card opened.
inline ui::LaunchOptions screenshot_options(Library& lib, const std::string& tool, bool dark) {
    testing::write_quadrants(lib.photos / "q.jpg");
    ui::LaunchOptions o = lib.options();
    o.view = ui::ViewMode::Edit;
    o.open_tool = tool;
    o.dark = dark;
    o.files = {std::filesystem::canonical(lib.photos / "q.jpg")};
    return o;
}

// The screenshot kept in $VANTOREL_UI_SHOTS under the name, when it is set.
inline void keep_screenshot(const std::filesystem::path& path, const std::string& name) {
    if (const char* folder = std::getenv("VANTOREL_UI_SHOTS"); folder && *folder)
        std::filesystem::copy_file(path, std::filesystem::path(folder) / (name + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
}

}  // namespace vantorel::ui_test::started_card
