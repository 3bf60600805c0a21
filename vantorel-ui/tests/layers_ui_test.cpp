/*
 * Checks the Layers tab in two ways: the functions that turn a layer action into a new list, label
 * and selection are called directly, and the tab itself is driven by mouse clicks. Tab and Card
 * repeat the tab's layout arithmetic, so a test can aim at a button or slider without asking the
 * UI where it is. LayersApp puts layers into the app, clicks, runs frames, and lets tests read the
 * recipe, the selection and the history labels. Positions hold for one layout only, so they are
 * worked out again after a click that changes the cards. Some tests also compare rendered pixels
 * with blended theme colors.
 */
#include "vantorel/ui/views/masks/layers_ui.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"

namespace vantorel::ui_test {
namespace {

namespace layers_ui = ui::views::layers_ui;
namespace edit_panel = ui::views::edit_panel;
using testing::pixel_of;
using ui::theme::Metrics;
using ui::theme::TextStyle;
using A = layers_ui::LayerAction;
using AK = layers_ui::LayerAction::Kind;

// The canvas for the tests built with LAYERS_APP; the banner test sets up a smaller one of its
// own.
constexpr std::uint32_t kW = 1440, kH = 1500;

// The id is overwritten with a fixed one, so tests can compare id lists and name the selected
// layer in advance.
Layer adjustment(std::string id, std::string name) {
    Layer l = Layer::new_(LayerKind::Photo, std::move(name), std::nullopt);
    l.id = std::move(id);
    return l;
}
// The asset is a path that need not exist. Several tests pass a missing file on purpose, which
// keeps the thumbnail out of the card's height.
Layer picture(std::string id, std::string name, std::string asset) {
    Layer l = Layer::new_(LayerKind::Image, std::move(name), std::move(asset));
    l.id = std::move(id);
    return l;
}

// Ids come in recipe order, bottom layer first, which is the reverse of the cards on screen.
std::vector<std::string> ids_of(const Recipe& r) {
    std::vector<std::string> out;
    for (const Layer& l : r.layers) out.push_back(l.id);
    return out;
}

// Searches by substring because ImGui builds a child window's name from its parent's name and its
// own id. It reads the current ImGui context, so the harness's context must be set first.
ImGuiWindow* body() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find(ui::views::kLeftTabBodyId) != std::string_view::npos) return w;
    // ADD_FAILURE marks the test failed without returning, which an ASSERT could not do in a
    // function that returns a value. Callers must handle the null.
    ADD_FAILURE() << "no left tab body";
    return nullptr;
}

// Where the tab's parts lie, worked out as the tab lays them out.
struct Tab {
    // Top left corner of the tab's content, in screen coordinates; the other positions are offsets
    // from it.
    ImVec2 start;
    float width = 0;
    float header_h = 0;
    ImVec2 icon;
    // Height of a framed control such as the blend box: font size plus the frame padding above and
    // below.
    float frame_h = 0;

    // Reads the window left by the last frame, so at least one frame must have been drawn. Without
    // a tab body every field stays zero and the failure is already recorded by body().
    static Tab of_frame() {
        Tab t;
        ImGuiWindow* w = body();
        if (!w) return t;
        t.start = w->DC.CursorStartPos;
        t.width = w->ContentRegionRect.Max.x - t.start.x;
        t.icon = ui::widgets::icon_button_size(layers_ui::kLayerIcon);
        // The header is as tall as the taller of its title and its icon button.
        t.header_h = std::max(ui::theme::measure(TextStyle::Overline, "LAYERS").y, t.icon.y);
        t.frame_h = ImGui::GetIO().FontDefault->FontSize + 2 * GImGui->Style.FramePadding.y;
        return t;
    }
    // Center of the add button, which touches the right edge of the header. The vertical offset is
    // rounded before half the icon is added: with a header of 21 and an icon of 16, 2.5 becomes 3
    // and the center lies 11 below the start.
    ImVec2 plus() const { return {start.x + width - icon.x / 2, start.y + std::round((header_h - icon.y) / 2) + icon.y / 2}; }
    float first_card() const { return start.y + header_h + 20; }
    float left() const { return start.x + layers_ui::kCardMargin; }
    float right() const { return start.x + width - layers_ui::kCardMargin; }
};

// One card's parts, from its top.
struct Card {
    // A copy, so a card keeps the measurements it was built from even when the tab is measured
    // again.
    Tab tab;
    float top = 0;
    float row_h = 0;
    // Both change the card's height: a picture card has more sliders and a row of buttons, and a
    // selected card has one more line of text.
    bool is_picture = false, selected = false;
    std::size_t index = 0, count = 0;

