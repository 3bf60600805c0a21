/*
 * Checks icon geometry and painting. The helpers for stroke width, gear and moon are compared with
 * expected numbers, while the painting tests render one frame at a time on black and read its
 * pixels back. Those tests build a harness of a fixed size, pass a paint callback through draw and
 * scan the returned image with at, so a pixel that is not black came from the callback.
 */
#include "vantorel/ui/gui/icons.hpp"

#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/testing/ui_harness.hpp"

namespace vantorel::ui::icons {
namespace {

using testing::Pixel;

constexpr gui::Rgba kWhite{255, 255, 255, 255};
constexpr Pixel kBlack{0, 0, 0, 255};

// Draws `paint` on black and returns the frame.
const codecs::Rgba8Image& draw(testing::UiHarness& h, const std::function<void(ImDrawList*)>& paint) {
    // The body captures `paint` by reference, so it serves just the frame run in this call; a
    // later frame needs a new draw first.
    h.set_body([&](gui::Gui&) { paint(ImGui::GetForegroundDrawList()); });
    h.frame();
    return h.pixels();
}

Pixel at(const codecs::Rgba8Image& image, int x, int y) {
    // Four bytes a pixel, rows packed without padding: in a 48-wide image (2, 1) starts at byte
    // (48 + 2) * 4 = 200. Nothing checks x and y, so callers keep them inside the image.
    const auto* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(Icons, StrokeWidthFollowsTheSideWithinItsBoundsAndVanishesWhenTransparent) {
    struct Case {
        float side;
        gui::Rgba colour;
        float width;
    };
    // The widths fit 0.095 of the side, held between 1.15 and 1.65: 14 gives 1.33, 12 would give
    // 1.14 and 20 would give 1.9. The last two rows show that alpha 0 alone brings the width to
    // zero.
    const Case cases[] = {
        {12, kWhite, 1.15f}, {14, kWhite, 1.33f}, {20, kWhite, 1.65f}, {40, kWhite, 1.65f}, {14, {0, 0, 0, 0}, 0.0f},
        {14, {0, 0, 0, 1}, 1.33f},
    };
    for (const auto& c : cases) EXPECT_NEAR(stroke_width(c.side, c.colour), c.width, 1e-5f) << c.side;
}

TEST(Icons, GearAndMoonPoints) {
    const auto gear = gear_points(100, 50, 10);
    for (std::size_t i = 0; i < gear.size(); ++i) {
        const float radius = std::hypot(gear[i].x - 100, gear[i].y - 50);
        // Four points make a tooth: the first and last lie on the inner circle, the middle two on
        // the outer one.
        EXPECT_NEAR(radius, (i % 4 == 0 || i % 4 == 3) ? 6.2f : 8.8f, 1e-4f) << i;
    }
    EXPECT_NEAR(gear[0].x, 100 + 6.2f * std::cos(-15 * 3.14159265f / 180), 1e-3f);  // tooth 0 at -15°
    const auto moon = moon_points(0, 0, 10);
    for (int i = 0; i < 19; ++i) EXPECT_NEAR(std::hypot(moon[i].x, moon[i].y), 7.5f, 1e-4f) << i;
    // The hollow's centre is 3.75 * sqrt(2) = 5.303 from the top, the right end and the middle of
    // the moon, so a radius of 5.3 misses them by about 0.003. That is why the checks on points 29
    // and 24 are looser.
    for (int j = 19; j < 30; ++j) EXPECT_NEAR(std::hypot(moon[j].x - 3.75f, moon[j].y + 3.75f), 5.3f, 1e-4f) << j;
    EXPECT_NEAR(moon[18].x, 0, 1e-4f);  // the top, where the hollow begins
    EXPECT_NEAR(moon[18].y, -7.5f, 1e-4f);
    EXPECT_NEAR(moon[29].x, 7.5f, 0.05f);  // ends at the right
    EXPECT_NEAR(moon[29].y, 0, 0.05f);
    EXPECT_NEAR(moon[24].x, 0, 0.01f);  // passes through the centre
    EXPECT_NEAR(moon[24].y, 0, 0.01f);
}

TEST(Icons, EveryIconDrawsInsideItsRectangleAndNothingOutside) {
    VANTOREL_UI_HARNESS(h, 48, 48);
    for (std::size_t id = 0; id < kIconCount; ++id) {
        const auto& image =
            draw(h, [&](ImDrawList* list) { paint_icon(list, {14, 14}, {34, 34}, static_cast<Icon>(id), kWhite); });
        int inside = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                if (at(image, x, y) == kBlack) continue;
                if (x >= 13 && x < 35 && y >= 13 && y < 35) ++inside;  // one pixel of anti-aliasing around
                else ADD_FAILURE() << "icon " << id << " drew at " << x << "," << y;
            }
        // Without this count an icon that paints nothing would pass the check above.
        EXPECT_GT(inside, 15) << "icon " << id;
    }
}

TEST(Icons, ATransparentColourDrawsNothing) {
    VANTOREL_UI_HARNESS(h, 32, 32);
    for (std::size_t id = 0; id < kIconCount; ++id) {
        const auto& image =
            draw(h, [&](ImDrawList* list) { paint_icon(list, {4, 4}, {28, 28}, static_cast<Icon>(id), {0, 0, 0, 0}); });
        int lit = 0;
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) lit += image.pixels[i] != 0 || image.pixels[i + 1] != 0;
        EXPECT_EQ(lit, 0) << "icon " << id;
    }
}

TEST(Icons, ANonSquareRectangleUsesItsSmallerSideCentred) {
    VANTOREL_UI_HARNESS(h, 160, 40);
    for (Icon icon : {Icon::Gear, Icon::Photo, Icon::Calendar}) {
        const auto& image = draw(h, [&](ImDrawList* list) {
            paint_icon(list, {0, 10}, {60, 30}, icon, kWhite);      // 60 x 20, centre (30, 20)
            paint_icon(list, {100, 10}, {120, 30}, icon, kWhite);   // 20 x 20, centre (110, 20)
        });
        // The centres are 80 pixels apart, so the wide rectangle's whole area is compared with the
        // same area around the square one; a stretched or shifted icon differs somewhere.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) ASSERT_EQ(at(image, x, y), at(image, x + 80, y)) << int(icon) << " " << x << "," << y;
    }
}

TEST(Icons, RotateLeftDrawsWhatResetDraws) {
    VANTOREL_UI_HARNESS(h, 64, 32);
    const auto& image = draw(h, [&](ImDrawList* list) {
        paint_icon(list, {4, 4}, {28, 28}, Icon::Reset, kWhite);
        paint_icon(list, {36, 4}, {60, 28}, Icon::RotateLeft, kWhite);
    });
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(at(image, x, y), at(image, x + 32, y)) << x << "," << y;
}

TEST(Icons, EmptyStarKeepsAOnePointOutline) {
    VANTOREL_UI_HARNESS(h, 48, 48);
    const auto& image = draw(h, [&](ImDrawList* list) { paint_icon(list, {4, 4}, {44, 44}, Icon::StarEmpty, kWhite); });
    double ink = 0;
    // Partly covered pixels count by their fraction, so the sum approximates the stroke's area,
    // which for a width of one equals its length.
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) ink += image.pixels[i] / 255.0;
    // Ten edges from radius 0.82 r to 0.36 r, 36° apart, at r = 20.
    const double ro = 16.4, ri = 7.2;
    // Law of cosines for one edge: sqrt(268.96 + 51.84 - 191.06) is about 11.39, so ten edges make
    // about 114 and the ink must lie between about 91 and 142.
    const double perimeter = 10 * std::sqrt(ro * ro + ri * ri - 2 * ro * ri * std::cos(36 * 3.14159265358979 / 180));
    EXPECT_GT(ink, 0.8 * perimeter);
    EXPECT_LT(ink, 1.25 * perimeter);  // the 1.65-point stroke of this size would give 1.65 times
}

