/*
 * Drives the masks section of a running app with a pointer and checks the recipe, the history
 * rows, the status text and the drawn pixels. MaskApp opens the edit view and puts a recipe in;
 * Layout then reads the drawn panel and repeats its spacing arithmetic to find where to click.
 * Because Layout reads finished frames, a recipe has to be set and drawn before of_frame(), and
 * block tops have to be computed again once a block above gains, loses or drops its parts. Checks
 * on history count rows from a number taken after the starting recipe was committed. Tests that
 * need no clicks call the app's actions directly, and the preview tests read the shown texture
 * back from the engine.
 */
#include "vantorel/ui/views/masks/masks_ui.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui_shots.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"
#include "vantorel/ui/views/masks/layers_ui.hpp"

namespace vantorel::ui_test {
namespace {

namespace masks_ui = ui::views::masks_ui;
namespace edit_panel = ui::views::edit_panel;
using testing::pixel_of;
using ui::theme::Palette;
using ui::theme::TextStyle;
using K = MaskTarget::Kind;

// The panel tests use fixed resting points for the pointer, such as (700, 860) and (10, 850),
// which have to stay inside a window of this size.
constexpr std::uint32_t kW = 1440, kH = 900, kTallH = 1300;

// Ids are given by the test, so a check can tell a part that was kept from one that was made anew.
// The default shape is a line from the top centre to the bottom centre of the photo, unlike the
// one quick-add starts with.
MaskNode node(std::string id, std::string name, MaskShape shape = MaskShape{MaskShape::Linear{{0.5f, 0}, {0.5f, 1}}},
              MaskOp op = MaskOp::Add) {
    MaskNode n;
    n.id = std::move(id);
    n.name = std::move(name);
    n.op = op;
    n.shape = std::move(shape);
    return n;
}

// Called with no nodes it gives a mask without parts, which the section still lists, as opposed to
// an edit that has no mask at all.
Mask mask_of(std::vector<MaskNode> nodes) {
    Mask m;
    m.nodes = std::move(nodes);
    return m;
}

// The edit's id comes from Edit::new_, so tests read it back from the recipe instead of naming it.
// std::nullopt makes an edit without a mask, Mask{} one whose mask has no parts.
Edit masked(std::string tool, std::optional<Mask> mask) {
    Edit e = Edit::new_(tool, tools::default_params(tool));
    e.mask = std::move(mask);
    return e;
}

// History rows stand newest first, so the rows added since `before` are at the front: with 1 row
// before and 3 now, rows 0 and 1 are returned, the latest first. Adding on the left of the
// comparison, not subtracting from the size, keeps the unsigned count from wrapping if the history
// got shorter, and the result is then empty.
std::vector<std::string> labels_since(const ui::App& app, std::size_t before) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i + before < app.history_rows.size(); ++i) out.push_back(app.history_rows[i].label);
    return out;
}

// Where the section's controls lie, found from the left tab body's start as the section lays out.
struct Layout {
    // Screen position where the tab body's content begins; the positions below are offsets from
    // it, so they can go straight to the harness.
    ImVec2 start;
    float width = 0;

    // Height at which the panel put the section, read from the window's own storage. It stays 0 if
    // the panel has stored nothing under the key.
    float masks_top = 0;

    // The masks section's top comes after the layer cards and the base photo's row.
    static Layout of_frame() {
        // The toolkit builds a child window's name from its parent's name and its own, so the id
        // is searched for inside the name instead of compared with it. The values are those of the
        // last drawn frame.
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find(ui::views::kLeftTabBodyId) != std::string_view::npos)
                return {w->DC.CursorStartPos, w->ContentRegionRect.Max.x - w->DC.CursorStartPos.x,
                        w->StateStorage.GetFloat(w->GetID(edit_panel::kMasksTopKey))};
        // This failure does not stop the test: it goes on with zero positions, so later failed
        // clicks in the same test follow from this one.
        ADD_FAILURE() << "no left tab body";
        return {};
    }
    float row() const { return masks_top; }
    // The heading is as tall as the taller of its caption and its "+", and 14 pixels of gaps
    // follow. A section at 300 with a heading of 18 puts the first quick-add button at 332.
    float quick_top() const {
        const float h = std::max(ui::theme::measure(TextStyle::Overline, "MASKS").y,
                                 ui::theme::measure(TextStyle::Body, "+").y);
        return row() + h + 4 + 6 + 4;
    }
    // The centre of the quick-add row's button `n` (0..5), and the row's bottom.
    std::pair<ImVec2, float> quick(int n) const {
        // Replays the row's line breaking, because the place of a button depends on the widths of
        // those before it. Index 6 gives the "+ More" button, which the menu tests use. The bottom
        // does not depend on `n`, so block_tops() may ask with any index.
        const char* texts[] = {"+ Subject", "+ Sky", "+ People", "+ Brush", "+ Linear", "+ Radial"};
        float x = start.x, y = quick_top(), line = 0;
        ImVec2 centre;
        for (int i = 0; i < 7; ++i) {
            // "+ More" is sized as small text with the fixed button height, not as a themed
            // button; with the wrong width it could break onto another line than the one drawn.
            const ImVec2 s = i < 6 ? ui::widgets::theme_button_size(texts[i])
                                   : ImVec2(ui::theme::measure(TextStyle::Small, "+ More").x,
                                            ui::theme::Metrics::button_height);
            // A button wraps when it would pass the right edge, unless it is the first of its
            // line, which would otherwise leave an empty line above it. With a width of 300 and
            // buttons of 90, the starts are 0, 94 and 188; the fourth would reach 372 and goes to
            // the next line.
            if (x > start.x && x + s.x > start.x + width) {
                x = start.x;
                y += line + 4;
                line = 0;
            }
            if (i == n) centre = ImVec2(x + s.x / 2, y + s.y / 2);
            x += s.x + 4;
            // The next line starts below the tallest button of this one, and the last line's
            // height gives the row's bottom.
            line = std::max(line, s.y);
        }
        return {centre, y + line};
    }
    float header_h(std::string_view title) const {
        return std::max(ui::widgets::icon_button_size(edit_panel::kMaskIcon).y,
                        ui::theme::measure(TextStyle::CardTitle, title).y);
    }
    // Block tops for masks with these part counts.
    std::vector<float> block_tops(const std::vector<std::pair<std::string, std::size_t>>& blocks) const {
        // Every block above counts, so the list has to name the section's blocks in drawn order,
        // with titles, as a title's height can set the header's. With a header of 22, a block of
        // two parts takes 6 + 22 + 52 + 6 + 12 = 98 pixels up to the next top, and one without
        // parts 46.
        std::vector<float> tops;
        float top = quick(0).second + 8;
        for (const auto& [title, parts] : blocks) {
            tops.push_back(top);
            top += 6 + header_h(title) + parts * 26.0f + 6 + 12;
        }
        return tops;
    }
    // A point on the title's first letters, so it hits the title whatever its length.
    ImVec2 title_at(float top) const { return {start.x + 6 + 4, top + 6 + 6}; }
    float right() const { return start.x + width - 6; }
    // Header icons from the right: 0 delete, 1 paste, 2 copy; 3 the "+" menu.
    ImVec2 header_icon(float top, std::string_view title, int n) const {
        // Each icon takes its width plus 2, counted from the right edge. With the edge at 300 and
        // icons of 20, the centres are 290 for delete, 268 for paste and 246 for copy. The "+" is
        // text, not an icon, so it is placed by its measured width: 8 wide, its centre is 300 - 66
        // - 8 - 4 + 4 = 226.
        const ImVec2 s = ui::widgets::icon_button_size(edit_panel::kMaskIcon);
        const float h = header_h(title);
        if (n == 3) {
            const ImVec2 plus = ui::theme::measure(TextStyle::Body, "+");
            return {right() - 3 * (s.x + 2) - plus.x - 4 + plus.x / 2, top + 6 + h / 2};
        }
        return {right() - n * (s.x + 2) - s.x / 2, top + 6 + h / 2};
    }
    // Rows follow each other every 26 pixels below the header. With a header of 22, the first
    // row's middle is 43 below the block's top and the second's 69.
    float part_mid(float top, std::string_view title, std::size_t i) const {
        return top + 6 + header_h(title) + 4 + i * 26.0f + 11;
    }
    // The part row's controls: the name's left part (after the combine button when shown), the switch, delete.
    ImVec2 part_name(float top, std::string_view title, std::size_t i, std::optional<MaskOp> combine) const {
        // `combine` has to be the operation the row shows at that moment: the button's text, and
        // so its width, changes with it and moves the name. Pass std::nullopt for a first part
        // that adds, which has no button.
        float x = start.x + 6 + 10;
        if (combine) x += ui::widgets::theme_button_size(masks_ui::combine_text(*combine)).x + 6;
        return {x + 4, part_mid(top, title, i)};
    }
    // Eight pixels into the button, near its left end, so the point still hits after a click has
    // changed the text and the width. On a row without the button the same point falls on the
    // name.
    ImVec2 combine(float top, std::string_view title, std::size_t i) const {
        return {start.x + 6 + 10 + 8, part_mid(top, title, i)};
    }
    ImVec2 part_switch(float top, std::string_view title, std::size_t i) const {
        // Counted from the right edge: the delete icon, a gap of 4, then half the switch.
        const float icon = ui::widgets::icon_button_size(edit_panel::kMaskIcon).x;
        return {right() - icon - 4 - ui::theme::Metrics::switch_width / 2, part_mid(top, title, i)};
    }
    ImVec2 part_delete(float top, std::string_view title, std::size_t i) const {
        const float icon = ui::widgets::icon_button_size(edit_panel::kMaskIcon).x;
        return {right() - icon / 2, part_mid(top, title, i)};
    }
};

