/*
 * Follows a camera profile from its label text to the pixels of the preview. The first test checks
 * the name helpers on bare recipes; the others run the app in a UI harness and either click
 * widgets, found by rebuilding their ImGui ids and scanning for them, or call the import directly.
 * File dialogs are answered by a script object, which must exist with its answers queued before
 * the import asks for a file. Decoding goes on after a photo is opened, so the tests wait until
 * the app's source photo matches before they rely on the new picture.
 */
#include "vantorel/ui/views/edit/profile_ui.hpp"

#include <cmath>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "tool_card_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/codecs/color/dcp.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/dng_fixture.hpp"
#include "vantorel/testing/tiff_file.hpp"
#include "vantorel/ui/app/camera_profile.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/views/toast/toast.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace panel = ui::views::edit_panel;
using tools_fixture::hash;
using tools_fixture::scan;
using tools_fixture::Spans;

// The size each harness in these tests is started with. Click positions are worked out from the
// live windows, not from these numbers.
constexpr std::uint32_t kW = 1440, kH = 900;

// A camera profile named `name` (none: unnamed) with an identity colour matrix and, when given,
// a tone curve through the points.
void write_dcp(const fs::path& path, std::optional<std::string> name, const std::vector<float>& curve = {}) {
    // The numbers below are DNG tags: 50936 is the profile name, 50940 the tone curve and 50721
    // the first colour matrix. A missing name or an empty curve leaves its tag out altogether, so
    // the reader meets a file without it rather than one with an empty value.
    testing::tiff_file::Writer w(false);
    if (name) w.ascii(50936, *name);
    // The curve is a flat list of input and output pairs: {0, 1, 1, 0} sends 0 to 1 and 1 to 0,
    // which inverts the picture.
    if (!curve.empty()) w.floats(50940, curve);
    w.floats(50721, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    const auto bytes = w.bytes();
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file can be read as soon as the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ---- Names ----

TEST(ProfileNames, BuiltInNamesAndTheCustomEntry) {
    // Listed in the order of kProfiles. The loop runs to the size of kProfiles and indexes this
    // array with the same number, so a profile added there needs its name added here at the same
    // place.
    const char* names[] = {"Camera Standard",  "Camera Neutral", "Camera Vivid", "Camera Portrait",
                           "Camera Landscape", "Classic Film",   "Monochrome",   "Linear (No Tone)"};
    for (std::size_t i = 0; i < panel::kProfiles.size(); ++i) {
        // The enum value has to equal the position in the list, so neither can be reordered alone.
        EXPECT_EQ(static_cast<std::size_t>(panel::kProfiles[i]), i);
        EXPECT_EQ(panel::profile_display_name(panel::kProfiles[i]), names[i]);
    }
    // What the recipe holds, then the two texts expected from it: the menu's entry for a file, and
    // the text on the closed drop-down.
    struct Case {
        Profile profile;
        std::optional<std::string> asset, name;
        std::string custom, shown;
    };
    const Case cases[] = {
        {Profile::Vivid, std::nullopt, std::nullopt, "Custom .dcp (.dcp)", "Profile: Camera Vivid"},
        {Profile::Linear, std::nullopt, "My Look", "My Look (.dcp)", "Profile: Linear (No Tone)"},
        {Profile::Vivid, "/p/a.dcp", std::nullopt, "Custom .dcp (.dcp)", "Profile: Custom .dcp (.dcp)"},
        {Profile::Standard, "/p/a.dcp", "My Look", "My Look (.dcp)", "Profile: My Look (.dcp)"},
        {Profile::Standard, "", "\u5bcc\u58eb", "\u5bcc\u58eb (.dcp)", "Profile: \u5bcc\u58eb (.dcp)"},
    };
    for (const Case& c : cases) {
        Recipe r;
        r.profile = c.profile;
        r.profileAsset = c.asset;
        r.profileName = c.name;
        EXPECT_EQ(panel::custom_profile_text(r), c.custom);
        EXPECT_EQ(panel::profile_combo_text(r), c.shown);
    }
    EXPECT_EQ(ui::applied_profile_text("My Look"), "Applied camera profile \u201cMy Look\u201d.");
}

// ---- The row in the edit view ----

// The profile row of the Tools tab: its drop-down, import button and "Auto" pill.
struct ProfileRow {
    // Held by reference, so the app has to outlive the row. Nothing is cached here: windows, ids
    // and positions are looked up again on each call.
    tools_fixture::ToolsApp& t;

    // The row sits above the scrolling list, in the window that contains it, so the ids below are
    // seeded with the parent's id and not the list's.
    ImGuiWindow* panel_window() const { return t.list()->ParentWindow; }
    ImGuiID combo() const { return panel_window()->GetID(panel::kProfileCombo); }
    // Repeats what ImGui does for PushID(int) followed by an id for "##icon": the icon's number is
    // hashed with the window's id, and the result seeds the label's hash. If the button is drawn
    // under another id scope, this has to follow.
    ImGuiID import() const {
        const int n = static_cast<int>(ui::icons::Icon::Import);
        return hash("##icon", ImHashData(&n, sizeof n, panel_window()->ID));
    }
    ImGuiID pill() const { return hash("Auto", panel_window()->ID); }
    // Measured upwards from the top of the list: first the gap, then half a button's height, which
    // gives the line through the middle of the row.
    float middle() const { return t.top() - panel::kTabGap - ui::theme::Metrics::button_height / 2; }
    // Walks along that line in steps of 2 px, starting 1 px inside the left edge. A list 300 px
    // wide gives 150 steps.
    Spans items() { return scan(t.h, ImVec2(t.left() + 1, middle()), ImVec2(2, 0), int((t.right() - t.left()) / 2)); }
    // ImGui keeps a window in its context after it closes, so finding it by name is not enough;
    // Active tells whether it is being shown now. The lookup reads the current context, which is
    // why the harness's own is set first.
    ImGuiWindow* popup() const {
        ImGui::SetCurrentContext(t.h.gui().context());
        ImGuiWindow* w = ImGui::FindWindowByName("##Combo_00");
        return w && w->Active ? w : nullptr;
    }
    // Works like popup(): the tooltip's window also outlives its display, so a missing window and
    // an inactive one both count as not shown.
    bool tooltip_shown() const {
        ImGui::SetCurrentContext(t.h.gui().context());
        ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
        return w && w->Active;
    }
    // Opens the drop-down and clicks its entry.
    void choose(std::string_view entry) {
        // Scanned afresh, because the row's layout may have changed since the last choice.
        Spans row = items();
        t.click(row.centre(combo()), combo());
        ImGuiWindow* list = popup();
        // A failed assertion leaves this helper but not the test that called it, so callers check
        // the recipe and the number of steps themselves.
        ASSERT_NE(list, nullptr) << "the drop-down did not open";
        // Goes down the popup 30 px in from its left edge, in 2 px steps over its full height: 240
        // px gives 120 steps.
        const Spans entries =
            scan(t.h, ImVec2(list->Pos.x + 30, list->Pos.y + 1), ImVec2(0, 2), int(list->Size.y / 2));
        // Entries are identified by their visible text seeded with the popup's id, so the argument
        // must match the label exactly.
        const ImGuiID id = hash(entry, list->ID);
        ASSERT_TRUE(entries.has(id)) << entry;
        t.click(entries.centre(id), id);
    }
};

// Writes the file into the library's folder, imports it and opens it; its id.
std::int64_t open_new_photo(ui::App& app, Library& lib, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // The file is written before fs::canonical is called, since that fails for a path that does
    // not exist.
    const fs::path path = lib.photos / name;
    write_bytes(path, bytes);
    // The import goes through a catalog handle of its own, not through the app, so the app has to
    // reload its photos before it can open the new one.
    auto cat = catalog::Catalog::open(lib.catalog);
    EXPECT_TRUE(cat);
    auto report = catalog::import::import_files(*cat, std::vector{fs::canonical(path)});
    // Expectations rather than assertions, because gtest's fatal assertions cannot be used in a
    // function that returns a value. A failed import yields the id 0.
    EXPECT_TRUE(report && report->added.size() == 1);
    app.reload_photos();
    const std::int64_t id = report ? report->added.at(0) : 0;
    // Returns without waiting for the decode; callers that need the picture drain until
    // source_photo equals the id.
    app.open_photo(id);
    return id;
}

std::vector<std::uint8_t> dng() { return codecs::dng_fixture::dng_bytes({}); }

TEST(ProfileRow, EnabledBeforeAnyUploadThenFollowingTheLastUploadedPicture) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Framed f(harness, ui::ViewMode::Edit);
    ui::App& app = *f.app;
    // source_photo names the photo whose picture was uploaded last, which can lag behind the photo
    // that is open. Waiting on it is what separates the "loading" checks from the "loaded" ones.
    const auto uploaded = [&](std::int64_t photo) {
        return drain_until(app, harness.gui(), [&] { return app.source_photo == photo; });
    };
    EXPECT_FALSE(app.source_texture) << "the decode is on its way";
    // With no picture yet there is nothing to judge by, and the row starts out enabled.
    EXPECT_TRUE(panel::profile_row_enabled(app));
    ASSERT_TRUE(uploaded(f.ids[0]));
    EXPECT_FALSE(panel::profile_row_enabled(app)) << "a JPEG";
    // From here the open photo and the uploaded picture differ for a while. The row follows the
    // uploaded one, so it stays dimmed for the DNG at first and later stays enabled for the JPEG.
    const std::int64_t raw = open_new_photo(app, f.lib, "c.dng", dng());
    EXPECT_FALSE(panel::profile_row_enabled(app)) << "still the JPEG's picture while the DNG loads";
    ASSERT_TRUE(uploaded(raw));
    EXPECT_EQ(app.source_flag, 1);
    EXPECT_TRUE(panel::profile_row_enabled(app)) << "a DNG";
    app.open_photo(f.ids[1]);
    EXPECT_TRUE(panel::profile_row_enabled(app)) << "the DNG's picture while the JPEG loads";
    ASSERT_TRUE(uploaded(f.ids[1]));
    EXPECT_FALSE(panel::profile_row_enabled(app));
}

TEST(ProfileRow, AJpegDimsThePickerWithItsReasonAndAutoStaysUsable) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    tools_fixture::ToolsApp t(harness);
    ProfileRow row{t};
    // No answer is queued: the script is here to record requests, and the test expects none.
    ui::dialogs::Scripted dialogs;
    const Spans items = row.items();
    // The toolkit marks what the pointer is over as disabled: all but "Auto".
    ASSERT_TRUE(items.has(row.combo()));
    ASSERT_TRUE(items.has(row.import()));
    ASSERT_TRUE(items.has(row.pill()));
    // The comparison gives true for the drop-down and the import button and false for the pill.
    for (const ImGuiID id : {row.combo(), row.import(), row.pill()}) {
        harness.move_to(items.centre(id));
        EXPECT_EQ(GImGui->HoveredIdDisabled, id != row.pill());
    }
    const float pill_x = items.centre(row.pill()).x;
    EXPECT_GT(pill_x, t.left() + panel::kProfileComboWidth) << "after the picker";

    // Taken before the clicks, so that the checks at the end show that none of them touched the
    // recipe or the history.
    const Recipe before = t.app.recipe;
    const std::size_t steps = t.steps();
    harness.move_to(items.centre(row.combo()));
    harness.frames(2);
    EXPECT_TRUE(row.tooltip_shown()) << "the disabled drop-down says why";
    testing::keep_shot(harness, "profile_row_jpeg_tooltip");
    harness.click(items.centre(row.combo()));
    harness.frames(2);
    EXPECT_FALSE(row.popup()) << "a dimmed drop-down does not open";
    harness.click(items.centre(row.import()));
    harness.frames(2);
    EXPECT_TRUE(dialogs.requests().empty()) << "nor does the import button ask for a file";
    // Reuses the pill's position from the first scan. Moving there also takes the pointer off the
    // drop-down, so its tooltip has to go.
    harness.move_to(ImVec2(pill_x, row.middle()));
    harness.frames(1);
    EXPECT_FALSE(row.tooltip_shown());
    EXPECT_EQ(GImGui->HoveredId, row.pill());
    EXPECT_EQ(t.app.recipe, before);
    EXPECT_EQ(t.steps(), steps);
}

