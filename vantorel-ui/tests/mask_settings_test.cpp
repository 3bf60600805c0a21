// The settings below the mask blocks: the selected part's, the whole mask's and the overlay's.
#include "vantorel/ui/views/masks/masks_ui.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "mask_parts.hpp"
#include "ui_shots.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"

namespace vantorel::ui_test {
namespace {

namespace masks_ui = ui::views::masks_ui;
using testing::Pixel;
using testing::pixel_of;
using ui::theme::TextStyle;
using K = MaskTarget::Kind;

// The tests that scan the panel open a harness of this size, because scan() parks the pointer 4
// above kH; the rendered and shot tests open one 900 high and do no scanning.
constexpr std::uint32_t kW = 1440, kH = 1100;

MaskNode part(std::string id, std::string name, MaskShape shape) { return mask_part(std::move(id), std::move(name), std::move(shape)); }

// ---- Tables ----

TEST(RangeParams, TheSlidersOfEachShapeKind) {
    struct Row {
        std::string label;
        float min, max, default_;
    };
    MaskShape radial{MaskShape::Radial{{0.5f, 0.5f}, {0.2f, 0.2f}, 0, 10}};
    MaskShape colour{MaskShape::Color{{0.1f, 0.2f, 0.3f}, 11, 12}};
    MaskShape luma{MaskShape::Luma{60, 100, 30}};
    MaskShape depth{MaskShape::Depth{1, 2, 3}};
    // References into the shapes' own storage, so the table can hold the exact address each slider
    // has to edit. The shapes must stay where they are and keep their kind until the loop ends.
    auto& r = std::get<MaskShape::Radial>(radial.shape);
    auto& c = std::get<MaskShape::Color>(colour.shape);
    auto& l = std::get<MaskShape::Luma>(luma.shape);
    auto& d = std::get<MaskShape::Depth>(depth.shape);
    // `rows` and `fields` run in parallel: slider i has the texts and limits of rows[i] and writes
    // through fields[i].
    struct Case {
        MaskShape* shape;
        std::vector<Row> rows;
        std::vector<float*> fields;
    };
    MaskShape brush{MaskShape::Brush{}}, lin{MaskShape::Linear{}}, ai{MaskShape::Ai{AiTarget::Sky}}, object{MaskShape::Object{}};
    // The radial, colour and depth shapes hold values unlike the defaults listed here (feather 10
    // against 50), so a default copied from the current value would show. The last four kinds have
    // no such sliders and expect an empty list.
    const std::vector<Case> cases = {
        {&radial, {{"Edge", 0, 100, 50}}, {&r.feather}},
        {&colour, {{"Range", 0, 100, 30}, {"Softness", 0, 100, 40}}, {&c.range, &c.softness}},
        {&luma, {{"From", 0, 100, 0}, {"To", 0, 100, 100}, {"Softness", 0, 100, 30}}, {&l.low, &l.high, &l.softness}},
        {&depth, {{"Near", 0, 100, 0}, {"Far", 0, 100, 40}, {"Softness", 0, 100, 30}}, {&d.near, &d.far, &d.softness}},
        {&brush, {}, {}},
        {&lin, {}, {}},
        {&ai, {}, {}},
        {&object, {}, {}},
    };
    for (const Case& k : cases) {
        const auto got = masks_ui::range_params(*k.shape);
        // An assert rather than an expect: the loop below indexes `rows` and `fields` by the
        // length of `got`, so the lengths must agree first.
        ASSERT_EQ(got.size(), k.rows.size()) << static_cast<int>(k.shape->kind());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].label, k.rows[i].label);
            // Compares addresses, not values: a slider bound to a copy of the field would show the
            // right number and yet change nothing in the mask.
            EXPECT_EQ(got[i].field, k.fields[i]) << got[i].label;
            EXPECT_EQ(got[i].min, k.rows[i].min) << got[i].label;
            EXPECT_EQ(got[i].max, k.rows[i].max) << got[i].label;
            EXPECT_EQ(got[i].default_, k.rows[i].default_) << got[i].label;
        }
    }
}

// Fills the pixels row by row from the top, four floats each with alpha 1, so pixel (x, y) starts
// at (y * w + x) * 4. `at` gets the column first, then the row.
codecs::Picture picture_of(std::uint32_t w, std::uint32_t h, std::function<std::array<float, 3>(int, int)> at) {
    codecs::Picture p;
    p.width = w;
    p.height = h;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto c = at(int(x), int(y));
            p.pixels.insert(p.pixels.end(), {c[0], c[1], c[2], 1});
        }
    return p;
}

