/*
 * Drives the block of export presets through a UI harness: the pointer sweeps the window, ImGui
 * ids tell which item lies under it, and clicks and typing save, apply or delete presets. Results
 * are read back from pixels, the status text, the app's export options and the JSON file beside
 * the catalog. PresetsApp holds the application and these gestures. In the longest test the steps
 * build on each other, as later expectations count the presets that earlier saves left in the
 * file. A frame has to run between a change and a look at the screen.
 */
#include "vantorel/ui/views/export/export_presets_ui.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/private_mount.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace views = ui::views;
namespace panel = ui::views::edit_panel;
using testing::pixel_of;
using ui::theme::Palette;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ExportPresets, TheFourBuiltInPresetsFieldByFieldAndNoneIsTheDefault) {
    const std::vector<ExportPreset> presets = views::builtin_export_presets();
    ASSERT_EQ(presets.size(), 4u);
    ExportOptions base;
    base.sharpen_for_screen = true;
    struct Case {
        const char* name;
        ExportFormat format;
        ColorSpace space;
        std::uint8_t bits, quality;
        std::optional<std::uint32_t> max_edge;
        std::optional<ExportBorder> border;
        bool sharpen;
    };
    const Case cases[] = {
        {"Web", ExportFormat::Jpeg, ColorSpace::Srgb, 8, 85, 2048, std::nullopt, true},
        {"Full size JPEG", ExportFormat::Jpeg, ColorSpace::Srgb, 8, 95, std::nullopt, std::nullopt, false},
        {"Social 4:5, white border", ExportFormat::Jpeg, ColorSpace::Srgb, 8, 90, 1350,
         ExportBorder{6.0f, {255, 255, 255}, std::array<std::uint32_t, 2>{4, 5}}, true},
        {"Print, 16-bit TIFF", ExportFormat::Tiff, ColorSpace::AdobeRgb, 16, 90, std::nullopt, std::nullopt, false},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        // Starting from the defaults means that a field missing from Case must still have its
        // default value; only the seven assigned below may differ.
        ExportOptions want = base;
        want.format = c.format;
        want.space = c.space;
        want.bits = c.bits;
        want.quality = c.quality;
        want.max_edge = c.max_edge;
        want.border = c.border;
        want.sharpen_for_screen = c.sharpen;
        EXPECT_EQ(presets[i].name, c.name);
        EXPECT_EQ(presets[i].opts, want) << c.name;
        // A button is marked when its options equal the current ones, so a built-in preset equal
        // to the defaults would break the block test, which expects four unmarked buttons at the
        // start.
        EXPECT_NE(presets[i].opts, ExportOptions()) << c.name;
        EXPECT_TRUE(presets[i].opts.keep_metadata);
        EXPECT_FALSE(presets[i].opts.watermark);
        EXPECT_EQ(presets[i].opts.watermark_pos, 8);
        EXPECT_EQ(presets[i].opts.name_template, "{name}");
    }
    // The last path component is replaced. After a trailing slash that component is empty, so the
    // file lands in "/a/cat" itself.
    EXPECT_EQ(views::export_presets_path("/a/cat/catalog.sqlite"), fs::path("/a/cat/export-presets.json"));
    EXPECT_EQ(views::export_presets_path("/a/cat/"), fs::path("/a/cat/export-presets.json"));
}

// The block alone in a 1200-point window over an App whose catalog lies in a temporary folder.
struct PresetsApp {
    static constexpr float kLeft = 20, kTop = 20;
    OpenApp o;
    ui::App& app;
    testing::UiHarness& h;
    ImGuiID scope = 0;
    fs::path file;