    // A card depends on the one above it only through its top, which the caller passes in.
    Card(const Tab& t, float top_, const Layer& l, bool loaded, bool sel, std::size_t i, std::size_t n)
        : tab(t), top(top_), is_picture(l.kind == LayerKind::Image), selected(sel), index(i), count(n) {
        // The first row takes the height of its tallest part. The thumbnail box counts only when
        // the picture is loaded, so the same layer can give a taller card once loading has
        // finished.
        row_h = std::max({t.icon.y, Metrics::switch_height, ui::theme::measure(TextStyle::Label, l.name).y,
                          loaded ? layers_ui::kThumbBox : 0.0f});
    }
    float row_top() const { return top + layers_ui::kCardMargin; }
    float row_mid() const { return row_top() + row_h / 2; }
    ImVec2 toggle() const { return {tab.left() + Metrics::switch_width / 2, row_mid()}; }
    // The n-th icon from the right edge among those present.
    ImVec2 icon(int n) const { return {tab.right() - n * (tab.icon.x + 2) - tab.icon.x / 2, row_mid()}; }
    // Top of the opacity slider, 4 below the first row.
    float rows_top() const { return row_top() + row_h + 4; }
    float slider_y(int n) const {  // 0 opacity; picture layers: 1 scale, 2 rotation, 3 x, 4 y
        if (n == 0) return rows_top();
        // Between opacity and scale lies the blend line, one frame high plus a gap of 4. With a
        // frame height of 20, slider 3 starts 28 + 20 + 4 + 2 * 28 = 108 below rows_top().
        return rows_top() + 28 + frame_h() + 4 + (n - 1) * 28.0f;
    }
    float frame_h() const { return tab.frame_h; }
    // A point on a slider's rail at t (0 its left end, 1 its right end).
    ImVec2 rail(int n, std::string_view label, float t) const {
        // The slider row never gets narrower than 180, even in a narrower tab.
        const float row_w = std::max(tab.width - 2 * layers_ui::kCardMargin, 180.0f);
        const float label_w = ui::theme::measure(TextStyle::Label, label).x;
        // The rail starts after the label column, which has a minimum width but may take at most
        // half the row. At the row minimum of 180, a long label therefore gets no more than 90.
        // The label must match the one drawn, or the computed rail shifts.
        const float start = tab.left() + std::min(std::max(label_w + 8, Metrics::slider_label_min), row_w / 2);
        const float end = tab.left() + row_w - Metrics::slider_value_width;
        // The 12 moves the point down from the slider's top edge into its row.
        return {start + (end - start) * t, slider_y(n) + 12};
    }
    // A point 20 inside the drop-down, past the "Blend" label and the gap of 8, at half the height
    // of the line under the opacity slider.
    ImVec2 blend_box() const {
        return {tab.left() + ui::theme::measure(TextStyle::Small, "Blend").x + 8 + 20, rows_top() + 28 + frame_h() / 2};
    }
    // The buttons follow the Y slider, the last of the picture sliders, so this holds for picture
    // cards only.
    float buttons_y() const { return slider_y(4) + 28; }
    // The texts must equal those on the buttons, since each button's width comes from its text. n
    // must be 0 to 2.
    ImVec2 button(int n) const {  // 0 place, 1 flip, 2 center
        const char* texts[] = {"Place on the photo", "Flip", "Center"};
        float x = tab.left();
        // Skips the buttons to the left, each followed by a gap of 4.
        for (int i = 0; i < n; ++i) x += ui::widgets::theme_button_size(texts[i]).x + 4;
        return {x + ui::widgets::theme_button_size(texts[n]).x / 2, buttons_y() + Metrics::button_height / 2};
    }
    // A picture card ends with its buttons, an adjustment card with its blend line. Selection adds
    // a caption line at the very end, so it moves the cards below but none of the controls within
    // the card.
    float content_bottom() const {
        float b = is_picture ? buttons_y() + Metrics::button_height : rows_top() + 28 + frame_h();
        if (selected) b += 4 + ui::theme::measure(TextStyle::Caption, "Tools").y;
        return b;
    }
    float bottom() const { return content_bottom() + layers_ui::kCardMargin; }
    // Cards are 12 apart; cards() chains this value from one card to the next.
    float next_top() const { return bottom() + 12; }
    // A free spot of the card: right of the name, left of the icons.
    ImVec2 free_spot() const { return {tab.right() - 5 * (tab.icon.x + 2), row_mid()}; }
};