TEST(SampleColor, TheMeanOfTheWindowClippedToThePicture) {
    // Red holds the column, green the row, blue 1: the means show the window.
    const codecs::Picture ramp = picture_of(10, 10, [](int x, int y) { return std::array<float, 3>{float(x), float(y), 1}; });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string what;
        float u, v;
        std::array<float, 3> want;
    };
    // The position is scaled by the size, truncated and clamped to a pixel, and the window reaches
    // two pixels each way. On 10 columns, 0.55 gives column 5 and columns 3 to 7, mean 5; 1 is
    // clamped to column 9, leaving 7 to 9, mean 8. In the last case 0.19 gives row 1 and rows 0 to
    // 3, mean 1.5, where rounding to row 2 would give 2.
    const Case cases[] = {
        {"a corner: 3 x 3", 0, 0, {1, 1, 1}},
        {"inside: 5 x 5", 0.55f, 0.55f, {5, 5, 1}},
        {"the far corner", 1, 1, {8, 8, 1}},
        {"an edge: 5 x 3", 0.55f, 0, {5, 1, 1}},
        {"not a number reads column 0", nan, 0.55f, {1, 5, 1}},
        {"below zero", -3, 0.31f, {1, 3, 1}},
        {"beyond the range", 1e30f, -1e30f, {8, 1, 1}},
        {"truncated, not rounded", 0.59f, 0.19f, {5, 1.5f, 1}},
    };
    for (const Case& c : cases) {
        const auto got = masks_ui::sample_color(ramp, c.u, c.v);
        ASSERT_TRUE(got) << c.what;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR((*got)[i], c.want[i], 1e-5f) << c.what << " " << i;
    }

    // With a single pixel the window shrinks to it wherever the position falls, so the colour
    // comes back exactly.
    const codecs::Picture one = picture_of(1, 1, [](int, int) { return std::array<float, 3>{0.3f, 0.4f, 0.5f}; });
    EXPECT_EQ(masks_ui::sample_color(one, 0.7f, 0.2f), (std::array<float, 3>{0.3f, 0.4f, 0.5f}));
    // Out-of-gamut and broken values add nothing.
    const codecs::Picture negative = picture_of(4, 4, [&](int x, int) { return std::array<float, 3>{-1, nan, x == 0 ? 2.0f : -5.0f}; });
    // The corner window is 3 x 3. Its blue column of 2s sums to 6, the six values of -5 count as
    // 0, and the divisor stays 9, giving 2/3: bad values still count as pixels.
    EXPECT_EQ(masks_ui::sample_color(negative, 0, 0), (std::array<float, 3>{0, 0, 2.0f / 3}));

    // The pixel list is kept in full here, so it is the zero width or height alone that must give
    // no colour.
    codecs::Picture empty = ramp;
    empty.width = 0;
    EXPECT_FALSE(masks_ui::sample_color(empty, 0.5f, 0.5f));
    empty = ramp;
    empty.height = 0;
    EXPECT_FALSE(masks_ui::sample_color(empty, 0.5f, 0.5f));
    codecs::Picture short_list = ramp;
    // One float short of the 400 that 10 x 10 pixels need: the list is checked against the
    // dimensions before it is read.
    short_list.pixels.pop_back();
    EXPECT_FALSE(masks_ui::sample_color(short_list, 0.5f, 0.5f));
}