// An App in the edit view with the Layers tab open and its picture shown.
struct MaskApp {
    // Declared before `app`, which refers to the app inside it: members are initialised in this
    // order, so swapping the two would bind the reference through an unbuilt object.
    Framed f;
    ui::App& app;
    testing::UiHarness& harness;
    explicit MaskApp(testing::UiHarness& h) : f(h, ui::ViewMode::Edit), app(*f.app), harness(h) {
        // The picture is loaded in the background, so the constructor waits until the loaded
        // source belongs to the open photo, then lets the panel draw. EXPECT is used because
        // gtest's ASSERT returns from the function, which a constructor does not allow.
        EXPECT_TRUE(drain_until(app, h.gui(), [&] { return app.source_photo == app.open_photo_id; }));
        h.frames(3);
    }
    // Takes the recipe by value, so the caller's copy keeps its ids and masks for later
    // comparison. The "start" step gives undo a state to return to; take the row count after this
    // call. The two frames draw the new recipe, which Layout::of_frame() depends on.
    void set_recipe(Recipe r) {
        app.recipe = std::move(r);
        app.commit_history("start");
        harness.frames(2);
    }
    std::size_t rows() const { return app.history_rows.size(); }
    // The extra frames let the panel draw the changed recipe before the next position is used. To
    // look at the state right after the release, call the harness's click instead.
    void click(ImVec2 at) {
        harness.click(at);
        harness.frames(2);
    }
};

// ---- Lists and texts ----

TEST(MaskTargets, EditsThenLayerEditsThenLayersTitledByToolAndLayer) {
    // Covers which masks are listed and in what order: a mask without parts counts, an edit or a
    // layer without a mask is left out, and the masks of a layer's edits come before the layer's
    // own.
    Recipe r;
    r.edits = {masked("light", mask_of({node("a", "A")})), masked("color", std::nullopt)};
    r.edits.push_back(masked("light", mask_of({})));
    // Changed only after the edit was made, so that default_params() is asked about a real tool. A
    // tool that is not found is titled by its raw id.
    r.edits.back().tool = "no-such-tool";
    Layer l;
    l.id = "L1";
    l.name = "Sky layer";
    l.edits = {masked("color", mask_of({node("b", "B")}))};
    l.mask = mask_of({node("c", "C")});
    Layer plain;
    plain.id = "L2";
    plain.name = "Plain";
    r.layers = {l, plain};
    // An edit inside a layer is still a target of the Edit kind, found by its own id; the layer
    // shows only in the title.
    const std::vector<masks_ui::MaskEntry> want = {
        {{K::Edit, r.edits[0].id}, std::string(tools::find("light")->label)},
        {{K::Edit, r.edits[2].id}, "no-such-tool"},
        {{K::Edit, l.edits[0].id}, "Sky layer \u203a " + std::string(tools::find("color")->label)},
        {{K::Layer, "L1"}, "Sky layer"},
    };
    EXPECT_EQ(masks_ui::mask_targets(r), want);
}

TEST(MaskBadges, InvertFeatherAndDensityRoundedAndJoined) {
    struct Case {
        bool invert;
        float feather, density;
        std::string text;
    };
    // Whether a badge shows depends on the exact value and its text on the rounded one: feather
    // 0.4 is not 0 and gives "F 0", density 99.6 is not 100 and gives "D 100". Halves go up, so
    // 12.5 reads 13 and 40.5 reads 41, where rounding to even would give 12 and 40.
    const Case cases[] = {
        {false, 0.4f, 100, "F 0"},  {false, 0, 99.6f, "D 100"}, {false, 0, 100, ""},
        {true, 0, 100, "Inv"},      {true, 12.5f, 40.5f, "Inv \u00b7 F 13 \u00b7 D 41"},
    };
    for (const Case& c : cases) {
        Mask m;
        m.invert = c.invert;
        m.feather = c.feather;
        m.density = c.density;
        EXPECT_EQ(masks_ui::badge_text(m), c.text) << c.feather << " " << c.density;
    }
    // These texts also set the width of the combine button, which Layout::part_name() measures.
    // The minus and the times signs are the typographic characters, not a hyphen and an x.
    EXPECT_EQ(masks_ui::combine_text(MaskOp::Add), "+ Add");
    EXPECT_EQ(masks_ui::combine_text(MaskOp::Subtract), "\u2212 Sub");
    EXPECT_EQ(masks_ui::combine_text(MaskOp::Intersect), "\u00d7 Int");
}

// Seven kinds come first and fourteen objects after them. The order matters beyond the menu, since
// other tests reach templates by index.
TEST(MaskTemplates, TwentyOneInMenuOrderWithTheirStartingShapes) {
    std::vector<std::string> names;
    for (const auto& t : masks_ui::kind_templates()) names.emplace_back(t.name);
    for (const auto& t : masks_ui::object_templates()) names.emplace_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Brush", "Linear gradient", "Radial gradient", "Color range",
                                               "Brightness range", "Distance range", "Click an object", "Subject",
                                               "Sky", "People", "Skin", "Hair", "Eyes", "Lips", "Water", "Plants",
                                               "Buildings", "Vehicles", "Mountains", "Ground", "Background"}));
    const auto kinds = masks_ui::kind_templates();
    EXPECT_EQ(kinds[2].shape, MaskShape{MaskShape::Radial({{0.5f, 0.5f}, {0.22f, 0.28f}, 0, 50})});
    EXPECT_EQ(kinds[3].shape, MaskShape{MaskShape::Color({{0.18f, 0.18f, 0.18f}, 30, 40})});
    EXPECT_EQ(kinds[4].shape, MaskShape{MaskShape::Luma({60, 100, 30})});
    EXPECT_EQ(kinds[5].shape, MaskShape{MaskShape::Depth({0, 40, 30})});
    // Runs parallel to the object templates. Subject stands twice: entry 0 is the subject itself,
    // and entry 13, "Background", is the same target with invert on.
    const std::vector<AiTarget> targets = {AiTarget::Subject, AiTarget::Sky,   AiTarget::Person,   AiTarget::Skin,
                                           AiTarget::Hair,    AiTarget::Eyes,  AiTarget::Lips,     AiTarget::Water,
                                           AiTarget::Plants,  AiTarget::Building, AiTarget::Vehicle,
                                           AiTarget::Mountain, AiTarget::Ground, AiTarget::Subject};
    const auto objects = masks_ui::object_templates();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i].shape, MaskShape{MaskShape::Ai{targets[i]}}) << i;
        EXPECT_EQ(objects[i].invert, i == 13) << i;
    }
    for (const auto& t : kinds) EXPECT_FALSE(t.invert);
    // Name, shape and invert come from the template, the operation from the caller. Two nodes from
    // one template get different ids, so the same part can be added twice to a mask.
    const MaskNode n = MaskNode::from_template(objects[13], MaskOp::Subtract);
    EXPECT_EQ(n.name, "Background");
    EXPECT_EQ(n.op, MaskOp::Subtract);
    EXPECT_TRUE(n.invert);
    EXPECT_TRUE(n.enabled);
    EXPECT_EQ(n.opacity, 100);
    EXPECT_NE(n.id, MaskNode::from_template(objects[13], MaskOp::Add).id);
}