// An App in the edit view with the Layers tab open and its picture shown.
struct LayersApp {
    // Must stay declared before app: members are initialized in this order, and app is bound to
    // the object that f holds.
    Framed f;
    ui::App& app;
    testing::UiHarness& harness;
    // Waits until the open photo is the one loaded as source, then runs three frames so the tab
    // has been laid out before a test measures it.
    explicit LayersApp(testing::UiHarness& h) : f(h, ui::ViewMode::Edit), app(*f.app), harness(h) {
        EXPECT_TRUE(drain_until(app, h.gui(), [&] { return app.source_photo == app.open_photo_id; }));
        h.frames(3);
    }
    // Puts a state into the app without going through the UI, commits it and runs two frames so
    // the tab shows it. Tests that count history rows take rows() after this call, so the "start"
    // commit does not count.
    void set_layers(std::vector<Layer> layers, std::optional<std::string> selected = {}, bool placing = false) {
        app.recipe.layers = std::move(layers);
        app.edit.selected_layer = std::move(selected);
        app.edit.placing = placing;
        app.ensure_recipe_inputs();  // the pictures the preview draws
        app.commit_history("start");
        harness.frames(2);
    }
    // Taken before an action, this is the mark to hand to labels_since().
    std::size_t rows() const { return app.history_rows.size(); }
    // Labels added since the mark, newest first, because new rows go to the front of history_rows.
    // With a mark of 4 and 6 rows now, it returns rows 0 and 1. Adding instead of subtracting
    // keeps the unsigned sum correct even if the history got shorter.
    std::vector<std::string> labels_since(std::size_t before) const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i + before < app.history_rows.size(); ++i) out.push_back(app.history_rows[i].label);
        return out;
    }
    // The extra frames let the tab lay itself out with the changed state, so the next position is
    // computed from the new layout.
    void click(ImVec2 at) {
        harness.click(at);
        harness.frames(2);
    }
    // Makes this harness's context current first, since measuring text and finding the window both
    // use ImGui's global context.
    Tab tab() {
        ImGui::SetCurrentContext(harness.gui().context());
        return Tab::of_frame();
    }
    // The cards from the top of the stack, none of their pictures loaded.
    std::vector<Card> cards(const Tab& t) {
        std::vector<Card> out;
        float top = t.first_card();
        const std::size_t n = app.recipe.layers.size();
        // Counts down from n - 1 to 0, testing before the decrement so the unsigned index cannot
        // pass below zero. The last layer in the recipe is the top card: with three layers, card 0
        // is layer 2.
        for (std::size_t i = n; i-- > 0;) {
            const Layer& l = app.recipe.layers[i];
            // Asks the same cache for the picture, so the computed row height includes the
            // thumbnail box exactly when a picture is available.
            const bool loaded = l.asset && app.picture_cache.get_or_load(harness.gui(), *l.asset).has_value();
            // Comparing the optional with the id is false when nothing is selected, so no card
            // then gets the caption line.
            out.emplace_back(t, top, l, loaded, app.edit.selected_layer == l.id, i, n);
            top = out.back().next_top();
        }
        return out;
    }
    // The base row comes 12 below the last card, or takes the place of the first card when there
    // are no layers.
    float base_top(const Tab& t) {
        const auto c = cards(t);
        return c.empty() ? t.first_card() : c.back().bottom() + 12;
    }
};