TEST(MaskSwatch, LinearBt2020ShownAsSrgbBytes) {
    // Equal BT.2020 channels stay equal in sRGB, and 0.18 encodes to about 0.461, which times 255
    // rounds to 118.
    EXPECT_EQ(masks_ui::swatch_color({0.18f, 0.18f, 0.18f}), (ui::gui::Rgba{118, 118, 118, 255}));
    EXPECT_EQ(masks_ui::swatch_color({0, 1, 0}), (ui::gui::Rgba{0, 255, 0, 255})) << "BT.2020 green clamps";
    // These are the linear BT.2020 coordinates of the sRGB red primary, so the conversion must
    // land on pure red. Without the change of primaries, green and blue would not come out as 0.
    EXPECT_EQ(masks_ui::swatch_color({0.6274039f, 0.0690973f, 0.0163914f}), (ui::gui::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(masks_ui::swatch_color({0, 0, 0}), (ui::gui::Rgba{0, 0, 0, 255}));
    EXPECT_EQ(masks_ui::mask_view_label(ui::MaskView::Color), "Color");
    EXPECT_EQ(masks_ui::mask_view_label(ui::MaskView::OnWhite), "On white");
    EXPECT_EQ(masks_ui::mask_view_label(ui::MaskView::OnBlack), "On black");
    EXPECT_EQ(masks_ui::mask_view_label(ui::MaskView::MaskOnly), "Mask only");
}

// ---- The panel, clicked ----

ImGuiWindow* body() {
    // A child window's name in ImGui includes its parent's name, so the id is looked for inside
    // the name instead of compared with the whole of it.
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find(ui::views::kLeftTabBodyId) != std::string_view::npos) return w;
    ADD_FAILURE() << "no left tab body";
    return nullptr;
}

// Rebuilds the ids as ImGui does, each label hashed with the id of the scope around it: the body
// window, then "mask-settings", then the control. The panel's nesting and labels must match these
// helpers, or lookups by id miss the controls.
ImGuiID settings_seed() { return ImHashStr("mask-settings", 0, body()->ID); }
ImGuiID settings_id(const char* label) { return ImHashStr(label, 0, settings_seed()); }
ImGuiID eyedropper_id() {
    // An integer pushed as an id is hashed by its bytes, unlike a string, so the icon's number has
    // to be an int here as well.
    const int icon = static_cast<int>(ui::icons::Icon::Eyedropper);
    return ImHashStr("##icon", 0, ImHashData(&icon, sizeof(icon), settings_seed()));
}
// ImGui's colour editor opens a scope under its own label and names the square inside it
// "##ColorButton", hence the two nested hashes.
ImGuiID colour_button_id() { return ImHashStr("##ColorButton", 0, ImHashStr("##mask-color", 0, settings_seed())); }

// An App in the edit view with the Layers tab open, a masked Light edit, its target and part.
struct SettingsApp {
    // Declared before `app`, which refers to the App inside it: members are initialised in this
    // order.
    Framed f;
    ui::App& app;
    testing::UiHarness& harness;
    float left = 0, right = 0;
    // The ids hovered along the columns scanned, with the first and last height they showed at.
    std::map<ImGuiID, std::pair<ImVec2, ImVec2>> found;

    explicit SettingsApp(testing::UiHarness& h) : f(h, ui::ViewMode::Edit), app(*f.app), harness(h) {
        // The photo loads in the background; going on before the source belongs to the open photo
        // would let its arrival disturb the state a test sets up.
        EXPECT_TRUE(drain_until(app, h.gui(), [&] { return app.source_photo == app.open_photo_id; }));
        h.frames(3);
    }
    // Puts the app into a known state: a recipe of one masked edit, a history step to count from,
    // and the target and part selected. It forgets the positions scanned before, as another mask
    // lays out other rows, so a test scans again after each call and takes its rows() count
    // afterwards.
    void show(Mask mask, std::optional<std::string> selected) {
        Recipe r;
        Edit e = Edit::new_("light", tools::default_params("light"));
        e.mask = std::move(mask);
        r.edits.push_back(std::move(e));
        app.recipe = std::move(r);
        // Records the new recipe as a step of its own, so that the next change made by a control
        // is the only difference the next step holds.
        app.commit_history("start");
        app.mask_target = MaskTarget{K::Edit, app.recipe.edits[0].id};
        app.mask_part = std::move(selected);
        harness.frames(3);
        ImGuiWindow* w = body();
        // The content's edges are read from the laid-out window, so this has to follow the frames
        // above. Positions in the tests are measured from these two.
        left = w->DC.CursorStartPos.x;
        right = w->ContentRegionRect.Max.x;
        found.clear();
    }
    Mask& mask() { return *app.recipe.edits.at(0).mask; }
    MaskNode& node() { return mask().nodes.at(0); }
    std::size_t rows() const { return app.history_rows.size(); }
    // The labels of the steps added since `before` rows existed, newest first, as new rows go in
    // at the front. Adding `before` to i rather than subtracting it from the size keeps the
    // unsigned count from wrapping if there are fewer rows.
    std::vector<std::string> labels(std::size_t before) const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i + before < app.history_rows.size(); ++i) out.push_back(app.history_rows[i].label);
        return out;
    }
    // Moves the pointer down the body at x, noting what it hovers.
    void scan(float x) {
        const ImGuiWindow* w = body();
        // Below the heading and the quick-add row; rows are 22 or more high.
        for (float y = w->InnerRect.Min.y + 100; y < w->InnerRect.Max.y - 1; y += 4) {
            harness.move_to(ImVec2(x, y));
            const ImGuiID id = GImGui->HoveredId;
            if (id == 0) continue;
            // A control keeps the column it was first met in, and its span grows just from hits in
            // that column. A wide slider met at left + 20 therefore stays at its label when the
            // right column is scanned later.
            auto [it, fresh] = found.try_emplace(id, ImVec2(x, y), ImVec2(x, y));
            if (!fresh && it->second.first.x == x) it->second.second = ImVec2(x, y);
        }
        // Parks the pointer in the window's bottom left corner, so that no control is left hovered
        // for the steps that follow.
        harness.move_to(ImVec2(4, float(kH) - 4));
    }
    // The left column meets what starts at the left edge, such as slider labels; the right one
    // meets what ends at the right edge, such as "Intersect". Controls in between need a scan() of
    // their own.
    void scan_columns() {
        scan(left + 20);
        scan(right - 12);
    }
    std::optional<ImVec2> at(ImGuiID id) const {
        // Nothing found means that no scanned column met the control, so the column has to cross
        // the place where it would be, also when a test expects it to be absent. Otherwise the
        // middle of the span is used: hits from 300 to 316 give 308.
        const auto it = found.find(id);
        if (it == found.end()) return std::nullopt;
        return ImVec2(it->second.first.x, (it->second.first.y + it->second.second.y) / 2);
    }
    // A slider's label, where a double click resets it without the track moving it first.
    ImVec2 slider(const char* label) {
        const auto p = at(settings_id(label));
        EXPECT_TRUE(p) << "no slider " << label;
        return p.value_or(ImVec2(0, 0));
    }
    ImVec2 on_row(const char* label) {
        const auto p = at(settings_id(label));
        EXPECT_TRUE(p) << "no control " << label;
        return p.value_or(ImVec2(0, 0));
    }
    // The combine button of `text`, on the row of the rightmost one.
    ImVec2 combine(std::string_view text) {
        // The three buttons are flush right with gaps of 4, so the row starts at the right edge
        // less the three widths and two gaps. The walk then adds a width and a gap per button up
        // to the one asked for. The height comes from "Intersect", which the right column finds.
        const float y = on_row("Intersect").y;
        float x = right;
        for (const char* t : {"Add", "Subtract", "Intersect"}) x -= ui::widgets::theme_button_size(t).x;
        x -= 8;
        for (const char* t : {"Add", "Subtract", "Intersect"}) {
            const float w = ui::widgets::theme_button_size(t).x;
            if (text == t) return ImVec2(x + w / 2, y);
            x += w + 4;
        }
        return ImVec2(0, 0);
    }
    void click(ImVec2 at) {
        // The extra frames let the panel act on the click and the app record its step before a
        // test reads either.
        harness.click(at);
        harness.frames(2);
    }
    void double_click(ImVec2 at) {
        harness.double_click(at);
        harness.frames(2);
    }
};

