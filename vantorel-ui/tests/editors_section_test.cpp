// The Settings window's EXTERNAL EDITORS section: rows clicked as a user would, the file written at
// the end of each frame that changed the list.

#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "settings_window.hpp"
#include "ui_shots.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/ui/app/dialogs.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;

// Drives the section with real mouse moves and clicks, then compares the list file with the
// expected editors. Items are located by their ImGui ids, computed here in the same way as in the
// window, so a changed label or id scheme there breaks the lookups.
class EditorsSection : public SettingsWindow {
protected:
    // Both variables detection reads are pointed at the test's own folders, so programs installed
    // on the machine cannot enter the results.
    void SetUp() override {
        SettingsWindow::SetUp();
        if (const char* old = std::getenv("ProgramFiles")) old_program_files_ = old;
        ::setenv("ProgramFiles", (dir_ / "Program Files").c_str(), 1);
        ::setenv("PATH", bin_.c_str(), 1);
        // write_list() opens a plain stream, which creates no folders, so the catalog's folder has
        // to exist before start().
        fs::create_directories(lib.catalog.parent_path());
    }
    void TearDown() override {
        if (old_program_files_)
            ::setenv("ProgramFiles", old_program_files_->c_str(), 1);
        else
            ::unsetenv("ProgramFiles");
        SettingsWindow::TearDown();
    }
    fs::path list() const { return lib.catalog.parent_path() / "external-editors.json"; }
    // Call it before start(): a list already loaded for the catalog is not read again.
    void write_list(const std::vector<Editor>& editors) {
        std::ofstream(list()) << editors_to_pretty_json(editors);
    }
    // A missing file and a stored "[]" both come back as an empty list, so a test that must tell
    // them apart reads the text itself. A file that is refused also fails the test.
    std::vector<Editor> stored() {
        auto text = files::read_file(list());
        if (!text) return {};
        auto read = read_editors_json(*text);
        EXPECT_TRUE(read) << *text;
        return read ? *read : std::vector<Editor>{};
    }
    // The id of an item of editor row `row`.
    ImGuiID row_id(const char* label, int row) {
        // Repeats ImGui's id stack: the row number is hashed with the window's id as seed, and
        // that result seeds the label's hash. "PSD" in row 0 and in row 1 thus have different ids.
        return ImHashStr(label, 0, ImHashData(&row, sizeof row, window()->ID));
    }
    // Where the item shows in editor row `row`: the row found by its removal button at the right
    // end, then the item along it.
    std::optional<ImVec2> find_in_row(const char* label, int row) {
        auto remove = find(row_id("\u00D7", row), -8);
        if (!remove) return std::nullopt;
        if (std::string_view(label) == "\u00D7") return remove;
        const ImGuiID id = row_id(label, row);
        ImGuiWindow* w = window();
        // Moves the mouse along the row's height in steps of 4 pixels until ImGui reports the
        // wanted id as hovered. The point returned is one where the item really reacts, so a click
        // there reaches it; an item narrower than a step could be missed.
        for (float x = w->InnerRect.Min.x + 2; x < w->InnerRect.Max.x; x += 4) {
            harness->move_to(ImVec2(x, remove->y));
            if (GImGui->HoveredId == id) return ImVec2(x, remove->y);
        }
        return std::nullopt;
    }
    void click_in_row(const char* label, int row) {
        // Looked up anew for each click, because a removal shifts the rows.
        const auto at = find_in_row(label, row);
        ASSERT_TRUE(at) << label << " of row " << row;
        harness->click(*at);
    }
    // The names of the open combo's entries from the top, and where each shows.
    std::vector<std::pair<std::string, ImVec2>> combo_entries() {
        // ImGui gives this name to the popup of an outermost combo. If none is open, the result is
        // empty.
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        std::vector<std::pair<std::string, ImVec2>> out;
        if (!popup || !popup->Active) return out;
        // These are the labels to look for, not the expected order; the order comes from the scan.
        // "Rec.2020" is among them so that it would show up if the combo offered it.
        const char* names[] = {"sRGB", "Display P3", "Adobe RGB", "ProPhoto RGB", "Rec.2020"};
        for (float y = popup->Rect().Min.y + 1; y < popup->Rect().Max.y; y += 3) {
            const ImVec2 at(popup->Rect().Min.x + 12, y);
            harness->move_to(at);
            // Steps of 3 pixels meet the same entry several times, so a name equal to the last one
            // found is not added again.
            for (const char* n : names)
                if (GImGui->HoveredId == ImHashStr(n, 0, popup->ID) && (out.empty() || out.back().first != n))
                    out.emplace_back(n, at);
        }
        return out;
    }