// ---- Actions ----

TEST(MaskActions, PasteWithoutTargetMakesALightEditAndOneStep) {
    // A small window will do here, because the actions are called on the app and nothing is
    // clicked.
    VANTOREL_UI_HARNESS(harness, 320, 240);
    MaskApp m(harness);
    m.set_recipe(Recipe{});
    // Clicks and a result path are filled in so that the check after the paste can see them
    // dropped.
    MaskShape object{MaskShape::Object{{{0.2f, 0.3f, 1}}, "ai-results/x.png"}};
    MaskShape colour{MaskShape::Color{{0.1f, 0.2f, 0.3f}, 12, 34}};
    m.app.mask_clipboard = mask_of({node("p1", "Obj", object), node("p2", "Col", colour)});
    const std::size_t before = m.rows();
    m.app.paste_mask();
    ASSERT_EQ(m.app.recipe.edits.size(), 1u);
    // Refers into the recipe's list, so it is used only up to the undo below, which takes the edit
    // away.
    const Edit& e = m.app.recipe.edits[0];
    EXPECT_EQ(e.tool, "light");
    EXPECT_EQ(e.params, tools::default_params("light"));
    EXPECT_EQ(m.app.mask_target, (MaskTarget{K::Edit, e.id}));
    EXPECT_EQ(m.app.status_text,
              "New Light edit for this mask. Move its sliders, or choose another tool first next time.");
    EXPECT_TRUE(m.app.open_tool_sections.contains("light"));
    ASSERT_TRUE(e.mask);
    ASSERT_EQ(e.mask->nodes.size(), 2u);
    // After a paste the last of the pasted parts is the selected one.
    EXPECT_EQ(m.app.mask_part, e.mask->nodes[1].id);
    // The object part arrives without its clicks and its result path, while the colour part keeps
    // its sampled colour and both numbers.
    EXPECT_EQ(e.mask->nodes[0].shape, MaskShape{MaskShape::Object{}});
    EXPECT_EQ(e.mask->nodes[1].shape, colour);
    EXPECT_EQ(labels_since(m.app, before), std::vector<std::string>{"Mask: pasted"});
    // The step holds the edit and its mask: undone, the recipe has neither.
    m.app.undo();
    EXPECT_TRUE(m.app.recipe.edits.empty());

    // Twice more: no part id repeats, none equals an edit id.
    m.app.redo();
    m.app.paste_mask();
    // With the target cleared the next paste makes another Light edit, so ids are compared across
    // edits as well as within one mask.
    m.app.mask_target.reset();
    m.app.paste_mask();
    std::set<std::string> ids;
    std::size_t count = 0;
    for (const Edit& x : m.app.recipe.edits) {
        ids.insert(x.id);
        ++count;
        for (const MaskNode& n : x.mask->nodes) {
            ids.insert(n.id);
            ++count;
        }
    }
    // A set drops repeats, so its size equals the count only if the ids all differ. "p1" is the id
    // in the clipboard, which a paste must not reuse.
    EXPECT_EQ(ids.size(), count);
    EXPECT_FALSE(ids.contains("p1"));
}

TEST(MaskActions, PasteReplacesAndEmptyRemovesAndAGoneOwnerIsReplaced) {
    VANTOREL_UI_HARNESS(harness, 320, 240);
    MaskApp m(harness);
    Recipe r;
    r.edits = {masked("light", mask_of({node("a1", "A1"), node("a2", "A2")})),
               masked("color", mask_of({node("b1", "B1")}))};
    m.set_recipe(r);
    const MaskTarget first{K::Edit, r.edits[0].id}, second{K::Edit, r.edits[1].id};
    m.app.mask_target = first;
    m.app.mask_clipboard = mask_of({node("c1", "C1")});
    m.app.paste_mask();
    // One part where there were two: pasting replaces the target's parts and does not append to
    // them.
    ASSERT_EQ(m.app.recipe.edits[0].mask->nodes.size(), 1u);
    EXPECT_EQ(m.app.recipe.edits[0].mask->nodes[0].name, "C1");
    EXPECT_EQ(m.app.mask_part, m.app.recipe.edits[0].mask->nodes[0].id);

    // A mask without parts written to another target leaves the selection.
    const std::size_t before = m.rows();
    // Writing a mask without parts leaves the edit with no mask at all, not with an empty one.
    m.app.set_mask(second, Mask{}, "Mask: removed");
    EXPECT_FALSE(m.app.recipe.edits[1].mask);
    EXPECT_EQ(m.app.mask_target, first);
    EXPECT_TRUE(m.app.mask_part);
    // An empty clipboard mask pasted removes the target's mask and clears target and part.
    m.app.mask_clipboard = Mask{};
    m.app.paste_mask();
    EXPECT_FALSE(m.app.recipe.edits[0].mask);
    EXPECT_FALSE(m.app.mask_target);
    EXPECT_FALSE(m.app.mask_part);
    // Newest first: the step of the empty paste is still called "Mask: pasted", though its effect
    // is to remove the mask.
    EXPECT_EQ(labels_since(m.app, before), (std::vector<std::string>{"Mask: pasted", "Mask: removed"}));
    // A written mask for an owner gone is dropped unrecorded.
    m.app.set_mask({K::Edit, "gone"}, mask_of({node("z", "Z")}), "Mask: pasted");
    EXPECT_EQ(labels_since(m.app, before).size(), 2u);
    // A target whose owner was deleted is replaced by a new Light edit.
    m.app.mask_target = MaskTarget{K::Layer, "gone"};
    // The returned target names the edit just appended, so the recipe grows from two edits to
    // three and the last one is the new one.
    const MaskTarget made = m.app.ensure_mask_target();
    EXPECT_EQ(made, (MaskTarget{K::Edit, m.app.recipe.edits.back().id}));
    EXPECT_EQ(m.app.recipe.edits.size(), 3u);
}

// ---- The section, clicked ----