// A DNG open: a built-in profile chosen, a ".dcp" imported from the button, then a built-in one
// again, which drops the file.
TEST(ProfileRow, ChoosingImportingAndChoosingAgainOnARawPhoto) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    tools_fixture::ToolsApp t(harness);
    const std::int64_t raw = open_new_photo(t.app, t.f.lib, "c.dng", dng());
    ASSERT_TRUE(drain_until(t.app, harness.gui(), [&] { return t.app.source_photo == raw; }));
    harness.frames(3);
    ProfileRow row{t};
    // The base for the counts below: choosing makes it +1, importing +2, clicking the selected
    // entry leaves it at +2, and choosing a built-in profile again makes it +3.
    const std::size_t steps = t.steps();
    ASSERT_TRUE(row.items().has(row.combo()));

    row.choose("Camera Vivid");
    EXPECT_EQ(t.app.recipe.profile, Profile::Vivid);
    ASSERT_EQ(t.steps(), steps + 1);
    EXPECT_EQ(t.app.history_rows.front().label, "Profile: Camera Vivid");

    const fs::path look = t.f.lib.dir / "profiles" / "look.dcp";
    fs::create_directories(look.parent_path());
    write_dcp(look, "My Look");
    ui::dialogs::Scripted dialogs;
    // Queued before the click, as the button asks for its file while the click is being handled.
    dialogs.answer_paths({look});
    const Spans items = row.items();
    ASSERT_TRUE(items.has(row.import()));
    t.click(items.centre(row.import()), row.import());
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0], (ui::dialogs::Request{ui::dialogs::Kind::File, "Import camera profile (.dcp)",
                                                           ui::dialogs::Filter{"DNG Camera Profile", {"dcp"}}, ""}));
    EXPECT_EQ(t.app.recipe.profileAsset, look.string());
    EXPECT_EQ(t.app.recipe.profileName, "My Look");
    EXPECT_EQ(t.app.recipe.profile, Profile::Vivid) << "kept underneath";
    EXPECT_EQ(t.app.status_text, "Applied camera profile “My Look”.");
    EXPECT_FALSE(ui::views::is_error_status(t.app.status_text));
    EXPECT_TRUE(t.app.busy_text.empty()) << "the task status is left to the jobs";
    ASSERT_EQ(t.steps(), steps + 2);
    // The history label puts ".dcp" before the name, the drop-down puts it after. The two texts
    // are built differently and are checked apart.
    EXPECT_EQ(t.app.history_rows.front().label, "Profile (.dcp): My Look");
    EXPECT_EQ(panel::profile_combo_text(t.app.recipe), "Profile: My Look (.dcp)");
    // The cache is keyed by the path as stored in the recipe, so the key and profileAsset have to
    // stay the same string.
    EXPECT_TRUE(t.app.asset_cache.profiles.contains(look.string())) << "the engine loaded it";
    testing::keep_shot(harness, "profile_row_custom");

    // The custom entry shows selected; a click on it changes nothing.
    Spans again = row.items();
    // Opened by hand instead of through choose(), because the positions of two entries are
    // compared before one is clicked.
    t.click(again.centre(row.combo()), row.combo());
    ImGuiWindow* list = row.popup();
    ASSERT_NE(list, nullptr);
    const Spans entries = scan(harness, ImVec2(list->Pos.x + 30, list->Pos.y + 1), ImVec2(0, 2), int(list->Size.y / 2));
    const ImGuiID custom = hash("My Look (.dcp)", list->ID);
    ASSERT_TRUE(entries.has(custom));
    EXPECT_GT(entries.centre(custom).y, entries.centre(hash("Linear (No Tone)", list->ID)).y) << "the last entry";
    testing::keep_shot(harness, "profile_row_menu");
    const Recipe with_look = t.app.recipe;
    t.click(entries.centre(custom), custom);
    EXPECT_EQ(t.app.recipe, with_look);
    EXPECT_EQ(t.steps(), steps + 2);

    // "Camera Vivid" again while the file is set: the file goes, a step as for any choice.
    row.choose("Camera Vivid");
    // Vivid was already the profile underneath, so this step comes from dropping the asset and its
    // name alone.
    EXPECT_FALSE(t.app.recipe.profileAsset);
    EXPECT_FALSE(t.app.recipe.profileName);
    EXPECT_EQ(t.app.recipe.profile, Profile::Vivid);
    ASSERT_EQ(t.steps(), steps + 3);
    EXPECT_EQ(t.app.history_rows.front().label, "Profile: Camera Vivid");
    EXPECT_EQ(panel::profile_combo_text(t.app.recipe), "Profile: Camera Vivid");
}

