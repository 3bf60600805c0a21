/*
 * Stitches photos given in order, each overlapping the one before, into a single panorama. Corner
 * matches between neighbours give a first homography by random sampling, which is refined on pixel
 * values and accepted if the detail of both frames agrees. The products of these homographies
 * place each frame relative to one reference frame near the middle. A projection model then sets
 * the canvas, onto which frames are warped and blended in turn before the edges are treated. A
 * pair that cannot be placed ends the whole run with an error.
 */
#include "vantorel/merge/panorama.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common.hpp"
#include "pool.hpp"
#include "vantorel/merge/pano_blend.hpp"
#include "vantorel/merge/pano_edges.hpp"

namespace vantorel::merge {

std::string_view projection_name(Projection projection) {
    switch (projection) {
        case Projection::Auto: return "Auto";
        case Projection::Spherical: return "Spherical";
        case Projection::Cylindrical: return "Cylindrical";
        case Projection::Perspective: return "Perspective";
    }
    return "Auto";
}

// A divisor of 1e-8 or less, negative and NaN included, becomes 1e-8. A point behind the camera
// then usually lands far away, where bounds checks drop it, instead of being mirrored into view.
std::pair<double, double> Homography::apply(double x, double y) const {
    double d = h[6] * x + h[7] * y + h[8];
    if (!(d > 1e-8)) d = 1e-8;
    return {(h[0] * x + h[1] * y + h[2]) / d, (h[3] * x + h[4] * y + h[5]) / d};
}

// The product applies `o` first and this homography second.
Homography Homography::operator*(const Homography& o) const {
    Homography out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.h[r * 3 + c] = h[r * 3] * o.h[c] + h[r * 3 + 1] * o.h[3 + c] + h[r * 3 + 2] * o.h[6 + c];
    return out;
}

double Homography::determinant() const {
    return h[0] * (h[4] * h[8] - h[5] * h[7]) - h[1] * (h[3] * h[8] - h[5] * h[6]) + h[2] * (h[3] * h[7] - h[4] * h[6]);
}

// The adjugate divided by the determinant. A determinant that is NaN or too close to zero gives no
// result. The last element is not scaled back to 1.
std::optional<Homography> Homography::inverse() const {
    const double det = determinant();
    if (!(std::abs(det) >= 1e-12)) return std::nullopt;
    const std::array<double, 9> adj{
        h[4] * h[8] - h[5] * h[7], h[2] * h[7] - h[1] * h[8], h[1] * h[5] - h[2] * h[4],
        h[5] * h[6] - h[3] * h[8], h[0] * h[8] - h[2] * h[6], h[2] * h[3] - h[0] * h[5],
        h[3] * h[7] - h[4] * h[6], h[1] * h[6] - h[0] * h[7], h[0] * h[4] - h[1] * h[3],
    };
    Homography out;
    for (std::size_t i = 0; i < 9; ++i) out.h[i] = adj[i] / det;
    return out;
}

}  // namespace vantorel::merge

namespace vantorel::merge::panorama_ {

namespace {

// At least 1, so that dividing by it is possible for an empty picture.
std::uint32_t longer_side(const Picture& p) { return std::max({p.width, p.height, 1u}); }

// Gauss-Jordan elimination with partial pivoting (the largest magnitude in the column among the
// rows not yet used, the first on ties) of an N × (N + 1) augmented system; false at a pivot below
// `tiny`.
template <int N>
bool gauss_jordan(double (&m)[N][N + 1], double tiny) {
    for (int col = 0; col < N; ++col) {
        int pivot = col;
        for (int r = col + 1; r < N; ++r)
            if (std::abs(m[r][col]) > std::abs(m[pivot][col])) pivot = r;
        // Written as a negated comparison so that a NaN pivot fails too.
        if (!(std::abs(m[pivot][col]) >= tiny)) return false;
        if (pivot != col) std::swap(m[pivot], m[col]);
        const double inv = 1 / m[col][col];
        for (int c = col; c <= N; ++c) m[col][c] *= inv;
        for (int r = 0; r < N; ++r) {
            if (r == col || m[r][col] == 0) continue;
            // Copied first, because the loop below starts at `col` and overwrites this element.
            const double f = m[r][col];
            for (int c = col; c <= N; ++c) m[r][c] -= f * m[col][c];
        }
    }
    return true;
}

// The homography (h8 = 1) through four matches.
std::optional<Homography> solve_four(const std::array<std::pair<double, double>, 4>& p,
                                     const std::array<std::pair<double, double>, 4>& q) {
    // Each match gives two rows, one for X and one for Y, with the divisor multiplied out. For
    // (10, 20) going to X = 15 the first row is 10, 20, 1, 0, 0, 0, -150, -300 with 15 on the
    // right.
    double m[8][9];
    for (int i = 0; i < 4; ++i) {
        const auto [x, y] = p[static_cast<std::size_t>(i)];
        const auto [X, Y] = q[static_cast<std::size_t>(i)];
        const double r0[9] = {x, y, 1, 0, 0, 0, -x * X, -y * X, X};
        const double r1[9] = {0, 0, 0, x, y, 1, -x * Y, -y * Y, Y};
        std::copy(r0, r0 + 9, m[2 * i]);
        std::copy(r1, r1 + 9, m[2 * i + 1]);
    }
    // Fails when the points do not fix a homography, for example when three of them lie on one
    // line.
    if (!gauss_jordan<8>(m, 1e-10)) return std::nullopt;
    Homography out;
    for (int i = 0; i < 8; ++i) out.h[static_cast<std::size_t>(i)] = m[i][8];
    out.h[8] = 1;
    return out;
}

// The frame's outline mapped through the candidate stays a convex quadrilateral of the frame's
// orientation, between a third and three times its area, in front of the camera.
bool plausible(const Homography& b, double w, double h) {
    const std::array<std::pair<double, double>, 4> corners{{{0, 0}, {w, 0}, {w, h}, {0, h}}};
    // The 1 stands for h[8], so candidates must be scaled to h[8] = 1 before they come here. Each
    // caller does that.
    for (const auto& [x, y] : corners)
        if (!(b.h[6] * x + b.h[7] * y + 1 > 0.05)) return false;
    std::array<std::pair<double, double>, 4> m;
    for (std::size_t k = 0; k < 4; ++k) m[k] = b.apply(corners[k].first, corners[k].second);
    double area = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& a = m[k];
        const auto& c = m[(k + 1) % 4];
        const auto& d = m[(k + 2) % 4];
        // Cross product of two consecutive edges. It has to be positive at each of the four
        // corners, which rules out mirrored, folded and concave outlines.
        const double cross = (c.first - a.first) * (d.second - c.second) - (c.second - a.second) * (d.first - c.first);
        if (!(cross > 0)) return false;
        area += a.first * c.second - c.first * a.second;
    }
    // `area` holds twice the area. A 600 × 400 frame mapped to 900 × 600 has a share of 2.25 and
    // passes; mapped to 1200 × 800 it has 4 and fails.
    const double share = area / 2 / (w * h);
    return share >= 1.0 / 3 && share <= 3;
}

}  // namespace