Mask mask_with(std::vector<MaskNode> nodes) {
    Mask m;
    m.nodes = std::move(nodes);
    return m;
}

TEST(MaskSettings, SlidersResetToTheirDefaultsOneStepEach) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    SettingsApp s(harness);
    Mask m = mask_with({part("l1", "Brightness range", MaskShape{MaskShape::Luma{60, 50, 10}})});
    // With the shape's 60, 50 and 10, all seven settings start away from their defaults, so every
    // reset below has something to change.
    m.nodes[0].opacity = 40;
    m.feather = 30;
    m.shift = 20;
    m.density = 40;
    s.show(m, "l1");
    s.scan_columns();
    EXPECT_FALSE(s.at(settings_id("Edge"))) << "a luma part has no edge";
    EXPECT_FALSE(s.at(settings_id("Range")));
    const std::size_t before = s.rows();
    struct Case {
        const char* slider;
        std::function<float()> value;
        float want;
        std::string label;
    };
    // Looks the shape up again at each call, so the values are read from the recipe as it is after
    // the click and not through a reference taken before it.
    const auto& luma = [&]() -> MaskShape::Luma& { return std::get<MaskShape::Luma>(s.node().shape.shape); };
    const Case cases[] = {
        // A new brightness part starts at 60, yet "From" resets to 0.
        {"From", [&] { return luma().low; }, 0, "Mask: part setting"},
        {"To", [&] { return luma().high; }, 100, "Mask: part setting"},
        {"Softness", [&] { return luma().softness; }, 30, "Mask: part setting"},
        {"Part opacity", [&] { return s.node().opacity; }, 100, "Mask: part opacity"},
        {"Feather", [&] { return s.mask().feather; }, 0, "Mask: feather"},
        {"Edge shift", [&] { return s.mask().shift; }, 0, "Mask: edge shift"},
        {"Density", [&] { return s.mask().density; }, 100, "Mask: density"},
    };
    std::vector<std::string> want;
    for (const Case& c : cases) {
        s.double_click(s.slider(c.slider));
        EXPECT_EQ(c.value(), c.want) << c.slider;
        // Rows run newest first, so the expected label goes in front. Comparing the whole list
        // after each reset shows that it added exactly one step, and that the three equal "Mask:
        // part setting" steps are not merged.
        want.insert(want.begin(), c.label);
        EXPECT_EQ(s.labels(before), want) << c.slider;
    }

    // A press on the track sets the value there, a whole step.
    s.show(mask_with({part("r1", "Radial gradient", MaskShape{MaskShape::Radial{{0.5f, 0.5f}, {0.2f, 0.2f}, 0, 10}})}),
           "r1");
    s.scan_columns();
    EXPECT_FALSE(s.at(settings_id("From")));
    const ImVec2 edge = s.slider("Edge");
    s.double_click(edge);
    EXPECT_EQ(std::get<MaskShape::Radial>(s.node().shape.shape).feather, 50) << "the gradient's own feather";
    EXPECT_EQ(s.mask().feather, 0);
    // This point lies at the track's upper end, so a single press takes the value from 50 to the
    // limit of 100.
    s.click(ImVec2(s.right - 52, edge.y));
    EXPECT_EQ(std::get<MaskShape::Radial>(s.node().shape.shape).feather, 100);

    // A linear part: no range slider at all, the part's own rows still there.
    s.show(mask_with({part("g1", "Linear gradient", MaskShape{MaskShape::Linear{{0.5f, 0.1f}, {0.5f, 0.6f}}})}), "g1");
    s.scan_columns();
    for (const char* l : {"Edge", "Range", "Softness", "From", "Near"}) EXPECT_FALSE(s.at(settings_id(l))) << l;
    EXPECT_TRUE(s.at(settings_id("Part opacity")));
    EXPECT_TRUE(s.at(settings_id("Invert part")));
}

