/*
 * Builds, once, the table of 3x3 matrices that take linear Rec.2020 RGB to a chosen colour space,
 * and holds the table of look factors for each profile. `build` derives two of the matrices from
 * chromaticities through XYZ and writes the others as literals. `matrix` and `look` are plain
 * lookups that fall back to their first row when the index is out of range.
 */
#include <array>

#include "vantorel/engine/render.hpp"

namespace vantorel::engine::output {

namespace {

using M3 = std::array<std::array<double, 3>, 3>;
using V3 = std::array<double, 3>;

M3 multiply(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

V3 times(const M3& m, const V3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

M3 inverse(const M3& m) {
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0],
                 h = m[2][1], i = m[2][2];
    // A singular matrix gives a zero determinant and non-finite entries. The matrices inverted
    // here avoid that, as three primaries that do not lie on one line are independent in XYZ.
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {{{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
             {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
             {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}}};
}

// Scales the colour to Y = 1, so y must not be zero. D65 gives x / y = 0.3127 / 0.3290, about
// 0.9505, and Z about 1.0891.
V3 xyz_of(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

// RGB to XYZ of primaries and white given as CIE xy chromaticities.
M3 rgb_to_xyz(const std::array<std::array<double, 2>, 3>& primaries, std::array<double, 2> white) {
    M3 p{};
    for (int c = 0; c < 3; ++c) {
        const V3 xyz = xyz_of(primaries[c][0], primaries[c][1]);
        for (int r = 0; r < 3; ++r) p[r][c] = xyz[r];
    }
    // Solves p * s = white, so with each column scaled by its s, RGB (1, 1, 1) lands on the white
    // point with Y = 1.
    const V3 s = times(inverse(p), xyz_of(white[0], white[1]));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p[r][c] *= s[c];
    return p;
}

constexpr std::array<double, 2> kD65{0.3127, 0.3290};
constexpr std::array<double, 2> kD50{0.3457, 0.3585};

// Bradford chromatic adaptation between two whites, as ICC profiles adapt to D50.
M3 bradford(std::array<double, 2> from, std::array<double, 2> to) {
    const M3 b{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const V3 s = times(b, xyz_of(from[0], from[1]));
    const V3 d = times(b, xyz_of(to[0], to[1]));
    // Each cone response of the source white is scaled onto that of the target white, so `from`
    // maps exactly to `to`.
    const M3 scale{{{d[0] / s[0], 0, 0}, {0, d[1] / s[1], 0}, {0, 0, d[2] / s[2]}}};
    return multiply(inverse(b), multiply(scale, b));
}

Matrix to_float(const M3& m) {
    Matrix out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = static_cast<float>(m[r][c]);
    return out;
}

std::array<Matrix, 5> build() {
    const M3 rec2020 = rgb_to_xyz({{{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}}}, kD65);
    const M3 adobe = rgb_to_xyz({{{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}}}, kD65);
    // ProPhoto's white is D50 while Rec.2020's is D65, so its matrix below adapts the white in XYZ
    // before the inverse is applied. Without that step, neutral greys would come out tinted.
    const M3 prophoto = rgb_to_xyz({{{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}}}, kD50);
    return {{
        {{{1.660491f, -0.5876411f, -0.0728499f}, {-0.1245505f, 1.1328999f, -0.0083494f},
          {-0.0181508f, -0.1005789f, 1.1187297f}}},
        {{{1.3435782f, -0.2821797f, -0.0613986f}, {-0.0652975f, 1.0757879f, -0.0104905f},
          {0.0028218f, -0.0195985f, 1.0167767f}}},
        to_float(multiply(inverse(adobe), rec2020)),
        to_float(multiply(inverse(prophoto), multiply(bradford(kD65, kD50), rec2020))),
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    }};
}

}  // namespace

// The table is built on the first call, which the language makes thread safe, and lives until the
// program ends, so the returned reference stays valid.
const Matrix& matrix(std::uint8_t color_space) {
    static const std::array<Matrix, 5> table = build();
    return table[color_space < table.size() ? color_space : 0];
}

// The rows are indexed by the enumerator's value, so their order has to follow that of `Profile`.
std::array<float, 4> look(Profile profile) {
    static constexpr std::array<std::array<float, 4>, 8> table{{
        {1, 1.04f, 1.06f, 0},  // standard
        {1, 0.94f, 0.96f, 0},  // neutral
        {1, 1.12f, 1.22f, 0},  // vivid
        {1, 0.98f, 1.02f, 0},  // portrait
        {1, 1.08f, 1.16f, 0},  // landscape
        {1, 1.1f, 0.92f, 0},   // classic
        {1, 1.12f, 0, 1},      // monochrome
        {0, 1, 1, 0},          // linear
    }};
    const auto i = static_cast<std::size_t>(profile);
    return table[i < table.size() ? i : 0];
}

}  // namespace vantorel::engine::output