// Features are searched at about 480 px on the long side: a 6000 px photo gets 0.08, and smaller
// ones are not enlarged. panorama takes the value from the first frame for all of them.
float analysis_scale(const Picture& frame0) { return std::min(1.0f, 480.0f / static_cast<float>(longer_side(frame0))); }

namespace {

using Points = std::vector<std::pair<double, double>>;

// The defaults lose to any scored candidate, even one without inliers, whose mean comes out as 0.
struct Score {
    std::size_t inliers = 0;
    double mean = 999;  // mean inlier distance
};

Score score(const Homography& b, const Points& p, const Points& q, double threshold, std::vector<char>* inlier = nullptr) {
    Score s;
    double sum = 0;
    if (inlier) inlier->assign(p.size(), 0);
    for (std::size_t i = 0; i < p.size(); ++i) {
        const auto [X, Y] = b.apply(p[i].first, p[i].second);
        // The distance is measured one way, in pixels of the earlier frame, between the mapped
        // point and its match.
        const double error = std::hypot(X - q[i].first, Y - q[i].second);
        if (error < threshold) {
            ++s.inliers;
            sum += error;
            if (inlier) (*inlier)[i] = 1;
        }
    }
    s.mean = sum / static_cast<double>(std::max<std::size_t>(s.inliers, 1));
    return s;
}

bool better(const Score& a, const Score& b) { return a.inliers > b.inliers || (a.inliers == b.inliers && a.mean < b.mean); }

// Rounds for a 99.9 % chance that one sample of four is all inliers, at inlier share w.
std::size_t adaptive_rounds(double w, std::size_t cap) {
    // With half the matches right, one sample in 16 is all inliers, and 108 rounds are enough.
    const double clean = w * w * w * w;
    if (clean >= 1) return 1;
    if (!(clean > 0)) return cap;
    const double rounds = std::ceil(std::log(0.001) / std::log(1 - clean));
    return rounds < static_cast<double>(cap) ? static_cast<std::size_t>(rounds) : cap;
}

// Least-squares homography (h8 = 1) through the chosen matches, the points first moved to their
// centroid and scaled to a mean distance of √2 (Hartley's normalisation) so that the normal
// equations stay well conditioned at any picture size.
std::optional<Homography> fit_all(const Points& p, const Points& q, const std::vector<char>& use) {
    // Needs at least one chosen match, since it divides by their count. estimate_homography calls
    // with 12 or more.
    auto normaliser = [&](const Points& pts) {
        double cx = 0, cy = 0, count = 0;
        for (std::size_t i = 0; i < pts.size(); ++i)
            if (use[i]) cx += pts[i].first, cy += pts[i].second, ++count;
        cx /= count, cy /= count;
        double dist = 0;
        for (std::size_t i = 0; i < pts.size(); ++i)
            if (use[i]) dist += std::hypot(pts[i].first - cx, pts[i].second - cy);
        // Points at a mean distance of 500 px get a factor of about 0.0028. If they all coincide
        // there is no distance to scale by and 1 is used.
        const double f = dist > 0 ? std::sqrt(2.0) * count / dist : 1;
        return Homography{{f, 0, -f * cx, 0, f, -f * cy, 0, 0, 1}};
    };
    const Homography tp = normaliser(p), tq = normaliser(q);
    // Summing the normal equations match by match keeps the system at 8 × 8 however many matches
    // there are.
    double ata[8][8] = {}, atb[8] = {};
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (!use[i]) continue;
        const auto [x, y] = tp.apply(p[i].first, p[i].second);
        const auto [X, Y] = tq.apply(q[i].first, q[i].second);
        const double rows[2][9] = {{x, y, 1, 0, 0, 0, -x * X, -y * X, X}, {0, 0, 0, x, y, 1, -x * Y, -y * Y, Y}};
        for (const auto& r : rows)
            for (int a = 0; a < 8; ++a) {
                atb[a] += r[a] * r[8];
                for (int b = 0; b < 8; ++b) ata[a][b] += r[a] * r[b];
            }
    }
    double m[8][9];
    for (int a = 0; a < 8; ++a) {
        std::copy(ata[a], ata[a] + 8, m[a]);
        m[a][8] = atb[a];
    }
    if (!gauss_jordan<8>(m, 1e-12)) return std::nullopt;
    Homography n;
    for (int i = 0; i < 8; ++i) n.h[static_cast<std::size_t>(i)] = m[i][8];
    n.h[8] = 1;
    const auto tq_inverse = tq.inverse();
    if (!tq_inverse) return std::nullopt;
    // Read from the right: normalise the later point, apply the fit, then return to pixels of the
    // earlier frame.
    Homography out = *tq_inverse * n * tp;
    if (!(std::abs(out.h[8]) > 1e-12)) return std::nullopt;
    // h[8] comes last in the array, so the eight elements before it are divided by its old value.
    for (double& v : out.h) v /= out.h[8];
    return out;
}

}  // namespace

