/*
 * Turns the temperature and tint sliders into a 3x3 colour matrix, and solves the reverse problem
 * of finding the sliders for a sampled colour. Going forward, the as-shot and target temperatures
 * become cone responses, their ratios become gains, and balance_prepare copies the resulting
 * matrix into the pass's rows. Going back, temp_tint_from_rgb refines a linear guess against the
 * same target_white and planck_lms. The tint factors appear in both directions and must be changed
 * together.
 */
#include <algorithm>
#include <cmath>

#include "tools/tool.hpp"
#include "vantorel/contract/temperature.hpp"
#include "vantorel/engine/wb.hpp"

namespace vantorel::engine::wb {

namespace {

using M3 = std::array<std::array<double, 3>, 3>;

constexpr double kMinKelvin = 2000.0;
constexpr double kMaxKelvin = 50000.0;
constexpr double kDefaultKelvin = 5500.0;

// CAM16's cone matrix from CIE XYZ.
constexpr M3 kCat16{{{0.401288, 0.650173, -0.051461}, {-0.250268, 1.204414, 0.045854}, {-0.002079, 0.048952, 0.953127}}};

// A bell curve with its own width on each side of its peak at mu, all in nanometres; at lambda
// equal to mu it gives exactly weight.
struct Lobe {
    double weight, mu, below, above;
};
constexpr std::array<Lobe, 3> kX{{{1.056, 599.8, 37.9, 31.0}, {0.362, 442.0, 16.0, 26.7}, {-0.065, 501.1, 20.4, 26.2}}};
constexpr std::array<Lobe, 2> kY{{{0.821, 568.8, 46.9, 40.5}, {0.286, 530.9, 16.3, 31.1}}};
constexpr std::array<Lobe, 2> kZ{{{1.217, 437.0, 11.8, 36.0}, {0.681, 459.0, 26.0, 13.8}}};

template <std::size_t N>
double lobes(const std::array<Lobe, N>& fit, double lambda) {
    double sum = 0;
    for (const Lobe& l : fit) {
        const double t = (lambda - l.mu) / (lambda < l.mu ? l.below : l.above);
        sum += l.weight * std::exp(-0.5 * t * t);
    }
    return sum;
}

// Cofactors over the determinant, so m must be invertible. The one caller passes the constant
// kBalanceLms.
M3 inverse(const M3& m) {
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    M3 r{};
    r[0] = {c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det};
    r[1] = {c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det};
    r[2] = {c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det};
    return r;
}

const M3& balance_lms_inverse() {
    static const M3 inverse_matrix = inverse(kBalanceLms);
    return inverse_matrix;
}

// The finite test comes first because std::clamp would let NaN through. Zero becomes 2000, while
// NaN and infinity become 5500.
double clamp_kelvin(double kelvin) { return std::clamp(std::isfinite(kelvin) ? kelvin : kDefaultKelvin, kMinKelvin, kMaxKelvin); }

double inverse_shift(double x) {
    if (x >= 480.0) return 100.0;
    if (x <= -480.0) return -100.0;
    return std::clamp(temperature_from_shift(x), -100.0, 100.0);
}

// The target white of a temperature slider value from the clamped as-shot temperature.
Lms target_white(double temp, double t1) {
    // Works in mired, a million over kelvin. From 5500 K, or 181.8 mired, a shift of 50 leaves
    // 131.8, about 7586 K. The floor of 20 mired equals 50000 K and keeps the divisor positive.
    const double mired = 1e6 / t1 - temperature_shift(temp);
    return planck_lms(std::clamp(1e6 / std::max(mired, 20.0), kMinKelvin, kMaxKelvin));
}

}  // namespace

// Sums Planck's law against the three fitted curves at 81 wavelengths, from 380 to 780 nm in steps
// of 5, then takes the result to cone responses.
Lms planck_lms(double kelvin) {
    double x = 0, y = 0, z = 0;
    for (int i = 0; i <= 80; ++i) {
        const double lambda = 380.0 + 5.0 * i;
        const double lm = lambda * 1e-9;
        const double p = 1.0 / (std::pow(lm, 5) * (std::exp(0.014388 / (lm * kelvin)) - 1.0));
        x += p * lobes(kX, lambda);
        y += p * lobes(kY, lambda);
        z += p * lobes(kZ, lambda);
    }
    // Dividing by y cancels the constant factors left out of the sum, and makes whites of
    // different temperatures comparable at equal luminance.
    const std::array<double, 3> xyz{x / y, 1.0, z / y};
    Lms lms{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) lms[r] += kCat16[r][c] * xyz[c];
    return lms;
}

Matrix balance_matrix(double temp, double tint, double as_shot_kelvin) {
    if (!std::isfinite(temp)) temp = 0;
    if (!std::isfinite(tint)) tint = 0;
    const double t1 = clamp_kelvin(as_shot_kelvin);
    const Lms w1 = planck_lms(t1);
    const Lms w2 = target_white(temp, t1);
    // Gains are as-shot white over target white, per cone. A tint of 100 multiplies them by about
    // 1.07, 0.90 and 1.09, so the middle cone moves against the other two.
    const std::array<double, 3> gains{w1[0] / w2[0] * std::exp2(0.001 * tint), w1[1] / w2[1] * std::exp2(-0.0016 * tint),
                                      w1[2] / w2[2] * std::exp2(0.0012 * tint)};
    const M3& inv = balance_lms_inverse();
    M3 m{};
    // The product of inverse, gains and forward matrix: into cone space, scale, and back.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r][c] += inv[r][k] * gains[k] * kBalanceLms[k][c];
    const auto row_sum = [&](int r) { return m[r][0] + m[r][1] + m[r][2]; };
    // ITU-R BT.2020 luma of white through the matrix.
    const double k = 0.2627 * row_sum(0) + 0.678 * row_sum(1) + 0.0593 * row_sum(2);
    Matrix out{};
    // The luma weights add up to 1, so dividing by k keeps white's luma at 1 whatever the sliders
    // say.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r * 3 + c] = static_cast<float>(m[r][c] / k);
    return out;
}

// Returns temperature first and tint second, or nothing when the sample cannot be solved.
std::optional<std::pair<double, double>> temp_tint_from_rgb(double r, double g, double b, double as_shot_kelvin) {
    const double lo = std::min({r, g, b});
    const double hi = std::max({r, g, b});
    // Refuses a sample whose channels all exceed 0.98 or all fall below 0.002, or with any channel
    // at zero or less. One bright channel alone is accepted.
    if (!(lo <= 0.98) || !(hi >= 0.002) || !(lo > 0)) return std::nullopt;
    Lms lms{};
    for (int i = 0; i < 3; ++i) lms[i] = kBalanceLms[i][0] * r + kBalanceLms[i][1] * g + kBalanceLms[i][2] * b;
    if (!(lms[0] > 0 && lms[1] > 0 && lms[2] > 0)) return std::nullopt;
    const double el = std::log2(1.040591 / lms[0]);
    const double em = std::log2(0.990994 / lms[1]);
    const double es = std::log2(1.060902 / lms[2]);
    // Differences against the third cone drop overall brightness: doubling the sample lowers el,
    // em and es by 1 each and leaves dl and dm unchanged.
    const double dl = el - es;
    const double dm = em - es;
    // Solves dl = 0.822 o0 - 0.02 o1 and dm = 0.712 o0 - 0.28 o1 for a starting point. The o1
    // factors follow from 100 units of tint: 0.1 - 0.12 = -0.02 and -0.16 - 0.12 = -0.28.
    const double o0 = (-0.28 * dl + 0.02 * dm) / -0.21592;
    const double o1 = (-0.712 * dl + 0.822 * dm) / -0.21592;
    if (!std::isfinite(o0) || !std::isfinite(o1)) return std::nullopt;

    const double as_shot = std::isfinite(as_shot_kelvin) && as_shot_kelvin > 0 ? as_shot_kelvin : kDefaultKelvin;
    // The limits match targets of 500 and 20 mired, that is 2000 and 50000 K. Past them
    // target_white is clamped and the slope in theta vanishes. At 5500 K the shifts are about -318
    // and 162.
    const double lower = inverse_shift(1e6 / as_shot - 500.0);
    const double upper = inverse_shift(1e6 / as_shot - 20.0);
    const double t1 = clamp_kelvin(as_shot);
    const Lms w1 = planck_lms(t1);
    // Residuals (rM, rL) of the model's log gain differences against the needed ones.
    const auto residual = [&](double tau, double theta) {
        const Lms w2 = target_white(theta, t1);
        const double gl = std::log2(w1[0] / w2[0]) + 0.001 * tau;
        const double gm = std::log2(w1[1] / w2[1]) - 0.0016 * tau;
        const double gs = std::log2(w1[2] / w2[2]) + 0.0012 * tau;
        return std::array<double, 2>{(gm - gs) - dm, (gl - gs) - dl};
    };
    double tau = std::clamp(100.0 * o1, -100.0, 100.0);
    double theta = std::clamp(inverse_shift(100.0 * o0), lower, upper);
    constexpr double kStep = 0.05;
    // Newton's method in two unknowns, with slopes taken by forward differences of kStep. It ends
    // after 12 rounds at the latest.
    for (int i = 0; i < 12; ++i) {
        const auto f = residual(tau, theta);
        const auto ft = residual(tau + kStep, theta);
        const auto fh = residual(tau, theta + kStep);
        const double j00 = (ft[0] - f[0]) / kStep, j01 = (fh[0] - f[0]) / kStep;
        const double j10 = (ft[1] - f[1]) / kStep, j11 = (fh[1] - f[1]) / kStep;
        const double det = j00 * j11 - j01 * j10;
        // A vanishing determinant gives no usable direction, so the last estimate stands.
        if (!std::isfinite(det) || std::fabs(det) < 1e-12) break;
        const double d_tau = (j11 * f[0] - j01 * f[1]) / det;
        const double d_theta = (j00 * f[1] - j10 * f[0]) / det;
        const double next_tau = std::clamp(tau - d_tau, -100.0, 100.0);
        const double next_theta = std::clamp(theta - d_theta, lower, upper);
        // Measured after clamping, so an estimate pinned at its limits counts as settled and ends
        // the loop.
        const double moved = std::fabs(next_tau - tau) + std::fabs(next_theta - theta);
        tau = next_tau;
        theta = next_theta;
        if (moved < 0.001) break;
    }
    if (!std::isfinite(tau) || !std::isfinite(theta)) return std::nullopt;
    return std::pair{std::round(theta * 100.0) / 100.0, std::round(tau)};
}

}  // namespace vantorel::engine::wb

