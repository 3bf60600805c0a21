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

namespace vantorel::ui_test {
namespace {

namespace masks_ui = ui::views::masks_ui;
namespace edit_panel = ui::views::edit_panel;
using testing::pixel_of;
using ui::theme::Palette;
using ui::theme::TextStyle;
using K = MaskTarget::Kind;

constexpr std::uint32_t kW = 1440, kH = 900;

MaskNode node(std::string id, std::string name, MaskShape shape = MaskShape{MaskShape::Linear{{0.5f, 0}, {0.5f, 1}}},
              MaskOp op = MaskOp::Add) {
    MaskNode n;
    n.id = std::move(id);
    n.name = std::move(name);
    n.op = op;
    n.shape = std::move(shape);
    return n;
}

Mask mask_of(std::vector<MaskNode> nodes) {
    Mask m;
    m.nodes = std::move(nodes);
    return m;
}

Edit masked(std::string tool, std::optional<Mask> mask) {
    Edit e = Edit::new_(tool, tools::default_params(tool));
    e.mask = std::move(mask);
    return e;
}

std::vector<std::string> labels_since(const ui::App& app, std::size_t before) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i + before < app.history_rows.size(); ++i) out.push_back(app.history_rows[i].label);
    return out;
}

// Where the section's controls lie, found from the left tab body's start as the section lays out.
struct Layout {
    ImVec2 start;
    float width = 0;

