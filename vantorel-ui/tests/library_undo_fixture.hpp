#pragma once

// The library commands driven through App::ui_frame in a harness: a catalog of JPEGs the test
// names, the texts each frame drew, and the items of the library's windows found under the pointer.

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/utf8.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/trash_home.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/views/library/library_undo.hpp"

namespace vantorel::ui_test {

namespace fs = std::filesystem;
namespace views = ui::views;
namespace mods = ui::gui::modifiers;
using ui::gui::Key;
using Texts = std::vector<std::string>;

// The text a frame drew, read back from its draw lists: each glyph quad's texture corner names its
// character in the font atlas. Spaces draw no quad and so are missing.
namespace testing_text {

inline std::string without_spaces(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != ' ') out += c;
    return out;
}

struct DrawnText {
    std::string text;            // UTF-8, in draw order
    std::vector<ImU32> colours;  // the colour of the glyph that starts at each byte
    std::optional<ImU32> colour_of(std::string_view wanted) const {
        const std::size_t at = text.find(without_spaces(wanted));
        if (at == std::string::npos) return std::nullopt;
        return colours[at];
    }
};

// The whole frame's, or one window's (its own draw list: not its child windows').
inline DrawnText frame_text(const ImDrawList* only = nullptr) {
    std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs) glyphs.emplace(std::pair(g.U0, g.V0), &g);
    DrawnText out;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data || !data->Valid) return out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        if (only && data->CmdLists[l] != only) continue;
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + 3 < v.Size; ++i) {
            auto it = glyphs.find(std::pair(v[i].uv.x, v[i].uv.y));
            if (it == glyphs.end()) continue;
            const ImFontGlyph& g = *it->second;
            if (v[i + 1].uv.x != g.U1 || v[i + 1].uv.y != g.V0 || v[i + 2].uv.x != g.U1 || v[i + 2].uv.y != g.V1) continue;
            const std::size_t start = out.text.size();
            append_utf8(out.text, static_cast<char32_t>(g.Codepoint));
            out.colours.resize(out.text.size(), v[i].col);
            out.colours[start] = v[i].col;
            i += 3;
        }
    }
    return out;
}

}  // namespace testing_text

inline constexpr std::uint32_t kLibW = 1100, kLibH = 720;
// Where the test's own window shows the Trash bar.
inline const ImVec2 kBarHost{20, 600};
inline constexpr const char* kBarHostName = "trash-bar-host";

class LibraryUi : public ::testing::Test {
public:
    // Names may hold a folder ("x/a.jpg"). With `bar`, every frame ends with the Trash bar in a
    // window of the test's own at kBarHost.
    // A second start begins again with a fresh catalog and photos folder.
    void start(const std::vector<std::string>& names, bool bar = false) {
        testing::trash_home();
        std::filesystem::remove_all(testing::trash_folder());
        app.reset();
        harness.reset();
        ids.clear();
        if (starts_++ > 0) {
            const std::string n = std::to_string(starts_);
            lib.catalog = lib.dir / ("cat" + n) / "catalog.sqlite";
            lib.photos = lib.dir / ("photos" + n);
            std::filesystem::create_directories(lib.photos);
        }
        auto made = testing::UiHarness::create(harness_size.first, harness_size.second);
        if (!made) GTEST_SKIP() << made.error();
        harness = std::move(*made);
        for (const std::string& n : names) std::filesystem::create_directories((lib.photos / n).parent_path());
        const std::vector<std::int64_t> added = lib.add_jpegs(names);
        for (std::size_t i = 0; i < names.size() && i < added.size(); ++i) ids[names[i]] = added[i];
        auto a = make_app(*harness, lib.options());
        ASSERT_TRUE(a);
        app = std::move(*a);
        harness->set_body([this, bar](ui::gui::Gui& gui) {
            app->ui_frame(gui, {false});
            if (bar) {
                ImGui::SetNextWindowPos(kBarHost);
                ImGui::Begin(kBarHostName, nullptr,
                             ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings);
                ui::views::trash_bar(*app, palette());
                ImGui::End();
            }
        });
        harness->frames(2);
    }
    const ui::theme::Palette& palette() const {
        return app->dark ? ui::theme::dark_palette() : ui::theme::light_palette();
    }

