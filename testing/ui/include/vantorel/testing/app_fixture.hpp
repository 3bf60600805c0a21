#pragma once

// An App on a headless engine over a catalog the test fills, with helpers to wait for its jobs.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <sqlite3.h>
#include <stb_image.h>

#include <chrono>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/app/headless.hpp"

namespace vantorel::ui_test {

using testing::exec_sql;

inline void write_jpeg(const std::filesystem::path& path) { testing::write_jpeg(path, 32, 24); }

inline std::int64_t count_rows(const std::filesystem::path& catalog, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(catalog.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    std::int64_t n = -1;
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

struct Library {
    testing::TempDir dir{"vantorel-app"};
    std::filesystem::path catalog = dir / "cat" / "catalog.sqlite";
    std::filesystem::path photos = dir / "photos";

    // A fresh catalog repeats the ids of the last test's: the marks of handed-over files go.
    Library() {
        std::filesystem::create_directories(photos);
        ui::clear_handed_over_photos();
    }

    // Writes the JPEGs and imports them; their ids in order.
    std::vector<std::int64_t> add_jpegs(const std::vector<std::string>& names) {
        std::vector<std::filesystem::path> paths;
        for (const std::string& n : names) {
            write_jpeg(photos / n);
            paths.push_back(std::filesystem::canonical(photos / n));
        }
        auto cat = catalog::Catalog::open(catalog);
        EXPECT_TRUE(cat);
        auto report = catalog::import::import_files(*cat, paths);
        EXPECT_TRUE(report);
        return report ? report->added : std::vector<std::int64_t>{};
    }

    ui::LaunchOptions options() const {
        ui::LaunchOptions o;
        o.catalog = catalog;
        o.models = dir / "models";
        return o;
    }
};

// The App of a harness, with an engine on the harness's device.
inline std::expected<std::unique_ptr<ui::App>, catalog::CatalogError> make_app(testing::UiHarness& harness,
                                                                               ui::LaunchOptions options) {
    auto& gui = harness.gui();
    return ui::App::new_(gui, engine::Engine::new_(gui.device_handle(), gui.device().queue()), std::move(options));
}

// A test of the whole window's layout: a fresh headless harness and App of the size asked for,
// drawing ui::app_layout each frame.
class LayoutTest : public ::testing::Test {
protected:
    // `view` is set before the first frame when given; then `frames` frames are drawn.
    void start(std::uint32_t w, std::uint32_t h, std::optional<ui::ViewMode> view = std::nullopt, int frames = 2) {
        app.reset();
        harness.reset();
        auto made = testing::UiHarness::create(w, h);
        if (!made) GTEST_SKIP() << made.error();
        harness = std::move(*made);
        auto a = make_app(*harness, lib.options());
        ASSERT_TRUE(a);
        app = std::move(*a);
        if (view) app->view = *view;
        harness->set_body([this](ui::gui::Gui& gui) { ui::app_layout(*app, gui); });
        if (frames > 0) harness->frames(frames);
    }

    Library lib;
    std::unique_ptr<testing::UiHarness> harness;
    std::unique_ptr<ui::App> app;
};

// The x range along row `y` over which the pointer hovers the toolkit item whose id `id_of` gives
// in the named window, scanning from `from` to `to` in `step` points; none when never hovered.
template <class IdOf>
std::optional<std::pair<float, float>> hover_span_of(testing::UiHarness& harness, const char* window_name, IdOf id_of,
                                                     float y, float from, float to, float step = 1) {
    ImGui::SetCurrentContext(harness.gui().context());
    std::optional<std::pair<float, float>> span;
    for (float x = from; x < to; x += step) {
        harness.move_to(ImVec2(x, y));
        ImGuiWindow* window = ImGui::FindWindowByName(window_name);
        if (window && GImGui->HoveredId == id_of(window)) {
            if (!span) span = {x, x};
            span->second = x;
        } else if (span) {
            break;
        }
    }
    return span;
}

// The middle of the stretch over which the pointer hovers the item `id_of` gives in the named
// (active) window, moving from `from` by `step` at most `steps` times; none when never hovered.
template <class IdOf>
std::optional<ImVec2> hover_middle(testing::UiHarness& harness, const char* window_name, ImVec2 from, ImVec2 step,
                                   int steps, IdOf id_of) {
    ImGui::SetCurrentContext(harness.gui().context());
    std::optional<ImVec2> first, last;
    for (int i = 0; i < steps; ++i) {
        const ImVec2 at(from.x + step.x * i, from.y + step.y * i);
        harness.move_to(at);
        ImGuiWindow* window = ImGui::FindWindowByName(window_name);
        if (window && window->Active && GImGui->HoveredId == id_of(window)) {
            if (!first) first = at;
            last = at;
        } else if (first) {
            break;
        }
    }
    if (!first) return std::nullopt;
    return ImVec2((first->x + last->x) / 2, (first->y + last->y) / 2);
}

// The same for an item made under its label in the window's own id scope.
inline std::optional<std::pair<float, float>> hover_span(testing::UiHarness& harness, const char* window_name,
                                                         const char* label, float y, float from, float to,
                                                         float step = 1) {
    return hover_span_of(harness, window_name, [&](ImGuiWindow* w) { return w->GetID(label); }, y, from, to, step);
}

// The id of an item made under `label` inside PushID(n) in the window's own id scope.
inline ImGuiID id_in_scope(ImGuiWindow* window, int n, const char* label) {
    return ImHashStr(label, 0, ImHashData(&n, sizeof(n), window->ID));
}

// A headless screenshot read back from its PNG file.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    testing::Pixel at(int x, int y) const {
        const std::uint8_t* px = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        return {px[0], px[1], px[2], px[3]};
    }
};
struct ScreenshotFailure {
    bool no_device = false;  // the test skips
    std::string reason;
};

inline std::expected<Screenshot, ScreenshotFailure> take_screenshot(ui::LaunchOptions options,
                                                                    const std::filesystem::path& path,
                                                                    std::uint32_t width, std::uint32_t height) {
    options.screenshot = path;
    auto shot = ui::headless::render_ui(options, path, width, height);
    if (!shot) {
        const auto* text = std::get_if<std::string>(&shot.error());
        if (!text) return std::unexpected(ScreenshotFailure{false, "the catalog did not open"});
        return std::unexpected(ScreenshotFailure{text->find("headless GPU device") != std::string::npos, *text});
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!data) return std::unexpected(ScreenshotFailure{false, "the screenshot cannot be read"});
    Screenshot out{w, h, std::vector<std::uint8_t>(data, data + static_cast<std::size_t>(w) * h * 4)};
    stbi_image_free(data);
    return out;
}

// In a test body: `name` becomes the screenshot, or the test skips without a device and fails otherwise.
#define VANTOREL_SCREENSHOT(name, options, path, w, h)                              \
    auto name##_taken = ::vantorel::ui_test::take_screenshot((options), (path), (w), (h)); \
    if (!name##_taken && name##_taken.error().no_device) GTEST_SKIP() << name##_taken.error().reason; \
    ASSERT_TRUE(name##_taken) << name##_taken.error().reason;                      \
    const auto& name = *name##_taken

// An App over a catalog of the JPEGs named, the first of them open (in the Library view).
struct OpenApp {
    Library lib;
    std::vector<std::int64_t> ids;
    std::unique_ptr<ui::App> app;
    std::int64_t photo = 0;

    explicit OpenApp(testing::UiHarness& harness, const std::vector<std::string>& names = {"a.jpg"}) {
        ids = lib.add_jpegs(names);
        photo = ids.at(0);
        auto made = make_app(harness, lib.options());
        EXPECT_TRUE(made);
        app = std::move(*made);
    }
    std::int64_t history_rows() const { return count_rows(lib.catalog, "SELECT COUNT(*) FROM history"); }
};

// An App in the harness whose frames run App::ui_frame, with a hook after it.
struct Framed {
    Library lib;
    std::vector<std::int64_t> ids;
    std::unique_ptr<ui::App> app;
    std::function<void()> after;

    // `render`: the frames carry a GPU render state, so a dirty preview is rendered (and clean again).
    Framed(testing::UiHarness& harness, ui::ViewMode view, bool render = true) {
        ids = lib.add_jpegs({"a.jpg", "b.jpg"});
        auto o = lib.options();
        o.view = view;
        auto made = make_app(harness, o);
        EXPECT_TRUE(made);
        app = std::move(*made);
        harness.set_body([this, render](ui::gui::Gui& gui) {
            app->ui_frame(gui, {render});
            if (after) after();
        });
    }
};

// Drains the job channel until `done` holds or `seconds` pass.
template <class Done>
bool drain_until(ui::App& app, ui::gui::Gui& gui, Done done, int seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        ui::actions::drain_jobs(app, gui);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace vantorel::ui_test