    // Empty if the variable was not set before the test; TearDown() then unsets it.
    std::optional<std::string> old_program_files_;
};

// The two rows differ in bits, space and format, so the clicks below have a value to change in
// either row.
const Editor kA{"Alpha", "/opt/alpha/alpha", 8, ColorSpace::Srgb, ExportFormat::Tiff};
const Editor kB{"Beta", "/opt/beta/beta", 16, ColorSpace::Rec2020, ExportFormat::Psd};

// The expected editors are changed step by step along with the clicks. Each check compares the
// whole list, so a click that altered the other row would be caught too.
TEST_F(EditorsSection, EachClickChangesTheFileAtTheEndOfItsFrame) {
    write_list({kA, kB});
    start();
    ASSERT_EQ(app->editor_state.editors, (std::vector<Editor>{kA, kB}));
    if (std::getenv("VANTOREL_UI_SHOTS")) {
        ASSERT_TRUE(find_in_row("\u00D7", 1));
        // The mouse goes to the corner so that no item is drawn as hovered in the pictures. The
        // dark look is put back afterwards, and the rest of the test runs the same with or without
        // them.
        harness->move_to(ImVec2(2, 2));
        harness->frames(2);
        testing::keep_shot(*harness, "settings-editors-dark");
        app->dark = false;
        harness->frames(2);
        testing::keep_shot(*harness, "settings-editors-light");
        app->dark = true;
        harness->frames(1);
    }
    click_in_row("PSD", 0);
    Editor a = kA;
    a.format = ExportFormat::Psd;
    // Read straight after the click with no extra frame asked for, so the write has to belong to
    // the click's own frames.
    EXPECT_EQ(stored(), (std::vector<Editor>{a, kB}));
    click_in_row("16-bit", 0);
    a.bits = 16;
    EXPECT_EQ(stored(), (std::vector<Editor>{a, kB}));
    click_in_row("TIFF", 1);
    Editor b = kB;
    b.format = ExportFormat::Tiff;
    EXPECT_EQ(stored(), (std::vector<Editor>{a, b}));
    click_in_row("8-bit", 1);
    b.bits = 8;
    EXPECT_EQ(stored(), (std::vector<Editor>{a, b}));

    // The space: four entries in order; a stored Rec2020 only shows.
    click_in_row("##ed_space", 1);
    auto entries = combo_entries();
    std::vector<std::string> names;
    for (const auto& [n, at] : entries) names.push_back(n);
    ASSERT_EQ(names, (std::vector<std::string>{"sRGB", "Adobe RGB", "ProPhoto RGB", "Display P3"}));
    // The third of the four entries, ProPhoto RGB. The choice replaces Rec2020, which the combo
    // does not offer and which therefore cannot be chosen again.
    harness->click(entries[2].second);
    b.space = ColorSpace::ProPhoto;
    EXPECT_EQ(stored(), (std::vector<Editor>{a, b}));
    EXPECT_EQ(app->editor_state.editors, (std::vector<Editor>{a, b}));

    // Removal: one row per click; the last one leaves "[]" and the note in the same frame.
    click_in_row("\u00D7", 0);
    EXPECT_EQ(stored(), (std::vector<Editor>{b}));
    // After the first removal the former row 1 has become row 0, hence the same index again.
    click_in_row("\u00D7", 0);
    // Compared as text, since stored() would return an empty list for a missing file as well.
    EXPECT_EQ(files::read_file(list()), "[]");
    EXPECT_TRUE(app->editor_state.editors.empty());
}