std::optional<PairEstimate> estimate_homography(std::span<const Match> matches, std::uint32_t width,
                                                std::uint32_t height, float scale) {
    constexpr std::size_t kMinimum = 12;
    constexpr std::size_t kMaxRounds = 5000;
    if (matches.size() < kMinimum) return std::nullopt;
    // Matches are in coordinates of the reduced analysis copy; dividing by the scale gives
    // full-size pixels. At 0.08, x = 40 becomes 500.
    const double s = std::max(scale, 0.0001f);
    Points p(matches.size()), q(matches.size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
        p[i] = {matches[i].x / s, matches[i].y / s};
        q[i] = {matches[i].X / s, matches[i].Y / s};
    }
    // An error of 3.5 px in the analysis copy, so 43.75 px at scale 0.08, but not below 4 px in
    // the full picture.
    const double threshold = std::max(3.5 / s, 4.0);
    // A fixed start value makes the same matches give the same result on each run.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto draw = [&] {
        state = state * 6364136223846793005ull + 1;
        // Takes the upper bits, because the low bits of such a generator repeat after short
        // periods.
        return static_cast<std::size_t>((state >> 33) % matches.size());
    };
    Homography best;
    Score best_score;
    const double w = width, h = height;
    std::size_t rounds = kMaxRounds;
    for (std::size_t round = 0; round < rounds; ++round) {
        std::array<std::size_t, 4> pick{};
        for (std::size_t& i : pick) i = draw();
        // A sample with a repeated match cannot fix a homography. It still uses up a round, so the
        // loop ends even if most draws repeat.
        if (pick[0] == pick[1] || pick[0] == pick[2] || pick[0] == pick[3] || pick[1] == pick[2] ||
            pick[1] == pick[3] || pick[2] == pick[3])
            continue;
        auto candidate = solve_four({p[pick[0]], p[pick[1]], p[pick[2]], p[pick[3]]},
                                    {q[pick[0]], q[pick[1]], q[pick[2]], q[pick[3]]});
        if (!candidate || !plausible(*candidate, w, h)) continue;
        const Score sc = score(*candidate, p, q, threshold);
        if (better(sc, best_score)) {
            best = *candidate;
            best_score = sc;
            // The limit can only shrink: the more matches fit the best candidate so far, the fewer
            // further rounds are worth trying.
            rounds = std::min(rounds, adaptive_rounds(static_cast<double>(sc.inliers) / static_cast<double>(p.size()), kMaxRounds));
        }
    }
    // The sample's four points carry their own position errors; a fit through all inliers (the
    // inliers of the fit, again, while that gains) spreads them.
    std::vector<char> inlier;
    // If no candidate passed, the best score still has no inliers, so the refits are skipped and
    // the check at the end returns nothing.
    score(best, p, q, threshold, &inlier);
    for (int pass = 0; pass < 4 && best_score.inliers >= kMinimum; ++pass) {
        const auto refit = fit_all(p, q, inlier);
        if (!refit || !plausible(*refit, w, h)) break;
        std::vector<char> next;
        const Score sc = score(*refit, p, q, threshold, &next);
        // A refit may keep or gain inliers but not lose them. With an equal count it is taken, as
        // it averages over more points than the sample of four.
        if (sc.inliers < best_score.inliers) break;
        best = *refit;
        best_score = sc;
        // The same inliers would produce the same fit again.
        if (next == inlier) break;
        inlier = std::move(next);
    }
    // Demands 12 inliers and a fifth of the matches: with 30 matches the 12 decide, with 100 it
    // takes 20.
    if (best_score.inliers < kMinimum || static_cast<double>(best_score.inliers) < 0.2 * static_cast<double>(matches.size()))
        return std::nullopt;
    return PairEstimate{best, best_score.mean};
}

namespace {

// Square root of the luminance at a point inside the picture, bilinear.
float root_luminance(const Picture& p, double x, double y) {
    // Reads the pixel to the right and the row below as well, so x must stay below width - 1 and y
    // below height - 1, and neither may be negative.
    const auto x0 = static_cast<std::size_t>(x), y0 = static_cast<std::size_t>(y);
    const auto fx = static_cast<float>(x - static_cast<double>(x0)), fy = static_cast<float>(y - static_cast<double>(y0));
    const float* a = &p.pixels[(y0 * p.width + x0) * 4];
    const float* c = a + std::size_t{p.width} * 4;
    const float top = (1 - fx) * luminance(a) + fx * luminance(a + 4);
    const float low = (1 - fx) * luminance(c) + fx * luminance(c + 4);
    return std::sqrt(std::max(0.0f, (1 - fy) * top + fy * low));
}

}  // namespace

