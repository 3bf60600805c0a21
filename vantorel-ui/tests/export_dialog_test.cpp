/*
 * Drives the export dialog the way a user would and checks what it stores, draws and writes.
 * `Dialog` builds an App on a temporary library, opens the export window and turns an item's id
 * path into the rectangle it was drawn in, which the tests then click or sample for colour. Clicks
 * change `App::export_options`, so most checks compare that struct after a click, or set it
 * directly and read the pixels. Lookups run frames of their own, so a rectangle or pixel is
 * current only until the layout changes. The export tests queue scripted answers before clicking a
 * button that asks for a path, then run frames until the tasks end. The table tests need no
 * window, and the last test checks a screenshot taken without `Dialog`.
 */
#include "vantorel/ui/views/export/export_dialog.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ui_shots.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/export/mark.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/clips.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/export/export_queue.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace views = ui::views;

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// vector rather than an error, so a caller has to check the size before it indexes.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
using testing::Pixel;
using testing::over;
using testing::pixel_of;
using ui::theme::Palette;
using Path = std::initializer_list<std::string_view>;

// An App over the photos named (the first open unless told), its frames running App::ui_frame in
// the Merge view (whose panels stay empty) with the export window open.
struct Dialog {
    // The tests size their harness with these too, and `find_in` parks the pointer two pixels
    // inside the bottom right corner they give. A harness of another size would put that resting
    // place somewhere else.
    static constexpr std::uint32_t kW = 1200, kH = 800;
    // The harness has to outlive the Dialog, and since the body set on it holds `this`, the Dialog
    // must stay where it was built and no frame may run once it is gone.
    testing::UiHarness& h;
    // Declared before `app`, so it is destroyed after it and the App's files are still there while
    // the App shuts down.
    Library lib;
    std::vector<std::int64_t> ids;
    std::unique_ptr<ui::App> app;
    const Palette& p = ui::theme::dark_palette();