TEST(Icons, FilledStarHasNoSeamInside) {
    VANTOREL_UI_HARNESS(h, 72, 72);
    const gui::Rgba amber{217, 155, 56, 255};
    const auto& image = draw(h, [&](ImDrawList* list) {
        // On a grey ground a seam with less than full coverage would show as a mix of grey and
        // amber.
        list->AddRectFilled({0, 0}, {72, 72}, IM_COL32(28, 28, 28, 255));
        paint_icon(list, {4, 4}, {68, 68}, Icon::StarFilled, amber);
    });
    // Pixels whose centres lie inside the inner pentagon (radius 0.36 r = 11.52), kept a pixel
    // away from its edges, all show the colour itself.
    const float cx = 36, cy = 36, ri = 0.36f * 32;
    // Distance from the centre to a pentagon edge, less the margin: 11.52 * 0.809 - 1 is about
    // 8.32.
    const float apothem = ri * std::cos(36 * 3.14159265f / 180) - 1.0f;
    int checked = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 72; ++x) {
            const float px = x + 0.5f - cx, py = y + 0.5f - cy;
            bool inside = true;
            for (int k = 0; k < 5; ++k) {  // the edge normals point at the outer vertices
                const float a = (-90.0f + 72.0f * k) * 3.14159265f / 180;
                if (px * std::cos(a) + py * std::sin(a) > apothem) inside = false;
            }
            if (!inside) continue;
            ++checked;
            EXPECT_EQ(at(image, x, y), (Pixel{amber.r, amber.g, amber.b, 255})) << x << "," << y;
        }
    // The shrunken pentagon covers about 251 pixels, so a much lower count means the inside test
    // itself went wrong.
    EXPECT_GT(checked, 200);
}

}  // namespace
}  // namespace vantorel::ui::icons