namespace {

// Where a point of a picture lands in its copy reduced by (sx, sy): pixel centres kept.
Homography reduction(double sx, double sy) { return Homography{{sx, 0, 0.5 * sx - 0.5, 0, sy, 0.5 * sy - 0.5, 0, 0, 1}}; }

// Levenberg–Marquardt on the photometric error of the later frame laid through `b` onto the
// earlier one: eight parameters of a homography applied first, in the later frame's coordinates
// centred and scaled to about 1, and a gain and an offset between the two frames' values (shots
// a camera exposed differently), with Huber weights so that what moved between shots counts less.
Homography photometric_fit(const Picture& later, const Picture& earlier, Homography b) {
    // Measured from the centre in units of half the diagonal, the eight parameters have similar
    // magnitudes, which keeps the solver well conditioned.
    const double cx = later.width / 2.0, cy = later.height / 2.0, unit = std::max(1.0, std::hypot(cx, cy));
    const Homography normalise{{1 / unit, 0, -cx / unit, 0, 1 / unit, -cy / unit, 0, 0, 1}};
    const Homography denormalise{{unit, 0, cx, 0, unit, cy, 0, 0, 1}};
    // Aims at about 40,000 samples whatever the size: a 2048 × 1365 copy is read every 8.36 px, a
    // small one pixel by pixel.
    const double step = std::max(1.0, std::sqrt(static_cast<double>(later.width) * later.height / 40'000.0));
    struct Sample {
        double x, y;
        float value;
    };
    std::vector<Sample> samples;
    for (double y = 1; y + 1 < later.height; y += step)
        for (double x = 1; x + 1 < later.width; x += step) {
            // Truncated to a whole pixel, whose stored position is then exact, so the later frame
            // needs no interpolation.
            const auto px = static_cast<std::size_t>(x), py = static_cast<std::size_t>(y);
            samples.push_back({static_cast<double>(px), static_cast<double>(py),
                               std::sqrt(std::max(0.0f, luminance(&later.pixels[(py * later.width + px) * 4])))});
        }
    // One pixel tighter than plain sampling needs, because the gradients below also read at X + 1
    // and Y + 1.
    const double right = static_cast<double>(earlier.width) - 2, bottom = static_cast<double>(earlier.height) - 2;
    constexpr double kHuber = 0.03;
    constexpr std::size_t kChunks = 64;
    // Robust cost, and with `normal` the Gauss-Newton system, summed per chunk and then in chunk
    // order so that the sums do not depend on the threads.
    constexpr int kParams = 10;
    struct System {
        double cost = 0, count = 0;
        std::array<double, kParams * kParams> a{};
        std::array<double, kParams> g{};
    };
    double gain = 1, offset = 0;
    auto measure = [&](const Homography& h, double gain, double offset, bool normal) {
        const auto parts = parallel_map<System>(kChunks, [&](std::size_t chunk) {
            System part;
            for (std::size_t i = chunk * samples.size() / kChunks; i < (chunk + 1) * samples.size() / kChunks; ++i) {
                const Sample& s = samples[i];
                const auto [X, Y] = h.apply(s.x, s.y);
                // Samples that land outside the earlier frame add neither cost nor count, which is
                // why costs are compared as means.
                if (!(X >= 1 && X < right && Y >= 1 && Y < bottom)) continue;
                const double r = root_luminance(earlier, X, Y) - (gain * s.value + offset);
                // A residual of 0.06 gets weight 0.5 and costs 0.00135, where a pure square would
                // cost 0.0018.
                const double w = std::abs(r) <= kHuber ? 1 : kHuber / std::abs(r);
                part.cost += std::abs(r) <= kHuber ? 0.5 * r * r : kHuber * (std::abs(r) - 0.5 * kHuber);
                part.count += 1;
                if (!normal) continue;
                const double gx = 0.5 * (root_luminance(earlier, X + 1, Y) - root_luminance(earlier, X - 1, Y));
                const double gy = 0.5 * (root_luminance(earlier, X, Y + 1) - root_luminance(earlier, X, Y - 1));
                // d(X, Y)/d(x, y) of h at the sample, then through the normalised update.
                const double d = h.h[6] * s.x + h.h[7] * s.y + h.h[8];
                // Quotient rule: X is a numerator over d, so its derivative by x is (h0 - X · h6)
                // / d.
                const double jxx = (h.h[0] - X * h.h[6]) / d, jxy = (h.h[1] - X * h.h[7]) / d;
                const double jyx = (h.h[3] - Y * h.h[6]) / d, jyy = (h.h[4] - Y * h.h[7]) / d;
                const double ex = gx * jxx + gy * jyx, ey = gx * jxy + gy * jyy;  // image gradient in later coordinates
                const double u = (s.x - cx) / unit, v = (s.y - cy) / unit;
                // Derivatives of the residual by the eight update parameters, then by gain and
                // offset. The order must match the one in which the solution is read back into
                // `update`, `next_gain` and `next_offset`.
                const std::array<double, kParams> j{ex * u * unit, ex * v * unit, ex * unit, ey * u * unit, ey * v * unit, ey * unit,
                                                    -(ex * u + ey * v) * u * unit, -(ex * u + ey * v) * v * unit, -s.value, -1};
                for (int p = 0; p < kParams; ++p) {
                    // Subtracted so that the right-hand side is the negative gradient and the
                    // solution can be added directly as a step.
                    part.g[static_cast<std::size_t>(p)] -= w * j[static_cast<std::size_t>(p)] * r;
                    for (int q = 0; q < kParams; ++q)
                        part.a[static_cast<std::size_t>(p * kParams + q)] += w * j[static_cast<std::size_t>(p)] * j[static_cast<std::size_t>(q)];
                }
            }
            return part;
        });
        System total;
        for (const System& part : parts) {
            total.cost += part.cost;
            total.count += part.count;
            for (std::size_t i = 0; i < total.a.size(); ++i) total.a[i] += part.a[i];
            for (std::size_t i = 0; i < total.g.size(); ++i) total.g[i] += part.g[i];
        }
        return total;
    };
    // Infinity for an empty overlap makes such a trial lose against any real one.
    auto mean_cost = [](const System& s) { return s.count > 0 ? s.cost / s.count : std::numeric_limits<double>::infinity(); };
    System current = measure(b, gain, offset, true);
    // Too few samples to fit ten parameters, so the input comes back as it was.
    if (current.count < 500) return b;
    double lambda = 1e-3;
    for (int iteration = 0; iteration < 12; ++iteration) {
        double m[kParams][kParams + 1];
        for (int p = 0; p < kParams; ++p) {
            for (int q = 0; q < kParams; ++q) m[p][q] = current.a[static_cast<std::size_t>(p * kParams + q)];
            // Damping on the diagonal: a small lambda gives nearly the full Gauss-Newton step, a
            // large one a short and cautious step.
            m[p][p] *= 1 + lambda;
            m[p][kParams] = current.g[static_cast<std::size_t>(p)];
        }
        if (!gauss_jordan<kParams>(m, 1e-18)) break;
        const Homography update{{1 + m[0][kParams], m[1][kParams], m[2][kParams], m[3][kParams], 1 + m[4][kParams],
                                 m[5][kParams], m[6][kParams], m[7][kParams], 1}};
        // From the right: into normalised coordinates, the small update, back to pixels, then the
        // placement so far.
        const Homography next = b * denormalise * update * normalise;
        const double next_gain = gain + m[8][kParams], next_offset = offset + m[9][kParams];
        const System trial = measure(next, next_gain, next_offset, true);
        // Without the count test a step could lower the mean cost just by pushing the frames apart
        // until hardly any overlap is left.
        if (trial.count * 2 >= current.count && mean_cost(trial) < mean_cost(current)) {
            const double gained = mean_cost(current) - mean_cost(trial);
            b = next;
            gain = next_gain;
            offset = next_offset;
            // The trial was measured with its normal equations, so the next iteration can solve at
            // once. After a rejected step the old system is solved again with more damping.
            current = trial;
            lambda = std::max(lambda / 3, 1e-7);
            if (gained < 1e-9 * mean_cost(current)) break;
        } else {
            // From the starting value, eight rejections in a row push lambda past the limit and
            // end the search.
            lambda *= 8;
            if (lambda > 1e4) break;
        }
    }
    for (double& v : b.h) v /= b.h[8];
    return b;
}

}  // namespace

// Improves the placement by comparing pixel values on copies of growing size. `limit` is how far,
// in pixels of the earlier frame, the later frame's centre may move. When something fails or the
// result looks wrong, `b` comes back unchanged.
Homography refine_pair(const Picture& later, const Picture& earlier, const Homography& b, double limit) {
    if (!has_pixels(later) || !has_pixels(earlier)) return b;
    const double longest = std::max(later.width, later.height);
    Homography h = b;
    // Coarse to fine: each level halves the error the one before leaves.
    for (double side = std::min(longest, 256.0);; side = std::min(longest, side * 2)) {
        // For a 3000 px frame the sides are 256, 512, 1024, 2048 and 3000. The earlier frame is
        // reduced by the same factor, so frames of different sizes keep their relation.
        const double f = side / longest;
        const Picture small_later = side < longest ? later.fit_within(static_cast<std::uint32_t>(side)) : later;
        const Picture small_earlier =
            side < longest ? earlier.fit_within(static_cast<std::uint32_t>(std::lround(std::max(earlier.width, earlier.height) * f)))
                           : earlier;
        // Uses the real sizes of the copies, which are whole pixels, so the horizontal and
        // vertical factors can differ slightly. Halving maps x = 0.5, the middle of the first two
        // pixels, to pixel 0.
        const Homography to_later = reduction(static_cast<double>(small_later.width) / later.width,
                                              static_cast<double>(small_later.height) / later.height);
        const Homography to_earlier = reduction(static_cast<double>(small_earlier.width) / earlier.width,
                                                static_cast<double>(small_earlier.height) / earlier.height);
        const auto back = to_earlier.inverse();
        const auto later_inverse = to_later.inverse();
        if (!back || !later_inverse) return b;
        // The placement is carried over to the reduced copies for the fit and back to full size
        // below, so `h` stays in full-size pixels between levels.
        const Homography fitted = photometric_fit(small_later, small_earlier, to_earlier * h * *later_inverse);
        h = *back * fitted * to_later;
        for (double& v : h.h) v /= h.h[8];
        if (side >= longest) break;
    }
    // A fit that wandered off is no refinement: the frame's centre must stay within `limit`.
    const auto [x0, y0] = b.apply(later.width / 2.0, later.height / 2.0);
    const auto [x1, y1] = h.apply(later.width / 2.0, later.height / 2.0);
    // Negated so that a NaN distance also falls back to `b`. The division by h[8] above is what
    // plausible() requires.
    if (!(std::hypot(x1 - x0, y1 - y0) <= limit) || !plausible(h, later.width, later.height)) return b;
    return h;
}

namespace {

// The detail both frames show where `b` lays one on the other: the normalised cross-correlation
// of their square-root luminance less its local mean (a box of 9 px) on copies of 512 px on the
// long side, over the overlap. Smooth shading agrees almost anywhere; detail only where it belongs.
double detail_agreement(const Picture& later, const Picture& earlier, const Homography& b) {
    const double longest = std::max(later.width, later.height);
    const double f = std::min(1.0, 512.0 / longest);
    const Picture sl = f < 1 ? later.fit_within(512) : later;
    // Reduced by the later frame's factor, not to 512 px, so that the detail in both copies has
    // the same scale.
    const Picture se = f < 1 ? earlier.fit_within(static_cast<std::uint32_t>(std::lround(std::max(earlier.width, earlier.height) * f))) : earlier;
    auto detail = [](const Picture& p) {
        std::vector<float> v(std::size_t{p.width} * p.height);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sqrt(std::max(0.0f, luminance(&p.pixels[i * 4])));
        const std::vector<float> mean = box_blur(v, p.width, p.height, 4);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] -= mean[i];
        return v;
    };
    const std::vector<float> dl = detail(sl), de = detail(se);
    const Homography to_later = reduction(static_cast<double>(sl.width) / later.width, static_cast<double>(sl.height) / later.height);
    const Homography to_earlier = reduction(static_cast<double>(se.width) / earlier.width, static_cast<double>(se.height) / earlier.height);
    const auto later_inverse = to_later.inverse();
    if (!later_inverse) return 0;
    const Homography h = to_earlier * b * *later_inverse;
    const double right = static_cast<double>(se.width) - 1, bottom = static_cast<double>(se.height) - 1;
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
    for (std::size_t y = 0; y < sl.height; ++y)
        for (std::size_t x = 0; x < sl.width; ++x) {
            const auto [X, Y] = h.apply(static_cast<double>(x), static_cast<double>(y));
            // The interpolation below reads one pixel to the right and one row down, so the last
            // column and row are left out.
            if (!(X >= 0 && X < right && Y >= 0 && Y < bottom)) continue;
            const auto x0 = static_cast<std::size_t>(X), y0 = static_cast<std::size_t>(Y);
            const double fx = X - static_cast<double>(x0), fy = Y - static_cast<double>(y0);
            const float* e = &de[y0 * se.width + x0];
            const double vb = (1 - fy) * ((1 - fx) * e[0] + fx * e[1]) + fy * ((1 - fx) * e[se.width] + fx * e[se.width + 1]);
            const double va = dl[y * sl.width + x];
            sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb, ++n;
        }
    // Too small an overlap counts as no agreement and makes place_pair refuse the pair.
    if (n < 500) return 0;
    // Covariance and variances from running sums. Subtracting the means and dividing by the spread
    // makes the result independent of a gain or an offset between the frames.
    const double cov = sab / n - sa / n * sb / n, va = saa / n - sa / n * sa / n, vb = sbb / n - sb / n * sb / n;
    // A flat area has no variance and no detail to compare, so it gives 0 instead of a division by
    // zero.
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

}  // namespace

// Estimates from matches, refines on pixels, then checks the detail. If that fails and one of the
// lists had reached the feature limit, it tries again with up to four times as many corners. The
// result maps points of the later frame into the earlier one.
std::optional<PairEstimate> place_pair(const Picture& later, const Picture& earlier, std::span<const FeaturePoint> later_features,
                                      std::span<const FeaturePoint> earlier_features, float scale) {
    // Placements whose overlap shows the same detail in both frames correlate above 0.9; a wrong
    // one found among many weak matches, around 0.4.
    constexpr double kAgreement = 0.6;
    auto placed = [&](std::span<const FeaturePoint> l, std::span<const FeaturePoint> e) -> std::optional<PairEstimate> {
        auto pair = estimate_homography(match_features(l, e), later.width, later.height, scale);
        if (!pair) return std::nullopt;
        // The refinement may move the centre by 5 % of the longer side, which is 300 px for a 6000
        // px photo.
        pair->homography = refine_pair(later, earlier, pair->homography, 0.05 * std::max(later.width, later.height));
        if (!(detail_agreement(later, earlier, pair->homography) >= kAgreement)) return std::nullopt;
        // The mean error is still that of the matched points before refinement, and this is the
        // figure panorama reports.
        return pair;
    };
    if (auto pair = placed(later_features, earlier_features)) return pair;
    // Neither list was cut short: there are no more corners to look at.
    if (later_features.size() < kMaxFeatures && earlier_features.size() < kMaxFeatures) return std::nullopt;
    return placed(detect_features(later, scale, 4 * kMaxFeatures), detect_features(earlier, scale, 4 * kMaxFeatures));
}

// Finds the frame in the middle along the axis on which the frame centres spread most. There must
// be at least one frame and one homography for each.
std::size_t reference_frame(std::span<const Picture> frames, std::span<const Homography> homographies) {
    const std::size_t n = frames.size();
    std::vector<std::pair<double, double>> centres(n);
    double lo_x = std::numeric_limits<double>::infinity(), hi_x = -lo_x, lo_y = lo_x, hi_y = hi_x;
    for (std::size_t k = 0; k < n; ++k) {
        centres[k] = homographies[k].apply(frames[k].width / 2.0, frames[k].height / 2.0);
        lo_x = std::min(lo_x, centres[k].first), hi_x = std::max(hi_x, centres[k].first);
        lo_y = std::min(lo_y, centres[k].second), hi_y = std::max(hi_y, centres[k].second);
    }
    const bool along_x = !(hi_y - lo_y > hi_x - lo_x);
    auto position = [&](std::size_t k) { return along_x ? centres[k].first : centres[k].second; };
    // In the list's own direction, so that a row shot either way keeps frame n / 2.
    const double direction = position(n - 1) < position(0) ? -1 : 1;
    std::vector<std::size_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = k;
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return direction * position(a) < direction * position(b); });
    // Four frames with centres at 0, -500, -1000 and -1500 sort as 0, 1, 2, 3 thanks to the
    // direction and give frame 2. Sorting by plain position would give frame 1.
    return order[n / 2];
}

