// The layers in the real window: a photo whose recipe holds an adjustment and an orange picture
// layer shows both cards and the picture on the photo; a click on the picture's card places it,
// a drag of its body moves it by a tenth of the photo, and the add menu's file dialog adds a
// picture typed into it (Escape adds nothing).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <imgui_internal.h>

#include "screenshot_probes.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/codecs/encode/rgba8_file.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"
#include "vantorel/ui/views/masks/layer_place.hpp"
#include "vantorel/ui/views/masks/layers_ui.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::array<std::uint8_t, 3> kOrange{250, 140, 0};
// The canvas of a 1440 x 900 window: between the side panels, the toolbar and the filmstrip.
const ui::views::Rect kCanvas{{248, 68}, {1136, 812}};

bool near(std::array<std::uint8_t, 4> a, std::array<std::uint8_t, 3> b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}
std::array<std::uint8_t, 3> rgb(ui::gui::Rgba c) { return {c.r, c.g, c.b}; }

// The quadrants photo (600 x 400) fitted on the canvas.
ui::views::canvas_tools::PhotoRect photo_rect() {
    const auto g = ui::views::canvas_geometry(kCanvas, 600, 400, 600, true, 1, ImVec2(0, 0));
    return {g.image.min, g.image.max};
}

// A catalog of the quadrants photo whose recipe holds an adjustment and, on top, an orange
// picture layer at half size.
struct LayersCatalog {
    vantorel::testing::TempDir dir;
    fs::path catalog = dir / "cat" / "catalog.sqlite";
    fs::path photo = dir / "quadrants.jpg";
    fs::path orange = dir / "orange.png";
    fs::path added = dir / "stamp.png";

    LayersCatalog() {
        import_quadrants(photo, catalog);
        testing::write_solid_png(orange, 300, 300, kOrange);
        testing::write_solid_png(added, 120, 60, {20, 200, 60});
        Recipe r;
        Layer adjustment = Layer::new_(LayerKind::Photo, "Adjustment 1", std::nullopt);
        Layer picture = Layer::new_(LayerKind::Image, "Orange", orange.string());
        r.layers = {adjustment, picture};
        auto cat = catalog::Catalog::open(catalog);
        EXPECT_TRUE(cat);
        if (cat) {
            EXPECT_TRUE(cat->save_recipe(1, r));
        }
    }
    std::optional<Recipe> recipe() const {
        auto cat = catalog::Catalog::open(catalog);
        if (!cat) return std::nullopt;
        auto r = cat->load_recipe(1);
        if (!r) return std::nullopt;
        return *r;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        auto cat = catalog::Catalog::open(catalog);
        if (!cat) return out;
        if (auto rows = cat->history(1))
            for (const auto& row : *rows) out.push_back(row.label);
        return out;
    }
};

// Where the add button and the add menu's first entry lie in a 1440 x 900 edit view, laid out by
// the same code on the headless harness.
struct AddMenu {
    ImVec2 plus, picture_entry;
};
std::optional<AddMenu> add_menu_of(const LayersCatalog& s) {
    auto made = testing::UiHarness::create(kWidth, kHeight);
    if (!made) return std::nullopt;
    testing::UiHarness& h = **made;
    ui::LaunchOptions o;
    o.catalog = s.catalog;
    o.models = s.dir / "models";
    o.view = ui::ViewMode::Edit;
    auto app = ui_test::make_app(h, o);
    if (!app) return std::nullopt;
    h.set_body([&](ui::gui::Gui& gui) { ui::app_layout(**app, gui); });
    h.frames(3);
    ImGui::SetCurrentContext(h.gui().context());
    ImGuiWindow* body = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find(ui::views::kLeftTabBodyId) != std::string_view::npos) body = w;
    if (!body) return std::nullopt;
    const ImVec2 start = body->DC.CursorStartPos;
    const float width = body->ContentRegionRect.Max.x - start.x;
    const ImVec2 icon = ui::widgets::icon_button_size(ui::views::layers_ui::kLayerIcon);
    const float header = std::max(ui::theme::measure(ui::theme::TextStyle::Overline, "LAYERS").y, icon.y);
    AddMenu m;
    m.plus = ImVec2(start.x + width - icon.x / 2, start.y + std::round((header - icon.y) / 2) + icon.y / 2);
    h.click(m.plus);
    h.frames(1);
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) {
            const float line = ImGui::GetIO().FontDefault->FontSize + GImGui->Style.ItemSpacing.y;
            m.picture_entry = ImVec2(w->DC.CursorStartPos.x + 20, w->DC.CursorStartPos.y + line / 2 - 2);
            return m;
        }
    return std::nullopt;
}