namespace vantorel::engine::develop {

namespace {

// The rows of the white-balance matrix.
constexpr std::array<Slot, 3> kRows{{{"ROW_R", 0, 0, 3}, {"ROW_G", 1, 0, 3}, {"ROW_B", 2, 0, 3}}};
// The sliders as fractions, until the matrix replaces them; the pass reads only the rows.
constexpr Slot kTemp{"TEMP", 0, 0};
constexpr Slot kTint{"TINT", 0, 1};

// Both lanes lie inside ROW_R, so this has to run before balance_prepare; afterwards it would
// overwrite the first two matrix entries.
void balance_uniforms(const Params& p, PassUniforms& u) {
    at(u, kTemp) = p.number("temp") / 100.0f;
    at(u, kTint) = p.number("tint") / 100.0f;
}

void balance_prepare(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params& p, const GpuAssetCache& assets,
                     const RenderFrame&, PassUniforms& u, AuxTextures&) {
    // The fallback equals kDefaultKelvin, which is private to the other namespace.
    const double as_shot = assets.as_shot_temp ? static_cast<double>(*assets.as_shot_temp) : 5500.0;
    const wb::Matrix m = wb::balance_matrix(p.number("temp"), p.number("tint"), as_shot);
    for (std::size_t r = 0; r < kRows.size(); ++r)
        for (std::size_t c = 0; c < 3; ++c) at(u, kRows[r], c) = m[r * 3 + c];
}

}  // namespace

const Tool kBalance{"balance", "t_balance", "tools/balance.glsl", kRows, balance_uniforms, balance_prepare, nullptr, nullptr,
                    {}, "balance_pixel"};

}  // namespace vantorel::engine::develop