// Maps the flat reference plane to the curved surface, with u and v measured from the centre. With
// a focal length of 1000, x = 1000 and y = 500 from the centre give u = 785.4, and v = 353.6 on
// the cylinder or 339.8 on the sphere.
std::pair<double, double> ProjectionModel::forward(double x, double y) const {
    if (kind == Projection::Perspective) return {x, y};
    x -= cx;
    y -= cy;
    const double u = focal * std::atan(x / focal);
    const double r = std::sqrt(x * x + focal * focal);
    return {u, kind == Projection::Spherical ? focal * std::atan(y / r) : focal * y / r};
}

// Has to undo forward() exactly: the canvas bounds come from the one and the sampling positions
// from the other, so a change to either formula needs its counterpart.
std::pair<double, double> ProjectionModel::inverse(double u, double v) const {
    if (kind == Projection::Perspective) return {u, v};
    const double x = focal * std::tan(u / focal);
    const double r = std::sqrt(x * x + focal * focal);
    const double y = kind == Projection::Spherical ? std::tan(v / focal) * r : v * r / focal;
    return {x + cx, y + cy};
}

// Sizes the canvas to hold the mapped outlines of the frames. warp_frame uses the minimum and the
// scale to turn canvas pixels back into u and v.
CanvasGeometry canvas_geometry(std::span<const Picture> frames, std::span<const Homography> homographies,
                               const ProjectionModel& projection) {
    double min_u = std::numeric_limits<double>::infinity(), max_u = -min_u, min_v = min_u, max_v = -min_u;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const double w = frames[k].width, h = frames[k].height;
        // Besides the corners, the middles of the top and bottom edges are mapped, since on a
        // curved surface the outline bulges there beyond the corners.
        const std::pair<double, double> points[] = {{0, 0}, {w, 0}, {0, h}, {w, h}, {w / 2, 0}, {w / 2, h}};
        for (const auto& [x, y] : points) {
            const auto [px, py] = homographies[k].apply(x, y);
            const auto [u, v] = projection.forward(px, py);
            // NaN coordinates are skipped, so one bad point does not spoil the bounds.
            if (!std::isnan(u)) min_u = std::min(min_u, u), max_u = std::max(max_u, u);
            if (!std::isnan(v)) min_v = std::min(min_v, v), max_v = std::max(max_v, v);
        }
    }
    const double span_u = std::max(max_u - min_u, 1.0), span_v = std::max(max_v - min_v, 1.0);
    CanvasGeometry g;
    g.min_u = min_u;
    g.min_v = min_v;
    // Limits the area to 40 million pixels and the longer side to 16,000, without enlarging. Spans
    // of 20000 × 5000 allow 0.632 by area and 0.8 by side, so 0.632 is used and the canvas becomes
    // 12650 × 3163.
    g.scale = std::min({std::sqrt(40'000'000.0 / (span_u * span_v)), 16'000.0 / std::max(span_u, span_v), 1.0});
    auto side = [](double v) {
        const double c = std::ceil(v);
        // Limited before the cast, because converting an out-of-range double to an integer is
        // undefined.
        const double limited = c >= 4294967295.0 ? 4294967295.0 : (c > 0 ? c : 0);  // NaN gives 0
        return std::max<std::uint32_t>(static_cast<std::uint32_t>(limited), 64);
    };
    g.width = side(span_u * g.scale);
    g.height = side(span_v * g.scale);
    return g;
}

// Goes backwards from each canvas pixel through the projection and `inverse` to a position in the
// frame, so the result has no holes. A frame without pixels gives an empty canvas, which panorama
// then rejects for lack of coverage.
Canvas warp_frame(const Picture& frame, const Homography& inverse, const ProjectionModel& projection,
                  const CanvasGeometry& geometry) {
    Canvas out;
    out.width = geometry.width;
    out.height = geometry.height;
    out.color.assign(std::size_t{out.width} * out.height * 4, 0.0f);
    out.coverage.assign(std::size_t{out.width} * out.height, 0);
    if (!has_pixels(frame)) return out;
    const std::size_t w = frame.width, h = frame.height;
    const double right = static_cast<double>(w) - 1, bottom = static_cast<double>(h) - 1;
    parallel_rows(out.height, out.width, [&](std::size_t cy) {
        const double v = static_cast<double>(cy) / geometry.scale + geometry.min_v;
        for (std::size_t cx = 0; cx < out.width; ++cx) {
            const double u = static_cast<double>(cx) / geometry.scale + geometry.min_u;
            const auto [X, Y] = projection.inverse(u, v);
            const auto [px, py] = inverse.apply(X, Y);
            // Positions need a right and a lower neighbour to interpolate; pixels outside keep the
            // zero coverage set at the start.
            if (!(px >= 0 && px < right && py >= 0 && py < bottom)) continue;
            const auto x0 = static_cast<std::size_t>(px), y0 = static_cast<std::size_t>(py);
            const float fx = static_cast<float>(px - static_cast<double>(x0));
            const float fy = static_cast<float>(py - static_cast<double>(y0));
            const float* a = &frame.pixels[(y0 * w + x0) * 4];
            const float* c = a + w * 4;
            float* dst = &out.color[(cy * out.width + cx) * 4];
            for (int k = 0; k < 3; ++k)
                dst[k] = (1 - fy) * ((1 - fx) * a[k] + fx * a[4 + k]) + fy * ((1 - fx) * c[k] + fx * c[4 + k]);
            dst[3] = 1;
            out.coverage[cy * out.width + cx] = 255;
        }
    });
    return out;
}

}  // namespace vantorel::merge::panorama_

