/*
 * Checks the white balance from its colour maths up to the drawn pass. The Planckian whites are
 * first held to known chromaticities, then balance_matrix is compared with gains built from those
 * same whites, so a wrong white shows up in the first test before it blurs the second. The matrix
 * in turn serves as the reference for the last two tests: the picker has to recover the sliders
 * that produced it, and the GPU pass has to give the colours it gives on the CPU. Colours are
 * handled in double here, and only the pass's results are compared in float.
 */
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"
#include "vantorel/engine/render.hpp"
#include "vantorel/engine/wb.hpp"

namespace vantorel::engine {
namespace {

using M3 = std::array<std::array<double, 3>, 3>;
using D3 = std::array<double, 3>;

// Reads the nine values row by row: entry i * 3 + j weighs input channel j in output channel i.
D3 apply(const wb::Matrix& m, D3 c) {
    D3 r{};
    for (int i = 0; i < 3; ++i) r[i] = m[i * 3] * c[0] + m[i * 3 + 1] * c[1] + m[i * 3 + 2] * c[2];
    return r;
}
// The map is linear, so scaling a colour scales its three responses alike; the gain checks depend
// on that.
D3 to_lms(D3 c) {
    D3 r{};
    for (int i = 0; i < 3; ++i)
        r[i] = wb::kBalanceLms[i][0] * c[0] + wb::kBalanceLms[i][1] * c[1] + wb::kBalanceLms[i][2] * c[2];
    return r;
}
// The weights add up to 1 (0.2627 + 0.678 + 0.0593), so white has a luma of exactly 1 up to
// rounding.
double luma(D3 c) { return 0.2627 * c[0] + 0.678 * c[1] + 0.0593 * c[2]; }

// CIE xy of a Planckian white from its CAT16 response.
std::array<double, 2> chromaticity(const wb::Lms& lms) {
    // The inverse of CAM16's cone matrix.
    const M3 inv{{{1.86206786, -1.01125463, 0.14918677}, {0.38752654, 0.62144744, -0.00897398},
                  {-0.01584150, -0.03412294, 1.04996444}}};
    D3 xyz{};
    for (int i = 0; i < 3; ++i) xyz[i] = inv[i][0] * lms[0] + inv[i][1] * lms[1] + inv[i][2] * lms[2];
    // Dividing by the sum cancels any common scale of the response, so only the ratios of the
    // cones are tested, not their brightness.
    const double sum = xyz[0] + xyz[1] + xyz[2];
    return {xyz[0] / sum, xyz[1] / sum};
}

TEST(WhiteBalance, PlanckianWhitesLieOnTheLocus) {
    // Black bodies of CIE illuminant A (2856 K) and near D65's temperature (6504 K).
    struct Case {
        double kelvin, x, y;
    };
    for (const Case c : {Case{2856, 0.44757, 0.40745}, Case{6504, 0.31352, 0.32363}, Case{4000, 0.38048, 0.37676}}) {
        const auto xy = chromaticity(wb::planck_lms(c.kelvin));
        EXPECT_NEAR(xy[0], c.x, 0.002) << c.kelvin;
        EXPECT_NEAR(xy[1], c.y, 0.002) << c.kelvin;
    }
}

TEST(WhiteBalance, MatrixIsAConeAdaptationThatKeepsTheLumaOfWhite) {
    // Neutral sliders: the identity.
    const wb::Matrix identity = wb::balance_matrix(0, 0, 5500);
    // Of the indices 0 to 8 only 0, 4 and 8 divide by 4, and these are the diagonal.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(identity[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6f) << i;

    struct Case {
        double temp, tint, as_shot;
        double t1, t2;  // the clamped as-shot and target temperatures
    };
    // The target is worked out in mired, 1e6 / kelvin: the slider t takes away t + 0.00038 t^3.
    // For 40 at 5500 K that is 181.82 - (40 + 24.32) = 117.50 mired, about 8511 K. For 100 it is
    // 181.82 - 480, which is negative and so ends at the 50000 K limit. The tint leaves both
    // temperatures alone.
    const std::vector<Case> cases = {
        {100, 0, 5500, 5500, 50000},           // target mired below 20
        {-100, 0, 5500, 5500, 2000},           // 1511 K, clamped
        {0, 0, 1700, 2000, 2000},              // as-shot below the range
        {40, 0, 5500, 5500, 1e6 / (1e6 / 5500 - (40 + 0.00038 * 64000))},
        {-25, 0, 3200, 3200, 1e6 / (1e6 / 3200 + 25 + 0.00038 * 15625)},
        {0, 60, 5500, 5500, 5500},
        {30, -45, 6500, 6500, 1e6 / (1e6 / 6500 - (30 + 0.00038 * 27000))},
    };
    for (const Case& c : cases) {
        const wb::Matrix m = wb::balance_matrix(c.temp, c.tint, c.as_shot);
        const std::string what = std::to_string(c.temp) + " " + std::to_string(c.tint) + " " + std::to_string(c.as_shot);
        EXPECT_NEAR(luma(apply(m, {1, 1, 1})), 1.0, 1e-6) << what;
        // In the cone space the matrix is a diagonal of gains: every colour's cone ratios move alike.
        const wb::Lms w1 = wb::planck_lms(c.t1);
        const wb::Lms w2 = wb::planck_lms(c.t2);
        // Positive tint lowers the middle cone and raises the outer two: 60 gives gains of about
        // 1.042, 0.936 and 1.051.
        const D3 tint{std::exp2(0.001 * c.tint), std::exp2(-0.0016 * c.tint), std::exp2(0.0012 * c.tint)};
        // White alone could not tell a diagonal from other matrices that treat white the same, so
        // two saturated colours are tried as well.
        for (const D3 colour : {D3{1, 1, 1}, D3{0.2, 0.5, 0.9}, D3{0.8, 0.3, 0.1}}) {
            const D3 before = to_lms(colour);
            const D3 after = to_lms(apply(m, colour));
            // Measured gain over expected gain. The scaling that keeps white's luma at 1 is still
            // in all three quotients, so they need not be 1 themselves; only their ratios to each
            // other must be.
            const double g0 = after[0] / before[0] / (w1[0] / w2[0] * tint[0]);
            const double g1 = after[1] / before[1] / (w1[1] / w2[1] * tint[1]);
            const double g2 = after[2] / before[2] / (w1[2] / w2[2] * tint[2]);
            EXPECT_NEAR(g0 / g2, 1.0, 2e-5) << what;
            EXPECT_NEAR(g1 / g2, 1.0, 2e-5) << what;
        }
    }
    // Warmer: red up, blue down; magenta: green down against red and blue.
    const D3 warm = apply(wb::balance_matrix(50, 0, 5500), {0.5, 0.5, 0.5});
    EXPECT_GT(warm[0], 0.52);
    EXPECT_LT(warm[2], 0.45);
    const D3 cool = apply(wb::balance_matrix(-50, 0, 5500), {0.5, 0.5, 0.5});
    EXPECT_LT(cool[0], 0.48);
    EXPECT_GT(cool[2], 0.55);
    const D3 magenta = apply(wb::balance_matrix(0, 80, 5500), {0.5, 0.5, 0.5});
    EXPECT_LT(magenta[1], magenta[0]);
    EXPECT_LT(magenta[1], magenta[2]);
    // A temperature that is not a number counts as 5500 K.
    EXPECT_EQ(wb::balance_matrix(30, 10, std::nan("")), wb::balance_matrix(30, 10, 5500));
}

TEST(WhiteBalance, PickerNeutralisesTheSampledColour) {
    EXPECT_EQ(wb::temp_tint_from_rgb(0.5, 0.5, 0.5, 5500), (std::pair<double, double>{0, 0}));
    // The picker gives no result for samples near white or near black, nor for one with a channel
    // at or below zero.
    EXPECT_FALSE(wb::temp_tint_from_rgb(0.99, 0.99, 0.99, 5500));
    EXPECT_FALSE(wb::temp_tint_from_rgb(0.001, 0.001, 0.001, 5500));
    EXPECT_FALSE(wb::temp_tint_from_rgb(0.5, 0.0, 0.5, 5500));
    EXPECT_FALSE(wb::temp_tint_from_rgb(0.5, -0.1, 0.5, 5500));
    // A grey seen under given sliders is brought back by those sliders.
    struct Case {
        double temp, tint, as_shot;
    };
    for (const Case c : {Case{30, 20, 5500}, Case{-42.5, -15, 5500}, Case{12, 55, 3200}, Case{-70, 0, 7000}}) {
        const wb::Matrix m = wb::balance_matrix(c.temp, c.tint, c.as_shot);
        // The colour that the matrix makes grey.
        M3 a{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) a[i][j] = m[i * 3 + j];
        // Expanded along the first row, and shared by the three solves below.
        const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        // Cramer's rule: with column col replaced by the wanted grey (0.4, 0.4, 0.4), the ratio of
        // determinants is channel col of the colour that the matrix sends to that grey.
        const auto cramer = [&](int col) {
            M3 b = a;
            for (int i = 0; i < 3; ++i) b[i][col] = 0.4;
            return (b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) - b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                    b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0])) /
                   det;
        };
        const auto picked = wb::temp_tint_from_rgb(cramer(0), cramer(1), cramer(2), c.as_shot);
        // Has to stop the test on failure, since the next lines dereference the result.
        ASSERT_TRUE(picked.has_value()) << c.temp;
        EXPECT_NEAR(picked->first, c.temp, 0.05) << c.temp;
        // Stricter than the temperature: despite rounding in the solve, the tint must come back as
        // the very same double.
        EXPECT_EQ(picked->second, c.tint) << c.temp;
    }
}