    // Adds the photos, makes the App, settles what is open, and only then sets the flag and runs
    // frames. `ids` follows the order of `names`, so `ids[0]` is the photo opened. With `open`
    // false both the open photo and the selection are emptied, which is what the "Export 0"
    // caption depends on.
    explicit Dialog(testing::UiHarness& harness, const std::vector<std::string>& names = {"IMG_0042.jpg", "b.jpg", "c.jpg"},
                    bool open = true)
        : h(harness) {
        ids = lib.add_jpegs(names);
        auto o = lib.options();
        o.view = ui::ViewMode::Merge;
        auto made = make_app(h, o);
        EXPECT_TRUE(made);
        app = std::move(*made);
        if (open) {
            app->open_photo(ids.at(0));
        } else {
            // The App opens and selects the first photo when it starts.
            app->open_photo_id.reset();
            app->selection.clear();
        }
        app->export_window_open = true;
        h.set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {true}); });
        // The lookups below only find windows that a frame has drawn, so frames have to run after
        // the body is set and before a test asks for an item.
        h.frames(3);
    }
    ExportOptions& options() { return app->export_options; }

    // ImGui looks windows up in its current context, so the harness's own is made current first.
    // It also keeps a window in its table after the window stops being drawn, which is why
    // `Active` is checked: a closed dialog gives null here.
    ImGuiWindow* window() const {
        ImGui::SetCurrentContext(h.gui().context());
        ImGuiWindow* w = ImGui::FindWindowByName(views::kExportWindow);
        return w && w->Active ? w : nullptr;
    }
    // ImGui names a child window after its parent, then a slash, the child's own name, an
    // underscore and its id in hex. The id is not known here, so the name is matched by its middle
    // part. Null when the dialog is closed or its body was not drawn.
    ImGuiWindow* body() const {
        ImGuiWindow* w = window();
        if (!w) return nullptr;
        for (ImGuiWindow* c : w->DC.ChildWindows)
            if (c->Active && std::string_view(c->Name).find("/export-body_") != std::string_view::npos) return c;
        return nullptr;
    }
    // An item of the settings column by its id scopes, as the dialog pushes them.
    ImGuiID id(std::span<const std::string_view> path) const {
        // Repeats ImGui's id stack by hand: each scope is hashed with the previous hash as its
        // seed. {"Format:", "PNG"} is therefore "PNG" seeded by "Format:", seeded by "settings",
        // seeded by "export-dialog" in the body window. The dialog must be open, since `body()` is
        // used unchecked, and no part may be empty, since ImHashStr takes length 0 to mean "read
        // up to the terminator".
        ImGuiID seed = ImHashStr("settings", 0, body()->GetID("export-dialog"));
        for (std::string_view part : path) seed = ImHashStr(part.data(), part.size(), seed);
        return seed;
    }
    // Lets a test write a path in braces. `drawn` builds its paths at run time in a vector and
    // uses the span overload instead.
    ImGuiID id(Path path) const { return id(std::span<const std::string_view>(path.begin(), path.size())); }
    // Where the item is on screen this frame: the toolkit's navigation records the rectangle of
    // the item it targets, so it is made the target for one frame. None when it is not drawn.
    std::optional<ImRect> find_in(ImGuiWindow* w, ImGuiID item) {
        if (!w) return std::nullopt;
        ImGuiContext& g = *h.gui().context();
        // Overwrites ImGui's keyboard focus, so a lookup takes the focus away from whatever had
        // it. A test that types has to click its field after the last lookup.
        g.NavWindow = w;
        g.NavId = item;
        h.move_to(ImVec2(kW - 2, kH - 2));  // a frame; no hover on anything drawn
        // ImGui marks the navigation id alive only when an item with that id is submitted during
        // the frame. A hidden row, or a path that matches nothing, leaves it unmarked and ends
        // here. The other two tests catch a frame that moved the focus elsewhere.
        if (g.NavId != item || !g.NavIdIsAlive || g.NavWindow != w) return std::nullopt;
        // Kept relative to where the window's content starts.
        ImRect r = w->NavRectRel[0];
        r.Translate(w->DC.CursorStartPos);
        return r;
    }
    // Runs one frame with the pointer parked away from the dialog. An option set just before is
    // therefore drawn by the time the rectangle comes back, and no hover colour disturbs a pixel
    // read after it.
    std::optional<ImRect> find(Path path) {
        ImGuiWindow* b = body();
        return b ? find_in(b, id(path)) : std::nullopt;
    }
    bool shown(Path path) { return find(path).has_value(); }
    // The extra frames let rows that the click shows or hides take their place before the next
    // lookup.
    void click_at(ImVec2 at) {
        h.click(at);
        h.frames(2);
    }
    // A failed ASSERT leaves only this helper: the test goes on with its next line, so the checks
    // after a missing button fail as well. The message names the last part of the path, which must
    // not be empty.
    void click(Path path) {
        const auto r = find(path);
        ASSERT_TRUE(r) << "not shown: " << *(path.end() - 1);
        click_at(r->GetCenter());
    }
    Pixel pixel(float x, float y) { return h.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)); }
    // A theme button drawn selected: its fill the accent's tint over what lies beside it.
    bool selected(Path path) {
        // Compares a pixel 3 inside the left edge with one 3 outside it in the same row. The
        // expected colour is worked out from the neighbour, so it holds on any background, and 3
        // pixels in clears the outline on the edge itself. The tolerance of 2 absorbs rounding in
        // the blend. A missing button is reported with ADD_FAILURE because ASSERT cannot be used
        // in a function that returns a value.
        const auto r = find(path);
        if (!r) {
            ADD_FAILURE() << "not shown: " << *(path.end() - 1);
            return false;
        }
        const float y = r->Min.y + 3;
        return pixel(r->Min.x + 3, y).near(over(p.accent_soft, pixel(r->Min.x - 3, y)), 2);
    }
    // Gives one answer per text, in the order of `texts`, so comparing the whole vector also
    // catches a second button drawn selected. The row must lie under the "options" scope; the
    // format and depth rows do not.
    std::vector<bool> selected_of(std::string_view row, const std::vector<std::string>& texts) {
        std::vector<bool> out;
        for (const std::string& t : texts) out.push_back(selected(Path{"options", row, t}));
        return out;
    }
    // The item ids of a row that are drawn, among those named.
    std::vector<std::string> drawn(Path scope, const std::vector<std::string>& texts) {
        // Keeps the order of `texts`, so an expected list has to name its items in that same
        // order.
        std::vector<std::string> out;
        for (const std::string& t : texts) {
            std::vector<std::string_view> path(scope);
            path.push_back(t);
            if (find_in(body(), id(path))) out.push_back(t);
        }
        return out;
    }
    // Frames until every task has finished (at most 120 s).
    bool finish() {
        // Uses the steady clock, so a change of the system time cannot shorten or stretch the
        // wait. With no task at all it returns true after one frame, so a test that expects a task
        // checks the list before calling this.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end) {
            h.frame();
            if (ui::export_queue::running_tasks(app->tasks) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// The first table test compares this list with `offered_formats()` in order, so a format added
// there has to be added here at the same place.
const std::vector<std::string> kFormatLabels = {"JPEG", "PNG", "TIFF", "WebP", "AVIF", "JPEG XL", "PSD", "DNG"};
const std::vector<std::string> kDepthLabels = {"8-bit", "10-bit", "16-bit", "32-bit float"};

TEST(ExportDialogTables, DepthLabelsQualityFormatsAndKeepNotes) {
    std::vector<std::string> labels;
    for (ExportFormat f : offered_formats()) labels.emplace_back(label(f));
    EXPECT_EQ(labels, kFormatLabels);
    struct Depth {
        ExportFormat format;
        std::uint8_t bits;
        const char* text;
    };
    for (const Depth& d : {Depth{ExportFormat::Png, 8, "8-bit"}, Depth{ExportFormat::Png, 16, "16-bit"},
                           Depth{ExportFormat::Avif, 8, "8-bit"}, Depth{ExportFormat::Avif, 16, "10-bit"},
                           Depth{ExportFormat::Jxl, 16, "16-bit"}, Depth{ExportFormat::Tiff, 32, "32-bit float"},
                           Depth{ExportFormat::Tiff, 16, "16-bit"}})
        EXPECT_EQ(views::bit_depth_label(d.format, d.bits), d.text);
    for (ExportFormat f : offered_formats())
        EXPECT_EQ(views::has_quality(f), f == ExportFormat::Jpeg || f == ExportFormat::Webp || f == ExportFormat::Avif ||
                                             f == ExportFormat::Jxl);
    struct Keep {
        bool keep, copyright;
        const char* note;
    };
    for (const Keep& k : {Keep{false, false, "No details go out with the file."},
                          Keep{false, true, "No details go out with the file."},
                          Keep{true, true, "Only who made it and the copyright go out."},
                          Keep{true, false,
                               "Camera, exposure, title, rating and keywords go out. The place it was taken is left out."}}) {
        ExportOptions o;
        o.keep_metadata = k.keep;
        o.copyright_only = k.copyright;
        EXPECT_EQ(views::keep_note(o), k.note);
    }
}

TEST(ExportDialogTables, DefaultWatermarkFromCopyrightElseCreator) {
    catalog::PhotoRecord row;
    EXPECT_EQ(views::default_watermark_text(nullptr), "\u00A9");
    EXPECT_EQ(views::default_watermark_text(&row), "\u00A9");
    row.creator = "Photo Club";
    EXPECT_EQ(views::default_watermark_text(&row), "\u00A9 Photo Club");
    row.copyright = "Ann Lee 2024";
    EXPECT_EQ(views::default_watermark_text(&row), "Ann Lee 2024");
    row.copyright = "\u00A9 2024 Ann";
    EXPECT_EQ(views::default_watermark_text(&row), "\u00A9 2024 Ann");
}

TEST(ExportDialog, FormatButtonsSetFormatDepthAndGainMap) {
    VANTOREL_UI_HARNESS(harness, Dialog::kW, Dialog::kH);
    Dialog d(harness);
    struct Case {
        ExportFormat format;
        std::uint8_t bits;
        bool gain_map;
        const char* button;
        ExportFormat want_format;
        std::uint8_t want_bits;
        bool want_gain_map;
    };
    using F = ExportFormat;
    // Each row gives the state before, the button, and the state wanted after. A depth the new
    // format takes is kept, as with PNG 16 to PSD 16. Otherwise the format's own default is used
    // and not the nearest depth: TIFF 32 to PNG gives 8, though PNG has 16. The gain map survives
    // only a click on JPEG.
    const Case cases[] = {
        {F::Png, 16, false, "TIFF", F::Tiff, 16, false},  {F::Jpeg, 8, false, "TIFF", F::Tiff, 16, false},
        {F::Tiff, 32, false, "PNG", F::Png, 8, false},    {F::Jpeg, 8, false, "DNG", F::Dng, 16, false},
        {F::Tiff, 32, false, "DNG", F::Dng, 16, false},   {F::Png, 16, false, "DNG", F::Dng, 16, false},
        {F::Jpeg, 8, true, "PNG", F::Png, 8, false},      {F::Jpeg, 8, true, "WebP", F::Webp, 8, false},
        {F::Jpeg, 8, true, "JPEG", F::Jpeg, 8, true},     {F::Tiff, 32, false, "TIFF", F::Tiff, 32, false},
        {F::Png, 16, false, "PSD", F::Psd, 16, false},    {F::Psd, 16, false, "JPEG XL", F::Jxl, 16, false},
        {F::Jxl, 16, false, "WebP", F::Webp, 8, false},   {F::Avif, 16, false, "AVIF", F::Avif, 16, false},
        // A stored depth the format does not take is mended by a click on the selected format too.
        {F::Jpeg, 16, false, "JPEG", F::Jpeg, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Written straight into the options, so a case does not depend on the one before it and
        // the rows can be put in any order.
        d.options().format = c.format;
        d.options().bits = c.bits;
        d.options().hdr_gain_map = c.gain_map;
        harness.frames(2);
        d.click({"Format:", c.button});
        EXPECT_EQ(d.options().format, c.want_format);
        EXPECT_EQ(d.options().bits, c.want_bits);
        EXPECT_EQ(d.options().hdr_gain_map, c.want_gain_map);
        // All the format buttons are compared at once: the clicked one must be drawn selected and
        // the others must not.
        std::vector<bool> want;
        for (const std::string& l : kFormatLabels) want.push_back(l == c.button);
        std::vector<bool> got;
        for (const std::string& l : kFormatLabels) got.push_back(d.selected({"Format:", l}));
        EXPECT_EQ(got, want);
    }
    // The gain map off after leaving JPEG stays off coming back.
    d.options() = ExportOptions();
    // The gain map button can be clicked at once because fresh options start on JPEG, the one
    // format that shows it. From there the value goes on, is cleared by PNG, and has to be still
    // off when JPEG returns.
    harness.frames(2);
    d.click({"gain-map"});
    EXPECT_TRUE(d.options().hdr_gain_map);
    d.click({"Format:", "PNG"});
    d.click({"Format:", "JPEG"});
    EXPECT_FALSE(d.options().hdr_gain_map);
    d.click({"gain-map"});
    EXPECT_TRUE(d.options().hdr_gain_map);
    d.click({"gain-map"});
    EXPECT_FALSE(d.options().hdr_gain_map);
}

// Walks through the formats in one dialog, so each case starts from the depth the previous one
// left. `depths` and `stored` run in parallel: the button at index i must store `stored[i]`.
TEST(ExportDialog, RowsShownPerFormatAndTheDepthButtonsStoreTheirBits) {
    VANTOREL_UI_HARNESS(harness, Dialog::kW, Dialog::kH);
    Dialog d(harness);
    struct Case {
        const char* format;
        std::vector<std::string> depths;
        std::vector<std::uint8_t> stored;
        bool quality, gain_map;
    };
    const Case cases[] = {
        {"JPEG", {}, {}, true, true},
        {"PNG", {"8-bit", "16-bit"}, {8, 16}, false, false},
        {"TIFF", {"16-bit", "32-bit float"}, {16, 32}, false, false},
        {"WebP", {}, {}, true, false},
        {"AVIF", {"8-bit", "10-bit"}, {8, 16}, true, false},
        {"JPEG XL", {"8-bit", "16-bit"}, {8, 16}, true, false},
        {"PSD", {"8-bit", "16-bit"}, {8, 16}, false, false},
        {"DNG", {}, {}, false, false},
    };
    // Set once, ahead of the loop. PNG, TIFF, PSD and DNG hide the slider, and passing through
    // them must not reset the value.
    d.options().quality = 37;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        d.click({"Format:", c.format});
        // Looks for all four captions, so a button that should not be there fails the comparison
        // as well as one that is missing.
        EXPECT_EQ(d.drawn({"Bit depth:"}, kDepthLabels), c.depths);
        EXPECT_EQ(d.shown({"Quality"}), c.quality);
        EXPECT_EQ(d.shown({"gain-map"}), c.gain_map);
        EXPECT_EQ(d.options().quality, 37) << "kept while hidden";
        // Each depth button stores its bits and is the one drawn selected; the last one first.
        for (std::size_t i = c.depths.size(); i-- > 0;) {
            // Going backwards makes the clicks real changes. PNG is reached from JPEG with 8
            // stored, so "16-bit" has to change it and "8-bit" has to change it back; in the other
            // order the first click would prove nothing.
            d.click({"Bit depth:", c.depths[i]});
            EXPECT_EQ(d.options().bits, c.stored[i]);
            for (std::size_t j = 0; j < c.depths.size(); ++j)
                EXPECT_EQ(d.selected({"Bit depth:", c.depths[j]}), i == j) << c.depths[j];
        }
    }
    // The quality slider: its rail from the left end (1) to the right end (100); the value clamped
    // and truncated into the byte.
    d.click({"Format:", "WebP"});
    const auto slider = d.find({"Quality"});
    ASSERT_TRUE(slider);
    const float y = slider->GetCenter().y;
    // The slider keeps a strip on its right for the number, so the rail ends before the item's
    // rectangle does. The click 3 pixels past the rail's end has to be held to 100.
    const float rail_end = slider->Max.x - ui::theme::Metrics::slider_value_width;
    d.click_at(ImVec2(rail_end + 3, y));
    EXPECT_EQ(d.options().quality, 100);
    const float label = ui::theme::measure(ui::theme::TextStyle::Label, "Quality").x + 8;
    // Follows the slider's own layout: the rail starts after the caption and 8 pixels, but no
    // nearer than `slider_label_min` and no further than half the width. If that layout changes,
    // this sum has to change with it, or the click at a quarter of the rail lands on another
    // value.
    const float rail_start = slider->Min.x + std::min(std::max(label, ui::theme::Metrics::slider_label_min),
                                                      slider->GetWidth() / 2);
    d.click_at(ImVec2(rail_start - 3, y));
    EXPECT_EQ(d.options().quality, 1);
    d.click_at(ImVec2(rail_start + (rail_end - rail_start) * 0.25f, y));
    EXPECT_EQ(d.options().quality, 26);  // 1 + 0.25 · 99 = 25.75, to the step of 1
}

// sRGB comes last, after ProPhoto RGB, so its click too has to change the stored space and cannot
// pass merely because nothing happened.
TEST(ExportDialog, ColourSpaceButtonsSetTheSpace) {
    VANTOREL_UI_HARNESS(harness, Dialog::kW, Dialog::kH);
    Dialog d(harness);
    const std::pair<const char*, ColorSpace> spaces[] = {{"Rec.2020", ColorSpace::Rec2020},
                                                         {"Display P3", ColorSpace::DisplayP3},
                                                         {"Adobe RGB", ColorSpace::AdobeRgb},
                                                         {"ProPhoto RGB", ColorSpace::ProPhoto},
                                                         {"sRGB", ColorSpace::Srgb}};
    for (const auto& [text, space] : spaces) {
        d.click({"Color space:", text});
        EXPECT_EQ(d.options().space, space) << text;
        EXPECT_TRUE(d.selected({"Color space:", text})) << text;
    }
}

TEST(ExportDialog, BorderStartsWhiteAtFivePercentAndTakesShapesAndAColour) {
    VANTOREL_UI_HARNESS(harness, Dialog::kW, Dialog::kH);
    Dialog d(harness);
    // The state a newly checked border must have: a width of 5, white, and no aspect, which is
    // what "Same as photo" stores. It is compared again at the end, after the border has been
    // changed and dropped.
    const ExportBorder fresh{5.0f, {255, 255, 255}, std::nullopt};
    const std::vector<std::string> shapes = {"Same as photo", "1:1", "4:5", "3:2", "2:3", "16:9", "9:16"};
    EXPECT_FALSE(d.shown({"options", "border", "width"}));
    d.click({"options", "border", "Border"});
    ASSERT_TRUE(d.options().border);
    EXPECT_EQ(*d.options().border, fresh);
    EXPECT_EQ(d.selected({"options", "border", "Shape:", "Same as photo"}), true);
    testing::keep_shot(harness, "export_dialog_border");

    using A = std::array<std::uint32_t, 2>;
    // "Same as photo" is last so that it has to clear the 9:16 stored just before it.
    const std::pair<const char*, std::optional<A>> picks[] = {
        {"1:1", A{1, 1}}, {"4:5", A{4, 5}}, {"3:2", A{3, 2}}, {"2:3", A{2, 3}},
        {"16:9", A{16, 9}}, {"9:16", A{9, 16}}, {"Same as photo", std::nullopt}};
    for (const auto& [text, aspect] : picks) {
        d.click({"options", "border", "Shape:", text});
        ASSERT_TRUE(d.options().border);
        EXPECT_EQ(d.options().border->aspect, aspect) << text;
        for (const std::string& s : shapes) EXPECT_EQ(d.selected({"options", "border", "Shape:", s}), s == text) << s;
    }

    // The colour button opens the picker: its square's top-right corner is full red at hue 0.
    d.click({"options", "border", "##colour", "##ColorButton"});
    // The picker is a popup with a window of its own, so the body's id path does not reach it. The
    // newest popup on ImGui's stack is taken, and the id is hashed from that window's id instead.
    ImGuiContext& g = *harness.gui().context();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* picker = g.OpenPopupStack.back().Window;
    ASSERT_TRUE(picker);
    const ImGuiID sv = ImHashStr("sv", 0, ImHashStr("##picker", 0, picker->ID));
    const auto square = d.find_in(picker, sv);
    ASSERT_TRUE(square);
    // Saturation grows to the right and brightness upwards, so the last column of the top row has
    // both at full. Max.x lies just outside the rectangle, hence the 1 taken off. The border was
    // white, which converts to hue 0, so the result is exactly 255, 0, 0.
    d.click_at(ImVec2(square->Max.x - 1, square->Min.y));
    testing::keep_shot(harness, "export_dialog_picker");
    ASSERT_TRUE(d.options().border);
    EXPECT_EQ(d.options().border->color, (std::array<std::uint8_t, 3>{255, 0, 0}));
    // Closes the popup before the dialog's own controls are clicked again.
    harness.key(ui::gui::Key::Escape);
    harness.frames(2);

    // Unchecking drops the border; checking again starts afresh.
    d.options().border->width = 12;
    // With the red from the picker, width, colour and aspect now all differ from `fresh`, so the
    // comparison at the end fails if any one of them is carried over.
    d.options().border->aspect = A{4, 5};
    harness.frames(1);
    d.click({"options", "border", "Border"});
    EXPECT_FALSE(d.options().border);
    EXPECT_FALSE(d.shown({"options", "border", "Shape:", "1:1"}));
    d.click({"options", "border", "Border"});
    ASSERT_TRUE(d.options().border);
    EXPECT_EQ(*d.options().border, fresh);
}

TEST(ExportDialog, WatermarkDefaultTextAndPositionGrid) {
    VANTOREL_UI_HARNESS(harness, Dialog::kW, Dialog::kH);
    Dialog d(harness);
    const auto set_meta = [&](const std::string& creator, const std::string& copyright) {
        // Goes around the App, so its photo rows have to be reloaded before the dialog can see the
        // change. The values are pasted between single quotes, so a case must not contain one.
        exec_sql(d.lib.catalog, fmt::format("UPDATE photo SET creator = '{}', copyright = '{}' WHERE id = {}", creator,
                                            copyright, d.ids[0]));
        d.app->reload_photos();
        harness.frames(1);
    };
    const auto toggle = [&] { d.click({"options", "watermark", "Watermark"}); };
    struct Case {
        std::string creator, copyright, before, after;
    };
    // Text made only of spaces or tabs counts as none and is replaced by the default. Any other
    // text wins over the photo's details and is kept exactly, so " x " keeps its spaces.
    const Case cases[] = {
        {"", "", "", "\u00A9"},
        {"", "", "   ", "\u00A9"},
        {"Photo Club", "", "", "\u00A9 Photo Club"},
        {"Photo Club", "Ann Lee 2024", " \t ", "Ann Lee 2024"},
        {"Photo Club", "\u00A9 Ann", "", "\u00A9 Ann"},
        {"Photo Club", "Ann Lee 2024", "Mine", "Mine"},
        {"", "", " x ", " x "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        set_meta(c.creator, c.copyright);
        // The checkbox is a toggle, so it has to start off for the first click to switch the
        // watermark on, the moment at which the default text is filled in.
        d.options().watermark = false;
        d.options().watermark_text = c.before;
        harness.frames(1);
        toggle();
        EXPECT_TRUE(d.options().watermark);
        EXPECT_EQ(d.options().watermark_text, c.after);
        // Switching off never clears it.
        toggle();
        EXPECT_FALSE(d.options().watermark);
        EXPECT_EQ(d.options().watermark_text, c.after);
    }

    // The grid: each label sets its position and is the one drawn selected.
    toggle();
    // The index of a label is the value stored in `watermark_pos`, so the order of
    // `kPositionLabels` is part of what is checked.
    const std::vector<std::string> arrows(std::begin(views::kPositionLabels), std::end(views::kPositionLabels));
    for (std::size_t i = 0; i < 9; ++i) {
        d.click({"options", "watermark", arrows[i]});
        EXPECT_EQ(d.options().watermark_pos, i);
        for (std::size_t j = 0; j < 9; ++j) {
            const auto r = d.find({"options", "watermark", arrows[j]});
            ASSERT_TRUE(r);
            // The background is sampled left of the first cell in the same row of three, because
            // the cells further right have another cell beside them. For j = 5, j - j % 3 is 3,
            // the start of the middle row. An unselected cell shows that background through its
            // corner, so only the selected one may differ.
            const auto first = d.find({"options", "watermark", arrows[j - j % 3]});
            const Pixel corner = d.pixel(r->Min.x + 1, r->Min.y + 1);
            const Pixel outside = d.pixel(first->Min.x - 4, r->Min.y + 1);
            EXPECT_EQ(corner != outside, i == j) << i << " " << j;
        }
    }
    testing::keep_shot(harness, "export_dialog_watermark");

    // The typed text is kept as typed, whatever its length.
    const auto field = d.find({"options", "watermark", "##text"});
    ASSERT_TRUE(field);
    d.click_at(field->GetCenter());
    // Selects the default text first, so the typing replaces it rather than adding to it. The 300
    // characters would not fit a 256 byte buffer.
    harness.key(ui::gui::Key::A, {.ctrl = true});
    const std::string long_text(300, 'w');
    harness.type(long_text);
    harness.frames(2);
    EXPECT_EQ(d.options().watermark_text, long_text);
}

TEST(ExportDialog, WithNoOpenPhotoTheWatermarkIsTheSignAndNoNameIsPreviewed) {
    VANTOREL_UI_HARNESS(harness, Dialog::kW, Dialog::kH);
    Dialog d(harness, {"IMG_0042.jpg"}, false);
    // Below the field comes the video row straight away: the item spacing and the row's space.
    const auto field = d.find({"options", "file-name", "##template"});
    const auto video = d.find({"Videos (MP4, up to 4K, audio kept):", "H.264"});
    // Both rectangles are needed below, where the exact gap between them shows that no preview
    // line was drawn. The file name test checks the opposite: a gap at least 10 pixels larger than
    // the plain spacing.
    ASSERT_TRUE(field && video);
    // (The row is as high as its captions, the field a little less.)
    const float row_rest = ui::theme::Metrics::button_height - field->GetHeight();
    EXPECT_EQ(video->Min.y - field->Max.y, row_rest + ImGui::GetStyle().ItemSpacing.y + 6);
    d.click({"options", "watermark", "Watermark"});
    EXPECT_EQ(d.options().watermark_text, "\u00A9");
    // The caption is part of the button's id, so finding the button under this text also proves
    // the count in it.
    EXPECT_TRUE(d.shown({"buttons", "Export 0 to Folder\u2026"}));
}

TEST(ExportDialog, KeepSizeEnlargeSharpenAndFileNameRows) {
    VANTOREL_UI_HARNESS(harness, Dialog::kW, Dialog::kH);
    Dialog d(harness);
    const std::vector<std::string> keep = {"Everything", "Copyright only", "Nothing"};
    struct KeepCase {
        const char* button;
        bool keep, copyright;
    };
    for (const KeepCase& c : {KeepCase{"Nothing", false, false}, KeepCase{"Copyright only", true, true},
                              KeepCase{"Everything", true, false}}) {
        d.click({"options", "Keep:", c.button});
        EXPECT_EQ(d.options().keep_metadata, c.keep) << c.button;
        EXPECT_EQ(d.options().copyright_only, c.copyright) << c.button;
        std::vector<bool> want;
        for (const std::string& k : keep) want.push_back(k == c.button);
        EXPECT_EQ(d.selected_of("Keep:", keep), want);
    }
    // What a saved preset can hold: metadata off, copyright only on.
    d.options().keep_metadata = false;
    // The three buttons store only off/off, on/on and on/off, so this pair can come only from
    // outside the dialog. It must read as "Nothing", in line with `keep_metadata` deciding alone.
    // No frame is run here because `selected_of` runs its own.
    d.options().copyright_only = true;
    EXPECT_EQ(d.selected_of("Keep:", keep), (std::vector<bool>{false, false, true}));

    const std::vector<std::string> sizes = {"Original", "1080", "2048", "4096"};
    // "Original" is last, so it has to clear the 4096 stored by the click before it.
    const std::pair<const char*, std::optional<std::uint32_t>> presets[] = {
        {"2048", 2048}, {"1080", 1080}, {"4096", 4096}, {"Original", std::nullopt}};
    for (const auto& [text, edge] : presets) {
        d.click({"options", "Resize long edge:", text});
        EXPECT_EQ(d.options().max_edge, edge) << text;
        std::vector<bool> want;
        for (const std::string& s : sizes) want.push_back(s == text);
        EXPECT_EQ(d.selected_of("Resize long edge:", sizes), want);
    }
    // Typed into the number field (a double click makes it a text field); 0 is none, above
    // 30000 is 30000.
    const auto type_edge = [&](const std::string& text) {
        const auto field = d.find({"options", "##max-edge"});
        ASSERT_TRUE(field);
        harness.advance(1.0);  // no double click with the last one
        harness.double_click(field->GetCenter());
        harness.frames(1);
        // Selects the old number so that the typed one replaces it; Enter then commits the value.
        harness.key(ui::gui::Key::A, {.ctrl = true});
        harness.type(text);
        harness.key(ui::gui::Key::Enter);
        harness.frames(2);
    };
    // The 0 follows 1080, so it has to clear a stored edge and does not just find none there.
    const std::pair<const char*, std::optional<std::uint32_t>> typed[] = {
        {"1080", 1080}, {"0", std::nullopt}, {"777", 777}, {"40000", 30000}};
    for (const auto& [text, edge] : typed) {
        type_edge(text);
        EXPECT_EQ(d.options().max_edge, edge) << text;
    }
    // A typed number that equals a preset lights that preset's button, and 0 lights "Original":
    // the row is drawn from the stored value, not from the button last clicked.
    type_edge("1080");
    EXPECT_EQ(d.selected_of("Resize long edge:", sizes), (std::vector<bool>{false, true, false, false}));
    type_edge("0");
    EXPECT_EQ(d.selected_of("Resize long edge:", sizes), (std::vector<bool>{true, false, false, false}));

    // AI enlarge and sharpening.
    for (const auto& [text, factor] : std::vector<std::pair<const char*, std::optional<std::uint8_t>>>{
             {"4x", 4}, {"2x", 2}, {"6x", 6}, {"Off", std::nullopt}}) {
        // These buttons sit directly under "options" with no scope for their row, unlike the size
        // buttons. "Off" comes last so that it has to clear the 6 before it.
        d.click({"options", text});
        EXPECT_EQ(d.options().ai_enlarge, factor) << text;
    }
    d.click({"options", "Sharpen for screen"});
    EXPECT_TRUE(d.options().sharpen_for_screen);
    d.click({"options", "Sharpen for screen"});
    EXPECT_FALSE(d.options().sharpen_for_screen);

    // The token buttons append to the template.
    for (const char* token : {"{date}", "{seq:3}", "{camera}", "{name}"}) d.click({"options", "file-name", token});
    // The leading {name} is the template the options start with, as nothing above changes it. The
    // four tokens follow in the order they were clicked, so {name} appears twice.
    EXPECT_EQ(d.options().name_template, "{name}{date}{seq:3}{camera}{name}");
}

// The preview line under the file name field: the columns its text covers (any pixel off the
// background) and the colour of its most contrasting pixel.
struct LineInk {
    // Screen columns, both included: a first of 10 and a last of 14 make a width of 5. A first of
    // -1 means no ink was found, and `strongest` then holds no measured colour.
    int first = -1, last = -1;
    Pixel strongest;
    int width() const { return first < 0 ? 0 : last - first + 1; }
};
// Scans the strip where the preview line is drawn, from 4 pixels below the field and one line of
// the small text high. Glyph edges are blended with the background, so the pixel furthest from it,
// by the sum of the three channel differences, is the nearest to the real text colour.
LineInk ink(Dialog& d, const ImRect& field) {
    LineInk out;
    const float left = d.body()->Pos.x;
    const float height = ui::theme::measure(ui::theme::TextStyle::Fine, "A").y;
    int contrast = 0;
    for (float y = field.Max.y + 4; y < field.Max.y + 4 + height; y += 1) {
        // Taken anew for each pixel row at the right end of the settings column. This only works
        // while the line is shorter than the column; text reaching this pixel would be taken for
        // background.
        const Pixel bg = d.pixel(left + views::kSettingsColumnWidth - 2, y);
        for (float x = left; x < left + views::kSettingsColumnWidth - 2; x += 1) {
            const Pixel px = d.pixel(x, y);
            const int diff = std::abs(px.r - bg.r) + std::abs(px.g - bg.g) + std::abs(px.b - bg.b);
            if (diff == 0) continue;
            if (out.first < 0 || x < out.first) out.first = static_cast<int>(x);
            out.last = std::max(out.last, static_cast<int>(x));
            if (diff > contrast) contrast = diff, out.strongest = px;
        }
    }
    return out;
}

TEST(ExportDialog, FileNamePreviewShowsTheNameOrTheEnginesMessageInRed) {
    VANTOREL_UI_HARNESS(harness, Dialog::kW, Dialog::kH);
    Dialog d(harness);
    const catalog::PhotoRecord* row = d.app->photo_row(d.ids[0]);
    ASSERT_TRUE(row);
    // The name comes from the same function that export uses, called with the same options and
    // row, so the preview is compared with what the engine would produce and not only with a
    // literal.
    const auto named = ui::export_queue::file_name_for(d.options(), *row, 0, "jpg");
    ASSERT_TRUE(named);
    EXPECT_EQ(*named, "IMG_0042.jpg");
    auto field = d.find({"options", "file-name", "##template"});
    ASSERT_TRUE(field);
    const float name_width = ui::theme::measure(ui::theme::TextStyle::Fine, "IMG_0042.jpg").x;
    const auto video = d.find({"Videos (MP4, up to 4K, audio kept):", "H.264"});
    ASSERT_TRUE(video);
    EXPECT_GT(video->Min.y - field->Max.y, ImGui::GetStyle().ItemSpacing.y + 6 + 10) << "a preview line between";
    const LineInk muted = ink(d, *field);
    // `measure` gives the advance width, which includes the blank space beside the outer letters,
    // while `ink` counts only coloured columns. Hence the allowance of 3 here, and of 24 on the
    // colour below, since thin blended strokes may not reach the full text colour.
    EXPECT_NEAR(muted.width(), name_width, 3);
    EXPECT_TRUE(muted.strongest.near(pixel_of(d.p.text_muted), 24)) << muted.strongest;
    // The extension follows the format.
    d.click({"Format:", "TIFF"});
    // Looked up again because the click ran frames since the last rectangle was taken.
    field = d.find({"options", "file-name", "##template"});
    EXPECT_NEAR(ink(d, *field).width(), ui::theme::measure(ui::theme::TextStyle::Fine, "IMG_0042.tif").x, 3);

    // An opening brace with no closing one makes the engine refuse the template. The dialog has to
    // show that message in place of the name, so its measured width and the red are what is looked
    // for.
    d.options().name_template = "{nope";
    harness.frames(2);
    ExportOptions refused = d.options();
    const auto message = ui::export_queue::file_name_for(refused, *row, 0, "tif");
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error(), "A \"{\" has no matching \"}\".");
    field = d.find({"options", "file-name", "##template"});
    const LineInk red = ink(d, *field);
    EXPECT_NEAR(red.width(), ui::theme::measure(ui::theme::TextStyle::Fine, message.error()).x, 3);
    EXPECT_TRUE(red.strongest.near(pixel_of(d.p.red), 24)) << red.strongest;
    testing::keep_shot(harness, "export_dialog_name_error");
}

TEST(ExportDialog, ColumnsSeparatorAndTheSelectedFormatsColours) {
    VANTOREL_UI_HARNESS(harness, Dialog::kW, Dialog::kH);
    Dialog d(harness);
    harness.frames(3);
    ImGuiWindow* body = d.body();
    ASSERT_TRUE(body);
    const float left = body->Pos.x, top = body->Pos.y;
    // The separator: one column of `line` pixels 460 + 6 right of the body's left edge, down the rows.
    const float line = left + views::kSettingsColumnWidth + views::kSeparatorGap;
    for (float y = top + 2; y < top + 300; y += 7) {
        EXPECT_EQ(d.pixel(line, y), pixel_of(d.p.line)) << y;
        EXPECT_NE(d.pixel(line - 1, y), pixel_of(d.p.line)) << y;
        EXPECT_NE(d.pixel(line + 1, y), pixel_of(d.p.line)) << y;
    }
    // The preview's picture starts 6 right of the line; nothing of the settings passes it.
    const Pixel fill = d.pixel(line + 3, top + 100);
    // Again from a left edge of 0: the line is column 466, the gap fills 467 to 472, and the
    // picture begins at 473. Testing both 472 and 473 pins that edge to the pixel.
    EXPECT_NE(d.pixel(line + 1 + views::kSeparatorGap, top + 5), fill);
    EXPECT_EQ(d.pixel(line + views::kSeparatorGap, top + 5), fill);
    // The widest row, the formats, ends inside the column.
    const auto dng = d.find({"Format:", "DNG"});
    ASSERT_TRUE(dng);
    EXPECT_LE(dng->Max.x, left + views::kSettingsColumnWidth);
    // The selected format: `accent_soft` inside its `accent_line` outline.
    const auto jpeg = d.find({"Format:", "JPEG"});
    ASSERT_TRUE(jpeg);
    const float y = jpeg->GetCenter().y;
    const Pixel beside = d.pixel(jpeg->Min.x - 3, y);
    const Pixel inside = over(d.p.accent_soft, beside);
    // The outline is drawn over the button's fill, so the expected edge colour is blended twice:
    // `accent_soft` over the pixel beside the button, then `accent_line` over that result.
    EXPECT_TRUE(d.pixel(jpeg->Min.x, y).near(over(d.p.accent_line, inside), 2)) << d.pixel(jpeg->Min.x, y);
    EXPECT_TRUE(d.pixel(jpeg->Min.x + 3, y).near(over(d.p.accent_soft, beside), 2)) << d.pixel(jpeg->Min.x + 3, y);
    const auto png = d.find({"Format:", "PNG"});
    EXPECT_EQ(d.pixel(png->Min.x + 3, y), pixel_of(d.p.surface));
    testing::keep_shot(harness, "export_dialog");
}

TEST(ExportDialog, ExportToFileWritesTheOpenPhotoWithTheOptionsAndCloses) {
    VANTOREL_UI_HARNESS(harness, Dialog::kW, Dialog::kH);
    Dialog d(harness);
    // Picks settings that can each be seen in the file or in the request: the format in the
    // proposed name, the depth in the file's header, the border in the size and the corner pixel.
    d.click({"Format:", "PNG"});
    d.click({"Bit depth:", "16-bit"});
    d.click({"options", "border", "Border"});
    d.click({"options", "Keep:", "Nothing"});
    const fs::path out = d.lib.dir / "out" / "chosen.png";
    fs::create_directories(out.parent_path());
    ui::dialogs::Scripted script;
    // The answer has to be queued before the click, because the button asks for the path while the
    // click is being handled. The scripted name differs from the proposed one, and the file is
    // read back from the scripted path.
    script.answer_paths({out});
    d.click({"buttons", "Export to File\u2026"});
    EXPECT_FALSE(d.app->export_window_open);
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.requests()[0].kind, ui::dialogs::Kind::Save);
    EXPECT_EQ(script.requests()[0].proposed_name, "IMG_0042.png");
    ASSERT_EQ(d.app->tasks.size(), 1u);
    EXPECT_EQ(d.app->tasks[0].title, ui::export_queue::export_title(1, ExportFormat::Png));
    ASSERT_TRUE(d.finish());
    {
        // The log has a mutex of its own, so it is held while the entries are read. The block lets
        // go of it before the file is checked.
        std::lock_guard lock(d.app->tasks[0].log->mutex);
        EXPECT_TRUE(d.app->tasks[0].log->entries.empty());
    }
    // 32 x 24 framed by the fresh border, 16 bits, white outside the picture.
    const auto framed = codecs::mark::border_layout(32, 24, ExportBorder{5.0f, {255, 255, 255}, std::nullopt}, std::nullopt);
    // Makes sure the expected size really includes a border; otherwise an export that left it out
    // could match the sizes below.
    EXPECT_GT(framed.canvas_width, 32u);
    auto picture = codecs::decode_still(out);
    ASSERT_TRUE(picture) << picture.error().message();
    EXPECT_EQ(picture->width, framed.canvas_width);
    EXPECT_EQ(picture->height, framed.canvas_height);
    const auto bytes = file_bytes(out);
    ASSERT_GT(bytes.size(), 25u);
    // A PNG starts with an 8 byte signature, then the 4 byte length and 4 byte type of its header
    // chunk, then width and height at 4 bytes each. That is 24 bytes, so index 24 is the bit
    // depth.
    EXPECT_EQ(bytes[24], 16) << "the PNG's bit depth";
    const auto rgba = picture->to_rgba8();
    EXPECT_EQ((std::array<std::uint8_t, 3>{rgba[0], rgba[1], rgba[2]}), (std::array<std::uint8_t, 3>{255, 255, 255}));
}

TEST(ExportDialog, FolderPrintAndCancelCloseTheWindow) {
    VANTOREL_UI_HARNESS(harness, Dialog::kW, Dialog::kH);
    Dialog d(harness);
    // Selects all three photos, so the folder button has to count the selection and not just the
    // open photo.
    d.app->selection = {d.ids[0], d.ids[1], d.ids[2]};
    harness.frames(2);
    EXPECT_TRUE(d.shown({"buttons", "Export 3 to Folder\u2026"}));
    const auto hover = d.find({"buttons", "Export 3 to Folder\u2026"});

    // The folder: the window is closed when the folder dialog asks; a cancel starts nothing.
    {
        // Lives only for this block, so the next one starts with its own answers and an empty list
        // of requests.
        ui::dialogs::Scripted script;
        script.answer_cancel();
        const auto before = d.app->tasks.size();
        ASSERT_TRUE(hover);
        d.click_at(hover->GetCenter());
        EXPECT_FALSE(d.app->export_window_open);
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.requests()[0].kind, ui::dialogs::Kind::Folder);
        EXPECT_EQ(d.app->tasks.size(), before);
    }
    // With a folder: one task over the three photos.
    {
        // The export click closed the window, so it has to be opened and drawn again before its
        // buttons can be found.
        d.app->export_window_open = true;
        harness.frames(3);
        const fs::path folder = d.lib.dir / "folder";
        fs::create_directories(folder);
        ui::dialogs::Scripted script;
        script.answer_paths({folder});
        d.click({"buttons", "Export 3 to Folder\u2026"});
        EXPECT_FALSE(d.app->export_window_open);
        // Exactly one task also shows that the cancelled folder dialog above left none behind.
        ASSERT_EQ(d.app->tasks.size(), 1u);
        EXPECT_EQ(d.app->tasks[0].total, 3u);
        ASSERT_TRUE(d.finish());
        EXPECT_TRUE(fs::exists(folder / "IMG_0042.jpg"));
        EXPECT_TRUE(fs::exists(folder / "b.jpg"));
        EXPECT_TRUE(fs::exists(folder / "c.jpg"));
    }
    // "Print PDF…": the Print window with the three selected.
    d.app->export_window_open = true;
    harness.frames(3);
    d.click({"buttons", "Print PDF\u2026"});
    EXPECT_FALSE(d.app->export_window_open);
    EXPECT_TRUE(d.app->print_window_open);
    ASSERT_EQ(d.app->print_items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(d.app->print_items[i].photo, d.ids[i]);
    // "Cancel" closes it and keeps the options.
    d.app->print_window_open = false;
    // The print window is closed first, so that only the export window is open when "Cancel" is
    // clicked.
    d.app->export_window_open = true;
    d.options().quality = 55;
    harness.frames(3);
    d.click({"buttons", "Cancel"});
    EXPECT_FALSE(d.app->export_window_open);
    EXPECT_EQ(d.options().quality, 55);
    // Still the one task from the folder export: neither printing nor cancelling started another.
    EXPECT_TRUE(d.app->tasks.size() == 1u);
}

TEST(ExportDialog, TheHevcChoiceReachesTheNextVideoJob) {
    // Needs both programs: one makes the clip and the other reads the codec of the result.
    if (!testing::ffmpeg_program() || !testing::ffprobe_program()) GTEST_SKIP() << "ffmpeg is not installed";
    VANTOREL_UI_HARNESS(harness, Dialog::kW, Dialog::kH);
    Dialog d(harness, {"IMG_0042.jpg"}, false);
    const fs::path clip = d.lib.photos / "clip.mp4";
    ASSERT_EQ(testing::make_clip(clip, {"testsrc=size=320x240:rate=10", 1.0, testing::ClipSound::None}), "");
    auto report = catalog::import::import_files(d.app->catalog, std::vector<fs::path>{fs::canonical(clip)});
    ASSERT_TRUE(report);
    ASSERT_EQ(report->added.size(), 1u);
    // The clip was imported behind the App's back, so its rows are reloaded before the clip is
    // opened by its new id.
    d.app->reload_photos();
    d.app->open_photo(report->added[0]);
    harness.frames(3);
    EXPECT_EQ(d.app->video_codec, 0);
    EXPECT_TRUE(d.selected({"Videos (MP4, up to 4K, audio kept):", "H.264"}));
    d.click({"Videos (MP4, up to 4K, audio kept):", "HEVC"});
    // The index of the chosen codec is stored, 0 for H.264 and 1 for HEVC. It lives on the App
    // itself and not in `export_options`.
    EXPECT_EQ(d.app->video_codec, 1);
    EXPECT_TRUE(d.selected({"Videos (MP4, up to 4K, audio kept):", "HEVC"}));
    const fs::path folder = d.lib.dir / "videos";
    fs::create_directories(folder);
    ui::dialogs::Scripted script;
    script.answer_paths({folder});
    // The same button that saved a single photo starts the video export when the open item is a
    // clip. The scripted answer is then a folder, and the request carries the video title.
    d.click({"buttons", "Export to File\u2026"});
    EXPECT_FALSE(d.app->export_window_open);
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.requests()[0].title, std::string(ui::App::kExportVideoTitle));
    ASSERT_TRUE(d.finish());
    // The folder was created empty, so whatever it lists was written by this export, and the test
    // need not know the file's name.
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(folder)) written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].extension(), ".mp4");
    EXPECT_EQ(testing::probe_stream(written[0], "v:0", "codec_name"), "hevc\n");
}