TEST(MaskSettings, SwitchesCombineAndTheLastChangeOfAFrame) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    SettingsApp s(harness);
    s.show(mask_with({part("l1", "Brightness range", MaskShape{MaskShape::Luma{60, 100, 30}})}), "l1");
    s.scan_columns();
    // Counted after show(), so the "start" step is not among the labels compared below.
    const std::size_t before = s.rows();
    s.click(s.on_row("Invert part"));
    EXPECT_TRUE(s.node().invert);
    EXPECT_FALSE(s.mask().invert);
    s.click(s.on_row("Invert"));
    EXPECT_TRUE(s.mask().invert);
    s.click(s.combine("Subtract"));
    EXPECT_EQ(s.node().op, MaskOp::Subtract);
    // The selected mode clicked again: nothing.
    s.click(s.combine("Subtract"));
    s.click(s.combine("Intersect"));
    EXPECT_EQ(s.node().op, MaskOp::Intersect);
    // Five clicks but four steps: the second click on "Subtract" changed nothing and recorded
    // nothing.
    EXPECT_EQ(s.labels(before),
              (std::vector<std::string>{"Mask: combine", "Mask: combine", "Mask: inverted", "Mask: inverted"}));

    // "Show the mask (O)": the overlay on, no step.
    s.app.mask_overlay = false;
    const std::size_t rows = s.rows();
    s.click(s.on_row("Show the mask (O)"));
    EXPECT_TRUE(s.app.mask_overlay);
    EXPECT_EQ(s.rows(), rows);

    // "Feather" reset by a double click and "Invert" below it flipped (by the toolkit's activation,
    // as a key would) in the same frame: one step under the later control's label.
    s.mask().feather = 40;
    s.app.commit_history("feather set");
    harness.frames(2);
    const std::size_t frame_before = s.rows();
    const ImVec2 feather = s.slider("Feather");
    // The first half of the double click. The activation is queued before the second press, so the
    // next frame handles both: the slider resets, then the switch drawn below it flips, and its
    // label names the single step.
    harness.click(feather);
    ImGui::ActivateItem(settings_id("Invert"));
    harness.press(feather);
    harness.release(feather);
    harness.frames(2);
    EXPECT_EQ(s.mask().feather, 0);
    EXPECT_FALSE(s.mask().invert) << "the switch flipped back in the same frame";
    EXPECT_EQ(s.labels(frame_before), std::vector<std::string>{"Mask: inverted"});
}

TEST(MaskSettings, ASelectedIdTheMaskLacksShowsOnlyTheWholeMask) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    SettingsApp s(harness);
    // The part is still in the mask; it is the selection that names no part. The part's rows must
    // go while those of the whole mask stay.
    s.show(mask_with({part("l1", "Brightness range", MaskShape{MaskShape::Luma{60, 100, 30}})}), "gone");
    s.scan_columns();
    for (const char* l : {"From", "Part opacity", "Invert part", "Intersect"}) EXPECT_FALSE(s.at(settings_id(l))) << l;
    for (const char* l : {"Feather", "Edge shift", "Density", "Invert", "Show the mask (O)", "##mask-view"})
        EXPECT_TRUE(s.at(settings_id(l))) << l;
    // No part selected at all: the same.
    s.show(mask_with({part("l1", "Brightness range", MaskShape{MaskShape::Luma{60, 100, 30}})}), std::nullopt);
    s.scan_columns();
    EXPECT_FALSE(s.at(settings_id("Part opacity")));
    EXPECT_TRUE(s.at(settings_id("Feather")));
}