TEST(WhiteBalance, PassAppliesTheMatrixUnclamped) {
    Engine engine = test::make_tool_engine();
    test::Picture p{8, 2, {}};
    // One colour for each of the 8 columns. Values above 1 and below 0 are included because a
    // clamp anywhere in the pass would change them.
    const std::vector<test::V3> colours = {{0.5f, 0.5f, 0.5f}, {0.9f, 0.2f, 0.1f}, {0.05f, 0.3f, 0.8f}, {1.8f, 1.5f, 2.4f},
                                           {-0.05f, 0.2f, 0.4f}, {0, 0, 0}, {1, 1, 1}, {0.18f, 0.18f, 0.18f}};
    for (int row = 0; row < 2; ++row)
        for (const auto& c : colours) p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 0.75f});
    struct Case {
        double temp, tint;
        std::optional<float> as_shot;
    };
    for (const Case c : {Case{60, 0, std::nullopt}, Case{-35, 25, 3400.0f}, Case{0, -70, 6500.0f}, Case{100, 100, std::nullopt}}) {
        // The as-shot temperature reaches the pass through the assets, not through the tool's
        // parameters; left empty, it must act like 5500 K.
        GpuAssetCache assets;
        assets.as_shot_temp = c.as_shot;
        const test::Picture out = test::apply(
            engine, p, test::tool_edit("balance", json::Object::from_members({{"temp", c.temp}, {"tint", c.tint}})), assets);
        const wb::Matrix m = wb::balance_matrix(c.temp, c.tint, c.as_shot ? *c.as_shot : 5500.0);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            // Both rows hold the same colours, so checking row 1 covers each of them.
            const test::V3 s = p.rgb(x, 1);
            const D3 want = apply(m, {s[0], s[1], s[2]});
            for (int ch = 0; ch < 3; ++ch)
                test::expect_near(out.at(x, 1)[ch], static_cast<float>(want[ch]), 1e-4f, 1e-3f, "balance " + std::to_string(x));
            // The matrix mixes colour only; alpha has to pass through unchanged.
            EXPECT_EQ(out.at(x, 1)[3], 0.75f);
        }
        // Light above white stays above it.
        EXPECT_GT(out.at(3, 1)[2], 1.0f);
    }
    const PassUniforms u =
        PassUniforms::for_tool("balance", json::Object::from_members({{"temp", 30}, {"tint", -20}}), 4, 4);
    // The sliders arrive divided by 100: 30 becomes 0.3 and -20 becomes -0.2.
    EXPECT_EQ(u.p0, (Vec4{0.3f, -0.2f, 0, 0}));
    EXPECT_EQ(tool_pass("balance").label, "t_balance");
}

}  // namespace
}  // namespace vantorel::engine