    static Layout of_frame() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find(ui::views::kLeftTabBodyId) != std::string_view::npos)
                return {w->DC.CursorStartPos, w->ContentRegionRect.Max.x - w->DC.CursorStartPos.x};
        ADD_FAILURE() << "no left tab body";
        return {};
    }
    float row() const { return start.y + 14 + 4; }
    float quick_top() const {
        const float h = std::max(ui::theme::measure(TextStyle::Overline, "MASKS").y,
                                 ui::theme::measure(TextStyle::Body, "+").y);
        return row() + h + 4 + 6 + 4;
    }
    // The centre of the quick-add row's button `n` (0..5), and the row's bottom.
    std::pair<ImVec2, float> quick(int n) const {
        const char* texts[] = {"+ Subject", "+ Sky", "+ People", "+ Brush", "+ Linear", "+ Radial"};
        float x = start.x, y = quick_top(), line = 0;
        ImVec2 centre;
        for (int i = 0; i < 7; ++i) {
            const ImVec2 s = i < 6 ? ui::widgets::theme_button_size(texts[i])
                                   : ImVec2(ui::theme::measure(TextStyle::Small, "+ More").x,
                                            ui::theme::Metrics::button_height);
            if (x > start.x && x + s.x > start.x + width) {
                x = start.x;
                y += line + 4;
                line = 0;
            }
            if (i == n) centre = ImVec2(x + s.x / 2, y + s.y / 2);
            x += s.x + 4;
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
        std::vector<float> tops;
        float top = quick(0).second + 8;
        for (const auto& [title, parts] : blocks) {
            tops.push_back(top);
            top += 6 + header_h(title) + parts * 26.0f + 6 + 12;
        }
        return tops;
    }
    ImVec2 title_at(float top) const { return {start.x + 6 + 4, top + 6 + 6}; }
    float right() const { return start.x + width - 6; }
    // Header icons from the right: 0 delete, 1 paste, 2 copy; 3 the "+" menu.
    ImVec2 header_icon(float top, std::string_view title, int n) const {
        const ImVec2 s = ui::widgets::icon_button_size(edit_panel::kMaskIcon);
        const float h = header_h(title);
        if (n == 3) {
            const ImVec2 plus = ui::theme::measure(TextStyle::Body, "+");
            return {right() - 3 * (s.x + 2) - plus.x - 4 + plus.x / 2, top + 6 + h / 2};
        }
        return {right() - n * (s.x + 2) - s.x / 2, top + 6 + h / 2};
    }
    float part_mid(float top, std::string_view title, std::size_t i) const {
        return top + 6 + header_h(title) + 4 + i * 26.0f + 11;
    }
    // The part row's controls: the name's left part (after the combine button when shown), the switch, delete.
    ImVec2 part_name(float top, std::string_view title, std::size_t i, std::optional<MaskOp> combine) const {
        float x = start.x + 6 + 10;
        if (combine) x += ui::widgets::theme_button_size(masks_ui::combine_text(*combine)).x + 6;
        return {x + 4, part_mid(top, title, i)};
    }
    ImVec2 combine(float top, std::string_view title, std::size_t i) const {
        return {start.x + 6 + 10 + 8, part_mid(top, title, i)};
    }
    ImVec2 part_switch(float top, std::string_view title, std::size_t i) const {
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
    Framed f;
    ui::App& app;
    testing::UiHarness& harness;
    explicit MaskApp(testing::UiHarness& h) : f(h, ui::ViewMode::Edit), app(*f.app), harness(h) {
        EXPECT_TRUE(drain_until(app, h.gui(), [&] { return app.source_photo == app.open_photo_id; }));
        h.frames(3);
    }
    void set_recipe(Recipe r) {
        app.recipe = std::move(r);
        app.commit_history("start");
        harness.frames(2);
    }
    std::size_t rows() const { return app.history_rows.size(); }
    void click(ImVec2 at) {
        harness.click(at);
        harness.frames(2);
    }
};

// ---- Lists and texts ----

TEST(MaskTargets, EditsThenLayerEditsThenLayersTitledByToolAndLayer) {
    Recipe r;
    r.edits = {masked("light", mask_of({node("a", "A")})), masked("color", std::nullopt)};
    r.edits.push_back(masked("light", mask_of({})));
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
    EXPECT_EQ(masks_ui::combine_text(MaskOp::Add), "+ Add");
    EXPECT_EQ(masks_ui::combine_text(MaskOp::Subtract), "\u2212 Sub");
    EXPECT_EQ(masks_ui::combine_text(MaskOp::Intersect), "\u00d7 Int");
}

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
    VANTOREL_UI_HARNESS(harness, 320, 240);
    MaskApp m(harness);
    m.set_recipe(Recipe{});
    MaskShape object{MaskShape::Object{{{0.2f, 0.3f, 1}}, "ai-results/x.png"}};
    MaskShape colour{MaskShape::Color{{0.1f, 0.2f, 0.3f}, 12, 34}};
    m.app.mask_clipboard = mask_of({node("p1", "Obj", object), node("p2", "Col", colour)});
    const std::size_t before = m.rows();
    m.app.paste_mask();
    ASSERT_EQ(m.app.recipe.edits.size(), 1u);
    const Edit& e = m.app.recipe.edits[0];
    EXPECT_EQ(e.tool, "light");
    EXPECT_EQ(e.params, tools::default_params("light"));
    EXPECT_EQ(m.app.mask_target, (MaskTarget{K::Edit, e.id}));
    EXPECT_EQ(m.app.status_text,
              "New Light edit for this mask. Move its sliders, or choose another tool first next time.");
    EXPECT_TRUE(m.app.open_tool_sections.contains("light"));
    ASSERT_TRUE(e.mask);
    ASSERT_EQ(e.mask->nodes.size(), 2u);
    EXPECT_EQ(m.app.mask_part, e.mask->nodes[1].id);
    EXPECT_EQ(e.mask->nodes[0].shape, MaskShape{MaskShape::Object{}});
    EXPECT_EQ(e.mask->nodes[1].shape, colour);
    EXPECT_EQ(labels_since(m.app, before), std::vector<std::string>{"Mask: pasted"});
    // The step holds the edit and its mask: undone, the recipe has neither.
    m.app.undo();
    EXPECT_TRUE(m.app.recipe.edits.empty());

    // Twice more: no part id repeats, none equals an edit id.
    m.app.redo();
    m.app.paste_mask();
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
    ASSERT_EQ(m.app.recipe.edits[0].mask->nodes.size(), 1u);
    EXPECT_EQ(m.app.recipe.edits[0].mask->nodes[0].name, "C1");
    EXPECT_EQ(m.app.mask_part, m.app.recipe.edits[0].mask->nodes[0].id);

    // A mask without parts written to another target leaves the selection.
    const std::size_t before = m.rows();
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
    EXPECT_EQ(labels_since(m.app, before), (std::vector<std::string>{"Mask: pasted", "Mask: removed"}));
    // A written mask for an owner gone is dropped unrecorded.
    m.app.set_mask({K::Edit, "gone"}, mask_of({node("z", "Z")}), "Mask: pasted");
    EXPECT_EQ(labels_since(m.app, before).size(), 2u);
    // A target whose owner was deleted is replaced by a new Light edit.
    m.app.mask_target = MaskTarget{K::Layer, "gone"};
    const MaskTarget made = m.app.ensure_mask_target();
    EXPECT_EQ(made, (MaskTarget{K::Edit, m.app.recipe.edits.back().id}));
    EXPECT_EQ(m.app.recipe.edits.size(), 3u);
}

// ---- The section, clicked ----