TEST(MasksPanel, QuickAddMakesPartsEachOneStep) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    MaskApp m(harness);
    m.set_recipe(Recipe{});
    // Off at first, so that the check below shows the click turning it on.
    m.app.mask_overlay = false;
    // Read once for the whole test: the quick-add row lies above the blocks, so parts added later
    // do not move its buttons.
    const Layout at = Layout::of_frame();
    const std::size_t before = m.rows();
    m.click(at.quick(4).first);  // "+ Linear" with no target
    // One click makes the Light edit, gives it a mask with the part, and selects both the edit and
    // the part.
    ASSERT_EQ(m.app.recipe.edits.size(), 1u);
    const Edit& e = m.app.recipe.edits[0];
    EXPECT_EQ(e.tool, "light");
    EXPECT_EQ(e.params, tools::default_params("light"));
    ASSERT_TRUE(e.mask);
    ASSERT_EQ(e.mask->nodes.size(), 1u);
    EXPECT_EQ(e.mask->nodes[0].name, "Linear gradient");
    EXPECT_EQ(e.mask->nodes[0].shape, MaskShape{MaskShape::Linear({{0.5f, 0.15f}, {0.5f, 0.55f}})});
    EXPECT_EQ(m.app.mask_part, e.mask->nodes[0].id);
    EXPECT_EQ(m.app.mask_target, (MaskTarget{K::Edit, e.id}));
    EXPECT_EQ(m.app.status_text,
              "New Light edit for this mask. Move its sliders, or choose another tool first next time.");
    EXPECT_TRUE(m.app.mask_overlay);
    EXPECT_EQ(m.app.edit.left_tab, 0);

    m.click(at.quick(0).first);  // "+ Subject" twice into the same target
    m.click(at.quick(0).first);
    // Taken again after the clicks, since adding a part can move the nodes in memory. The target
    // was set by the first click, so these parts join its mask and no second edit appears.
    const Mask& mask = *m.app.recipe.edits.at(0).mask;
    ASSERT_EQ(mask.nodes.size(), 3u);
    EXPECT_EQ(mask.nodes[1].name, "Subject");
    EXPECT_EQ(mask.nodes[1].shape, MaskShape{MaskShape::Ai{AiTarget::Subject}});
    EXPECT_EQ(mask.nodes[1].op, MaskOp::Add);
    EXPECT_NE(mask.nodes[1].id, mask.nodes[2].id);
    EXPECT_EQ(m.app.mask_part, mask.nodes[2].id);
    EXPECT_EQ(m.app.recipe.edits.size(), 1u);
    // Three clicks, three rows, newest first; the click that also had to make the edit still
    // recorded a single step.
    EXPECT_EQ(labels_since(m.app, before),
              (std::vector<std::string>{"Mask: Subject", "Mask: Subject", "Mask: Linear gradient"}));
    // The preview overlays the target's mask.
    ASSERT_TRUE(m.app.overlay);
    EXPECT_EQ(m.app.overlay->mask, mask);

    m.click(at.quick(3).first);  // "+ Brush" switches the brush on
    EXPECT_TRUE(m.app.brush_active);
}

TEST(MasksPanel, BlocksSelectCombineSwitchAndDelete) {
    // Tall enough that the layer's card, the blocks and the part settings need no scroll bar.
    VANTOREL_UI_HARNESS(harness, kW, kTallH);
    MaskApp m(harness);
    Recipe r;
    r.edits = {masked("light", mask_of({node("a1", "Sky part"), node("a2", "Ground part")}))};
    Layer l;
    l.id = "L1";
    l.name = "Layer";
    // The layer's sole part subtracts and has its own id and name, so the paste further down can
    // be recognised by its name and its id seen to change.
    l.mask = mask_of({node("c1", "Only", MaskShape{MaskShape::Linear{}}, MaskOp::Subtract)});
    r.layers = {l};
    m.set_recipe(r);
    const std::string t0(tools::find("light")->label), t1 = "Layer";
    const Layout at = Layout::of_frame();
    // Edits come before layers in the section, so the edit's block is listed first.
    const auto tops = at.block_tops({{t0, 2}, {t1, 1}});
    const MaskTarget edit_target{K::Edit, r.edits[0].id}, layer_target{K::Layer, "L1"};
    const std::size_t before = m.rows();

    // The title selects the last part.
    m.click(at.title_at(tops[0]));
    EXPECT_EQ(m.app.mask_target, edit_target);
    EXPECT_EQ(m.app.mask_part, "a2");
    // A part name selects that part, in the accent colour on the selected block's fill.
    m.click(at.part_name(tops[0], t0, 0, std::nullopt));
    EXPECT_EQ(m.app.mask_part, "a1");
    const Palette& p = ui::theme::dark_palette();
    // Two pixels in and three down lies inside the block's fill, left of its text. The accent fill
    // is see-through, so the expected colour is blended over the panel's, and a tolerance of 1
    // takes up the rounding.
    EXPECT_TRUE(harness.pixel(static_cast<std::uint32_t>(at.start.x + 2), static_cast<std::uint32_t>(tops[0] + 3))
                    .near(testing::over(p.accent_soft, p.panel), 1));
    // On the block's top line, which is itself see-through and drawn over the blended fill, hence
    // two blends. The other block is compared without a tolerance because its fill and border are
    // read as plain palette colours.
    EXPECT_TRUE(harness.pixel(static_cast<std::uint32_t>(at.start.x + 40), static_cast<std::uint32_t>(tops[0]))
                    .near(testing::over(p.accent_line, testing::over(p.accent_soft, p.panel)), 1));
    EXPECT_EQ(harness.pixel(static_cast<std::uint32_t>(at.start.x + 2), static_cast<std::uint32_t>(tops[1] + 3)),
              pixel_of(p.surface));
    EXPECT_EQ(harness.pixel(static_cast<std::uint32_t>(at.start.x + 40), static_cast<std::uint32_t>(tops[1])),
              pixel_of(p.border));
    testing::keep_shot(harness, "masks_panel_dark");

    // The edit's second part shows its combine button: three clicks come round.
    for (int i = 0; i < 3; ++i) m.click(at.combine(tops[0], t0, 1));
    // Each click moves on by one operation and is a step of its own, which gives the three "Mask:
    // combine" rows below.
    EXPECT_EQ(m.app.recipe.edits[0].mask->nodes[1].op, MaskOp::Add);
    // The second part of the edit's mask switched off.
    m.click(at.part_switch(tops[0], t0, 1));
    EXPECT_FALSE(m.app.recipe.edits[0].mask->nodes[1].enabled);
    EXPECT_EQ(labels_since(m.app, before), (std::vector<std::string>{"Mask: part on or off", "Mask: combine",
                                                                      "Mask: combine", "Mask: combine"}));
    // Copy the layer's mask, paste it over the edit's: target and part stay.
    m.click(at.header_icon(tops[1], t1, 2));
    EXPECT_EQ(m.app.status_text, "Mask copied \u2014 paste it on another edit or photo");
    EXPECT_EQ(m.app.mask_clipboard, m.app.recipe.layers[0].mask);
    m.click(at.header_icon(tops[0], t0, 1));
    ASSERT_EQ(m.app.recipe.edits[0].mask->nodes.size(), 1u);
    EXPECT_EQ(m.app.recipe.edits[0].mask->nodes[0].name, "Only");
    // Fresh ids are given on this path too, so the layer's part and its copy in the edit stay
    // distinct.
    EXPECT_NE(m.app.recipe.edits[0].mask->nodes[0].id, "c1");
    EXPECT_EQ(m.app.mask_target, edit_target);
    EXPECT_EQ(m.app.mask_part, "a1");
    // Deleting the only part of the selected target removes the mask and the selection.
    const auto tops2 = at.block_tops({{t0, 1}, {t1, 1}});
    m.click(at.part_delete(tops2[0], t0, 0));
    EXPECT_FALSE(m.app.recipe.edits[0].mask);
    EXPECT_FALSE(m.app.mask_target);
    EXPECT_FALSE(m.app.mask_part);
    // "Delete mask" of the layer.
    const auto tops3 = at.block_tops({{t1, 1}});
    // With the edit's mask gone its block is no longer drawn, and the layer's block has moved up
    // to the first place. That is why tops3 lists it alone.
    m.click(at.header_icon(tops3[0], t1, 0));
    EXPECT_FALSE(m.app.recipe.layers[0].mask);
    const auto labels = labels_since(m.app, before);
    // Only the three newest rows are compared; the four older ones were checked above. Deleting a
    // mask's last part is recorded as "Mask: part removed", and "Mask: removed" is the layer's
    // header button.
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 3),
              (std::vector<std::string>{"Mask: removed", "Mask: part removed", "Mask: pasted"}));
}

// Pixels of a part name's box that show `colour` (the glyphs' solid cores).
int name_ink(testing::UiHarness& h, ImVec2 left, std::string_view name, ui::gui::Rgba colour) {
    // part_name() gives a point 4 pixels into the name at its middle height, so the box starts 4
    // to the left and reaches half the text's height up and down. Blended edge pixels fall outside
    // the tolerance of 2. A count above 3 shows the name is drawn in the colour, and 0 that it is
    // not.
    const ImVec2 size = ui::theme::measure(TextStyle::CardTitle, name);
    int n = 0;
    for (float y = left.y - size.y / 2; y < left.y + size.y / 2; ++y)
        for (float x = left.x - 4; x < left.x - 4 + size.x; ++x)
            n += h.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)).near(pixel_of(colour), 2);
    return n;
}

