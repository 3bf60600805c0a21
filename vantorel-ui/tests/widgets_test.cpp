/*
 * Tests the widgets by drawing them in a 400 x 200 harness window, feeding it pointer input and
 * reading back both the returned Response values and the rendered pixels. A test hands body() a
 * lambda that runs again in each drawn frame and stores its results in the test's locals; harness
 * calls such as move_to, press, release and frame draw, so values read afterwards belong to the
 * latest frame. Changing a captured local therefore takes effect only once another frame is drawn.
 * Two tests without the fixture cover plain text formatting.
 */
#include "vantorel/ui/gui/widgets.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui_shots.hpp"
#include "vantorel/testing/ui_harness.hpp"

namespace vantorel::ui::widgets {
namespace {

using testing::over;
using testing::Pixel;
using testing::pixel_of;


// Widgets drawn in a window filled with `surface` whose content starts at (10, 10).
class Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = testing::UiHarness::create(400, 200);
        // Where no harness can be created the tests are skipped with its error instead of failing,
        // and their bodies don't run with h_ empty.
        if (!made) GTEST_SKIP() << made.error();
        h_ = std::move(*made);
        theme::install_fonts(h_->gui().context());
    }

    // Sets what a frame draws: the widgets, in the dark or the light theme.
    void body(const std::function<void(const Palette&)>& widgets) {
        // The callback is kept and run for later frames, so it takes its own copy of `widgets`,
        // while dark_ is read anew each time. That lets a test switch the theme between two
        // frames.
        h_->set_body([this, widgets](gui::Gui& gui) {
            palette_ = theme::apply_theme(gui.context(), dark_);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 200));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
            ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration);
            // Begin has already taken both values, so they are popped before the widgets run;
            // otherwise the test's padding and border would leak into child windows.
            ImGui::PopStyleVar(2);
            widgets(palette_);
            ImGui::End();
        });
    }

    // Fractions are cut off, so a point between two pixels reads the left or upper one.
    // Coordinates must not be negative, as they are converted to unsigned.
    Pixel at(float x, float y) { return h_->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)); }

    std::unique_ptr<testing::UiHarness> h_;
    // Overwritten in each frame. Tests hold a reference to it, not a copy, and so see the colours
    // of the frame they are checking.
    Palette palette_;
    bool dark_ = true;
};

// A number parameter of the tool table's kind, for the slider.
ToolParam number(std::string_view label, double min, double max, double default_value, double step,
                 std::optional<std::string_view> unit = std::nullopt) {
    return {label, label, {ParamValue::Number{min, max, default_value, step, unit}}};
}

// Measures on one line, without wrapping, in the current ImGui context. The caller has to make the
// harness's context current first.
float text_width(theme::Family family, float size, const char* text) {
    return theme::font(ImGui::GetCurrentContext(), family, size)->CalcTextSizeA(size, FLT_MAX, 0, text).x;
}