TEST(MaskSettings, ThePartsOwnRowsByKind) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    SettingsApp s(harness);
    // An object part without clicks: "Pick on photo" alone.
    s.show(mask_with({part("o1", "Click an object", MaskShape{MaskShape::Object{}})}), "o1");
    s.scan_columns();
    ASSERT_TRUE(s.at(settings_id("Pick on photo")));
    const ImVec2 pick = *s.at(settings_id("Pick on photo"));
    // The centre of the second button: past the first button's width and a gap of 6. The absence
    // of "Clear clicks" counts for something because this very column is scanned.
    const float clear_x = s.left + ui::widgets::theme_button_size("Pick on photo").x + 6 +
                          ui::widgets::theme_button_size("Clear clicks").x / 2;
    s.scan(clear_x);
    EXPECT_FALSE(s.at(settings_id("Clear clicks")));
    s.click(pick);
    EXPECT_TRUE(s.app.edit.clicking_object);
    s.click(pick);
    EXPECT_FALSE(s.app.edit.clicking_object);

    // With clicks: "Clear clicks" empties the clicks and the picture, one step.
    s.show(mask_with({part("o1", "Click an object",
                           MaskShape{MaskShape::Object{{{0.2f, 0.3f, 1}, {0.4f, 0.5f, 0}}, "ai-results/7-object-n1-1.png"}})}),
           "o1");
    s.scan(clear_x);
    ASSERT_TRUE(s.at(settings_id("Clear clicks")));
    const std::size_t before = s.rows();
    s.click(*s.at(settings_id("Clear clicks")));
    // Equal to an empty object shape, so the clicks and the picture's path are both gone, under
    // one step.
    EXPECT_EQ(s.node().shape, MaskShape{MaskShape::Object{}});
    EXPECT_EQ(s.labels(before), std::vector<std::string>{"Mask: object cleared"});

    // A brush part: "Paint" switches the brush, the recipe stays.
    s.show(mask_with({part("b1", "Brush", MaskShape{MaskShape::Brush{}})}), "b1");
    s.scan_columns();
    ASSERT_TRUE(s.at(settings_id("Paint")));
    const Recipe kept = s.app.recipe;
    const std::size_t rows = s.rows();
    // Switched off first, so that the click has a known state to change.
    s.app.brush_active = false;
    s.click(*s.at(settings_id("Paint")));
    EXPECT_TRUE(s.app.brush_active);
    s.app.brush_active = false;
    harness.frames(2);
    EXPECT_EQ(s.app.recipe, kept);
    EXPECT_EQ(s.rows(), rows);

    // A new colour part: its starting colour's swatch and the eyedropper that flips the pick.
    s.show(mask_with({part("c1", "Color range", MaskShape{MaskShape::Color{{0.18f, 0.18f, 0.18f}, 30, 40}})}), "c1");
    // Across the row: the word "Color", a gap of 8, a swatch 18 wide, a gap of 6, then half the
    // icon button. The swatch's centre below uses the same sum, stopping 9 into the swatch.
    const float icon_x = s.left + ui::theme::measure(TextStyle::Small, "Color").x + 8 + 18 + 6 +
                         ui::widgets::icon_button_size(ui::views::edit_panel::kMaskIcon).x / 2;
    s.scan(icon_x);
    const auto icon = s.at(eyedropper_id());
    ASSERT_TRUE(icon);
    const ImVec2 swatch(s.left + ui::theme::measure(TextStyle::Small, "Color").x + 8 + 9, icon->y);
    EXPECT_EQ(harness.pixel(std::uint32_t(swatch.x), std::uint32_t(swatch.y)), (Pixel{118, 118, 118, 255}));
    s.app.edit.picking_mask_color = false;
    s.click(*icon);
    EXPECT_TRUE(s.app.edit.picking_mask_color);
    // Moved away before the pixel is read, so that the hover look does not mix with the selected
    // look.
    harness.move_to(ImVec2(4, float(kH) - 4));
    const auto& p = ui::theme::dark_palette();
    // Shown selected: the accent's soft square behind the icon.
    EXPECT_TRUE(harness.pixel(std::uint32_t(icon->x - 7), std::uint32_t(icon->y - 7)).near(
        testing::over(ui::gui::faded(p.accent, 36.0f / 255), p.panel), 2));
    // After a pick the swatch shows the picked colour.
    std::get<MaskShape::Color>(s.node().shape.shape).color = {0.6274039f, 0.0690973f, 0.0163914f};
    harness.frames(2);
    EXPECT_EQ(harness.pixel(std::uint32_t(swatch.x), std::uint32_t(swatch.y)), (Pixel{255, 0, 0, 255}));
    s.click(*icon);
    EXPECT_FALSE(s.app.edit.picking_mask_color);
}

// The newest open popup window.
ImGuiWindow* open_popup() {
    ImGuiWindow* popup = nullptr;
    // ImGui keeps its windows from back to front, so the last match is the topmost popup. The
    // check on Active leaves out popups that were closed but are still in the list.
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
    return popup;
}