TEST(MasksPanel, QuickAddMakesPartsEachOneStep) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    MaskApp m(harness);
    m.set_recipe(Recipe{});
    m.app.mask_overlay = false;
    const Layout at = Layout::of_frame();
    const std::size_t before = m.rows();
    m.click(at.quick(4).first);  // "+ Linear" with no target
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
    const Mask& mask = *m.app.recipe.edits.at(0).mask;
    ASSERT_EQ(mask.nodes.size(), 3u);
    EXPECT_EQ(mask.nodes[1].name, "Subject");
    EXPECT_EQ(mask.nodes[1].shape, MaskShape{MaskShape::Ai{AiTarget::Subject}});
    EXPECT_EQ(mask.nodes[1].op, MaskOp::Add);
    EXPECT_NE(mask.nodes[1].id, mask.nodes[2].id);
    EXPECT_EQ(m.app.mask_part, mask.nodes[2].id);
    EXPECT_EQ(m.app.recipe.edits.size(), 1u);
    EXPECT_EQ(labels_since(m.app, before),
              (std::vector<std::string>{"Mask: Subject", "Mask: Subject", "Mask: Linear gradient"}));
    // The preview overlays the target's mask.
    ASSERT_TRUE(m.app.overlay);
    EXPECT_EQ(m.app.overlay->mask, mask);

    m.click(at.quick(3).first);  // "+ Brush" switches the brush on
    EXPECT_TRUE(m.app.brush_active);
}

TEST(MasksPanel, BlocksSelectCombineSwitchAndDelete) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    MaskApp m(harness);
    Recipe r;
    r.edits = {masked("light", mask_of({node("a1", "Sky part"), node("a2", "Ground part")}))};
    Layer l;
    l.id = "L1";
    l.name = "Layer";
    l.mask = mask_of({node("c1", "Only", MaskShape{MaskShape::Linear{}}, MaskOp::Subtract)});
    r.layers = {l};
    m.set_recipe(r);
    const std::string t0(tools::find("light")->label), t1 = "Layer";
    const Layout at = Layout::of_frame();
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
    EXPECT_TRUE(harness.pixel(static_cast<std::uint32_t>(at.start.x + 2), static_cast<std::uint32_t>(tops[0] + 3))
                    .near(testing::over(p.accent_soft, p.panel), 1));
    EXPECT_TRUE(harness.pixel(static_cast<std::uint32_t>(at.start.x + 40), static_cast<std::uint32_t>(tops[0]))
                    .near(testing::over(p.accent_line, testing::over(p.accent_soft, p.panel)), 1));
    EXPECT_EQ(harness.pixel(static_cast<std::uint32_t>(at.start.x + 2), static_cast<std::uint32_t>(tops[1] + 3)),
              pixel_of(p.surface));
    EXPECT_EQ(harness.pixel(static_cast<std::uint32_t>(at.start.x + 40), static_cast<std::uint32_t>(tops[1])),
              pixel_of(p.border));
    testing::keep_shot(harness, "masks_panel_dark");

    // The edit's second part shows its combine button: three clicks come round.
    for (int i = 0; i < 3; ++i) m.click(at.combine(tops[0], t0, 1));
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
    m.click(at.header_icon(tops3[0], t1, 0));
    EXPECT_FALSE(m.app.recipe.layers[0].mask);
    const auto labels = labels_since(m.app, before);
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 3),
              (std::vector<std::string>{"Mask: removed", "Mask: part removed", "Mask: pasted"}));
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
    m.app.mask_target = MaskTarget{K::Edit, r.edits[0].id};
    m.click(at.header_icon(tops[1], t1, 3));
    // The popup lists "Add", "Subtract", "Intersect": hover "Subtract", then click "Sky".
    ImGuiWindow* menu = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) menu = w;
    ASSERT_TRUE(menu);
    const float line = ImGui::GetFrameHeight() - 2 * ImGui::GetStyle().FramePadding.y + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 first = menu->DC.CursorStartPos;
    const ImVec2 subtract(first.x + 20, first.y + line * 1.5f);
    harness.move_to(subtract);
    harness.frames(3);
    ImGuiWindow* sub = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_ChildMenu) && w->Active) sub = w;
    ASSERT_TRUE(sub);
    // "Sky" is entry 8: the seven kinds, then "Subject", "Sky"; move along to it, then click.
    const ImVec2 s0 = sub->DC.CursorStartPos;
    const ImVec2 sky(s0.x + 20, s0.y + line * 8.5f);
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
        m.app.dark = dark;
        Recipe r;
        Mask inverted = mask_of({node("a1", "Sky", MaskShape{MaskShape::Ai{AiTarget::Sky}}),
                                 node("a2", "Linear gradient", MaskShape{MaskShape::Linear{}}, MaskOp::Subtract)});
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
        m.app.mask_target = MaskTarget{K::Edit, r.edits[0].id};
        m.app.mask_part = "a1";
        harness.frames(3);
        testing::keep_shot(harness, dark ? "masks_blocks_dark" : "masks_blocks_light");
        const Palette& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        const Layout at = Layout::of_frame();
        const auto tops = at.block_tops({{std::string(tools::find("light")->label), 2}});
        EXPECT_TRUE(harness.pixel(static_cast<std::uint32_t>(at.start.x + 2), static_cast<std::uint32_t>(tops[0] + 3))
                        .near(testing::over(p.accent_soft, p.panel), 1));
    }
}

}  // namespace
}  // namespace vantorel::ui_test