    // The body captures `this`, so the object has to stay at its address while the harness draws
    // frames. The two frames at the end give `scope` its value; ids hashed before that would match
    // nothing.
    explicit PresetsApp(testing::UiHarness& harness) : o(harness), app(*o.app), h(harness) {
        file = o.lib.catalog.parent_path() / "export-presets.json";
        h.set_body([this](ui::gui::Gui& gui) {
            const Palette p = ui::theme::apply_theme(gui.context(), true);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 200));
            ImGui::Begin("presets", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(kLeft, kTop));
            // Repeats the hash ImGui makes for this string in the window, where a length of 0
            // means null-terminated. The panel has to push the same string, or the lookups below
            // find none of its items.
            scope = ImHashStr("export-presets", 0, ImGui::GetCurrentWindow()->ID);
            panel::export_presets(gui, app, p);
            ImGui::End();
        });
        h.frames(2);
    }
    // Rebuilds the id of a label inside PushID(int): the index is hashed with the scope, then the
    // label with that result. Built-in presets take the indices 0 to 3 and saved ones go on from
    // 4. A preset's "×" shares its index, so button_id(5, "×") belongs to the second saved preset.
    ImGuiID button_id(std::size_t i, std::string_view name) const {
        const int n = static_cast<int>(i);
        return ImHashStr(name.data(), name.size(), ImHashData(&n, sizeof n, scope));
    }
    // The items along the row of preset buttons, left to right: their ids and middles.
    std::vector<std::pair<ImGuiID, float>> row() {
        ImGui::SetCurrentContext(h.gui().context());
        std::vector<std::pair<ImGuiID, float>> items;
        const float y = kTop + ui::theme::Metrics::button_height / 2;
        std::optional<float> first;
        ImGuiID current = 0;
        for (float x = kLeft; x < 1190; x += 3) {
            h.move_to(ImVec2(x, y));
            const ImGuiID id = GImGui->HoveredId;
            if (id != current && current != 0 && first) items.emplace_back(current, (*first + x - 3) / 2);
            if (id != current) first = id ? std::optional<float>(x) : std::nullopt;
            current = id;
        }
        return items;
    }
    // The buttons of the row named `name` at the index, with whether each is drawn selected.
    std::vector<bool> selected_of(const std::vector<std::string>& names) {
        const auto items = row();
        std::vector<bool> out;
        const Palette& p = ui::theme::dark_palette();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const ImGuiID id = button_id(i, names[i]);
            const auto it = std::ranges::find(items, id, &std::pair<ImGuiID, float>::first);
            if (it == items.end()) {
                ADD_FAILURE() << "no button " << names[i];
                out.push_back(false);
                continue;
            }
            // Parks the pointer away from the row, so that no hover colour gets into the
            // comparison.
            h.move_to(ImVec2(1190, 190));
            h.frames(1);
            // The swept middle can be up to 1.5 points off, because each end is known only to a
            // 3-point step. Adding 3 to the left edge keeps the sample inside the button either
            // way.
            const float left = it->second - ui::widgets::theme_button_size(names[i]).x / 2 + 3;
            const auto px = h.pixel(static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(kTop + 4));
            out.push_back(px == pixel_of(p.accent_soft) || px.near(testing::over(p.accent_soft, p.surface), 2));
        }
        return out;
    }
    // Compares each id in the row with the "×" of the indices 0 to 7. That covers four built-in
    // and four saved presets; a test that saves more needs a higher bound.
    std::size_t crosses() {
        std::size_t n = 0;
        for (const auto& [id, x] : row())
            for (int i = 0; i < 8; ++i)
                if (id == button_id(static_cast<std::size_t>(i), "\u00D7")) ++n;
        return n;
    }
    // Sweeps the row afresh before the click, because saving or deleting a preset can move the
    // items.
    void click_item(ImGuiID id) {
        for (const auto& [item, x] : row())
            if (item == id) {
                h.click(ImVec2(x, kTop + ui::theme::Metrics::button_height / 2));
                h.frames(2);
                return;
            }
        ADD_FAILURE() << "no such item";
    }
    // Types the name into the field (found below the row) and presses "Save as preset".
    void save_as(std::string_view name) {
        ImGui::SetCurrentContext(h.gui().context());
        const ImGuiID field = ImHashStr("##preset-name", 0, scope);
        const ImGuiID save = ImHashStr("Save as preset", 0, scope);
        std::optional<ImVec2> field_at, save_at;
        for (float y = kTop + 24; y < kTop + 90 && !field_at; y += 2) {
            h.move_to(ImVec2(kLeft + 40, y));
            if (GImGui->HoveredId == field) field_at = ImVec2(kLeft + 40, y + 4);
        }
        ASSERT_TRUE(field_at);
        for (float x = kLeft + 150; x < kLeft + 320 && !save_at; x += 2) {
            h.move_to(ImVec2(x, field_at->y));
            if (GImGui->HoveredId == save) save_at = ImVec2(x + 10, field_at->y);
        }
        ASSERT_TRUE(save_at);
        h.click(*field_at);
        h.frames(1);
        // Select what the field holds so that the typing replaces it.
        h.key(ui::gui::Key::A, {.ctrl = true});
        h.type(name);
        h.frames(1);
        h.click(*save_at);
        h.frames(2);
    }
    std::string typed() { return h.gui().memory().get_or_insert<std::string>(ImHashStr(panel::kPresetNameKey)); }
};

