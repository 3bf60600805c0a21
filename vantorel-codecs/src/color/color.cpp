/*
 * Gives the sRGB and filmic transfer curves and turns display colour into linear Rec.2020. The
 * order in display_to_linear matters: decode, optionally undo the filmic curve, then apply the
 * BT.709 matrix, which holds only for linear light.
 */
#include "vantorel/codecs/color/color.hpp"

#include <algorithm>
#include <cmath>

namespace vantorel::codecs::color {

float srgb_decode(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float srgb_encode(float x) {
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
}

float filmic(float x) {
    x = std::max(x, 0.0f);
    return x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f);
}

namespace {

// Inverse of the filmic curve: solves a x² + b x - 0.14 y = 0 for x >= 0.
float inverse_filmic(float y) {
    // At the 0.995 cap, a is still about 0.092, so display white comes back as a finite 6.3.
    y = std::clamp(y, 0.0f, 0.995f);
    const float a = 2.51f - 2.43f * y;
    const float b = 0.03f - 0.59f * y;
    const float d = std::max(b * b + 4.0f * a * 0.14f * y, 0.0f);
    const float x = (std::sqrt(d) - b) / (2.0f * a);
    return x > 0.0f ? x : 0.0f;
}

}  // namespace

Rgb display_to_linear(Rgb display, bool undo_filmic) {
    for (float& x : display) {
        x = srgb_decode(std::clamp(x, 0.0f, 1.0f));
        if (undo_filmic) x = inverse_filmic(x);
    }
    return apply(kBt709ToRec2020, display[0], display[1], display[2]);
}

}  // namespace vantorel::codecs::color
