#pragma once

// The Settings window of an App in a harness, with helpers to find its items, over a PATH whose
// xdg-open records what it was asked to open.

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vantorel/contract/files.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/views/settings/settings.hpp"

namespace vantorel::ui_test {

// Frames until `done` holds, for up to `limit` of the clock.
template <class Done>
bool harness_frames_until(testing::UiHarness& harness, Done done,
                          std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        harness.frames(1);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// PATH with only a folder of the test's own (restored when done).
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        saved_ = path ? path : "";
        std::filesystem::create_directories(bin_);
    }
    void TearDown() override { ::setenv("PATH", saved_.c_str(), 1); }
    // An xdg-open writing its arguments, one a line, to the record file.
    void install() {
        const auto script = bin_ / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record_.native()
                              << ".tmp && mv " << record_.native() << ".tmp " << record_.native() << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        ::setenv("PATH", (bin_.native() + ":/usr/bin:/bin").c_str(), 1);
    }
    // PATH with no xdg-open on it.
    void only_empty_path() {
        std::filesystem::remove(bin_ / "xdg-open");
        ::setenv("PATH", bin_.c_str(), 1);
    }
    std::optional<std::string> recorded() {
        for (int i = 0; i < 500; ++i) {
            if (auto text = files::read_file(record_)) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    testing::TempDir dir_{"vantorel-opener"};
    std::filesystem::path bin_ = dir_ / "bin";
    std::filesystem::path record_ = dir_ / "args.txt";
    std::string saved_;
};

// The Settings window of an App over a library, with helpers to find its items.
class SettingsWindow : public FakeOpener {
protected:
    void start(std::vector<std::string> photos = {}) {
        auto made = testing::UiHarness::create(1000, 700);
        if (!made) GTEST_SKIP() << made.error();
        harness = std::move(*made);
        ids = lib.add_jpegs(photos);
        auto a = make_app(*harness, lib.options());
        ASSERT_TRUE(a);
        app = std::move(*a);
        app->settings_window_open = true;
        harness->set_body([this](ui::gui::Gui& gui) {
            ui::actions::drain_jobs(*app, gui);
            poll_repaint = gui.repaint().pending();
            ui::app_layout(*app, gui);
        });
        harness->frames(2);
    }
    ImGuiWindow* window() {
        ImGui::SetCurrentContext(harness->gui().context());
        return ImGui::FindWindowByName(ui::views::kSettingsWindow);
    }
    ui::settings::SwitchFlags& flags() {
        return *harness->gui().memory().get<ui::settings::SwitchFlags>(ui::settings::switch_memory_id());
    }
    // Where the item with the id shows at column x (from the left edge, or the right edge when
    // negative), scrolling the column as needed; none when it never shows.
    std::optional<ImVec2> find(ImGuiID id, float x) {
        for (float scroll = 0; scroll <= 3200; scroll += 350) {
            ImGuiWindow* w = window();
            ImGui::SetScrollY(w, scroll);
            harness->frames(2);
            w = window();
            const float at = x >= 0 ? w->InnerRect.Min.x + 12 + x : w->InnerRect.Max.x - 12 + x;
            for (float y = w->InnerRect.Min.y + 1; y < w->InnerRect.Max.y; y += 6) {
                harness->move_to(ImVec2(at, y));
                if (GImGui->HoveredId == id) {
                    found_scroll = w->Scroll.y;
                    return ImVec2(at, y);
                }
            }
            if (w->Scroll.y >= w->ScrollMax.y) break;
        }
        return std::nullopt;
    }
    std::optional<ImVec2> find_switch(bool& flag) { return find(window()->GetID(&flag), -10); }
    std::optional<ImVec2> find_button(const char* label, float x = 4) { return find(window()->GetID(label), x); }
    // What the built program's agent server answers to a tools/call of list_photos on the catalog.
    testing::ProcessResult list_photos_reply() {
        const auto r = testing::run_process({VANTOREL_NATIVE, "--catalog", lib.catalog.string(), "cli", "mcp"}, {},
                                            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":)"
                                            R"("list_photos","arguments":{}}})"
                                            "\n");
        return r;
    }
    std::string meta(const char* key) {
        sqlite3* db = nullptr;
        sqlite3_open(lib.catalog.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = ?1", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, key, -1, SQLITE_TRANSIENT);
        std::string v = "(none)";
        if (sqlite3_step(st) == SQLITE_ROW) v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return v;
    }

    Library lib;
    float found_scroll = 0;  // the column's scroll when the last item was found
    std::optional<double> poll_repaint;  // asked for by the frame's job pump
    std::unique_ptr<testing::UiHarness> harness;
    std::unique_ptr<ui::App> app;
    std::vector<std::int64_t> ids;
};

}  // namespace vantorel::ui_test