// Vertical runs of `colour` at least 30 px long along column x of the left panel.
int runs_of(const Shot& s, std::uint32_t x, testing::Pixel colour) {
    int runs = 0, length = 0;
    for (std::uint32_t y = 60; y < 780; ++y) {
        const auto px = s.at(x, y);
        if (testing::Pixel{px[0], px[1], px[2], px[3]}.near(colour, 1)) ++length;
        else {
            runs += length >= 30;
            length = 0;
        }
    }
    return runs;
}

// The orange thumbnail in the left panel: the middle of its orange pixels.
std::optional<ImVec2> orange_thumbnail(const Shot& s) {
    double sx = 0, sy = 0;
    int n = 0;
    for (std::uint32_t y = 60; y < 780; ++y)
        for (std::uint32_t x = 4; x < 244; ++x)
            if (near(s.at(x, y), kOrange, 12)) sx += x, sy += y, ++n;
    if (n < 100) return std::nullopt;
    return ImVec2(float(sx / n), float(sy / n));
}

TEST(LayersWindow, CardsPlacementDragAndTheAddDialog) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    LayersCatalog setup;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const auto menu = add_menu_of(setup);
    if (!menu) GTEST_SKIP() << "no headless device to lay the tab out";

    // The screenshots, headless and windowed: two cards (the picture's thumbnail orange), the base
    // row, orange on the photo.
    const auto rect = photo_rect();
    const ImVec2 mid((rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2);
    for (const bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "windowed");
        const std::string name = headless ? "layers_headless.png" : "layers_window.png";
        const std::string path = (setup.dir / name).string();
        std::vector<std::string> args = {"/usr/bin/timeout", "120", VANTOREL_NATIVE, "--catalog", setup.catalog.string(),
                                         "--view", "edit", "--screenshot", path};
        if (headless) args.push_back("--headless");
        const auto r = testing::run_process(args, {x.display_variable(), "WAYLAND_DISPLAY"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Shot shot = read_shot(path);
        if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"))
            fs::copy_file(path, fs::path(keep) / name, fs::copy_options::overwrite_existing);
        EXPECT_TRUE(near(shot.at(std::uint32_t(mid.x), std::uint32_t(mid.y)), kOrange, 20)) << "the picture on the photo";
        EXPECT_FALSE(near(shot.at(std::uint32_t(rect.min.x + 20), std::uint32_t(rect.min.y + 20)), kOrange, 60))
            << "the photo around it";
        ASSERT_TRUE(orange_thumbnail(shot)) << "no orange thumbnail on a card";
        const std::uint32_t margin_x = std::uint32_t(menu->plus.x + 5);  // inside the cards' right margin
        const testing::Pixel panel = testing::pixel_of(p.panel);
        EXPECT_EQ(runs_of(shot, margin_x, testing::over(p.surface, panel)), 2) << "two cards";
        EXPECT_EQ(runs_of(shot, margin_x, testing::over(p.accent_soft, panel)), 1) << "the base row, selected";
    }

    // The driven window: a click on the picture's card places it.
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", setup.catalog.string(), "--view", "edit"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const auto shown = shot_when(window, [&](const Shot& s) {
        return orange_thumbnail(s).has_value() && near(s.at(std::uint32_t(mid.x), std::uint32_t(mid.y)), kOrange, 20);
    });
    ASSERT_TRUE(shown) << "the window never showed the layers";
    const ImVec2 thumb = *orange_thumbnail(*shown);
    ASSERT_TRUE(window.click(int(thumb.x), int(thumb.y)));
    Layer placed = Layer::new_(LayerKind::Image, "Orange", setup.orange.string());
    const auto at = ui::views::layer_place::placement(placed, ImVec2(160, 160), rect);
    const auto handles = [&](const Shot& s) {
        for (const ImVec2& c : at.corners)
            if (s.at(std::uint32_t(std::lround(c.x)), std::uint32_t(std::lround(c.y))) != std::array<std::uint8_t, 4>{255, 255, 255, 255})
                return false;
        const std::uint32_t left = std::uint32_t(std::lround(at.corners[0].x));
        return near(s.at(left, std::uint32_t(mid.y)), rgb(p.accent), 70);
    };
    const auto placing = shot_when(window, handles);
    EXPECT_TRUE(placing) << "no outline and corner squares around the picture";
    if (placing)
        if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"))
            (void)codecs::save_rgba8(fs::path(keep) / "layers_window_placing.png", placing->width, placing->height,
                                     placing->rgba);

    // A drag of the body by a tenth of the photo's width.
    const float tenth = (rect.max.x - rect.min.x) / 10;
    ASSERT_TRUE(window.drag_and_hold(int(mid.x), int(mid.y + 10), int(std::lround(mid.x + tenth)), int(mid.y + 10), 10,
                                     300ms));
    std::optional<Recipe> moved;
    for (int i = 0; i < 100; ++i) {
        moved = setup.recipe();
        if (moved && moved->layers.size() == 2 && std::abs(moved->layers[1].x - 0.6f) < 0.01f) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(moved && moved->layers.size() == 2);
    EXPECT_NEAR(moved->layers[1].x, 0.6f, 0.01f);
    EXPECT_NEAR(moved->layers[1].y, 0.5f, 0.01f);
    EXPECT_EQ(setup.labels(), std::vector<std::string>{"Orange: placed"});

    // The add menu's dialog: found by its title; Escape adds nothing, a typed path adds the layer.
    const std::string display = x.display_variable();
    const auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/timeout", "20", "xdotool"});
        return testing::run_process(args, {display});
    };
    const auto open_dialog = [&]() -> std::string {
        if (!window.click(int(menu->plus.x), int(menu->plus.y))) return {};
        std::this_thread::sleep_for(600ms);
        if (!window.click(int(menu->picture_entry.x), int(menu->picture_entry.y))) return {};
        const auto found = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Add a picture as a layer$"});
        if (found.status != 0) return {};
        const std::string id = found.out.substr(0, found.out.find('\n'));
        std::this_thread::sleep_for(800ms);
        xdotool({"windowfocus", "--sync", id});
        return id;
    };
    const std::string cancel = open_dialog();
    ASSERT_FALSE(cancel.empty()) << "no dialog titled \"Add a picture as a layer\"";
    EXPECT_EQ(xdotool({"key", "Escape"}).status, 0);
    std::this_thread::sleep_for(1500ms);
    const std::string chooser = open_dialog();
    ASSERT_FALSE(chooser.empty()) << "the dialog did not open a second time";
    EXPECT_EQ(xdotool({"key", "--delay", "150", "ctrl+l"}).status, 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(xdotool({"type", "--delay", "20", setup.added.string()}).status, 0);
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(xdotool({"key", "Return"}).status, 0);
    std::optional<Recipe> after;
    for (int i = 0; i < 100; ++i) {
        after = setup.recipe();
        if (after && after->layers.size() == 3) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(after && after->layers.size() == 3) << "the typed picture did not become a layer";
    EXPECT_EQ(after->layers[2].name, "stamp");
    EXPECT_EQ(after->layers[2].asset, setup.added.string());
    EXPECT_EQ(setup.labels(), (std::vector<std::string>{"Layer: stamp", "Orange: placed"})) << "Escape added nothing";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