TEST(MasksPanel, NameColoursCombineButtonsAndABlockWithoutParts) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    MaskApp m(harness);
    Recipe r;
    // The three blocks differ in their first row: one that subtracts, none at all, and one that
    // adds.
    r.edits = {masked("light", mask_of({node("s1", "First sub", MaskShape{MaskShape::Linear{}}, MaskOp::Subtract),
                                        node("s2", "Second add")})),
               masked("color", Mask{}),
               masked("light", mask_of({node("a1", "Plain first"), node("a2", "Off part")}))};
    r.edits[2].mask->nodes[1].enabled = false;
    m.set_recipe(r);
    const std::string t0(tools::find("light")->label), t1(tools::find("color")->label);
    const Layout at = Layout::of_frame();
    // The same title appears twice, as blocks are told apart by their position here and by the
    // edit's id in the app.
    const auto tops = at.block_tops({{t0, 2}, {t1, 0}, {t0, 2}});
    const Palette& p = ui::theme::dark_palette();
    const std::size_t before = m.rows();

    // A part name clicked: selected, in the accent; the other in the text colour; a part switched
    // off in the muted colour.
    const ImVec2 second = at.part_name(tops[0], t0, 1, MaskOp::Add);
    m.click(second);
    EXPECT_EQ(m.app.mask_target, (MaskTarget{K::Edit, r.edits[0].id}));
    EXPECT_EQ(m.app.mask_part, "s2");
    // Moves the pointer off the panel, so the names are read without hover colours.
    harness.move_to(ImVec2(700, 860));
    EXPECT_GT(name_ink(harness, second, "Second add", p.accent), 3);
    const ImVec2 first = at.part_name(tops[0], t0, 0, MaskOp::Subtract);
    EXPECT_EQ(name_ink(harness, first, "First sub", p.accent), 0);
    EXPECT_GT(name_ink(harness, first, "First sub", p.text), 3);
    const ImVec2 off = at.part_name(tops[2], t0, 1, MaskOp::Add);
    EXPECT_GT(name_ink(harness, off, "Off part", p.text_muted), 3);
    EXPECT_EQ(name_ink(harness, off, "Off part", p.text), 0);

    // A first part that subtracts shows its combine button; one that adds has none (the name
    // starts there and takes the click).
    m.click(at.combine(tops[0], t0, 0));
    // One click takes Subtract on to Intersect.
    EXPECT_EQ(m.app.recipe.edits[0].mask->nodes[0].op, MaskOp::Intersect);
    // Aims where a button would be. As this row has none, the click falls on the name: it selects
    // the part and leaves the operation alone.
    m.click(at.combine(tops[2], t0, 0));
    EXPECT_EQ(m.app.recipe.edits[2].mask->nodes[0].op, MaskOp::Add);
    EXPECT_EQ(m.app.mask_target, (MaskTarget{K::Edit, r.edits[2].id}));
    EXPECT_EQ(m.app.mask_part, "a1");

    // The mask without parts: a block with its header alone; its title selects no part, and
    // "Paste mask here" with nothing copied records nothing.
    m.click(at.title_at(tops[1]));
    EXPECT_EQ(m.app.mask_target, (MaskTarget{K::Edit, r.edits[1].id}));
    EXPECT_FALSE(m.app.mask_part);
    m.click(at.header_icon(tops[1], t1, 1));
    // The mask is still there without parts; an empty clipboard must not turn it into no mask.
    EXPECT_EQ(m.app.recipe.edits[1].mask, Mask{});
    // Selecting blocks and parts and the paste of nothing leave no rows, so the one combine click
    // is all that was recorded.
    EXPECT_EQ(labels_since(m.app, before), std::vector<std::string>{"Mask: combine"});
    // The third block starts where a header-only block ends.
    EXPECT_EQ(harness.pixel(static_cast<std::uint32_t>(at.start.x + 40), static_cast<std::uint32_t>(tops[2])),
              pixel_of(p.border));
}

TEST(MasksPanel, BlockMenuSubtractSkyTargetsTheBlock) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    MaskApp m(harness);
    Recipe r;
    r.edits = {masked("light", mask_of({node("a1", "A")})), masked("color", mask_of({node("b1", "B")}))};
    m.set_recipe(r);
    const std::string t0(tools::find("light")->label), t1(tools::find("color")->label);
    const Layout at = Layout::of_frame();
    const auto tops = at.block_tops({{t0, 1}, {t1, 1}});
    // The first block is the target and the second block's "+" is opened, so a part landing in the
    // second shows that the menu goes by its block, not by the selection.
    m.app.mask_target = MaskTarget{K::Edit, r.edits[0].id};
    m.click(at.header_icon(tops[1], t1, 3));
    // The popup lists "Add", "Subtract", "Intersect": hover "Subtract", then click "Sky".
    ImGuiWindow* menu = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) menu = w;
    ASSERT_TRUE(menu);
    // The distance between menu rows is the text height plus the item spacing. With 16 and 4 it is
    // 20, so a factor of 1.5 hits the middle of the second row, 30 down, and 8.5 that of the
    // ninth, 170 down.
    const float line = ImGui::GetFrameHeight() - 2 * ImGui::GetStyle().FramePadding.y + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 first = menu->DC.CursorStartPos;
    const ImVec2 subtract(first.x + 20, first.y + line * 1.5f);
    harness.move_to(subtract);
    // Hovering opens the child menu, which takes a few frames to appear.
    harness.frames(3);
    ImGuiWindow* sub = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_ChildMenu) && w->Active) sub = w;
    ASSERT_TRUE(sub);
    // "Sky" is entry 8: the seven kinds, then "Subject", "Sky"; move along to it, then click.
    const ImVec2 s0 = sub->DC.CursorStartPos;
    const ImVec2 sky(s0.x + 20, s0.y + line * 8.5f);
    // A sideways move enters the child menu without touching "Intersect", the next entry of the
    // parent, which has a child menu of its own.
    harness.move_to(ImVec2(sub->Pos.x + 20, subtract.y));
    harness.frames(2);
    harness.move_to(sky);
    harness.frames(2);
    m.click(sky);
    const Mask& mask = *m.app.recipe.edits[1].mask;
    ASSERT_EQ(mask.nodes.size(), 2u);
    EXPECT_EQ(mask.nodes[1].name, "Sky");
    EXPECT_EQ(mask.nodes[1].op, MaskOp::Subtract);
    EXPECT_EQ(m.app.mask_target, (MaskTarget{K::Edit, r.edits[1].id}));
}

TEST(MasksPanel, ShotsOfThreeBlocksInBothThemes) {
    for (const bool dark : {true, false}) {
        VANTOREL_UI_HARNESS(harness, kW, kH);
        MaskApp m(harness);
        // Set before the recipe, so the frames that set_recipe() runs are already drawn in the
        // chosen theme.
        m.app.dark = dark;
        Recipe r;
        Mask inverted = mask_of({node("a1", "Sky", MaskShape{MaskShape::Ai{AiTarget::Sky}}),
                                 node("a2", "Linear gradient", MaskShape{MaskShape::Linear{}}, MaskOp::Subtract)});
        // Mask-level badges and a part's own invert are shown together, so the picture covers
        // both.
        inverted.invert = true;
        inverted.feather = 20;
        inverted.nodes[1].invert = true;
        r.edits = {masked("light", inverted)};
        Layer l;
        l.id = "L1";
        l.name = "Adjustment 1";
        l.edits = {masked("color", mask_of({node("b1", "Brush", MaskShape{MaskShape::Brush{}})}))};
        l.mask = mask_of({node("c1", "Subject", MaskShape{MaskShape::Ai{AiTarget::Subject}}),
                          node("c2", "Radial gradient", MaskShape{MaskShape::Radial{}}, MaskOp::Intersect)});
        l.mask->nodes[1].enabled = false;
        r.layers = {l};
        m.set_recipe(r);
        // Set directly, not by clicking, so the pointer does not rest on a block when the picture
        // is taken.
        m.app.mask_target = MaskTarget{K::Edit, r.edits[0].id};
        m.app.mask_part = "a1";
        harness.frames(3);
        testing::keep_shot(harness, dark ? "masks_blocks_dark" : "masks_blocks_light");
        const Palette& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        const Layout at = Layout::of_frame();
        // The first block is enough here, because a top depends only on the blocks above it.
        const auto tops = at.block_tops({{std::string(tools::find("light")->label), 2}});
        EXPECT_TRUE(harness.pixel(static_cast<std::uint32_t>(at.start.x + 2), static_cast<std::uint32_t>(tops[0] + 3))
                        .near(testing::over(p.accent_soft, p.panel), 1));
    }
}