    std::int64_t id(const std::string& name) const { return ids.at(name); }
    void select(const std::vector<std::string>& names) {
        app->selection.clear();
        for (const std::string& n : names) app->selection.insert(id(n));
    }
    // The named photos, trashed through the App (one record on the undo stack).
    void trash(const std::vector<std::string>& names) {
        select(names);
        app->trash_selected(true);
        harness->frame();
    }
    std::int64_t rows(const std::string& sql) const { return count_rows(lib.catalog, sql); }
    // Column 0 of every row, as text ("NULL" for none).
    std::vector<std::string> column(const std::string& text) const {
        std::vector<std::string> out;
        sqlite3* db = nullptr;
        sqlite3_open(lib.catalog.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* v = sqlite3_column_text(st, 0);
            out.emplace_back(v ? reinterpret_cast<const char*>(v) : "NULL");
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    std::int64_t trashed() const { return rows("SELECT COUNT(*) FROM photo WHERE trashed = 1"); }
    void sql(const std::string& text) { exec_sql(lib.catalog, text); }

    // A change behind the App's back: its list shows it once it reloads.
    void mark() {
        ++marks_;
        sql("UPDATE photo SET title = 'mark " + std::to_string(marks_) + "'");
    }
    bool reloaded() const {
        const std::string want = "mark " + std::to_string(marks_);
        return std::ranges::any_of(app->photos, [&](const catalog::PhotoRecord& p) { return p.title == want; });
    }

    // Whether the last frame drew the text (its spaces left out: they draw nothing).
    bool drew(std::string_view text) {
        ImGui::SetCurrentContext(harness->gui().context());
        return testing_text::frame_text().text.find(testing_text::without_spaces(text)) != std::string::npos;
    }
    // The same for one window of the frame.
    bool drew_in(const char* window_name, std::string_view text) {
        ImGuiWindow* w = window(window_name);
        return w && testing_text::frame_text(w->DrawList).text.find(testing_text::without_spaces(text)) != std::string::npos;
    }
    // The colour of the first glyph of the text where the last frame drew it.
    std::optional<ImU32> colour_of(std::string_view text) {
        ImGui::SetCurrentContext(harness->gui().context());
        return testing_text::frame_text().colour_of(text);
    }

    ImGuiWindow* window(const char* name) {
        ImGui::SetCurrentContext(harness->gui().context());
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active ? w : nullptr;
    }
    // The first point down the column at x in the window that hovers the item.
    std::optional<ImVec2> find_down(ImGuiWindow* w, ImGuiID item, float x, float step = 3) {
        const float top = w->InnerRect.Min.y + 1, bottom = w->InnerRect.Max.y - 1;
        for (float y = top; y < bottom; y += step) {
            harness->move_to(ImVec2(x, y));
            if (GImGui->HoveredId == item) return ImVec2(x, y + 5);
        }
        return std::nullopt;
    }
    // Whether the point hovers the item.
    bool hovers(ImVec2 at, ImGuiID item) {
        harness->move_to(at);
        return GImGui->HoveredId == item;
    }
    std::optional<ImVec2> close_button(ImGuiWindow* w) {
        const ImGuiID item = w->GetID("#CLOSE");
        const float y = w->Pos.y + w->TitleBarHeight() / 2;
        for (float x = w->Pos.x + w->Size.x - 2; x > w->Pos.x + w->Size.x - 40; x -= 2)
            if (hovers(ImVec2(x, y), item)) return ImVec2(x, y);
        return std::nullopt;
    }
    // A plain toolkit button of the window: down the column `before` buttons from its left edge.
    std::optional<ImVec2> plain_button(const char* window_name, const char* label,
                                       const std::vector<const char*>& before = {}) {
        ImGuiWindow* w = window(window_name);
        if (!w) return std::nullopt;
        const ImGuiStyle& style = ImGui::GetStyle();
        float x = w->ContentRegionRect.Min.x + 6;
        for (const char* b : before) x += ImGui::CalcTextSize(b).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
        return find_down(w, w->GetID(label), x);
    }
    bool click(std::optional<ImVec2> at) {
        if (!at) return false;
        harness->click(*at);
        harness->frame();
        return true;
    }
    void key(ui::gui::Key k, ui::gui::Modifiers m = {}) {
        harness->key(k, m);
        harness->frame();
    }

    Library lib;
    std::pair<std::uint32_t, std::uint32_t> harness_size{kLibW, kLibH};
    std::map<std::string, std::int64_t> ids;
    std::unique_ptr<testing::UiHarness> harness;
    std::unique_ptr<ui::App> app;

private:
    int marks_ = 0;
    int starts_ = 0;
};

// The names of a folder's files, sorted.
inline std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

}  // namespace vantorel::ui_test