namespace vantorel::merge {

namespace {

using panorama_::CanvasGeometry;
using panorama_::ProjectionModel;
using panorama_::canvas_geometry;

std::size_t covered_count(const Canvas& c) {
    return static_cast<std::size_t>(std::ranges::count_if(c.coverage, [](std::uint8_t v) { return v != 0; }));
}

}  // namespace

// Frames have to come in order, each overlapping its predecessor. `boundary_warp` is clamped to
// 0..1, and `fill_edges` takes precedence over `auto_crop`.
std::expected<MergeOutput, MergeError> panorama(std::span<const Picture> frames, Projection projection,
                                                bool auto_crop, bool fill_edges, float boundary_warp) {
    if (frames.size() < 2) return std::unexpected(MergeError::too_few());
    const Stopwatch clock;
    const std::size_t n = frames.size();
    const float scale = panorama_::analysis_scale(frames[0]);
    // Detected once per frame, since an inner frame takes part in two pairs. One scale for all
    // keeps the coordinates of the two lists comparable.
    const auto features = parallel_map<std::vector<panorama_::FeaturePoint>>(
        n, [&](std::size_t i) { return panorama_::detect_features(frames[i], scale); });

    std::vector<Homography> homographies(n);
    double error_sum = 0;
    float overlap_sum = 0;
    std::size_t pairs = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto pair = panorama_::place_pair(frames[i], frames[i - 1], features[i], features[i - 1], scale);
        const auto number = static_cast<std::uint32_t>(i);
        // Photos are counted from 1 in the message: a failure at i = 1 names photos 1 and 2.
        if (!pair) return std::unexpected(MergeError::no_overlap(number, number + 1));
        // Chains the placements, so that each homography leads from its frame to frame 0. Errors
        // add up along the chain.
        homographies[i] = homographies[i - 1] * pair->homography;
        ++pairs;
        error_sum += pair->mean_error;
        const float w = static_cast<float>(std::max(frames[i].width, 1u));
        // Estimated from the horizontal shift: 2800 px in a frame 4000 px wide leaves an overlap
        // of 0.3.
        overlap_sum += std::clamp(1 - static_cast<float>(std::abs(pair->homography.h[2])) / w, 0.05f, 0.95f);
    }