// ---- Menus ----

// The newest open menu window: a child menu when `child`, else a popup.
ImGuiWindow* open_menu(bool child = false) {
    // Child menus carry the popup flag as well, so the child flag has to equal `child` exactly;
    // otherwise asking for the parent could return its open child. The last match in the toolkit's
    // list wins, and null means that no such menu is open.
    ImGuiWindow* menu = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) &&
            static_cast<bool>(w->Flags & ImGuiWindowFlags_ChildMenu) == child)
            menu = w;
    return menu;
}

// One entry of an open menu found by the pointer: its id, whether the toolkit draws it disabled,
// and a height on it.
struct Entry {
    ImGuiID id;
    bool disabled;
    float y;
    // Leaves `y` out, so entries found by the pointer equal the expected ones, which are built
    // with a height of 0.
    bool operator==(const Entry& o) const { return id == o.id && disabled == o.disabled; }
};

// The entries of `menu` from top to bottom, the pointer moved down it at x.
std::vector<Entry> menu_entries(testing::UiHarness& h, ImGuiWindow* menu, float x) {
    std::vector<Entry> out;
    const float top = menu->Pos.y + 2, bottom = menu->Pos.y + menu->Size.y - 2;
    // Steps of 3 pixels hit an entry of usual height several times, and the repeats are merged by
    // id. A place without an item gives id 0 and is skipped. The stored height is 1 below the
    // first hit, so a later click does not land on the entry's edge.
    for (float y = top; y < bottom; y += 3) {
        h.move_to(ImVec2(x, y));
        const ImGuiID id = GImGui->HoveredId;
        if (id == 0 || (!out.empty() && out.back().id == id)) continue;
        out.push_back({id, GImGui->HoveredIdDisabled, y + 1});
    }
    return out;
}

// Kinds first and objects after, the order in which the menus list them.
std::vector<std::string> template_names() {
    std::vector<std::string> names;
    for (const auto& t : masks_ui::kind_templates()) names.emplace_back(t.name);
    for (const auto& t : masks_ui::object_templates()) names.emplace_back(t.name);
    return names;
}

// The entries a menu window holds for these labels, enabled.
std::vector<Entry> expected_entries(ImGuiWindow* menu, const std::vector<std::string>& labels) {
    // The toolkit derives an entry's id from its label and the menu window, so hashing the labels
    // on the same window gives the ids to expect without reading drawn text.
    std::vector<Entry> out;
    for (const std::string& l : labels) out.push_back({menu->GetID(l.c_str()), false, 0});
    return out;
}

float entry_y(const std::vector<Entry>& entries, ImGuiWindow* menu, std::string_view label) {
    // Hashes with an explicit end, because a string_view need not be zero-terminated. A missing
    // label fails the test without stopping it, and the height 0 returned is then not on the
    // menu's entry.
    for (const Entry& e : entries)
        if (e.id == menu->GetID(label.data(), label.data() + label.size())) return e.y;
    ADD_FAILURE() << "no entry " << label;
    return 0;
}

// A click beside the menus, on the panel below the blocks.
void close_menu(MaskApp& m) {
    // The toolkit closes a popup on a click outside it. The point has to be clear of the menu and
    // of the blocks' controls, which holds for the short recipe used by its callers.
    m.click(ImVec2(120, 640));
    EXPECT_FALSE(open_menu());
}

Recipe one_masked_light() {
    Recipe r;
    r.edits = {masked("light", mask_of({node("a1", "A")}))};
    return r;
}

ImVec2 heading_plus(const Layout& at) {
    // The "+" ends at the panel's right edge, and the heading's height is the same maximum as in
    // Layout::quick_top().
    const ImVec2 plus = ui::theme::measure(TextStyle::Body, "+");
    const float h = std::max(ui::theme::measure(TextStyle::Overline, "MASKS").y, plus.y);
    return {at.start.x + at.width - plus.x / 2, at.row() + h / 2};
}

TEST(MasksPanel, TheMenusListTheTwentyOneTemplatesAndPasteMaskOnlyWithAClipboard) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    MaskApp m(harness);
    const Recipe r = one_masked_light();
    m.set_recipe(r);
    const Layout at = Layout::of_frame();
    const std::vector<std::string> names = template_names();
    const std::size_t before = m.rows();

    // The heading's "+": the 21 templates, then "Paste mask" greyed while the clipboard is empty.
    m.click(heading_plus(at));
    ImGuiWindow* menu = open_menu();
    ASSERT_TRUE(menu);
    std::vector<Entry> want = expected_entries(menu, names);
    // An entry that is greyed is still found under the pointer; what sets it apart is the disabled
    // mark.
    want.push_back({menu->GetID("Paste mask"), true, 0});
    const std::vector<Entry> got = menu_entries(harness, menu, menu->Pos.x + 30);
    EXPECT_EQ(got, want);
    // A click on it does nothing.
    m.click(ImVec2(menu->Pos.x + 30, entry_y(got, menu, "Paste mask")));
    // Both the history and the whole recipe are compared, so a change made without a step would
    // show as well.
    EXPECT_EQ(m.rows(), before);
    EXPECT_EQ(m.app.recipe, r);
    close_menu(m);

    // "+ More": the same 21, and no "Paste mask" even with a mask copied.
    m.app.mask_clipboard = mask_of({node("c1", "Copied")});
    // Index 6 is "+ More".
    m.click(at.quick(6).first);
    menu = open_menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu_entries(harness, menu, menu->Pos.x + 30), expected_entries(menu, names));
    close_menu(m);

    // The heading's "+" with a mask copied: "Paste mask" enabled.
    m.click(heading_plus(at));
    menu = open_menu();
    ASSERT_TRUE(menu);
    want = expected_entries(menu, names);
    want.push_back({menu->GetID("Paste mask"), false, 0});
    EXPECT_EQ(menu_entries(harness, menu, menu->Pos.x + 30), want);
    close_menu(m);

    // The block's "+" › "Intersect": the 21 without caption.
    const auto tops = at.block_tops({{std::string(tools::find("light")->label), 1}});
    m.click(at.header_icon(tops[0], tools::find("light")->label, 3));
    menu = open_menu();
    ASSERT_TRUE(menu);
    const std::vector<Entry> modes = menu_entries(harness, menu, menu->Pos.x + 20);
    EXPECT_EQ(modes, expected_entries(menu, {"Add", "Subtract", "Intersect"}));
    ASSERT_EQ(modes.size(), 3u);
    // Resting on "Intersect" opens its child menu. The pointer then goes in at the same height
    // before it scans the child's entries from the top.
    harness.move_to(ImVec2(menu->Pos.x + 20, modes[2].y));
    harness.frames(3);
    ImGuiWindow* sub = open_menu(true);
    ASSERT_TRUE(sub);
    harness.move_to(ImVec2(sub->Pos.x + 20, modes[2].y));
    harness.frames(2);
    EXPECT_EQ(menu_entries(harness, sub, sub->Pos.x + 20), expected_entries(sub, names));
}

// An entry of the "+ More" menu clicked.
void more_entry(MaskApp& m, const Layout& at, std::string_view label) {
    // The ASSERT leaves only this helper, so after a failure the calling test still runs its own
    // checks.
    m.click(at.quick(6).first);
    ImGuiWindow* menu = open_menu();
    ASSERT_TRUE(menu);
    const std::vector<Entry> entries = menu_entries(m.harness, menu, menu->Pos.x + 30);
    m.click(ImVec2(menu->Pos.x + 30, entry_y(entries, menu, label)));
}