TEST_F(EditorsSection, FindInstalledTwiceAddsNothingTheSecondTimeAndKeepsAHandAddedEntry) {
    const fs::path krita = dir_ / "Program Files" / "Krita (x64)" / "bin" / "krita.exe";
    const fs::path affinity = dir_ / "Program Files" / "Affinity" / "Photo 2" / "Photo.exe";
    for (const fs::path& p : {krita, affinity}) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "MZ";
    }
    // Shares just the path with what detection finds; name, bits, space and format differ. That it
    // blocks a second Krita shows that entries are matched by path.
    const Editor mine{"My Krita", krita.string(), 8, ColorSpace::Srgb, ExportFormat::Psd};
    write_list({mine});
    start();
    const auto at = find_button("Find installed editors");
    ASSERT_TRUE(at);
    harness->click(*at);
    // The entry added by hand stays first and unchanged, and the one program not yet listed is
    // appended with its default settings.
    const std::vector<Editor> expected{mine, Editor::new_("Affinity Photo", affinity.string())};
    EXPECT_EQ(stored(), expected);
    harness->click(*find_button("Find installed editors"));
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(app->editor_state.editors, expected);
}

TEST_F(EditorsSection, AddEditorNamesTheChosenProgramAfterItsFile) {
    write_list({});
    start();
    // The file is never created, so adding an editor does not depend on the program being there.
    const fs::path gimp = dir_ / "GIMP 2" / "gimp-2.10.exe";
    ui::dialogs::Scripted dialogs;
    // The answers are used in the order given: the first click meets the cancel, the second the
    // path.
    dialogs.answer_cancel();
    dialogs.answer_paths({gimp});
    const auto at = find_button("Add editor\u2026", 125);
    ASSERT_TRUE(at);
    harness->click(*at);
    EXPECT_EQ(files::read_file(list()), "[]") << "a cancelled dialog changes nothing";
    harness->click(*find_button("Add editor\u2026", 125));
    // The name is the file's stem, "gimp-2.10" for gimp-2.10.exe, and the rest are the defaults of
    // a new editor.
    EXPECT_EQ(stored(), (std::vector<Editor>{{"gimp-2.10", gimp.string(), 16, ColorSpace::AdobeRgb, ExportFormat::Tiff}}));
    // One request per click, the cancelled one included.
    ASSERT_EQ(dialogs.requests().size(), 2u);
    EXPECT_EQ(dialogs.requests()[0],
              (ui::dialogs::Request{ui::dialogs::Kind::File, std::string("Choose a photo editor"), std::nullopt, ""}));
}

TEST_F(EditorsSection, AChangeOverARejectedFileKeepsItAsideAndSaysSo) {
    const std::string rejected = R"([{"name":"A","path":"/a","bits":8,"space":"sRGB"}])";
    fs::create_directories(lib.catalog.parent_path());
    std::ofstream(list()) << rejected;
    start();
    EXPECT_TRUE(app->editor_state.editors.empty());
    EXPECT_EQ(files::read_file(list()), rejected) << "loading leaves it as it is";
    ui::dialogs::Scripted dialogs;
    dialogs.answer_paths({"/usr/local/bin/photo-tool"});
    harness->click(*find_button("Add editor\u2026", 125));
    // The new file holds the added editor alone, as nothing could be taken over from the refused
    // text.
    EXPECT_EQ(stored(), std::vector<Editor>{Editor::new_("photo-tool", "/usr/local/bin/photo-tool")});
    // The end of the file's name is not known beforehand, so it is found by its prefix and reused
    // in the status check below.
    std::optional<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(list().parent_path()))
        if (entry.path().filename().string().starts_with("external-editors.json.damaged-")) aside = entry.path();
    ASSERT_TRUE(aside);
    EXPECT_EQ(files::read_file(*aside), rejected);
    EXPECT_EQ(app->status_text,
              "The editor list could not be read; it was kept as " + aside->filename().string() + ".");
}

}  // namespace
}  // namespace vantorel::ui_test
