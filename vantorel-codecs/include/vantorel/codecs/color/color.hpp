#pragma once

#include <array>

namespace vantorel::codecs::color {

using Matrix3 = std::array<std::array<float, 3>, 3>;
using Rgb = std::array<float, 3>;

// Linear BT.709 (sRGB) to linear Rec.2020 primaries, D65 white; rows give the output R, G, B.
inline constexpr Matrix3 kBt709ToRec2020 = {{{0.6274039f, 0.3292830f, 0.0433131f},
                                             {0.0690973f, 0.9195404f, 0.0113623f},
                                             {0.0163914f, 0.0880133f, 0.8955953f}}};

// Linear Rec.2020 to linear BT.709 primaries, D65 white.
inline constexpr Matrix3 kRec2020ToBt709 = {{{1.6604910f, -0.5876411f, -0.0728499f},
                                             {-0.1245505f, 1.1328999f, -0.0083494f},
                                             {-0.0181508f, -0.1005789f, 1.1187297f}}};

inline Rgb apply(const Matrix3& m, float r, float g, float b) {
    return {m[0][0] * r + m[0][1] * g + m[0][2] * b, m[1][0] * r + m[1][1] * g + m[1][2] * b,
            m[2][0] * r + m[2][1] * g + m[2][2] * b};
}

// sRGB transfer curves of IEC 61966-2-1, in 32-bit floats.
float srgb_decode(float v);
float srgb_encode(float x);

// The filmic highlight curve x (2.51 x + 0.03) / (x (2.43 x + 0.59) + 0.14), x raised to 0 first.
float filmic(float x);

// A display colour (sRGB-encoded, BT.709 primaries, optionally through the filmic curve) back to
// linear Rec.2020: the inverse of the display transform.
Rgb display_to_linear(Rgb display, bool undo_filmic);

}  // namespace vantorel::codecs::color