TEST(MasksPanel, ClickAnObjectAndBackgroundFromTheMoreMenu) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    MaskApp m(harness);
    const Recipe r = one_masked_light();
    m.set_recipe(r);
    const Layout at = Layout::of_frame();
    const MaskTarget target{K::Edit, r.edits[0].id};
    m.app.mask_target = target;
    // Leaves for the other tab and comes back. `at` was read before that, so the clicks below also
    // rely on the section returning to the same place.
    m.app.edit.left_tab = 1;
    harness.frames(2);
    m.app.edit.left_tab = 0;
    harness.frames(2);

    // With a target: the click hint stays in the toast and the object clicks are on.
    m.app.status_text.clear();
    more_entry(m, at, "Click an object");
    const Mask& mask = *m.app.recipe.edits[0].mask;
    ASSERT_EQ(mask.nodes.size(), 2u);
    EXPECT_EQ(mask.nodes[1].name, "Click an object");
    EXPECT_EQ(mask.nodes[1].shape, MaskShape{MaskShape::Object{}});
    EXPECT_TRUE(m.app.edit.clicking_object);
    EXPECT_EQ(m.app.status_text, "Click the object on the photo. Right-click or Alt-click to take areas away.");
    EXPECT_EQ(m.app.recipe.edits.size(), 1u);

    // "Background": the subject with the part's own invert on, the mask's untouched.
    more_entry(m, at, "Background");
    // Taken afresh, since adding a part can move the mask's nodes in memory.
    const Mask& after = *m.app.recipe.edits[0].mask;
    ASSERT_EQ(after.nodes.size(), 3u);
    EXPECT_EQ(after.nodes[2].name, "Background");
    EXPECT_EQ(after.nodes[2].shape, MaskShape{MaskShape::Ai{AiTarget::Subject}});
    EXPECT_TRUE(after.nodes[2].invert);
    EXPECT_EQ(after.nodes[2].op, MaskOp::Add);
    EXPECT_FALSE(after.invert);
    EXPECT_EQ(m.app.mask_part, after.nodes[2].id);
    // With 0 rows skipped the whole history is listed, and its front is the latest step.
    EXPECT_EQ(labels_since(m.app, 0).front(), "Mask: Background");

    // Without a target "Click an object" makes the Light edit: its message replaces the hint.
    m.app.mask_target.reset();
    more_entry(m, at, "Click an object");
    // Nothing was selected, so the part went into a second edit and the first kept its three
    // parts.
    ASSERT_EQ(m.app.recipe.edits.size(), 2u);
    EXPECT_EQ(m.app.status_text,
              "New Light edit for this mask. Move its sliders, or choose another tool first next time.");
}

TEST(MasksPanel, ALayerTargetTakesThePartIntoTheLayersMask) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    MaskApp m(harness);
    Recipe r;
    r.edits = {masked("light", mask_of({node("a1", "A")}))};
    Layer l;
    l.id = "L1";
    l.name = "Layer";
    l.mask = mask_of({node("c1", "First")});
    r.layers = {l};
    m.set_recipe(r);
    const Layout at = Layout::of_frame();
    const auto tops = at.block_tops({{std::string(tools::find("light")->label), 1}, {"Layer", 1}});
    m.click(at.title_at(tops[1]));
    ASSERT_EQ(m.app.mask_target, (MaskTarget{K::Layer, "L1"}));
    m.click(at.quick(1).first);  // "+ Sky"
    const Mask& mask = *m.app.recipe.layers[0].mask;
    ASSERT_EQ(mask.nodes.size(), 2u);
    EXPECT_EQ(mask.nodes[1].name, "Sky");
    EXPECT_EQ(mask.nodes[1].shape, MaskShape{MaskShape::Ai{AiTarget::Sky}});
    // The edit's mask keeps its single part and no Light edit is made: a selected layer counts as
    // a target just as an edit does.
    EXPECT_EQ(m.app.recipe.edits[0].mask->nodes.size(), 1u);
    EXPECT_EQ(m.app.recipe.edits.size(), 1u);
    EXPECT_EQ(m.app.mask_target, (MaskTarget{K::Layer, "L1"}));
    EXPECT_EQ(labels_since(m.app, 0).front(), "Mask: Sky");

    // An add from elsewhere (the History tab open, the overlay off) shows the Layers tab and the
    // overlay.
    m.app.edit.left_tab = 1;
    m.app.mask_overlay = false;
    // Called directly and checked with no frame in between, so the tab and the overlay have to
    // change within the call itself. Index 4 is "Brightness range".
    m.app.add_mask_part(masks_ui::kind_templates()[4], MaskOp::Intersect);
    EXPECT_EQ(m.app.edit.left_tab, 0);
    EXPECT_TRUE(m.app.mask_overlay);
    EXPECT_EQ(m.app.recipe.layers[0].mask->nodes.back().name, "Brightness range");
    EXPECT_EQ(m.app.recipe.layers[0].mask->nodes.back().op, MaskOp::Intersect);
    EXPECT_EQ(labels_since(m.app, 0).front(), "Mask: Brightness range");
}

TEST(MasksPanel, DeleteMaskAndAPartSwitchInOneFrameRecordOnlyTheRemoval) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    MaskApp m(harness);
    Recipe r;
    r.edits = {masked("light", mask_of({node("a1", "A"), node("a2", "B")}))};
    m.set_recipe(r);
    const std::string title(tools::find("light")->label);
    const Layout at = Layout::of_frame();
    const auto tops = at.block_tops({{title, 2}});
    // The switch of the second part, found under the pointer; switched by the toolkit's activation
    // (as a key would), which acts in the frame it is asked for.
    harness.move_to(at.part_switch(tops[0], title, 1));
    // The id under the pointer is kept, since the switch is worked through it from here on with
    // the pointer elsewhere.
    const ImGuiID switch_id = GImGui->HoveredId;
    ASSERT_NE(switch_id, 0u);
    const std::size_t before = m.rows();
    // Away from the section, so that only the activation can flip the switch.
    harness.move_to(ImVec2(10, 850));
    // Then frames for the toolkit to let the switch go, which ends the step.
    const auto activate = [&] {
        ImGui::ActivateItem(switch_id);
        harness.frames(3);
    };
    activate();
    EXPECT_FALSE(m.app.recipe.edits[0].mask->nodes[1].enabled) << "the activation switches the part";
    // The switch keeps its id once the mask was written back.
    activate();
    EXPECT_TRUE(m.app.recipe.edits[0].mask->nodes[1].enabled);
    activate();
    const std::vector<std::string> switched(3, "Mask: part on or off");
    // Three flips leave the part off and three rows behind; a fourth flip has to add none.
    EXPECT_EQ(labels_since(m.app, before), switched);

    // "Delete mask" released in the frame in which the switch flips again.
    const ImVec2 del = at.header_icon(tops[0], title, 0);
    harness.move_to(del);
    // The button goes down first and the activation is asked for while it is held, so the release
    // and the flip are handled in the same frame. The removal wins and the flip leaves no row of
    // its own.
    harness.press(del);
    ImGui::ActivateItem(switch_id);
    harness.release(del);
    harness.frames(2);
    EXPECT_FALSE(m.app.recipe.edits[0].mask);
    // Newest first: the removal on top of the three earlier flips. A fourth "Mask: part on or off"
    // row would mean the flip had been recorded too.
    std::vector<std::string> want{"Mask: removed"};
    want.insert(want.end(), switched.begin(), switched.end());
    EXPECT_EQ(labels_since(m.app, before), want);
}