    const std::size_t ref = panorama_::reference_frame(frames, homographies);
    // Re-bases the chain on the reference frame. The inverse is held in its own variable because
    // the loop also overwrites homographies[ref]. This must come before the geometry is worked
    // out.
    if (auto to_reference = homographies[ref].inverse())
        for (Homography& h : homographies) h = *to_reference * h;

    ProjectionModel model;
    // Auto keeps two or three frames flat. From four on it takes the cylinder, since a flat
    // projection stretches the ends of a wide view.
    model.kind = projection != Projection::Auto ? projection : (n >= 4 ? Projection::Cylindrical : Projection::Perspective);
    model.focal = 1.15 * std::max({frames[0].width, frames[0].height, 1u});
    // Centred on the reference frame, so that a horizon through its middle stays straight.
    model.cx = frames[ref].width / 2.0;
    model.cy = frames[ref].height / 2.0;
    const CanvasGeometry geometry = canvas_geometry(frames, homographies, model);

    Canvas canvas;
    for (std::size_t k = 0; k < n; ++k) {
        const Homography inverse = homographies[k].inverse().value_or(Homography{});
        Canvas rendered = panorama_::warp_frame(frames[k], inverse, model, geometry);
        // A frame must cover at least a fifth of its own area at canvas scale: for 6000 × 4000 at
        // scale 0.5 that is 1.2 million pixels. Less means that its placement went wrong.
        const double share = 0.2 * frames[k].width * frames[k].height * geometry.scale * geometry.scale;
        if (static_cast<double>(covered_count(rendered)) < share) {
            // Names the frame together with the one before it; for the first frame it is photos 1
            // and 2.
            const auto a = static_cast<std::uint32_t>(std::max<std::size_t>(k, 1));
            return std::unexpected(MergeError::no_overlap(a, a + 1));
        }
        // The first frame becomes the canvas and the rest are blended in. All are warped with the
        // same geometry, so they have the equal size that merge_frame needs.
        if (k == 0)
            canvas = std::move(rendered);
        else
            pano_blend::merge_frame(canvas, rendered);
    }

