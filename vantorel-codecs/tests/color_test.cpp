/*
 * Checks display_to_linear, which turns display-encoded BT.709 colours into linear Rec. 2020 and
 * can also undo the filmic curve. Fixed cases cover the range limits and the primaries, and a
 * round trip through filmic and srgb_encode covers the inverse.
 */
#include "vantorel/codecs/color/color.hpp"

#include <gtest/gtest.h>

namespace vantorel::codecs::color {
namespace {

TEST(DisplayToLinear, Cases) {
    struct Case {
        Rgb in;
        bool filmic;
        Rgb want;
        float tolerance;
    };
    // 0.04045 is the upper end of the straight part of the sRGB curve, where decoding is a plain
    // division. Greys stay grey through the change of primaries, so all three channels expect the
    // same value.
    const float lin = 0.04045f / 12.92f;
    const Case cases[] = {
        {{1, 1, 1}, false, {1, 1, 1}, 1e-5f},
        {{1.5f, 1.0f, 2.0f}, false, {1, 1, 1}, 1e-5f},
        {{-0.2f, 0.0f, -1.0f}, false, {0, 0, 0}, 0.0f},
        {{0, 0, 0}, true, {0, 0, 0}, 0.0f},
        {{1, 1, 1}, true, {6.2855f, 6.2855f, 6.2855f}, 2e-3f},
        {{0.04045f, 0.04045f, 0.04045f}, false, {lin, lin, lin}, 1e-7f},
    };
    for (const auto& c : cases) {
        const Rgb out = display_to_linear(c.in, c.filmic);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.want[i], c.tolerance) << c.in[0] << " " << c.filmic;
    }
}

TEST(DisplayToLinear, ChangesPrimariesFromBt709ToRec2020) {
    const Rgb red = display_to_linear({1, 0, 0}, false);
    EXPECT_FLOAT_EQ(red[0], 0.6274039f);
    EXPECT_FLOAT_EQ(red[1], 0.0690973f);
    EXPECT_FLOAT_EQ(red[2], 0.0163914f);
}

TEST(DisplayToLinear, UndoesTheFilmicCurve) {
    // The inputs stay below about 6.2855, the linear value of display white, since larger ones
    // would be lost to clamping. The tolerance is relative to x.
    for (float x : {0.01f, 0.18f, 0.5f, 1.0f, 3.0f}) {
        const float display = srgb_encode(filmic(x));
        const Rgb out = display_to_linear({display, display, display}, true);
        EXPECT_NEAR(out[0], x, x * 1e-3f) << x;
    }
}

}  // namespace
}  // namespace vantorel::codecs::color