// The position in this list is the index button_id() takes, so it has to follow the order of the
// row.
const std::vector<std::string> kBuiltIn = {"Web", "Full size JPEG", "Social 4:5, white border", "Print, 16-bit TIFF"};

std::vector<std::string> with(std::vector<std::string> names, const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

TEST(ExportPresetsBlock, AppliesMarksSavesAndDeletesThroughTheFile) {
    VANTOREL_UI_HARNESS(harness, 1200, 200);
    PresetsApp t(harness);
    // No file: the four built-in presets, none marked at the defaults.
    EXPECT_EQ(t.selected_of(kBuiltIn), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(t.crosses(), 0u);
    testing::keep_shot(harness, "export_presets_builtin");

    // Saving from the defaults, the name trimmed: one pretty element, in the writer's key order.
    t.save_as("  Mine  ");
    EXPECT_EQ(t.app.status_text, "Saved export preset Mine");
    EXPECT_EQ(t.typed(), "");
    const std::string text = read_text(t.file);
    EXPECT_EQ(text, export_presets_to_pretty_json(std::vector<ExportPreset>{{"Mine", ExportOptions()}}));
    // Each search starts where the last key was found, so a key out of order is missed. The
    // closing quotes keep "name" from matching "name_template" and "watermark" from matching
    // "watermark_text".
    std::size_t at = 0;
    for (const char* key : {"\"name\"", "\"opts\"", "\"format\"", "\"bits\"", "\"quality\"", "\"space\"", "\"max_edge\"",
                            "\"watermark\"", "\"keep_metadata\"", "\"copyright_only\"", "\"sharpen_for_screen\"",
                            "\"name_template\"", "\"watermark_text\"", "\"watermark_pos\"", "\"watermark_size\"",
                            "\"watermark_opacity\"", "\"border\"", "\"ai_enlarge\"", "\"hdr_gain_map\""}) {
        const std::size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    // "Mine" is marked at once because it holds the defaults and the app's options have not been
    // changed yet.
    EXPECT_EQ(t.selected_of(with(kBuiltIn, {"Mine"})), (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(t.crosses(), 1u);

    // "Web" applied, marked; quality 86 unmarks it, 85 marks it again.
    t.click_item(t.button_id(0, "Web"));
    EXPECT_EQ(t.app.export_options, views::builtin_export_presets()[0].opts);
    EXPECT_EQ(t.selected_of(with(kBuiltIn, {"Mine"}))[0], true);
    t.app.export_options.quality = 86;
    harness.frames(1);
    EXPECT_EQ(t.selected_of(with(kBuiltIn, {"Mine"}))[0], false);
    t.app.export_options.quality = 85;
    harness.frames(1);
    EXPECT_EQ(t.selected_of(with(kBuiltIn, {"Mine"}))[0], true);

    // Saving "Web" as it is: both "Web" buttons marked, each with its "×".
    t.save_as("Web");
    // The saved "Web" has index 5. The built-in one gets a "×" too, as long as a preset with the
    // same name and options is saved, which with "Mine" makes three.
    const auto names = with(kBuiltIn, {"Mine", "Web"});
    EXPECT_EQ(t.selected_of(names), (std::vector<bool>{true, false, false, false, false, true}));
    EXPECT_EQ(t.crosses(), 3u);
    testing::keep_shot(harness, "export_presets_saved_web");
    // The built-in's "×" deletes the saved one.
    t.click_item(t.button_id(0, "\u00D7"));
    EXPECT_EQ(load_export_presets(t.file), (std::vector<ExportPreset>{{"Mine", ExportOptions()}}));
    EXPECT_EQ(t.crosses(), 1u);
    // So does the saved one's own.
    t.save_as("Web");
    EXPECT_EQ(t.crosses(), 3u);
    t.click_item(t.button_id(5, "\u00D7"));
    EXPECT_EQ(load_export_presets(t.file), (std::vector<ExportPreset>{{"Mine", ExportOptions()}}));
    EXPECT_EQ(t.crosses(), 1u);

    // A saved "Web" unlike the built-in gives the built-in no "×"; saving one name twice keeps the newer, last.
    t.app.export_options.quality = 70;
    t.save_as("Web");
    t.app.export_options = ExportOptions();
    t.app.export_options.bits = 16;
    t.app.export_options.format = ExportFormat::Png;
    t.save_as("Mine");
    ExportOptions web = views::builtin_export_presets()[0].opts;
    web.quality = 70;
    // The file held "Mine" and then "Web". Saving "Mine" again drops the old entry and appends the
    // new one, which leaves "Web" first.
    EXPECT_EQ(load_export_presets(t.file),
              (std::vector<ExportPreset>{{"Web", web}, {"Mine", t.app.export_options}}));
    harness.frames(1);
    EXPECT_EQ(t.crosses(), 2u) << "one for each saved preset, none for the built-in Web";
    EXPECT_EQ(t.selected_of(with(kBuiltIn, {"Web", "Mine"})),
              (std::vector<bool>{false, false, false, false, false, true}));

    // A name of spaces does nothing and stays in the field.
    const std::string before = read_text(t.file);
    // Cleared so that the message of the preceding save cannot pass for one from this attempt.
    t.app.status_text.clear();
    t.save_as("   ");
    EXPECT_EQ(t.typed(), "   ");
    EXPECT_EQ(t.app.status_text, "");
    EXPECT_EQ(read_text(t.file), before);
}

TEST(ExportPresetsBlock, ADamagedFileIsKeptAsideAtTheNextSave) {
    VANTOREL_UI_HARNESS(harness, 1200, 200);
    PresetsApp t(harness);
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next frame. The JSON is well formed, but the second name is a number, and that one entry
    // makes the block leave out "Good" as well.
    std::ofstream(t.file) << R"([{"name": "Good", "opts": {}}, {"name": 3}])";
    harness.frames(1);
    EXPECT_EQ(t.crosses(), 0u) << "a malformed file shows only the built-in presets";
    t.save_as("After");
    EXPECT_EQ(t.app.status_text, "Saved export preset After");
    EXPECT_EQ(load_export_presets(t.file), (std::vector<ExportPreset>{{"After", ExportOptions()}}));
    std::vector<std::string> aside;
    for (const auto& e : fs::directory_iterator(t.file.parent_path()))
        if (e.path().filename().string().starts_with("export-presets.json.damaged-")) aside.push_back(read_text(e.path()));
    EXPECT_EQ(aside, std::vector<std::string>{R"([{"name": "Good", "opts": {}}, {"name": 3}])"});
}

TEST(ExportPresetsBlock, AFileChangedFromOutsideShowsAtTheNextFrame) {
    VANTOREL_UI_HARNESS(harness, 1200, 200);
    PresetsApp t(harness);
    const auto has = [&](std::size_t i, std::string_view name) {
        const auto items = t.row();
        return std::ranges::find(items, t.button_id(i, name), &std::pair<ImGuiID, float>::first) != items.end();
    };
    ASSERT_TRUE(save_export_presets(t.file, std::vector<ExportPreset>{{"Outside", ExportOptions()}}));
    harness.frames(1);
    EXPECT_TRUE(has(4, "Outside"));
    // Rewritten with a name of the same length, then removed.
    ASSERT_TRUE(save_export_presets(t.file, std::vector<ExportPreset>{{"Outback", ExportOptions()}}));
    // Both names have seven letters, so the file keeps its size, and a check of the size alone
    // would miss the change.
    harness.frames(1);
    EXPECT_TRUE(has(4, "Outback"));
    EXPECT_FALSE(has(4, "Outside"));
    fs::remove(t.file);
    harness.frames(1);
    EXPECT_FALSE(has(4, "Outback"));
    EXPECT_EQ(t.crosses(), 0u);
}

// A catalog folder that cannot be written (bound read-only onto itself in a private mount
// namespace, which even the superuser cannot write): the save fails with the writer's error, the
// field empties all the same and nothing is written.
constexpr const char* kReadOnlyRun = "VANTOREL_TEST_PRESETS_READ_ONLY";

// Runs in two passes. The outer run starts this same test again in a private mount namespace with
// the variable set; the inner run mounts, saves, checks and returns early. The outer run then
// judges only the exit status and the output.
TEST(ExportPresetsBlock, ASaveIntoAFolderThatCannotBeWrittenSaysWhyAndEmptiesTheField) {
    if (std::getenv(kReadOnlyRun)) {
        VANTOREL_UI_HARNESS(harness, 1200, 200);
        PresetsApp t(harness);
        const std::string folder = t.file.parent_path().string();
        // Linux ignores the read-only flag on a first bind mount, so the folder is bound onto
        // itself here and the remount below makes it read-only. PresetsApp comes earlier because
        // its catalog has to be created while the folder is writable.
        ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        // Undoes the bind even when an ASSERT below returns early. Declared after `t`, it is
        // destroyed first, so `t` is torn down with the folder writable again.
        struct Unmount {
            std::string folder;
            ~Unmount() { ::umount(folder.c_str()); }
        } unmount{folder};
        ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
        // Counting the entries before and after the save also reveals a leftover temporary file.
        const auto before = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
        t.save_as("Blocked");
        EXPECT_TRUE(t.app.status_text.starts_with("Could not save the preset: ")) << t.app.status_text;
        EXPECT_NE(t.app.status_text.find("Read-only file system"), std::string::npos) << t.app.status_text;
        EXPECT_EQ(t.typed(), "") << "the field empties after a failure too";
        EXPECT_FALSE(fs::exists(t.file));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), before);
        return;
    }
    testing::TempDir dir("vantorel-presets-read-only");
    auto result = testing::run_in_private_mount(
        "ExportPresetsBlock.ASaveIntoAFolderThatCannotBeWrittenSaysWhyAndEmptiesTheField", kReadOnlyRun, dir.path());
    if (!result) GTEST_SKIP() << result.error();
    EXPECT_EQ(result->status, 0) << "the run in the private mount namespace failed: " << result->out << result->err;
    // gtest also exits with 0 when no test matches or the test is skipped, so the status alone
    // does not show that the checks ran. The name passed above has to follow a renaming of this
    // test.
    EXPECT_NE(result->out.find("[  PASSED  ] 1 test"), std::string::npos) << result->out;
}

}  // namespace
}  // namespace vantorel::ui_test