    const float warp = std::clamp(boundary_warp, 0.0f, 1.0f);
    if (warp > 0) {
        // Columns first, which evens out the top and bottom; the rows then work on that result and
        // even out the sides.
        pano_edges::boundary_warp(canvas, warp, pano_edges::Lines::Columns);
        pano_edges::boundary_warp(canvas, warp, pano_edges::Lines::Rows);
    }
    // Comes after the warp, which moves the border and rewrites the coverage that both
    // alternatives go by.
    if (fill_edges)
        pano_edges::fill_edges(canvas);
    else if (auto_crop)
        pano_blend::auto_crop(canvas);

    MergeOutput result;
    result.seconds = clock.seconds();
    const long long ms = clock.milliseconds();
    // With at least two frames there is at least one pair, so the divisor is not zero.
    const double aligned = error_sum / static_cast<double>(pairs);
    const float overlap = std::round(overlap_sum / static_cast<float>(pairs) * 100);
    // NaN is handled first and the value limited, because casting either a NaN or an out-of-range
    // float to an integer is undefined.
    const long long overlap_percent = std::isnan(overlap) ? 0 : static_cast<long long>(std::clamp(overlap, -2147483648.0f, 2147483647.0f));
    result.summary = fmt::format("Panorama ({} frames \u00b7 {}) {}\u00d7{} \u00b7 aligned to {:.2f} px \u00b7 overlap {}% \u00b7 {} ms",
                                 n, projection_name(model.kind), canvas.width, canvas.height, aligned, overlap_percent, ms);
    // Takes over the colour buffer without copying it, so nothing after this may read
    // canvas.color. The camera data come from the first frame.
    result.picture = merged_picture(std::move(canvas.color), canvas.width, canvas.height, frames[0]);
    return result;
}

}  // namespace vantorel::merge