TEST(ImportCameraProfile, AFileThatCannotBeUsedLeavesTheRecipeAndSaysWhy) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    tools_fixture::ToolsApp t(harness);
    const fs::path dir = t.f.lib.dir / "profiles";
    // A directory with the right extension: it passes the check on the name and fails when it is
    // read. The call also creates the "profiles" folder that the other files go into.
    fs::create_directories(dir / "folder.dcp");
    const fs::path broken = dir / "broken.dcp", text = dir / "look.txt", folder = dir / "folder.dcp",
                   missing = dir / "missing.dcp", unnamed = dir / "Film Look.DCP";
    write_bytes(broken, {'I', 'I', 42, 0, 8, 0, 0, 0, 200, 0});
    // The content is a proper profile, so the refusal expected below can come from the extension
    // alone.
    write_dcp(text, "Text");
    write_dcp(unnamed, std::nullopt);
    // For files the reader rejects: it takes the error without testing whether there is one.
    // Asking the reader keeps its wording out of this test.
    const auto reader_error = [](const fs::path& p) {
        return codecs::dcp::read_profile_file(p).error().message();
    };
    struct Case {
        fs::path path;
        std::string error;
    };
    // The last two messages carry the system's own wording for these errors, so they hold on
    // platforms that phrase them this way.
    const Case cases[] = {
        {broken, reader_error(broken)},
        {text, "unsupported format: not a .dcp camera profile"},
        {folder, "io error: Is a directory"},
        {missing, "io error: No such file or directory"},
    };
    const Recipe before = t.app.recipe;
    const std::size_t steps = t.steps();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // A new script for each case, so no answer is carried over to the next one.
        ui::dialogs::Scripted dialogs;
        dialogs.answer_paths({c.path});
        t.app.import_camera_profile();
        EXPECT_EQ(t.app.status_text, "Could not read " + c.path.string() + ": " + c.error);
        EXPECT_TRUE(ui::views::is_error_status(t.app.status_text)) << "an error toast";
        EXPECT_EQ(t.app.recipe, before);
        EXPECT_EQ(t.steps(), steps);
        EXPECT_TRUE(t.app.busy_text.empty());
    }
    // A cancelled dialog changes nothing; one that cannot be shown says so.
    t.app.status_text.clear();
    {
        // The status was cleared just before, since the last failing case left its error there and
        // a cancelled dialog must not write one. The block ends this script before the next one is
        // made.
        ui::dialogs::Scripted dialogs;
        dialogs.answer_cancel();
        t.app.import_camera_profile();
        EXPECT_TRUE(t.app.status_text.empty());
        dialogs.answer_failure();
        t.app.import_camera_profile();
        EXPECT_EQ(t.app.status_text, "The file dialog could not be opened.");
    }
    EXPECT_EQ(t.app.recipe, before);
    EXPECT_EQ(t.steps(), steps);
    // An unnamed profile takes its file's name; the extension in any case.
    ui::dialogs::Scripted dialogs;
    dialogs.answer_paths({unnamed});
    t.app.import_camera_profile();
    EXPECT_EQ(t.app.recipe.profileAsset, unnamed.string());
    EXPECT_EQ(t.app.recipe.profileName, "Film Look");
    EXPECT_EQ(t.app.history_rows.front().label, "Profile (.dcp): Film Look");
    // A relative path is stored as the absolute one the engine takes.
    EXPECT_EQ(ui::read_chosen_profile(fs::relative(unnamed)).value().asset, unnamed.string());
}