TEST(MasksPanel, CopiedThenPastedOnAnotherPhotoWithFreshIds) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    MaskApp m(harness);
    Recipe r;
    const MaskShape object{MaskShape::Object{{{0.2f, 0.3f, 1}}, "ai-results/x.png"}};
    const MaskShape colour{MaskShape::Color{{0.1f, 0.2f, 0.3f}, 12, 34}};
    r.edits = {masked("light", mask_of({node("o1", "Object", object), node("k1", "Colour", colour)}))};
    m.set_recipe(r);
    const std::string title(tools::find("light")->label);
    const Layout at = Layout::of_frame();
    m.click(at.header_icon(at.block_tops({{title, 2}})[0], title, 2));
    // Copying keeps everything as it is; new ids and the emptied object are the work of the paste.
    ASSERT_EQ(m.app.mask_clipboard, r.edits[0].mask) << "copied with its ids, clicks and asset";

    // The fixture does not promise which of its photos is open, so the other one of the first two
    // is picked.
    const std::int64_t other = m.f.ids.at(0) == *m.app.open_photo_id ? m.f.ids.at(1) : m.f.ids.at(0);
    m.app.open_photo(other);
    ASSERT_TRUE(drain_until(m.app, harness.gui(), [&] { return m.app.source_photo == other; }));
    harness.frames(3);
    ASSERT_TRUE(m.app.recipe.edits.empty());
    // Counted once the second photo has loaded, so the first photo's steps play no part in the
    // comparison.
    const std::size_t before = m.rows();
    m.click(heading_plus(at));
    ImGuiWindow* menu = open_menu();
    ASSERT_TRUE(menu);
    const std::vector<Entry> entries = menu_entries(harness, menu, menu->Pos.x + 30);
    m.click(ImVec2(menu->Pos.x + 30, entry_y(entries, menu, "Paste mask")));

    ASSERT_EQ(m.app.recipe.edits.size(), 1u);
    const Edit& e = m.app.recipe.edits[0];
    EXPECT_EQ(e.tool, "light");
    ASSERT_TRUE(e.mask);
    ASSERT_EQ(e.mask->nodes.size(), 2u);
    EXPECT_NE(e.mask->nodes[0].id, "o1");
    EXPECT_NE(e.mask->nodes[1].id, "k1");
    EXPECT_NE(e.mask->nodes[0].id, e.mask->nodes[1].id);
    EXPECT_EQ(e.mask->nodes[0].shape, MaskShape{MaskShape::Object{}});
    EXPECT_EQ(e.mask->nodes[1].shape, colour);
    EXPECT_EQ(m.app.mask_target, (MaskTarget{K::Edit, e.id}));
    EXPECT_EQ(m.app.mask_part, e.mask->nodes[1].id);
    EXPECT_EQ(labels_since(m.app, before), std::vector<std::string>{"Mask: pasted"});
    // The clipboard outlives the photo: unchanged, with the first photo's ids.
    EXPECT_EQ(m.app.mask_clipboard, r.edits[0].mask);
}

// ---- Preview ----

// The display texture's mean red minus green over rows [y0, y1) of its height.
double tint(ui::App& app, float y0, float y1) {
    // Needs a shown texture, so a finished render has to be awaited first. A pixel of grey has
    // equal red and green and adds 0; one drawn halfway towards (224, 90, 90) adds (224 - 90) / 2
    // = 67.
    const auto& shown = *app.display_texture;
    auto pixels = app.engine->read_texture(shown.texture, 4);
    EXPECT_TRUE(pixels);
    if (!pixels) return 0;
    const std::uint32_t w = shown.texture.width, h = shown.texture.height;
    double sum = 0;
    std::size_t n = 0;
    // Rows are given as fractions: with 1000 rows, 0.25 to 0.5 reads rows 250 to 499. Of the
    // columns only the middle half counts, so the left and right edges have no say.
    for (auto y = std::uint32_t(y0 * float(h)); y < std::uint32_t(y1 * float(h)); ++y)
        for (std::uint32_t x = w / 4; x < 3 * w / 4; ++x, ++n) {
            const std::size_t i = (std::size_t{y} * w + x) * 4;
            sum += double((*pixels)[i]) - double((*pixels)[i + 1]);
        }
    // A range too thin to hold a row gives 0 instead of a division by zero.
    return n ? sum / double(n) : 0;
}

TEST(MasksPreview, TheOverlayTintsTheTargetsMaskAndFollowsTheTarget) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    MaskApp m(harness);
    Recipe r;
    // The two gradients mirror each other, one strong at the top, the other at the bottom. The
    // strips measured below, 0.02 to 0.12 and 0.88 to 0.98, lie outside the spans where they fade,
    // so each strip is either clearly tinted or not at all.
    r.edits = {masked("light", mask_of({node("t1", "Top", MaskShape{MaskShape::Linear{{0.5f, 0.15f}, {0.5f, 0.55f}}})})),
               masked("light", mask_of({node("b1", "Bottom", MaskShape{MaskShape::Linear{{0.5f, 0.85f}, {0.5f, 0.45f}}})}))};
    m.set_recipe(r);
    const auto rendered = [&] {
        // These frames give the app the chance to notice a target set by hand. Without them the
        // wait could end at once on the texture of the render before.
        harness.frames(2);
        return drain_until(m.app, harness.gui(), [&] {
            harness.frame();
            // The texture also has to belong to the open photo, not just exist.
            return !m.app.preview_dirty && m.app.display_texture && m.app.display_texture->photo == m.app.open_photo_id;
        });
    };
    m.app.mask_overlay = true;
    m.app.mask_target = MaskTarget{K::Edit, r.edits[0].id};
    ASSERT_TRUE(rendered());
    ASSERT_TRUE(m.app.overlay);
    EXPECT_EQ(m.app.overlay->mask, *r.edits[0].mask);
    // The grey photo drawn towards (224, 90, 90) over the top, as it is over the bottom.
    EXPECT_GT(tint(m.app, 0.02f, 0.12f), 40);
    EXPECT_LT(std::abs(tint(m.app, 0.88f, 0.98f)), 4);

    m.app.mask_target = MaskTarget{K::Edit, r.edits[1].id};
    ASSERT_TRUE(rendered());
    EXPECT_EQ(m.app.overlay->mask, *r.edits[1].mask);
    EXPECT_LT(std::abs(tint(m.app, 0.02f, 0.12f)), 4);
    EXPECT_GT(tint(m.app, 0.88f, 0.98f), 40);

    // The overlay switched off: no tint anywhere.
    m.app.mask_overlay = false;
    // The overlay flag is written from outside the panel, so the new render is asked for by hand.
    m.app.preview_dirty = true;
    ASSERT_TRUE(rendered());
    EXPECT_LT(std::abs(tint(m.app, 0.88f, 0.98f)), 4);
}

// A part added by a click, and an undo: each renders once, with the changed mask overlaid.
TEST(MasksPreview, AMaskChangeRendersOnceWithItsOverlay) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    MaskApp m(harness);
    Recipe r;
    r.edits = {masked("light", mask_of({node("t1", "Top", MaskShape{MaskShape::Linear{{0.5f, 0.15f}, {0.5f, 0.55f}}})}))};
    m.set_recipe(r);
    m.app.mask_overlay = true;
    m.app.mask_target = MaskTarget{K::Edit, r.edits[0].id};
    // Runs at least one frame and waits for the pending render, so that a later dirty mark can
    // only come from the change under test.
    const auto settled = [&] {
        return drain_until(m.app, harness.gui(), [&] {
            harness.frame();
            return !m.app.preview_dirty;
        });
    };
    ASSERT_TRUE(settled());
    const Layout at = Layout::of_frame();
    // Uses the harness's click, as MaskApp's would run two more frames and hide the state checked
    // next.
    m.harness.click(at.quick(5).first);  // "+ Radial": written back in the release frame
    // A copy, so that it can be compared with the overlay whatever happens to the recipe later.
    const Mask added = *m.app.recipe.edits[0].mask;
    ASSERT_EQ(added.nodes.size(), 2u);
    EXPECT_TRUE(m.app.preview_dirty);
    // Exactly one frame: the render has to happen in it and must not mark the preview dirty again.
    harness.frame();
    EXPECT_FALSE(m.app.preview_dirty) << "rendered a second time";
    ASSERT_TRUE(m.app.overlay);
    EXPECT_EQ(m.app.overlay->mask, added);

    // Undo goes through the same check: one frame, and the overlay shows the single-part mask from
    // the test's own copy of the recipe.
    m.app.undo();
    harness.frame();
    EXPECT_FALSE(m.app.preview_dirty);
    EXPECT_EQ(m.app.overlay->mask, *r.edits[0].mask);
}

}  // namespace
}  // namespace vantorel::ui_test