// The harness is declared before the app that refers to it, so it is destroyed after it at the end
// of the test.
#define LAYERS_APP(name)                  \
    VANTOREL_UI_HARNESS(name##_h, kW, kH); \
    LayersApp name(name##_h)

// A card's fill and outline over the panel, selected or not.
struct Looks {
    // The order matters: each outline is blended over its own fill, so the fill must be
    // initialized before it.
    testing::Pixel fill, line, selected_fill, selected_line;
    explicit Looks(const ui::theme::Palette& p)
        : fill(testing::over(p.surface, pixel_of(p.panel))),
          line(testing::over(p.border, fill)),
          selected_fill(testing::over(p.accent_soft, pixel_of(p.panel))),
          selected_line(testing::over(p.accent_line, selected_fill)) {}
};

// Clicks line `n` of the popup that is open (a menu or a drop-down list).
void click_popup_line(LayersApp& m, int n) {
    // ImGui keeps its windows from back to front, so the last active popup found is the frontmost
    // one.
    ImGuiWindow* popup = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
    // ASSERT leaves only this helper; the calling test goes on with the popup line not clicked.
    ASSERT_TRUE(popup) << "no popup open";
    const float line = ImGui::GetIO().FontDefault->FontSize + GImGui->Style.ItemSpacing.y;
    const ImVec2 start = popup->DC.CursorStartPos;
    m.click(ImVec2(start.x + 20, start.y + line * static_cast<float>(n) + line / 2 - 2));
}

// The base row is as high as its thumbnail box or its two lines of text, whichever is taller, plus
// a margin above and below.
float base_height() {
    const float text = ui::theme::measure(TextStyle::CardTitle, "Photo").y + ui::theme::measure(TextStyle::Caption, "Base").y;
    return std::max(layers_ui::kThumbBox, text) + 2 * layers_ui::kCardMargin;
}

// ---- Pure parts ----

TEST(LayerActions, ListChangesAndLabels) {
    const std::vector<Layer> three = {adjustment("a", "A"), adjustment("b", "B"), adjustment("c", "C")};
    Layer masked = adjustment("m", "M");
    masked.mask = Mask{};
    // A missing label means that nothing was changed, so there is nothing to put in the history.
    struct Case {
        std::vector<Layer> layers;
        A action;
        std::vector<std::string> ids;
        std::optional<std::string> label;
    };
    // Up means a higher index: moving "a" up from 0 gives b, a, c. Moves past either end, indices
    // outside the list and a mask on a layer that has one leave the list alone and give no label.
    // Changed hands back its own text, because the control has already edited the layer.
    const std::vector<Case> cases = {
        {three, {AK::Changed, 1, "Layer opacity"}, {"a", "b", "c"}, "Layer opacity"},
        {three, {AK::MoveUp, 0, {}}, {"b", "a", "c"}, "Move layer up"},
        {three, {AK::MoveUp, 2, {}}, {"a", "b", "c"}, std::nullopt},
        {three, {AK::MoveUp, 7, {}}, {"a", "b", "c"}, std::nullopt},
        {three, {AK::MoveDown, 2, {}}, {"a", "c", "b"}, "Move layer down"},
        {three, {AK::MoveDown, 0, {}}, {"a", "b", "c"}, std::nullopt},
        {three, {AK::MoveDown, 3, {}}, {"a", "b", "c"}, std::nullopt},
        {three, {AK::Delete, 1, {}}, {"a", "c"}, "Delete layer"},
        {three, {AK::Delete, 3, {}}, {"a", "b", "c"}, std::nullopt},
        {three, {AK::AddMask, 0, {}}, {"a", "b", "c"}, "Add layer mask"},
        {{masked}, {AK::AddMask, 0, {}}, {"m"}, std::nullopt},
        {three, {AK::AddMask, 5, {}}, {"a", "b", "c"}, std::nullopt},
        {three, {AK::Select, 1, {}}, {"a", "b", "c"}, std::nullopt},
        {three, {AK::TogglePlace, 1, {}}, {"a", "b", "c"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The action edits the list in place, so each case works on its own copy.
        std::vector<Layer> layers = c.layers;
        const auto label = layers_ui::apply_layer_action(layers, c.action);
        std::vector<std::string> ids;
        for (const Layer& l : layers) ids.push_back(l.id);
        EXPECT_EQ(ids, c.ids) << static_cast<int>(c.action.kind) << " " << c.action.index;
        EXPECT_EQ(label, c.label) << static_cast<int>(c.action.kind) << " " << c.action.index;
    }
    // The table compares ids only, so the contents of the new mask are checked here: equal to a
    // default one, without nodes, at full density.
    std::vector<Layer> layers = three;
    layers_ui::apply_layer_action(layers, {AK::AddMask, 0, {}});
    ASSERT_TRUE(layers[0].mask);
    EXPECT_EQ(*layers[0].mask, Mask{});
    EXPECT_TRUE(layers[0].mask->nodes.empty());
    EXPECT_EQ(layers[0].mask->density, 100);
}

TEST(LayerActions, NextSelectionFollowsTheLayerById) {
    // The ids as they were before the action. Deleting index 1 therefore means "b" and clears a
    // selection of "b", while deleting index 0 leaves "b" selected although its position shifts.
    const std::vector<std::string> ids = {"a", "b", "c"};
    using S = std::optional<std::string>;
    struct Case {
        S old;
        A action;
        S want;
    };
    const std::vector<Case> cases = {
        {S{}, {AK::Select, 2, {}}, "c"},      {S{"a"}, {AK::TogglePlace, 1, {}}, "b"},
        {S{"a"}, {AK::Select, 9, {}}, "a"},   {S{"a"}, {AK::TogglePlace, 3, {}}, "a"},
        {S{"b"}, {AK::Delete, 1, {}}, S{}},   {S{"b"}, {AK::Delete, 0, {}}, "b"},
        {S{"b"}, {AK::Delete, 8, {}}, "b"},   {S{"b"}, {AK::MoveUp, 1, {}}, "b"},
        {S{}, {AK::MoveDown, 1, {}}, S{}},    {S{"c"}, {AK::AddMask, 0, {}}, "c"},
        {S{"c"}, {AK::Changed, 0, "x"}, "c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layers_ui::next_selection(ids, c.old, c.action), c.want)
            << static_cast<int>(c.action.kind) << " " << c.action.index;
}

TEST(LayerTexts, BlendMenuBannerAndHistoryTexts) {
    const std::vector<std::string> want = {"Normal", "Multiply", "Screen", "Overlay", "Soft light", "Hard light",
                                           "Darken", "Lighten", "Difference", "Color", "Luminosity"};
    // The position in the list is the enum's numeric value, so reordering BlendMode would break
    // this as well as the menu clicks further down.
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(layers_ui::blend_text(static_cast<BlendMode>(i)), want[i]);
    // The bytes are the UTF-8 curly quotes. A hex escape runs on through every hex digit, so the
    // first one ends properly only because "L" is not one; a name starting with A to F would need
    // a split literal.
    EXPECT_EQ(layers_ui::banner_text("Logo"), "Tools edit layer \xE2\x80\x9CLogo\xE2\x80\x9D");
}

// ---- The tab ----

TEST(LayersTab, WithoutLayersTheHeaderTheSelectedBaseRowAndTheMasks) {
    LAYERS_APP(m);
    m.harness.frames(2);
    const Tab t = m.tab();
    const float base = t.first_card();
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The base row is the target: selected fill inside, selected outline at its edge.
    const auto px = [&](float x, float y) { return m.harness.pixel(std::uint32_t(x), std::uint32_t(y)); };
    const Looks look(p);
    EXPECT_TRUE(px(t.start.x + t.width - 20, base + base_height() / 2).near(look.selected_fill, 1));
    EXPECT_TRUE(px(t.start.x + t.width / 2, base).near(look.selected_line, 1));
    // The row's last line of pixels is one above its computed bottom.
    EXPECT_TRUE(px(t.start.x + t.width / 2, base + base_height() - 1).near(look.selected_line, 1));
    // The thumbnail box sits 6 px in.
    EXPECT_FALSE(px(t.start.x + 6 + 17, base + base_height() / 2).near(look.selected_fill, 1));
    // The masks section follows 14 points below.
    ImGuiWindow* w = body();
    ASSERT_TRUE(w);
    // The tab leaves the top of the masks section in its window's storage. A key that was never
    // written reads as 0, so the check also fails if the tab stops storing it.
    EXPECT_FLOAT_EQ(w->StateStorage.GetFloat(w->GetID(edit_panel::kMasksTopKey)), base + base_height() + 4 + 14 + 4);
    testing::keep_shot(m.harness, "layers-empty");
}

TEST(LayersTab, AdjustmentLayersAreNamedFromTheirCount) {
    LAYERS_APP(m);
    m.app.add_adjustment_layer();
    m.app.add_adjustment_layer();
    // Added directly to the recipe, to show that a picture does not raise the number: the next
    // adjustment is the third of its kind although it is fourth in the list.
    m.app.recipe.layers.push_back(picture("p", "Logo", "/nowhere/logo.png"));
    m.app.add_adjustment_layer();
    std::vector<std::string> names;
    for (const Layer& l : m.app.recipe.layers) names.push_back(l.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Adjustment 1", "Adjustment 2", "Logo", "Adjustment 3"}));
    EXPECT_EQ(m.app.edit.selected_layer, m.app.recipe.layers.back().id);
    EXPECT_FALSE(m.app.edit.placing);
    EXPECT_EQ(m.app.recipe.layers.back().scale, 1.0f);
    // Two adjustments remain after the erase, so the next is again called "Adjustment 3", the same
    // as one already there. Names can repeat; the id is what tells layers apart.
    m.app.recipe.layers.erase(m.app.recipe.layers.begin());
    m.app.add_adjustment_layer();
    EXPECT_EQ(m.app.recipe.layers.back().name, "Adjustment 3");
    EXPECT_EQ(m.labels_since(0).front(), "Layer: adjustment");
}

TEST(LayersTab, TheAddMenuAddsAnAdjustmentAndAPictureFromTheDialog) {
    LAYERS_APP(m);
    // Two dots in the name show that just the last extension is dropped from the layer's name.
    const std::filesystem::path file = m.f.lib.dir / "logo.final.png";
    testing::write_solid_png(file, 40, 20, {250, 140, 0});
    ui::dialogs::Scripted script;
    // The answers are used up in this order, one for each dialog, so they must match the order of
    // the choose(0) calls below.
    script.answer_cancel();
    script.answer_paths({file});
    script.answer_paths({m.f.lib.dir / "missing.png"});
    // Entry 0 adds a picture and entry 1 an adjustment. Choosing closes the menu, so it is opened
    // anew each time.
    const auto choose = [&](int entry) {
        m.click(m.tab().plus());
        click_popup_line(m, entry);
    };
    const std::size_t before = m.rows();
    choose(1);
    ASSERT_EQ(m.app.recipe.layers.size(), 1u);
    EXPECT_EQ(m.app.recipe.layers[0].name, "Adjustment 1");
    choose(0);  // cancelled
    EXPECT_EQ(m.app.recipe.layers.size(), 1u);
    choose(0);
    ASSERT_EQ(m.app.recipe.layers.size(), 2u);
    // A reference into the vector, valid only until the next layer is added; it must not be used
    // after the choose(0) below.
    const Layer& added = m.app.recipe.layers[1];
    EXPECT_EQ(added.name, "logo.final");
    EXPECT_EQ(added.asset, file.string());
    EXPECT_EQ(added.kind, LayerKind::Image);
    EXPECT_EQ(added.x, 0.5f);
    EXPECT_EQ(added.y, 0.5f);
    EXPECT_EQ(added.scale, 0.5f);
    EXPECT_EQ(m.app.edit.selected_layer, added.id);
    EXPECT_TRUE(m.app.edit.placing);
    EXPECT_TRUE(m.app.placing_layer());
    choose(0);  // a file that cannot be read still becomes a layer
    ASSERT_EQ(m.app.recipe.layers.size(), 3u);
    EXPECT_EQ(m.app.recipe.layers[2].name, "missing");
    // Four choices but three rows: the cancelled dialog leaves no trace in the history.
    EXPECT_EQ(m.labels_since(before),
              (std::vector<std::string>{"Layer: missing", "Layer: logo.final", "Layer: adjustment"}));
    const ui::dialogs::Request asked{ui::dialogs::Kind::File, "Add a picture as a layer",
                                     ui::dialogs::Filter{"Picture", {"png", "jpg", "jpeg", "tif", "tiff", "webp", "heic", "psd"}},
                                     ""};
    // The cancelled dialog counts as a request too, while the adjustment entry asks for no file.
    EXPECT_EQ(script.requests(), (std::vector<ui::dialogs::Request>{asked, asked, asked}));
}

TEST(LayersTab, MoveButtonsOnlyWhereTheLayerCanMove) {
    LAYERS_APP(m);
    // On screen the order is reversed: card 0 is "c", card 1 is "b" and card 2 is "a".
    m.set_layers({adjustment("a", "A"), adjustment("b", "B"), adjustment("c", "C")});
    const std::size_t before = m.rows();
    // The bottom card: delete, up, mask from the right. Its second icon moves it up.
    m.click(m.cards(m.tab())[2].icon(1));
    EXPECT_EQ(ids_of(m.app.recipe), (std::vector<std::string>{"b", "a", "c"}));
    // The top card: delete, down, mask. Its second icon moves it down.
    m.click(m.cards(m.tab())[0].icon(1));
    EXPECT_EQ(ids_of(m.app.recipe), (std::vector<std::string>{"b", "c", "a"}));
    // The middle card has both: its third icon is up.
    m.click(m.cards(m.tab())[1].icon(2));
    EXPECT_EQ(ids_of(m.app.recipe), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(m.labels_since(before), (std::vector<std::string>{"Move layer up", "Move layer down", "Move layer up"}));
    // One layer: delete and mask only.
    m.set_layers({adjustment("a", "A")});
    m.click(m.cards(m.tab())[0].icon(1));
    // With both move icons absent, the second icon from the right is the mask button, so the click
    // adds a mask and leaves the list as it is.
    EXPECT_EQ(ids_of(m.app.recipe), std::vector<std::string>{"a"});
    EXPECT_TRUE(m.app.recipe.layers[0].mask);
}

TEST(LayersTab, DeletingKeepsTheSelectionUnlessTheSelectedLayerGoes) {
    LAYERS_APP(m);
    m.set_layers({adjustment("a", "A"), adjustment("b", "B"), adjustment("c", "C")}, "b");
    m.click(m.cards(m.tab())[0].icon(0));  // delete "c"
    EXPECT_EQ(ids_of(m.app.recipe), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(m.app.edit.selected_layer, "b");
    // Card 0 is now "b", since the card above it has gone.
    m.click(m.cards(m.tab())[0].icon(0));  // delete "b", the selected one
    EXPECT_EQ(ids_of(m.app.recipe), std::vector<std::string>{"a"});
    EXPECT_FALSE(m.app.edit.selected_layer);
}

TEST(LayersTab, MaskButtonAddsAnEmptyMaskOnceAndTargetsIt) {
    LAYERS_APP(m);
    Layer masked = adjustment("b", "B");
    Mask mask;
    MaskNode node;
    node.id = "part";
    node.name = "Linear";
    node.shape = MaskShape{MaskShape::Linear{{0.5f, 0}, {0.5f, 1}}};
    mask.nodes = {node};
    masked.mask = mask;
    m.set_layers({adjustment("a", "A"), masked});
    // A selected part that the click must clear, because the mask target changes.
    m.app.mask_part = "part";
    std::size_t before = m.rows();
    m.click(m.cards(m.tab())[0].icon(2));  // the top card's mask (delete, down, mask)
    // The layer already has a mask, so the click only makes it the target: no history row, and its
    // node is kept.
    EXPECT_EQ(m.rows(), before);
    EXPECT_EQ(m.app.mask_target, (MaskTarget{MaskTarget::Kind::Layer, "b"}));
    EXPECT_FALSE(m.app.mask_part);
    EXPECT_EQ(m.app.recipe.layers[1].mask, mask);
    m.click(m.cards(m.tab())[1].icon(2));  // the bottom card's mask (delete, up, mask)
    // The mark from before the first click still serves, as that click added no row.
    EXPECT_EQ(m.labels_since(before), std::vector<std::string>{"Add layer mask"});
    EXPECT_EQ(m.app.mask_target, (MaskTarget{MaskTarget::Kind::Layer, "a"}));
    ASSERT_TRUE(m.app.recipe.layers[0].mask);
    EXPECT_TRUE(m.app.recipe.layers[0].mask->nodes.empty());
}

TEST(LayersTab, ControlsChangeTheirFieldsWithTheirLabels) {
    LAYERS_APP(m);
    const std::string missing = (m.f.lib.dir / "none.png").string();
    m.set_layers({picture("p", "Logo", missing)}, "p", false);
    // Computed afresh for each step, so every click uses the current layout.
    const auto card = [&] { return m.cards(m.tab())[0]; };
    // Stays valid because the steps only edit fields; adding or removing a layer here could leave
    // it dangling.
    const Layer& l = m.app.recipe.layers[0];
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<bool(const Layer&)> holds;
        std::string label;
    };
    // The steps build on each other: opacity is reset from 0, and "center" has something to do
    // only because X and Y were first sent to 1.5 and -0.5.
    const std::vector<Step> steps = {
        {"switch", [&] { m.click(card().toggle()); }, [](const Layer& x) { return !x.enabled; }, "Layer toggle"},
        {"switch again", [&] { m.click(card().toggle()); }, [](const Layer& x) { return x.enabled; }, "Layer toggle"},
        {"opacity to the left end", [&] { m.click(card().rail(0, "Opacity", 0)); },
         [](const Layer& x) { return x.opacity == 0; }, "Layer opacity"},
        {"opacity back by double-click", [&] {
             m.harness.advance(1);  // apart from the click before
             // The pointer is at the left end, where opacity is already 0, so the reset to 100 is
             // the change that shows. Both presses together must leave a single history row.
             m.harness.double_click(card().rail(0, "Opacity", 0));
             m.harness.frames(2);
         },
         [](const Layer& x) { return x.opacity == 100; }, "Layer opacity"},
        {"scale to the right end", [&] { m.click(card().rail(1, "Scale", 1)); },
         [](const Layer& x) { return x.scale == 4.0f; }, "Layer scale"},
        {"scale to the left end", [&] { m.click(card().rail(1, "Scale", 0)); },
         [](const Layer& x) { return std::abs(x.scale - 0.02f) < 1e-6f; }, "Layer scale"},
        {"scale reset", [&] {
             m.harness.advance(1);
             // Scale returns to 0.5, the value a newly added picture starts with, and not to 1.
             m.harness.double_click(card().rail(1, "Scale", 0));
             m.harness.frames(2);
         },
         [](const Layer& x) { return x.scale == 0.5f; }, "Layer scale"},
        {"rotation left end", [&] { m.click(card().rail(2, "Rotation", 0)); },
         [](const Layer& x) { return x.rotate == -180; }, "Layer rotation"},
        {"x right end", [&] { m.click(card().rail(3, "X", 1)); }, [](const Layer& x) { return x.x == 1.5f; },
         "Layer position"},
        {"y left end", [&] { m.click(card().rail(4, "Y", 0)); }, [](const Layer& x) { return x.y == -0.5f; },
         "Layer position"},
        {"flip", [&] { m.click(card().button(1)); }, [](const Layer& x) { return x.flipX; }, "Layer flip"},
        {"center", [&] { m.click(card().button(2)); }, [](const Layer& x) { return x.x == 0.5f && x.y == 0.5f; },
         "Layer centered"},
    };
    for (const Step& s : steps) {
        const std::size_t before = m.rows();
        s.act();
        EXPECT_TRUE(s.holds(l)) << s.what;
        // Each step must add exactly one row, so a control that commits twice fails here too.
        EXPECT_EQ(m.labels_since(before), std::vector<std::string>{s.label}) << s.what;
    }
    EXPECT_EQ(m.app.edit.selected_layer, "p");
}

TEST(LayersTab, BlendMenuStoresADifferentModeOnly) {
    LAYERS_APP(m);
    m.set_layers({adjustment("a", "A")});
    // The menu lines follow the BlendMode values, so the line number is the mode's number.
    const auto pick = [&](int code) {
        m.click(m.cards(m.tab())[0].blend_box());
        click_popup_line(m, code);
    };
    const std::size_t before = m.rows();
    pick(0);  // Normal, as set
    EXPECT_EQ(m.rows(), before);
    EXPECT_EQ(m.app.recipe.layers[0].blend, BlendMode::Normal);
    pick(1);
    EXPECT_EQ(m.app.recipe.layers[0].blend, BlendMode::Multiply);
    pick(7);
    EXPECT_EQ(m.app.recipe.layers[0].blend, BlendMode::Lighten);
    // Three picks, two rows: choosing the mode already set changes nothing.
    EXPECT_EQ(m.labels_since(before), (std::vector<std::string>{"Layer blend", "Layer blend"}));
}

TEST(LayersTab, CardClicksSelectAndPlaceTheBaseRowSendsTheToolsBack) {
    LAYERS_APP(m);
    const std::string missing = (m.f.lib.dir / "none.png").string();
    // From the top the cards are "q", "p" and "a". "q" starts out selected and placing, so the
    // first click has to move both to "p".
    m.set_layers({adjustment("a", "A"), picture("p", "Logo", missing), picture("q", "Mark", missing)}, "q", true);
    const std::size_t before = m.rows();
    // "Place on the photo" on another picture layer selects and places it.
    m.click(m.cards(m.tab())[1].button(0));
    EXPECT_EQ(m.app.edit.selected_layer, "p");
    EXPECT_TRUE(m.app.edit.placing);
    // Again: placement ends, the selection stays.
    m.click(m.cards(m.tab())[1].button(0));
    EXPECT_EQ(m.app.edit.selected_layer, "p");
    EXPECT_FALSE(m.app.edit.placing);
    // A selected card ignores its free area.
    m.app.edit.placing = true;
    // The previous click ended placing, so it was turned on again by hand; otherwise a click that
    // wrongly ended it would go unnoticed.
    m.harness.frames(1);
    m.click(m.cards(m.tab())[1].free_spot());
    EXPECT_EQ(m.app.edit.selected_layer, "p");
    EXPECT_TRUE(m.app.edit.placing);
    // A click on an adjustment card selects it and ends placing.
    m.click(m.cards(m.tab())[2].free_spot());
    EXPECT_EQ(m.app.edit.selected_layer, "a");
    EXPECT_FALSE(m.app.edit.placing);
    // A picture card's free area selects and places.
    m.click(m.cards(m.tab())[0].free_spot());
    EXPECT_EQ(m.app.edit.selected_layer, "q");
    EXPECT_TRUE(m.app.edit.placing);
    // The base row clears the selection, placing left as it is.
    const Tab t = m.tab();
    // base_top() allows for the caption line of "q", which is selected at this point.
    m.click(ImVec2(t.start.x + t.width - 20, m.base_top(t) + base_height() / 2));
    EXPECT_FALSE(m.app.edit.selected_layer);
    EXPECT_TRUE(m.app.edit.placing);
    // Selecting and placing are not edits of the recipe, so none of these clicks adds a history
    // row.
    EXPECT_EQ(m.rows(), before);
}

TEST(LayersTab, ThumbnailsKeepTheirProportionsAndCardsShowTheirSelection) {
    LAYERS_APP(m);
    const std::filesystem::path wide = m.f.lib.dir / "wide.png";
    // Twice as wide as high, so fitting it to the 24-point box halves its height there.
    testing::write_solid_png(wide, 200, 100, {250, 140, 0});
    m.set_layers({adjustment("a", "A"), picture("p", "Wide", wide.string())}, "a");
    // Each poll also draws a frame, so the app keeps running while the picture loads.
    ASSERT_TRUE(drain_until(m.app, m.harness.gui(), [&] {
        m.harness.frame();
        return m.app.picture_cache.get_or_load(m.harness.gui(), wide.string()).has_value();
    }));
    // Lets the tab lay out the taller row with the thumbnail before the cards are measured.
    m.harness.frames(2);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const Tab t = m.tab();
    const std::vector<Card> cards = m.cards(t);
    const auto px = [&](float x, float y) { return m.harness.pixel(std::uint32_t(x), std::uint32_t(y)); };
    // The 24 x 24 box after the switch; the picture 24 x 12 in its middle.
    const float box_x = t.left() + Metrics::switch_width + 6, box_y = cards[0].row_top() + (cards[0].row_h - 24) / 2;
    const testing::Pixel orange{250, 140, 0, 255};
    // The picture is 12 high in a box of 24, so it covers 6 to 18 from the top. The samples at 7,
    // 12 and 16 fall on it, those at 4 and 19 on the canvas color above and below.
    EXPECT_TRUE(px(box_x + 12, box_y + 12).near(orange, 3));
    EXPECT_TRUE(px(box_x + 1, box_y + 7).near(orange, 3));
    EXPECT_TRUE(px(box_x + 22, box_y + 16).near(orange, 3));
    EXPECT_EQ(px(box_x + 12, box_y + 4), pixel_of(p.canvas));
    EXPECT_EQ(px(box_x + 12, box_y + 19), pixel_of(p.canvas));
    // The picture card is not selected, the adjustment card is.
    const Looks look(p);
    EXPECT_TRUE(px(cards[0].free_spot().x, cards[0].free_spot().y).near(look.fill, 1));
    EXPECT_TRUE(px(t.start.x + t.width / 2, cards[0].top).near(look.line, 1));
    EXPECT_TRUE(px(t.start.x + t.width / 2, cards[0].bottom() - 1).near(look.line, 1));
    EXPECT_TRUE(px(cards[1].free_spot().x, cards[1].free_spot().y).near(look.selected_fill, 1));
    EXPECT_TRUE(px(t.start.x + t.width / 2, cards[1].top).near(look.selected_line, 1));
    EXPECT_TRUE(px(t.start.x + t.width / 2, cards[1].bottom() - 1).near(look.selected_line, 1));
    // The base row is not the target now.
    EXPECT_TRUE(px(t.start.x + t.width - 20, m.base_top(t) + base_height() / 2).near(look.fill, 1));
    testing::keep_shot(m.harness, "layers-cards");
}

TEST(LayersTab, TheBannerNamesTheLayerAndPhotoSendsTheToolsBack) {
    VANTOREL_UI_HARNESS(harness, 600, 200);
    auto* h = &harness;
    OpenApp o(harness);
    ui::App& app = *o.app;
    app.recipe.layers = {picture("p", "Logo", "/nowhere.png")};
    const ui::theme::Palette p = ui::theme::apply_theme(h->gui().context(), true);
    // The body runs again on every frame and holds app and p by reference, so both must exist for
    // as long as frames are drawn.
    h->set_body([&](ui::gui::Gui&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 100));
        ImGui::Begin("tools", nullptr, ImGuiWindowFlags_NoDecoration);
        layers_ui::layer_edit_banner(app, p);
        ImGui::End();
    });
    h->frames(2);
    const float pad = GImGui->Style.WindowPadding.x;
    // Taken where the banner will appear, before any layer is selected. It serves as the backdrop
    // for the blended colors expected later.
    const testing::Pixel bare = h->pixel(std::uint32_t(pad + 200), std::uint32_t(pad + 1));
    EXPECT_EQ(bare, h->pixel(100, 60));  // nothing drawn without a selection
    app.edit.selected_layer = "p";
    app.edit.placing = true;
    h->frames(2);
    const testing::Pixel fill = testing::over(p.accent_soft, bare);
    // One pixel below the padding is inside the banner; the pixel row at the padding itself is its
    // outline.
    EXPECT_TRUE(h->pixel(std::uint32_t(pad + 200), std::uint32_t(pad + 1)).near(fill, 1));
    EXPECT_TRUE(h->pixel(std::uint32_t(pad + 200), std::uint32_t(pad)).near(testing::over(p.accent_line, fill), 1));
    const ImVec2 photo = ui::theme::measure(TextStyle::Small, "Photo");
    // "Photo" ends 8 short of the content's right edge and starts 4 below its top; half the
    // measured text size leads to its center.
    h->click(ImVec2(400 - pad - 8 - photo.x / 2, pad + 4 + photo.y / 2));
    h->frames(1);
    EXPECT_FALSE(app.edit.selected_layer);
    // As with the base row, only the selection is cleared and the placing flag is left as it was.
    EXPECT_TRUE(app.edit.placing);
}

}  // namespace
}  // namespace vantorel::ui_test