// A float TIFF's grey ramp, scene-referred, 256 px wide as the preview's small copy: with the
// identity profile the copy shows the ramp's plain sRGB bytes, with an inverting one their
// complements, so the profile is the one the preview used.
TEST(ImportCameraProfile, ThePreviewRendersWithTheImportedProfile) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    tools_fixture::ToolsApp t(harness);
    // With 256 columns, column x stands for the byte value x, so the expected pixel can be read
    // off its position.
    constexpr std::uint32_t w = 256, h = 16;
    std::vector<float> ramp;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float e = x / 255.0f;
            // The sRGB decoding curve: byte x becomes its linear value, and encoding that again
            // returns x. Columns up to 10 take the straight part (10 / 255 is about 0.039); column
            // 128 takes the power part and gives about 0.216.
            const float v = e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
            ramp.insert(ramp.end(), {v, v, v, 1.0f});
        }
    ExportOptions tiff;
    tiff.format = ExportFormat::Tiff;
    tiff.bits = 32;
    const fs::path made = t.f.lib.dir / "ramp.tif";
    ASSERT_TRUE(codecs::export_::encode_file(made, w, h, ramp, tiff, false));
    // Read back as bytes because open_new_photo writes the library's copy itself.
    std::ifstream in(made, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::int64_t id = open_new_photo(t.app, t.f.lib, "ramp.tif", bytes);
    ASSERT_TRUE(drain_until(t.app, harness.gui(), [&] { return t.app.source_photo == id; }));
    // The same flag value as the DNG has in the first row test. It is asserted before any pixel is
    // compared, as the rest depends on how this source is treated.
    ASSERT_EQ(t.app.source_flag, 1);
    harness.frames(3);
    // Runs frames until the preview has settled, then returns the pixels by value, so an earlier
    // result is not overwritten by a later render.
    const auto preview = [&] {
        harness.frames(2);
        EXPECT_FALSE(t.app.preview_dirty);
        return t.app.preview_copies.preview_pixels;
    };
    const std::vector<std::uint8_t> without = preview();
    ASSERT_FALSE(without.empty());

    const fs::path identity = t.f.lib.dir / "Plain.dcp", inverted = t.f.lib.dir / "Negative.dcp";
    write_dcp(identity, "Plain");
    write_dcp(inverted, "Negative", {0, 1, 1, 0});
    ui::dialogs::Scripted dialogs;
    // Answers are used in the order they are queued: the first import gets the identity profile,
    // the second the inverting one.
    dialogs.answer_paths({identity});
    dialogs.answer_paths({inverted});
    // Column x of the copy's rows against the ramp's byte x (or 255 - x): the largest difference.
    const auto off_ramp = [&](const std::vector<std::uint8_t>& px, bool flipped) {
        EXPECT_EQ(t.app.preview_copies.preview_width, w);
        EXPECT_EQ(px.size(), std::size_t{w} * h * 4);
        int most = 0;
        for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
            // Four bytes make a pixel, so i / 4 is its number and the remainder by w its column: i
            // = 1064 is pixel 266, column 10, which should show 10, or 245 when flipped. Alpha is
            // left out.
            const int x = int((i / 4) % w), want = flipped ? 255 - x : x;
            for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(px[i + c]) - want));
        }
        return most;
    };
    t.app.import_camera_profile();
    ASSERT_EQ(t.app.recipe.profileAsset, identity.string());
    EXPECT_LE(off_ramp(preview(), false), 1) << "the identity profile shows the plain ramp";
    // Guards the check above: if the built-in look already showed the plain ramp, a match would
    // not prove that the profile was used.
    EXPECT_GT(off_ramp(without, false), 1) << "the built-in look is not the identity";
    t.app.import_camera_profile();
    ASSERT_EQ(t.app.recipe.profileAsset, inverted.string());
    EXPECT_LE(off_ramp(preview(), true), 1) << "the inverting profile turns it round";
}

}  // namespace
}  // namespace vantorel::ui_test