// Goes through the start options instead of clicks: a file to open and the flag that opens the
// export window. The photo is one flat red, so the preview can be found in the picture by colour
// alone.
TEST(ExportDialogScreenshot, HeadlessWithExportOpensTheDialogOverTheRedPhoto) {
    Library lib;
    const fs::path photo = lib.photos / "red.jpg";
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 1200 * 800; ++i) rgba.insert(rgba.end(), {220, 20, 20, 255});
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(photo, 1200, 800, rgba, ExportOptions()));
    auto options = lib.options();
    options.files = {photo};
    options.export_ = true;
    const char* folder = std::getenv("VANTOREL_UI_SHOTS");
    // With the variable unset or empty the picture goes into the library's own folder.
    const fs::path path = folder && *folder ? fs::path(folder) / "export_dialog_headless.png" : lib.dir / "shot.png";
    VANTOREL_SCREENSHOT(shot, options, path, 1200, 800);
    // The preview: a red 220 x 147 rectangle (1200 x 800 fitted to 220) right of the settings.
    // Only inside the window (at 60, 60, 720 wide): the edit view shows the photo behind it.
    int best_w = 0, best_h = 0;
    // Finds the longest unbroken run of red in any row scanned, which is the width of the preview.
    // Every second row is enough for a shape well over a hundred rows high. The colour limits are
    // loose because the JPEG and the scaling shift 220, 20, 20 a little.
    for (int y = 60; y < 400; y += 2) {
        int run = 0;
        for (int x = 480; x < 778; ++x) {
            const Pixel px = shot.at(x, y);
            run = px.r > 150 && px.g < 80 && px.b < 80 ? run + 1 : 0;
            if (run > best_w) best_w = run;
        }
    }
    // The same search turned round: runs down the columns give the height. 800 * 220 / 1200 is
    // 146.7, which rounds to the 147 expected below.
    for (int x = 480; x < 778; x += 2) {
        int run = 0;
        for (int y = 60; y < 400; ++y) {
            const Pixel px = shot.at(x, y);
            run = px.r > 150 && px.g < 80 && px.b < 80 ? run + 1 : 0;
            if (run > best_h) best_h = run;
        }
    }
    EXPECT_NEAR(best_w, 220, 1);
    EXPECT_NEAR(best_h, 147, 1);
}

}  // namespace
}  // namespace vantorel::ui_test