TEST(ShortcutText, SymbolsBecomeWordsAndOtherTextStays) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Modifier symbols become a word with a trailing plus, while the delete symbol becomes a bare
    // "Del", so a combination reads correctly without any joining step. The replacement works
    // anywhere in a sentence, and accents, dashes and arrows pass through unchanged.
    const Case cases[] = {
        {"\u2318Z", "Ctrl+Z"},
        {"\u21E7", "Shift+"},
        {"\u2325", "Alt+"},
        {"\u232B", "Del"},
        {"\u2318\u21E7E", "Ctrl+Shift+E"},
        {"\u2318\u232B", "Ctrl+Del"},
        {"\u2318\u2325S", "Ctrl+Alt+S"},
        {"Pick   P", "Pick   P"},
        {"", ""},
        {"Stack \u2318G \u2014 \u00e9t\u00e9 \u2192", "Stack Ctrl+G \u2014 \u00e9t\u00e9 \u2192"},
        {"\u2318Z to undo \u2318\u21E7Z", "Ctrl+Z to undo Ctrl+Shift+Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortcut_text_for_windows(c.in), c.out) << c.in;
}

TEST(SliderValueText, FormattingRules) {
    using std::nullopt;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value, step;
        std::optional<std::string_view> unit;
        SliderTrack track;
        double base;
        const char* text;
    };
    const SliderTrack plain = SliderTrack::plain();
    // The step picks the precision: 1 gives whole numbers, 0.1 one decimal and 0.01 two. At step 1
    // a positive value gets a plus unless the unit is % or a degree sign, and zero gets none; at
    // 0.01 even zero is signed, at 0.1 nothing positive is. NaN reads as 0, and a huge value stops
    // at the largest 64-bit integer. The temperature track made with `true` shows kelvin, from
    // 2000 at -100 through the base at 0 to 50000 at 100; made with `false` it shows the plain
    // signed number.
    const Case cases[] = {
        {100, 1, "%", plain, 0, "100%"},
        {25, 1, nullopt, plain, 0, "+25"},
        {0, 1, nullopt, plain, 0, "0"},
        {-3, 1, nullopt, plain, 0, "-3"},
        {2.5, 1, nullopt, plain, 0, "+3"},  // half away from zero
        {-2.5, 1, nullopt, plain, 0, "-3"},
        {45, 1, "\u00b0", plain, 0, "45\u00b0"},
        {nan, 1, nullopt, plain, 0, "0"},
        {1e30, 1, nullopt, plain, 0, "+9223372036854775807"},
        {0, 0.01, nullopt, plain, 0, "+0.00"},
        {-0.35, 0.01, nullopt, plain, 0, "-0.35"},
        {0.25, 0.01, nullopt, plain, 0, "+0.25"},
        {0.35, 0.01, "EV", plain, 0, "+0.35 EV"},
        {0.5, 0.1, nullopt, plain, 0, "0.5"},
        {-2, 0.1, nullopt, plain, 0, "-2.0"},
        {2, 1, "EV", plain, 0, "+2 EV"},
        {-1, 1, "EV", plain, 0, "-1 EV"},
        {0, 5500, nullopt, SliderTrack::temperature(true), 5500, "5500 K"},
        {10, 1, nullopt, SliderTrack::temperature(true), 5500, "5830 K"},  // 5833.0 to 10 K
        {-35, 1, nullopt, SliderTrack::temperature(true), 5500, "4290 K"},
        {-100, 1, nullopt, SliderTrack::temperature(true), 5500, "2000 K"},
        {100, 1, nullopt, SliderTrack::temperature(true), 5500, "50000 K"},
        {10, 1, nullopt, SliderTrack::temperature(false), 5500, "+10"},
        {-12, 1, nullopt, SliderTrack::tint(), 5500, "-12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slider_value_text(c.value, c.step, c.unit, c.track, c.base), c.text) << c.value << " " << c.step;
    // Known bytes survive the round trip, and one that stands for no track falls back to the plain
    // one.
    for (std::uint8_t b : {0, 1, 2, 4}) EXPECT_EQ(SliderTrack::from_byte(b).byte(), b);
    EXPECT_EQ(SliderTrack::from_byte(9), SliderTrack::plain());
}

TEST_F(Widgets, ButtonsHaveTheirSizesAndFillsInBothThemes) {
    Response theme_idle, theme_selected, pill_plain, pill_full, accent, accent_icon;
    body([&](const Palette& p) {
        // One a line, so that every widget starts on a whole pixel.
        theme_idle = theme_button("Export", false, p);
        theme_selected = theme_button("Grid", true, p);
        pill_plain = pill_button(Icon::None, "Rating", false, false, p);
        pill_full = pill_button(Icon::Flag, "Picks", true, true, p);
        accent = icon_text_button(Icon::None, "Apply", p);
        accent_icon = icon_text_button(Icon::Check, "Apply all", p);
    });
    for (bool dark : {true, false}) {
        dark_ = dark;
        // Parks the pointer in the far corner, away from the widgets, and draws the frame in which
        // the new theme takes effect. Without it the sizes and colours below would come from the
        // previous round.
        h_->move_to(ImVec2(399, 199));
        // text_width looks fonts up in the current context.
        ImGui::SetCurrentContext(h_->gui().context());
        const Palette& p = palette_;
        EXPECT_FLOAT_EQ(theme_idle.size().x, text_width(theme::Family::Proportional, 11, "Export") + 16);
        EXPECT_FLOAT_EQ(theme_idle.size().y, 22);
        EXPECT_FLOAT_EQ(pill_plain.size().x, text_width(theme::Family::Proportional, 11, "Rating") + 14);
        EXPECT_FLOAT_EQ(pill_full.size().x, text_width(theme::Family::Proportional, 11, "Picks") + 29 + 13);
        EXPECT_FLOAT_EQ(pill_full.size().y, 22);
        EXPECT_FLOAT_EQ(accent.size().x, text_width(theme::Family::SemiBold, 12, "Apply") + 20);
        // The icon makes the button 17 wider: 37 around the text here against 20 above.
        EXPECT_FLOAT_EQ(accent_icon.size().x, text_width(theme::Family::SemiBold, 12, "Apply all") + 37);
        EXPECT_FLOAT_EQ(accent.size().y, 26);

        // Three pixels in is past the one-pixel border and still before the label, so this reads
        // the bare fill.
        const auto inside = [&](const Response& r) { return at(r.min.x + 3, (r.min.y + r.max.y) / 2); };
        const auto edge = [&](const Response& r) { return at(r.min.x, (r.min.y + r.max.y) / 2); };
        EXPECT_EQ(inside(theme_idle), pixel_of(p.surface)) << dark;
        EXPECT_EQ(edge(theme_idle), pixel_of(p.border)) << dark;
        EXPECT_TRUE(inside(theme_selected).near(over(p.accent_soft, p.surface), 1)) << dark << inside(theme_selected);
        // Two blends in drawing order: the soft fill goes over the surface first, then the
        // translucent line over that result. The tolerance of 1 absorbs rounding in the blending.
        EXPECT_TRUE(edge(theme_selected).near(over(p.accent_line, over(p.accent_soft, p.surface)), 1))
            << dark << edge(theme_selected);
        EXPECT_EQ(inside(pill_plain), pixel_of(p.surface)) << dark;
        EXPECT_TRUE(inside(pill_full).near(over(p.accent_soft, p.surface), 1)) << dark;
        EXPECT_EQ(inside(accent), pixel_of(p.accent)) << dark;
        // Hovered: the pill and the accent button change their fill.
        h_->move_to(ImVec2(pill_plain.min.x + 3, pill_plain.min.y + 3));
        EXPECT_EQ(inside(pill_plain), pixel_of(p.hover)) << dark;
        h_->move_to(ImVec2(accent.min.x + 3, accent.min.y + 3));
        EXPECT_EQ(inside(accent), pixel_of(p.accent_hover)) << dark;
    }
}

TEST_F(Widgets, IconButtonSelectedAndHoverFillsAndClickInExactlyOneFrame) {
    Response plain, selected;
    std::vector<bool> clicks;
    body([&](const Palette& p) {
        plain = icon_button(Icon::Gear, 14, p.icon, false, p.accent, p.hover);
        ImGui::SameLine();
        selected = icon_button(Icon::Sun, 14, p.icon, true, p.accent, p.hover);
        clicks.push_back(plain.clicked);
    });
    h_->move_to(ImVec2(399, 199));
    const Palette& p = palette_;
    // The icon size of 14 plus 3 on either side.
    EXPECT_FLOAT_EQ(plain.size().x, 20);
    EXPECT_FLOAT_EQ(plain.size().y, 20);
    EXPECT_EQ(at(plain.min.x + 2, plain.min.y + 10), pixel_of(p.surface));
    // The accent at alpha 36, with its colour channels already multiplied by that alpha, as `over`
    // is given it here. A channel of 255 becomes 36, and one of 128 becomes 18.07, rounded to 18.
    const Rgba tint{static_cast<std::uint8_t>(std::lround(p.accent.r * 36.0 / 255)),
                    static_cast<std::uint8_t>(std::lround(p.accent.g * 36.0 / 255)),
                    static_cast<std::uint8_t>(std::lround(p.accent.b * 36.0 / 255)), 36};
    EXPECT_TRUE(at(selected.min.x + 2, selected.min.y + 10).near(over(tint, p.surface), 1))
        << at(selected.min.x + 2, selected.min.y + 10);
    h_->move_to(ImVec2(plain.min.x + 2, plain.min.y + 2));
    EXPECT_EQ(at(plain.min.x + 2, plain.min.y + 10), pixel_of(p.hover));
    // The pointer already rests on the button, so the three calls below give exactly three
    // entries: press, release and one idle frame. The click is reported with the release and is
    // gone a frame later.
    clicks.clear();
    h_->press(ImVec2(plain.min.x + 2, plain.min.y + 2));
    h_->release(ImVec2(plain.min.x + 2, plain.min.y + 2));
    h_->frame();
    EXPECT_EQ(clicks, (std::vector<bool>{false, true, false}));
}

TEST_F(Widgets, ToggleSwitchFlipsOnClickReportsChangedOnceAndMovesItsKnob) {
    bool flag = false;
    Response r;
    std::vector<bool> changed;
    body([&](const Palette& p) {
        r = toggle_switch(flag, p);
        changed.push_back(r.changed);
    });
    h_->move_to(ImVec2(399, 199));
    const Palette& p = palette_;
    EXPECT_FLOAT_EQ(r.size().x, 26);
    EXPECT_FLOAT_EQ(r.size().y, 14);
    // The switch is 26 by 14, so the knob's centre sits half a height, 7, from one end or the
    // other. The two samples below therefore swap roles when the switch flips.
    const float mid = (r.min.y + r.max.y) / 2;
    EXPECT_EQ(at(r.min.x + 7, mid), pixel_of(p.text));          // knob off: 7 from the left
    EXPECT_EQ(at(r.max.x - 7, mid), pixel_of(p.track));         // track off
    changed.clear();
    h_->click(ImVec2(r.min.x + 13, mid));
    EXPECT_TRUE(flag);
    // One click takes three frames here, and the change is reported in the last of them, not at
    // the press.
    EXPECT_EQ(changed, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(at(r.max.x - 7, mid), pixel_of(p.on_accent));     // knob on: 7 from the right
    EXPECT_EQ(at(r.min.x + 7, mid), pixel_of(p.accent));        // track on
    h_->click(ImVec2(r.min.x + 13, mid));
    EXPECT_FALSE(flag);
}

// The rail of a 300-wide row with a short label runs from left + 96 to right - 54: 150 long.
TEST_F(Widgets, SliderPointerRulesStepsResetAndClamps) {
    double a = 50, b = -50, temp = 0;
    const std::string long_label = "A label much longer than the rail's lower bound";
    double c = 0;
    Response ra, rb, rc;
    bool changed = false;
    body([&](const Palette& p) {
        ImGui::PushItemWidth(300);
        // A child without a border has no padding, so the rows get its full width of 300, which
        // the rail positions below depend on.
        ImGui::BeginChild("rows", ImVec2(300, 180));
        // The range is as long as the rail, 150, so one pixel is one unit and pointer offsets can
        // be read as values.
        ra = param_slider(number("Amount", 0, 150, 75, 10), a, SliderTrack::plain(), 5500, p);
        rb = param_slider(number("Shift", -150, 0, -75, 10), b, SliderTrack::plain(), 5500, p);
        rc = param_slider(number(long_label, 0, 100, 0, 1, "%"), c, SliderTrack::plain(), 5500, p);
        param_slider(number("Temp", -100, 100, 0, 1), temp, SliderTrack::temperature(true), 5500, p);
        // A click spans several frames and `changed` holds in just some of them, so it is
        // collected here and cleared by hand before the next check.
        changed = changed || ra.changed;
        ImGui::EndChild();
        ImGui::PopItemWidth();
    });
    h_->frame();
    ASSERT_FLOAT_EQ(ra.size().x, 300);
    ASSERT_FLOAT_EQ(ra.size().y, 24);
    const float start = ra.min.x + 96, end = ra.max.x - 54, mid_a = (ra.min.y + ra.max.y) / 2;
    ASSERT_FLOAT_EQ(end - start, 150);

    h_->click(ImVec2(start - 7, mid_a));  // in the label column: nothing
    EXPECT_EQ(a, 50);
    EXPECT_FALSE(changed);
    h_->advance(1);  // clicks apart, not a double click
    h_->click(ImVec2(start - 5, mid_a));  // within 6 of the rail: its start
    EXPECT_EQ(a, 0);
    EXPECT_TRUE(changed);
    h_->advance(1);
    h_->click(ImVec2(start + 25, mid_a));  // 25 in steps of 10: 30, half away from zero
    EXPECT_EQ(a, 30);
    const float mid_b = (rb.min.y + rb.max.y) / 2;
    h_->advance(1);
    // 125 along the rail from -150 is -25, which is -2.5 steps. Rounding goes away from zero on
    // the negative side as well, to -3 steps.
    h_->click(ImVec2(start + 125, mid_b));  // -25: -30
    EXPECT_EQ(b, -30);

    h_->advance(1);
    changed = false;
    a = 75;  // at the default already
    // A plain click at this spot would leave 100, so 75 shows that the double click restored the
    // default.
    h_->double_click(ImVec2(start + 100, mid_a));
    EXPECT_EQ(a, 75);
    EXPECT_TRUE(changed);

    h_->advance(1);
    // 62 is 6.2 steps, so the value settles on 60. The end of the drag decides, not the distance
    // covered from the start.
    h_->drag(ImVec2(start + 10, mid_a), ImVec2(start + 62, mid_a));
    EXPECT_EQ(a, 60);
    h_->advance(1);
    // Past either end of the rail the value stays at the limit, here 150 and in the next drag 0.
    h_->drag(ImVec2(start + 50, mid_a), ImVec2(end + 5, mid_a));
    EXPECT_EQ(a, 150);
    h_->advance(1);
    h_->drag(ImVec2(start + 50, mid_a), ImVec2(start - 5, mid_a));
    EXPECT_EQ(a, 0);
    h_->advance(1);
    // Once the drag has begun just the horizontal position counts; the pointer ends 40 below the
    // row and the value still becomes 80.
    h_->drag(ImVec2(start + 50, mid_a), ImVec2(start + 80, ra.max.y + 40));  // leaves the row: still follows
    EXPECT_EQ(a, 80);

    // A long label: the rail starts at half the row, the upper bound winning.
    const float mid_c = (rc.min.y + rc.max.y) / 2;
    h_->advance(1);
    // The label would push the rail further right, but its start is held at 150, half of 300. This
    // click is 7 before it, one more than the margin that still counts as the rail.
    h_->click(ImVec2(rc.min.x + 150 - 7, mid_c));
    EXPECT_EQ(c, 0);
    h_->advance(1);
    h_->click(ImVec2(rc.min.x + 150 + 48, mid_c));  // the middle of a rail from 150 to 246
    EXPECT_EQ(c, 50);
}

TEST_F(Widgets, ADragIsActivatedInItsFirstFrameAndDeactivatedInItsLast) {
    double value = 0;
    struct Frame {
        bool activated, held, deactivated, changed;
        bool operator==(const Frame&) const = default;
    };
    std::vector<Frame> frames;
    Response r;
    body([&](const Palette& p) {
        ImGui::BeginChild("rows", ImVec2(300, 60));
        r = param_slider(number("Amount", 0, 150, 0, 1), value, SliderTrack::plain(), 5500, p);
        // IsItemEdited speaks of the last item submitted, so this has to follow the slider
        // directly, before EndChild.
        EXPECT_EQ(ImGui::IsItemEdited(), r.changed);  // the toolkit knows the value was edited
        ImGui::EndChild();
        frames.push_back({r.activated, r.held, r.deactivated, r.changed});
    });
    h_->frame();
    const float start = r.min.x + 96, mid = (r.min.y + r.max.y) / 2;
    // Hovering first and then clearing makes the press frame 0 of the record.
    h_->move_to(ImVec2(start + 10, mid));
    frames.clear();
    h_->press(ImVec2(start + 10, mid));
    h_->move_to(ImVec2(start + 20, mid));
    h_->move_to(ImVec2(start + 30, mid));
    h_->release(ImVec2(start + 30, mid));
    h_->frame();
    const std::vector<Frame> expected = {
        {true, true, false, true},     // the press: the first frame, and the value jumps there
        {false, true, false, true},    // moving
        {false, true, false, true},
        {false, false, true, false},   // let go: the last frame
        {false, false, false, false},  // resting
    };
    // A wrong count doesn't end the test, which is why the loop below stops at the shorter of the
    // two lists.
    EXPECT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < std::min(frames.size(), expected.size()); ++i)
        EXPECT_EQ(frames[i], expected[i]) << "frame " << i;
    // The pointer was let go 30 along a rail of 150 for a range of 150.
    EXPECT_EQ(value, 30);
    // A click on a button is a one-frame hold: activated with the press, deactivated with the release.
    std::vector<Frame> button;
    Response b;
    body([&](const Palette& p) {
        b = theme_button("Export", false, p);
        // The fourth field holds `clicked` here, not `changed` as it does for the slider.
        button.push_back({b.activated, b.held, b.deactivated, b.clicked});
    });
    h_->move_to(ImVec2(b.min.x + 4, b.min.y + 4));
    button.clear();
    h_->press(ImVec2(b.min.x + 4, b.min.y + 4));
    h_->release(ImVec2(b.min.x + 4, b.min.y + 4));
    EXPECT_EQ(button, (std::vector<Frame>{{true, true, false, false}, {false, false, true, true}}));
}

TEST_F(Widgets, InADisabledBlockWidgetsIgnoreThePointerAndDrawDimmed) {
    bool enabled = false, flag = false;
    double value = 50;
    Response button, accent, toggle, slider, reference;
    int clicks = 0;
    body([&](const Palette& p) {
        // Drawn outside the disabled block, as the normal look that the dimmed button is compared
        // with.
        reference = theme_button("Check for updates", false, p);
        ImGui::BeginDisabled(!enabled);
        button = theme_button("Check now", false, p);
        accent = icon_text_button(Icon::Export, "Export", p);
        toggle = toggle_switch(flag, p);
        ImGui::BeginChild("rows", ImVec2(300, 30));
        slider = param_slider(number("Amount", 0, 100, 0, 1), value, SliderTrack::plain(), 5500, p);
        ImGui::EndChild();
        ImGui::EndDisabled();
        clicks += button.clicked + accent.clicked;
    });
    h_->move_to(ImVec2(399, 199));
    const Palette& p = palette_;
    // Taken from the style, so the expected colours follow the toolkit's setting. The check after
    // it matters, since at an alpha of 1 nothing would be dimmed and the comparisons would prove
    // nothing.
    const float alpha = ImGui::GetStyle().DisabledAlpha;
    ASSERT_LT(alpha, 1.0f);
    EXPECT_TRUE(button.disabled);
    EXPECT_FALSE(reference.disabled);
    const auto inside = [&](const Response& r) { return at(r.min.x + 3, (r.min.y + r.max.y) / 2); };
    EXPECT_EQ(inside(reference), pixel_of(p.surface));
    // Fill and text at the toolkit's disabled alpha over the window's fill.
    EXPECT_TRUE(inside(button).near(over(gui::faded(p.surface, alpha), p.surface), 1)) << inside(button);
    EXPECT_TRUE(inside(accent).near(over(gui::faded(p.accent, alpha), p.surface), 1)) << inside(accent);
    // Makes sure the dimming can be seen: a blend that differs from the full accent by a rounding
    // step would not do.
    EXPECT_FALSE(inside(accent).near(pixel_of(p.accent), 8));
    // The brightest text pixel of the dimmed label is darker than the enabled one's.
    const auto brightest = [&](const Response& r) {
        // The red channel stands in for brightness. That works because the test runs in the dark
        // theme, where the text is lighter than the fill; the range skips the border columns at
        // both sides.
        int best = 0;
        for (float y = r.min.y; y < r.max.y; ++y)
            for (float x = r.min.x + 2; x < r.max.x - 2; ++x) best = std::max(best, int(at(x, y).r));
        return best;
    };
    EXPECT_LT(brightest(button), brightest(reference) - 20);
    keep_shot(*h_, "disabled-widgets");
    // Hovering changes nothing, a click does nothing, a drag moves nothing.
    h_->move_to(ImVec2(accent.min.x + 3, accent.min.y + 3));
    EXPECT_FALSE(accent.hovered);
    EXPECT_TRUE(inside(accent).near(over(gui::faded(p.accent, alpha), p.surface), 1));
    h_->click(ImVec2(button.min.x + 4, button.min.y + 4));
    h_->click(ImVec2(accent.min.x + 4, accent.min.y + 4));
    h_->click(ImVec2(toggle.min.x + 13, toggle.min.y + 7));
    // The drag runs along the rail, from 4 to 104 of its 150. An enabled slider would end at 69
    // (104 / 150 of 100 is 69.3), so an unchanged 50 shows that the input was ignored.
    h_->drag(ImVec2(slider.min.x + 100, slider.min.y + 12), ImVec2(slider.min.x + 200, slider.min.y + 12));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(flag);
    EXPECT_EQ(value, 50);
    // Enabled again, the same click counts.
    enabled = true;
    // The block must be drawn once as enabled before the click, or its first frame would still
    // meet the disabled button.
    h_->frame();
    h_->click(ImVec2(button.min.x + 4, button.min.y + 4));
    EXPECT_EQ(clicks, 1);
}

TEST_F(Widgets, SliderRailFillTickAndColourRamps) {
    double centred = 50, opacity = 100, temp = 0, tint = 0;
    Response r1, r2, r3, r4;
    body([&](const Palette& p) {
        ImGui::BeginChild("rows", ImVec2(300, 180));
        r1 = param_slider(number("Exposure", -100, 100, 0, 1), centred, SliderTrack::plain(), 5500, p);
        r2 = param_slider(number("Opacity", 0, 100, 100, 1, "%"), opacity, SliderTrack::plain(), 5500, p);
        r3 = param_slider(number("Temp", -100, 100, 0, 1), temp, SliderTrack::temperature(false), 5500, p);
        r4 = param_slider(number("Tint", -100, 100, 0, 1), tint, SliderTrack::tint(), 5500, p);
        ImGui::EndChild();
    });
    h_->move_to(ImVec2(399, 199));
    const Palette& p = palette_;
    const auto rail = [](const Response& r) { return std::pair{r.min.x + 96, r.max.x - 54}; };
    const auto [s1, e1] = rail(r1);
    const float m1 = (r1.min.y + r1.max.y) / 2;
    // A value of 50 in -100 to 100 lies three quarters along the rail and zero at its half. The
    // fill should cover just the stretch between them, so the checks sample the middle of that
    // stretch and the middle of the empty left half.
    const float centre = (s1 + e1) / 2, value_at = s1 + 0.75f * (e1 - s1);
    EXPECT_EQ(at((centre + value_at) / 2, m1), pixel_of(p.accent));   // the fill grows from the centre tick
    EXPECT_EQ(at((s1 + centre) / 2, m1), pixel_of(p.slider_track));
    EXPECT_EQ(at(centre, m1 - 3), pixel_of(p.slider_tick));            // the tick stands above the rail
    const auto [s2, e2] = rail(r2);
    const float m2 = (r2.min.y + r2.max.y) / 2;
    EXPECT_EQ(at((s2 + e2) / 2, m2), pixel_of(p.slider_rest));          // at its default: grey from the start
    const auto [s3, e3] = rail(r3);
    const float m3 = (r3.min.y + r3.max.y) / 2, m4 = (r4.min.y + r4.max.y) / 2;
    // Two pixels in from an end is inside the first or last segment, which carries the ramp's end
    // colour unblended. The tint row is sampled at the same x positions, since both rails start
    // and end in the same columns.
    EXPECT_EQ(at(s3 + 2, m3), (Pixel{76, 134, 214, 255}));
    EXPECT_EQ(at(e3 - 2, m3), (Pixel{220, 182, 74, 255}));
    EXPECT_EQ(at(s3 + 2, m4), (Pixel{82, 184, 114, 255}));
    EXPECT_EQ(at(e3 - 2, m4), (Pixel{204, 86, 166, 255}));
    // Twelve flat segments of 12.5 pixels, so the last has index 11 and reaches the end colour
    // exactly. In segment 5 red is 76 + 144 * 5 / 11 = 141.45, giving 141, and green is 134 + 48 *
    // 5 / 11 = 155.8, giving 155, where rounding would have given 156.
    const float seg = (e3 - s3) / 12;
    // Segment 5: a + (b - a) * 5 / 11, truncated.
    EXPECT_EQ(at(s3 + seg * 5 + seg / 2, m3), (Pixel{141, 155, 150, 255}));
}

TEST_F(Widgets, SidebarRowsCountsAndWelcomeCards) {
    Response row_area;
    bool row_clicked = false, card_clicked = false;
    // Negative, to show that a count below zero is drawn too; an empty optional is what leaves it
    // out.
    std::optional<std::int64_t> count = -3;
    bool selected = false;
    ImVec2 card_min;
    body([&](const Palette& p) {
        ImGui::BeginChild("side", ImVec2(200, 30));
        row_area.min = ImGui::GetCursorScreenPos();
        // The widget call stands to the left of `||` on purpose. The other way round, a remembered
        // click would short-circuit the expression and the row would no longer be drawn. The card
        // below does the same.
        row_clicked = sidebar_row(Icon::Photo, "All photos", count, selected, p) || row_clicked;
        ImGui::EndChild();
        card_min = ImGui::GetCursorScreenPos();
        card_clicked = welcome_card(300, selected, "Open a folder",
                                    "Add the photos of a folder and its subfolders to the library without copying them",
                                    Icon::Folder, p) ||
                       card_clicked;
    });
    // Counts the pixels in a half-open rectangle that differ from the background, which shows that
    // something was drawn there without tying the test to exact glyph shapes.
    const auto lit_in = [&](float x0, float x1, float y0, float y1, Pixel bg) {
        int lit = 0;
        for (float y = y0; y < y1; ++y)
            for (float x = x0; x < x1; ++x) lit += at(x, y) != bg;
        return lit;
    };
    h_->move_to(ImVec2(399, 199));
    const Palette& p = palette_;
    const float right = row_area.min.x + 200;
    EXPECT_GT(lit_in(right - 30, right - 4, row_area.min.y + 4, row_area.min.y + 20, pixel_of(p.panel)), 5) << "the count";
    count.reset();
    h_->move_to(ImVec2(399, 199));
    EXPECT_EQ(lit_in(right - 30, right - 4, row_area.min.y + 4, row_area.min.y + 20, pixel_of(p.panel)), 0);
    // The row and the card share this flag, so one frame puts both in their selected look.
    selected = true;
    h_->frame();
    EXPECT_TRUE(at(row_area.min.x + 2, row_area.min.y + 12).near(over(p.accent_soft, p.panel), 1));
    h_->click(ImVec2(row_area.min.x + 50, row_area.min.y + 12));
    EXPECT_TRUE(row_clicked);

    // The card: a stroke in accent_line when selected, else border; the tile's fill.
    EXPECT_TRUE(at(card_min.x, card_min.y + 32).near(over(p.accent_line, p.surface), 1));
    EXPECT_TRUE(at(card_min.x + 14, card_min.y + 27).near(over(p.accent_soft, p.surface), 1));
    selected = false;
    h_->move_to(ImVec2(399, 199));
    EXPECT_EQ(at(card_min.x, card_min.y + 32), pixel_of(p.border));
    EXPECT_EQ(at(card_min.x + 14, card_min.y + 27), pixel_of(p.panel));
    // The subtitle is cut to one row that ends 10 points before the right edge.
    EXPECT_EQ(lit_in(card_min.x + 291, card_min.x + 299, card_min.y + 30, card_min.y + 46, pixel_of(p.surface)), 0);
    // The text must really be there, or the empty strip checked above would prove nothing. That
    // strip stops at 299 to leave out the card's right border.
    EXPECT_GT(lit_in(card_min.x + 54, card_min.x + 290, card_min.y + 32, card_min.y + 44, pixel_of(p.surface)), 40);
    // The earlier click on the row must not have reached the card.
    EXPECT_FALSE(card_clicked);
    h_->click(ImVec2(card_min.x + 150, card_min.y + 30));
    EXPECT_TRUE(card_clicked);
}

TEST_F(Widgets, HistogramChannelsBarsAndClipMarks) {
    // Bars: none at or below 0.004, at most 128 for 256 bins.
    std::array<float, 256> low{}, full{};
    low.fill(0.004f);
    full.fill(1.0f);
    // Starting at -1 makes both checks fail if the body never ran, since 0 is a valid result for
    // the low channel.
    int low_vertices = -1, full_vertices = -1;
    bool flag = false;
    // Half black, half white: both ends clip.
    std::vector<std::uint8_t> rgba;
    // Each turn appends one opaque pixel, so this gives 50 black and then 50 white ones.
    for (int i = 0; i < 100; ++i)
        for (std::uint8_t v : {std::uint8_t(i < 50 ? 0 : 255), std::uint8_t(i < 50 ? 0 : 255), std::uint8_t(i < 50 ? 0 : 255), std::uint8_t(255)})
            rgba.push_back(v);
    HistogramData clipped = engine::Histogram::from_rgba8(rgba);
    ASSERT_TRUE(clipped.shadows_clipped);
    ASSERT_TRUE(clipped.highlights_clipped);
    // A hundred pixels of mid grey, far from both ends, so neither mark should light up.
    std::vector<std::uint8_t> grey(400, 128);
    const HistogramData even = engine::Histogram::from_rgba8(grey);
    // The body reads through this pointer, so pointing it at other data changes what the next
    // frame shows.
    const HistogramData* shown = &clipped;
    ImVec2 top_left;
    body([&](const Palette& p) {
        // Painted behind the window, which covers it: these two calls serve just to count vertices
        // and don't disturb the pixels read below.
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        int before = list->VtxBuffer.Size;
        paint_histogram_channel(list, ImVec2(0, 150), ImVec2(256, 200), low, p.hist_red);
        low_vertices = list->VtxBuffer.Size - before;
        before = list->VtxBuffer.Size;
        paint_histogram_channel(list, ImVec2(0, 190), ImVec2(100, 200), full, p.hist_luma);
        full_vertices = list->VtxBuffer.Size - before;
        ImGui::BeginChild("hist", ImVec2(280, 100));
        top_left = ImGui::GetCursorScreenPos();
        histogram_widget(*shown, flag, p);
        ImGui::EndChild();
    });
    h_->move_to(ImVec2(399, 199));
    const Palette& p = palette_;
    EXPECT_EQ(low_vertices, 0);
    EXPECT_GT(full_vertices, 0);
    // A plain filled rectangle takes 4 vertices, so 128 bars make at most 512, although the
    // channel has 256 bins.
    EXPECT_LE(full_vertices, 128 * 4);
    const float right = top_left.x + 280;
    EXPECT_EQ(at(top_left.x + 9, top_left.y + 10), pixel_of(p.blue));
    EXPECT_EQ(at(right - 9, top_left.y + 10), pixel_of(p.clip_red));
    EXPECT_EQ(at(top_left.x + 70, top_left.y + 40), pixel_of(p.hist_grid));  // a quarter of the width
    // The grid line is one pixel wide. The picture has just black and white pixels, so no bar
    // covers the canvas this far from the ends.
    EXPECT_EQ(at(top_left.x + 71, top_left.y + 40), pixel_of(p.canvas));
    shown = &even;
    h_->frame();
    EXPECT_EQ(at(top_left.x + 9, top_left.y + 10), pixel_of(p.text_faint));
    EXPECT_EQ(at(right - 9, top_left.y + 10), pixel_of(p.text_faint));
    h_->click(ImVec2(top_left.x + 140, top_left.y + 50));
    EXPECT_TRUE(flag);
}

TEST_F(Widgets, RatingStarsAndBrandMark) {
    std::uint8_t rating = 0;
    const Rgba filled{217, 155, 56, 255}, empty{138, 138, 138, 255};
    ImVec2 mark_min;
    body([&](const Palette& p) {
        ImDrawList* list = ImGui::GetForegroundDrawList();
        // A solid black ground, so that gaps between and inside the stars have a known colour.
        list->AddRectFilled(ImVec2(0, 0), ImVec2(400, 60), IM_COL32(0, 0, 0, 255));
        paint_rating_stars(list, 200, 30, rating, 20, filled, empty);
        ImGui::SetCursorScreenPos(ImVec2(300, 100));
        mark_min = ImGui::GetCursorScreenPos();
        brand_mark(36, p.accent, p.surface);  // the bite in the colour behind the mark
    });
    // The stars are laid out leftwards from the right edge at 200, each 20 wide with a gap of 2.
    // Star 5 is centred at 190 and star 1 at 102.
    const auto centre_x = [](int k) { return 200 - (5 - k) * 22.0f - 10; };
    for (std::uint8_t r : {std::uint8_t(0), std::uint8_t(5), std::uint8_t(3)}) {
        rating = r;
        h_->frame();
        for (int k = 1; k <= 5; ++k) {
            // A filled star is solid at its centre; an empty one is only an outline.
            EXPECT_EQ(at(centre_x(k), 30), k <= r ? pixel_of(filled) : (Pixel{0, 0, 0, 255})) << int(r) << " " << k;
        }
        EXPECT_EQ(at(200 + 1, 30 - 7), (Pixel{0, 0, 0, 255}));  // nothing beyond the right edge
    }
    const Palette& p = palette_;
    // The disc's radius is 0.44 of the size, 15.84 for 36, which leaves a small margin inside the
    // square. The accent is sampled 0.8 of the radius left of centre, because the bite covers the
    // centre itself.
    const float r = 0.44f * 36, cx = mark_min.x + 18, cy = mark_min.y + 18;
    EXPECT_EQ(at(cx - 0.8f * r, cy), pixel_of(p.accent));  // the disc
    EXPECT_EQ(at(cx, cy), pixel_of(p.surface));            // the bite
    // Scans a band of 4 pixels around the 36 x 36 square: the bite is painted in the background
    // colour, and neither it nor the disc may leave a trace outside.
    for (float y = mark_min.y - 4; y < mark_min.y + 40; ++y)
        for (float x = mark_min.x - 4; x < mark_min.x + 40; ++x)
            if (x < mark_min.x || y < mark_min.y || x >= mark_min.x + 36 || y >= mark_min.y + 36) {
                ASSERT_EQ(at(x, y), pixel_of(p.surface)) << x << "," << y;
            }
}

}  // namespace
}  // namespace vantorel::ui::widgets