// Where the pointer hovers `id` in the popup, moving down its middle.
std::optional<ImVec2> in_popup(testing::UiHarness& h, ImGuiWindow* popup, ImGuiID id) {
    const float x = popup->Pos.x + popup->Size.x / 2;
    for (float y = popup->Pos.y + 2; y < popup->Pos.y + popup->Size.y - 2; y += 2) {
        h.move_to(ImVec2(x, y));
        // Returns a point 2 further down than the first hit, which may lie on the entry's very
        // edge.
        if (GImGui->HoveredId == id) return ImVec2(x, y + 2);
    }
    return std::nullopt;
}

TEST(MaskSettings, TheViewDropDownAndTheColourButton) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    SettingsApp s(harness);
    s.show(mask_with({part("l1", "Brightness range", MaskShape{MaskShape::Luma{60, 100, 30}})}), "l1");
    s.scan_columns();
    const ImVec2 combo = s.on_row("##mask-view");
    const std::size_t rows = s.rows();
    // Opens the drop-down and clicks an entry found by its id within the popup. The asserts leave
    // just this lambda, so a missing entry marks the test as failed and the test goes on.
    const auto choose = [&](const char* entry) {
        s.click(combo);
        ImGuiWindow* popup = open_popup();
        ASSERT_TRUE(popup);
        const auto at = in_popup(harness, popup, popup->GetID(entry));
        ASSERT_TRUE(at) << entry;
        s.click(*at);
    };
    // "Mask only" with the overlay off: stored, the overlay on, a render asked for.
    s.app.mask_overlay = false;
    s.app.preview_dirty = false;
    choose("Mask only");
    EXPECT_EQ(s.app.mask_view, ui::MaskView::MaskOnly);
    EXPECT_TRUE(s.app.mask_overlay);
    ASSERT_TRUE(s.app.overlay);
    EXPECT_EQ(s.app.overlay->style, ui::OverlayStyle::Grey);
    // The entry already shown: nothing changes.
    s.app.mask_overlay = false;
    choose("Mask only");
    EXPECT_EQ(s.app.mask_view, ui::MaskView::MaskOnly);
    EXPECT_FALSE(s.app.mask_overlay);
    choose("On black");
    EXPECT_EQ(s.app.mask_view, ui::MaskView::OnBlack);
    EXPECT_EQ(s.app.overlay->style, ui::OverlayStyle::BlackOutside);

    // The colour: the picker's top-left corner is white; the overlay stays as it was.
    s.app.mask_overlay = false;
    EXPECT_FALSE(s.app.mask_overlay_color);
    // Past the drop-down's 120 and a gap of 6, then 8 into the colour button, which neither usual
    // column crosses.
    s.scan(s.left + 120 + 6 + 8);
    const auto button = s.at(colour_button_id());
    ASSERT_TRUE(button);
    EXPECT_NEAR(button->y, combo.y, 2) << "beside the drop-down";
    s.click(*button);
    ImGuiWindow* picker = open_popup();
    ASSERT_TRUE(picker);
    // The content starts with the saturation and value square, whose top-left corner is saturation
    // 0 at full value, hence white in any hue.
    s.click(picker->DC.CursorStartPos);
    EXPECT_EQ(s.app.mask_overlay_color, (std::array<float, 3>{1, 1, 1}));
    EXPECT_FALSE(s.app.mask_overlay);
    ASSERT_TRUE(s.app.overlay);
    EXPECT_EQ(s.app.overlay->color, s.app.mask_overlay_color);
    EXPECT_EQ(s.rows(), rows) << "the overlay's look records no step";
}

// ---- The overlay rendered ----

// The mean of the display texture's pixels over rows [y0, y1) of its height, the middle half across.
std::array<double, 3> shown_mean(ui::App& app, float y0, float y1) {
    // Reads back four bytes per pixel and averages each colour channel on the 0 to 255 scale,
    // leaving alpha out. At a width of 800, columns 200 to 599 are used, which keeps the side
    // edges out of the mean.
    const auto& shown = *app.display_texture;
    auto pixels = app.engine->read_texture(shown.texture, 4);
    EXPECT_TRUE(pixels);
    std::array<double, 3> sum{0, 0, 0};
    if (!pixels) return sum;
    const std::uint32_t w = shown.texture.width, h = shown.texture.height;
    std::size_t n = 0;
    for (auto y = std::uint32_t(y0 * float(h)); y < std::uint32_t(y1 * float(h)); ++y)
        for (std::uint32_t x = w / 4; x < 3 * w / 4; ++x, ++n)
            for (int c = 0; c < 3; ++c) sum[c] += (*pixels)[(std::size_t{y} * w + x) * 4 + c];
    // A band too thin to hold a row gives zeros instead of a division by zero.
    for (double& v : sum) v /= double(std::max<std::size_t>(n, 1));
    return sum;
}

TEST(MaskOverlayRendered, TheFourViewsAndAChosenColour) {
    VANTOREL_UI_HARNESS(harness, kW, 900);
    SettingsApp s(harness);
    // The top masked: the gradient runs from full at 15 % to none at 55 %.
    s.show(mask_with({part("t1", "Top", MaskShape{MaskShape::Linear{{0.5f, 0.15f}, {0.5f, 0.55f}}})}), "t1");
    s.app.mask_overlay = true;
    // The fields are set directly, without a click, so two frames pass first for the app to notice
    // the change and mark the preview. Waiting at once could find the mark still clear and read
    // the old picture.
    const auto rendered = [&] {
        harness.frames(2);
        return drain_until(s.app, harness.gui(), [&] {
            harness.frame();
            return !s.app.preview_dirty;
        });
    };
    ASSERT_TRUE(rendered());
    const auto tint = s.app.overlay;
    ASSERT_TRUE(tint);
    // The band lies below the gradient's end, so the mask is empty there and the photo shows
    // without tint. Its grey is the reference for the later views.
    const std::array<double, 3> grey_bottom = shown_mean(s.app, 0.85f, 0.98f);
    ASSERT_GT(grey_bottom[0], 60) << "the grey photo";

    s.app.mask_view = ui::MaskView::OnBlack;
    ASSERT_TRUE(rendered());
    EXPECT_EQ(s.app.overlay->style, ui::OverlayStyle::BlackOutside);
    for (double v : shown_mean(s.app, 0.85f, 0.98f)) EXPECT_LT(v, 2) << "the unmasked bottom black";
    // The mask is full here, so the photo should show through unchanged. It can be compared with
    // the bottom because the photo is an even grey and the Light edit is at its defaults.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown_mean(s.app, 0.01f, 0.1f)[c], grey_bottom[c], 3) << "the top as it is";

    s.app.mask_view = ui::MaskView::OnWhite;
    ASSERT_TRUE(rendered());
    for (double v : shown_mean(s.app, 0.85f, 0.98f)) EXPECT_GT(v, 253) << "the unmasked bottom white";

    s.app.mask_view = ui::MaskView::MaskOnly;
    ASSERT_TRUE(rendered());
    for (double v : shown_mean(s.app, 0.85f, 0.98f)) EXPECT_LT(v, 2) << "no mask: black";
    const auto top = shown_mean(s.app, 0.01f, 0.1f);
    for (double v : top) EXPECT_GT(v, 253) << "the full mask white";
    // Centred on 35 %, halfway between 15 % and 55 %, where the mask is about half. The wide
    // limits ask for a middle tone without fixing the gradient's curve.
    const auto middle = shown_mean(s.app, 0.33f, 0.37f);
    EXPECT_GT(middle[0], 40);
    EXPECT_LT(middle[0], 215);
    EXPECT_NEAR(middle[0], middle[1], 1) << "grey";
    EXPECT_NEAR(middle[0], middle[2], 1) << "grey";

    // A chosen colour tints the masked top with it.
    s.app.mask_view = ui::MaskView::Color;
    s.app.mask_overlay_color = std::array<float, 3>{0, 0, 1};
    ASSERT_TRUE(rendered());
    const auto blue = shown_mean(s.app, 0.01f, 0.1f);
    // Over grey, the blue tint lifts blue above red while red and green stay equal; the unmasked
    // bottom must keep its grey.
    EXPECT_GT(blue[2] - blue[0], 60) << "blue over the top";
    EXPECT_NEAR(blue[0], blue[1], 3);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown_mean(s.app, 0.85f, 0.98f)[c], grey_bottom[c], 3);
}

// ---- Looked at ----

TEST(MaskSettingsShots, AColourPartsSettingsInBothThemes) {
    for (const bool dark : {true, false}) {
        // Opened inside the loop, so each theme starts from a fresh harness and app, and nothing
        // carries over from the dark shot to the light one.
        VANTOREL_UI_HARNESS(harness, kW, 900);
        SettingsApp s(harness);
        s.app.dark = dark;
        Mask m = mask_with({part("a1", "Sky", MaskShape{MaskShape::Ai{AiTarget::Sky}}),
                            part("c1", "Color range", MaskShape{MaskShape::Color{{0.05f, 0.2f, 0.6f}, 30, 40}})});
        // The selected colour part subtracts, so the shot shows a combine button other than the
        // default as selected, along with the active eyedropper.
        m.nodes[1].op = MaskOp::Subtract;
        m.feather = 12;
        s.show(m, "c1");
        s.app.edit.picking_mask_color = true;
        harness.move_to(ImVec2(4, 896));
        harness.frames(2);
        // Keeps a picture for a person to look at and compares no pixels; the two names keep one
        // theme's shot from replacing the other's.
        testing::keep_shot(harness, dark ? "mask_settings_colour_dark" : "mask_settings_colour_light");
    }
}

}  // namespace
}  // namespace vantorel::ui_test
