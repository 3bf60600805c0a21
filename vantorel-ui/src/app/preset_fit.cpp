/*
 * Suggests preset looks that suit a photo. measure reduces its pixels, four bytes each with red,
 * green and blue first, to a few shares, means and medians in OKLab. suggest turns these numbers
 * into graded features, scores the candidate looks with them, sorts by score and picks from the
 * top while limiting how many come from one group. Nothing is kept between calls except the sRGB
 * table, which is built on first use.
 */
#include "vantorel/ui/app/preset_fit.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string_view>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace vantorel::ui::preset_fit {

namespace {

// IEC 61966-2-1 sRGB decoding of every byte value, in 32-bit floats.
const std::array<float, 256>& linear_table() {
    // A function's static is initialised once even when threads race for it, and is only read
    // afterwards.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const float c = static_cast<float>(v) / 255.0f;
            // Dark bytes take the straight part of the curve and the rest the power. Byte 10 is
            // 0.0392 and gives about 0.0030 by division; byte 128 is 0.502 and gives about 0.216
            // by the power.
            t[v] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table;
}

struct Lab {
    float L, a, b;
};

// The cube root of a non-negative value, as cbrtf gives it to within an ulp, at a fraction of its
// cost: Halley's iteration in 64 bits from a guess at a third of the exponent.
float cube_root(float v) {
    // The test is written so that NaN goes to std::cbrt along with zero and negative values; the
    // bit arithmetic below holds only for positive numbers.
    if (!(v > 0)) return std::cbrt(v);
    const double x = v;
    double y = std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) / 3 + 0x2A9F7893782DA1CEull);
    // Each step pulls the guess sharply towards the root. For x = 8 and a guess of 1.9, y3 is
    // 6.859, the factor is 22.859 / 21.718, and y becomes about 1.9998.
    for (int step = 0; step < 2; ++step) {
        const double y3 = y * y * y;
        y *= (y3 + 2 * x) / (2 * y3 + x);
    }
    return static_cast<float>(y);
}

// Linear sRGB to OKLab (Björn Ottosson's published matrices).
Lab oklab(float r, float g, float b) {
    const float l = cube_root(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    const float m = cube_root(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    const float s = cube_root(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

// The element at index size / 2 of the values in ascending order.
float middle(std::vector<float>& values) {
    // The vector must not be empty, and its order is changed. With an even count this is the upper
    // of the two middle values: index 2 of four.
    auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

float sat(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// How strongly a photo shows each trait. For finite statistics every field lies between 0 and 1,
// so the score formulas can multiply them freely.
struct Features {
    float face, skin, sky, green, outdoor, person, dark, D, indoor, scene, G, contrasty, tint, cosy, warm, grey,
        bright, flat;
};

// Most lines are ramps: subtract the start, divide by the width, clamp with sat. A skin share of
// 0.05 gives 0, 0.125 gives 0.5 and 0.2 or more gives 1. Later fields build on earlier ones, so
// the order of the lines matters.
Features features_of(const PhotoStats& s, bool faces) {
    Features f{};
    f.face = faces ? 0.95f : 0.0f;
    f.skin = sat((s.skin_share - 0.05f) / 0.15f);
    f.sky = sat((s.sky_share - 0.08f) / 0.27f);
    f.green = sat((s.green_share - 0.12f) / 0.33f);
    // Foliage alone reaches at most 0.64 here, while a large sky can reach 1.
    f.outdoor = std::max(f.sky, 0.64f * f.green);
    f.person = std::max(0.62f * f.skin, f.face);
    // A median lightness of 0.1 or less gives the full 0.8, and 0.28 or more gives 0. D is the
    // complement, so it never falls below 0.2 and daylight looks are weakened at night rather than
    // ruled out.
    f.dark = 0.8f * (1 - sat((s.median_lightness - 0.1f) / 0.18f));
    f.D = 1 - f.dark;
    f.indoor = (1 - f.outdoor) * f.D;
    f.scene = (1 - 0.5f * f.person) * f.outdoor;
    f.G = 1 - 0.7f * f.person;
    // The product needs both ends at once: more than a quarter of the pixels dark and more than
    // 0.2 percent clipped. Either one alone gives 0.
    f.contrasty = sat((s.dark_share - 0.25f) * 4) * sat((s.clipped_share - 0.002f) / 0.028f);
    f.tint = sat((s.mean_b - 0.02f) / 0.04f);
    f.cosy = (1 - f.sky) * f.tint;
    f.warm = 0.9f * sat((s.bright_b - 0.02f) / 0.03f) * (1 - 0.6f * f.indoor);
    f.grey = 1 - sat((s.mean_chroma - 0.015f) / 0.03f);
    f.bright = sat((s.median_lightness - 0.6f) / 0.15f);
    f.flat = 1 - sat((s.lightness_spread - 0.14f) / 0.1f);
    return f;
}

// The id has to equal that of a preset among the looks, or suggest leaves the candidate out. The
// scores are lambdas without captures, which convert to plain function pointers and let the table
// be constexpr.
struct Candidate {
    std::string_view id;
    float (*score)(const Features&);
};

// The candidate looks in their order, each with its score.
constexpr std::array<Candidate, 45> kCandidates{{
    {"everyday-clean", [](const Features&) { return 0.3f; }},
    {"everyday-open", [](const Features& f) { return 0.8f * f.contrasty + 0.15f; }},
    {"everyday-punch", [](const Features& f) { return 0.3f * f.flat * f.G + 0.12f; }},
    {"everyday-clear", [](const Features& f) { return 0.3f * f.scene * f.D + 0.1f; }},
    {"everyday-soft", [](const Features& f) { return 0.35f * f.person; }},
    {"portrait-natural", [](const Features& f) { return f.person; }},
    {"portrait-window", [](const Features& f) { return 0.85f * f.person * (0.7f + 0.3f * f.indoor); }},
    {"portrait-warm", [](const Features& f) { return (0.75f - 0.4f * f.tint) * f.person; }},
    {"portrait-pale", [](const Features& f) { return 0.45f * f.person; }},
    {"portrait-contour", [](const Features& f) { return 0.5f * f.person; }},
    {"portrait-bright", [](const Features& f) { return 0.5f * f.person * f.D; }},
    {"bw-skin", [](const Features& f) { return (0.3f * f.grey + 0.4f) * f.person; }},
    {"land-valley", [](const Features& f) { return 0.95f * f.scene * f.D; }},
    {"land-forest", [](const Features& f) { return (1 - 0.5f * f.sky) * 0.8f * f.green * f.D * f.G; }},
    {"land-mist", [](const Features& f) { return 0.3f * f.sky * f.grey * f.D * f.G; }},
    {"land-storm", [](const Features& f) { return 0.85f * f.sky * f.grey * f.D * f.G; }},
    {"land-snow", [](const Features& f) { return f.bright * f.scene * f.grey; }},
    {"gold-low-sun", [](const Features& f) { return (f.warm + 0.2f) * f.scene * f.D; }},
    {"gold-last-hour", [](const Features& f) { return (f.warm + 0.12f) * f.scene; }},
    {"gold-backlight", [](const Features& f) { return 0.8f * f.contrasty + 0.35f * f.warm; }},
    {"gold-honey", [](const Features& f) { return 0.75f * f.warm; }},
    {"gold-dry-grass", [](const Features& f) { return 0.48f * f.warm * f.green; }},
    {"night-blue", [](const Features& f) { return (0.5f * f.sky + 0.4f) * f.dark; }},
    {"night-lamps", [](const Features& f) { return (0.2f * f.cosy + 0.45f) * f.dark; }},
    {"night-neon", [](const Features& f) { return 0.3f * f.dark; }},
    {"night-stars", [](const Features& f) { return 0.9f * f.sky * f.dark; }},
    {"night-glow", [](const Features& f) { return (0.3f * f.cosy + 0.4f) * f.dark; }},
    {"night-concrete", [](const Features& f) { return 0.15f * f.grey; }},
    {"travel-postcard", [](const Features& f) { return 0.55f * f.scene * f.D; }},
    {"travel-old-town", [](const Features&) { return 0.0f; }},
    {"travel-island", [](const Features&) { return 0.0f; }},
    {"travel-market", [](const Features&) { return 0.0f; }},
    {"room-bright", [](const Features& f) { return 0.3f * f.indoor * f.contrasty + 0.3f * f.indoor * f.G; }},
    {"room-evening", [](const Features& f) { return 0.3f * f.dark * f.cosy + 0.55f * f.cosy * f.indoor; }},
    {"product-true", [](const Features& f) { return (1 - f.tint) * 0.2f * f.indoor * f.G; }},
    {"bw-plain", [](const Features& f) { return 0.5f * f.grey + 0.05f; }},
    {"bw-ink", [](const Features& f) { return 0.25f * f.grey + 0.06f; }},
    {"bw-dark-sky", [](const Features& f) { return 0.6f * f.sky * f.D; }},
    {"bw-cold", [](const Features& f) { return 0.35f * f.grey * f.scene; }},
    {"film-linen", [](const Features& f) { return 0.15f + 0.35f * f.person; }},
    {"film-harbor", [](const Features&) { return 0.12f; }},
    {"film-ember", [](const Features& f) { return 0.35f * f.cosy + 0.35f * f.dark + 0.1f; }},
    {"film-meadow", [](const Features& f) { return 0.32f * f.green * f.G + 0.1f; }},
    {"film-chalk", [](const Features& f) { return 0.25f * f.grey + 0.1f; }},
    {"film-frost", [](const Features& f) { return 0.25f * f.grey * f.scene; }},
}};

// IEEE 754 totalOrder as a signed integer key.
std::int32_t total_order_key(float x) {
    const auto bits = std::bit_cast<std::int32_t>(x);
    // For a negative value the shift yields a mask of all bits but the sign, which reverses the
    // order of magnitudes: -2 then gets a smaller key than -1. Positive values pass unchanged. NaN
    // also gets a fixed place, so the sort's comparison stays a valid ordering.
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

}  // namespace

// Gives no result for an empty picture or a buffer too short for its size; surplus bytes at the
// end are ignored. Rows must follow each other without padding, as the pixel index is y * width +
// x.
std::optional<PhotoStats> measure(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
    // Widened before the multiplication, since 65536 by 65536 would wrap to 0 in 32 bits.
    const std::uint64_t n = static_cast<std::uint64_t>(width) * height;
    // Dividing the buffer size avoids the overflow that multiplying n by 4 could bring.
    if (n == 0 || pixels.size() / 4 < n) return std::nullopt;
    const float w = static_cast<float>(width), h = static_cast<float>(height);

    // Each pixel on its own, rows on the pool: its OKLab values, chroma and the tests of its hue
    // and place (the hue only where a test can pass: skin lies in the first quadrant of (a, b),
    // foliage in the second).
    struct Pixel {
        Lab lab;
        float chroma;
        bool skin, green;
    };
    // Sized in full beforehand, so each task writes only the entries of its own rows and no lock
    // is needed.
    std::vector<Pixel> px(n);
    const auto& linear = linear_table();
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, height), [&](const tbb::blocked_range<std::uint32_t>& rows) {
        for (std::uint32_t y = rows.begin(); y < rows.end(); ++y) {
            const float fy = static_cast<float>(y);
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint64_t i = static_cast<std::uint64_t>(y) * width + x;
                const std::uint8_t* rgb = pixels.data() + i * 4;
                const Lab lab = oklab(linear[rgb[0]], linear[rgb[1]], linear[rgb[2]]);
                const auto [L, a, b] = lab;
                const float chroma = std::sqrt(a * a + b * b);
                const float fx = static_cast<float>(x);
                // Skin counts only away from the side edges and the bottom: in a picture 1000 wide
                // and 1000 high, roughly columns 151 to 849 and rows above 900. The limits on
                // chroma and lightness leave out greys, strong colours and extremes.
                bool skin = 0.15f * w < fx && fx < 0.85f * w && fy < 0.9f * h && a > 0.022f && b > 0 &&
                            0.03f < chroma && chroma < 0.105f && 0.3f < L && L < 0.93f;
                if (skin) {
                    // The factor turns radians into degrees. With a and b both 0.04 the chroma is
                    // about 0.057 and the hue 45, inside the skin range.
                    const float hue = std::atan2(b, a) * 57.29578f;
                    skin = 30 < hue && hue < 64;
                }
                bool green = chroma > 0.03f && a < 0 && b > 0;
                if (green) {
                    // With a = -0.05 and b = 0.05 the hue is 135 degrees, which counts as foliage.
                    const float hue = std::atan2(b, a) * 57.29578f;
                    green = 95 < hue && hue < 170;
                }
                px[i] = {lab, chroma, skin, green};
            }
        }
    });

    // The sums in pixel order, and the tests that look at a neighbour.
    const float count = static_cast<float>(n);
    std::vector<float> lightness;
    lightness.reserve(n);
    std::vector<float> bright_b;
    // Float sums depend on the order of adding, so this pass stays on one thread and gives the
    // same result however the rows above were scheduled.
    float sum_l = 0, sum_c = 0, sum_b = 0;
    std::uint64_t skin = 0, sky = 0, green = 0, clipped = 0, dark = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        const bool sky_row = static_cast<float>(y) < 0.45f * h;
        const Pixel* row = px.data() + static_cast<std::uint64_t>(y) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto [L, a, b] = row[x].lab;
            const float chroma = row[x].chroma;
            lightness.push_back(L);
            sum_l += L;
            sum_c += chroma;
            sum_b += b;
            skin += row[x].skin;
            green += row[x].green;
            // Sky is sought in the upper 45 percent of the rows, where lightness hardly changes
            // three pixels to the right; this leaves out textured areas. The colour must be
            // bluish, or pale and nearly grey as with clouds. The width test keeps the neighbour
            // in the same row, so the last three columns never count.
            if (sky_row && x + 3 < width && std::abs(L - row[x + 3].lab.L) < 0.02f &&
                ((L > 0.42f && b < -0.02f) || (L > 0.74f && chroma < 0.03f)))
                ++sky;
            if (L > 0.7f) bright_b.push_back(b);
            if (L > 0.97f) ++clipped;
            if (L < 0.25f) ++dark;
        }
    }

    PhotoStats s;
    const float mean_l = sum_l / count;
    float sum_sq = 0;
    // The deviations need the finished mean, hence a second walk over the values.
    for (float L : lightness) sum_sq += (L - mean_l) * (L - mean_l);
    s.lightness_spread = std::sqrt(sum_sq / count);
    // Comes after the spread because middle reorders the vector.
    s.median_lightness = middle(lightness);
    s.mean_chroma = sum_c / count;
    s.mean_b = sum_b / count;
    s.skin_share = static_cast<float>(skin) / count;
    s.sky_share = static_cast<float>(sky) / count;
    s.green_share = static_cast<float>(green) / count;
    // The median of b among bright pixels is used only when they exceed one percent of the
    // picture. This keeps a few highlights from deciding the warmth and also keeps an empty vector
    // away from middle. The fallback of 0 makes the warm feature 0.
    s.bright_b = static_cast<float>(bright_b.size()) > 0.01f * count ? middle(bright_b) : 0.0f;
    s.clipped_share = static_cast<float>(clipped) / count;
    s.dark_share = static_cast<float>(dark) / count;
    return s;
}

std::vector<std::string> suggest(const PhotoStats& stats, bool faces, std::size_t limit) {
    return suggest(stats, faces, limit, presets::builtin());
}

// Returns at most limit ids, without repeats. There is no minimum score, so a large limit can also
// reach looks that scored 0.
std::vector<std::string> suggest(const PhotoStats& stats, bool faces, std::size_t limit,
                                 std::span<const BuiltinPreset> looks) {
    const Features f = features_of(stats, faces);
    struct Scored {
        // These views borrow from the candidate table and the looks, which outlive the call; the
        // picks are copied into strings.
        std::string_view id, group;
        float score;
        bool picked = false;
    };
    std::vector<Scored> kept;
    kept.reserve(kCandidates.size());
    for (const Candidate& c : kCandidates) {
        auto look = std::ranges::find(looks, c.id, &BuiltinPreset::id);
        if (look != looks.end()) kept.push_back({c.id, look->group, c.score(f)});
    }
    // The sort is stable, so equal scores keep the order of the candidate table.
    std::ranges::stable_sort(kept, [](const Scored& a, const Scored& b) {
        return total_order_key(a.score) > total_order_key(b.score);
    });

    // Two passes, the counts per group carried over: at most two of a group, then three.
    std::vector<std::string> picks;
    std::vector<std::pair<std::string_view, std::size_t>> per_group;
    // With scores in the order A1, A2, A3, B1 and a limit of 4, the first pass takes A1, A2 and
    // B1, and the second adds A3. The result is therefore not strictly in order of score: variety
    // between groups comes first.
    for (std::size_t most : {2u, 3u}) {
        for (Scored& c : kept) {
            if (picks.size() >= limit) break;
            // The second pass walks the same list from the top, so looks already taken must be
            // skipped.
            if (c.picked) continue;
            auto group = std::ranges::find(per_group, c.group, &std::pair<std::string_view, std::size_t>::first);
            // insert may move the vector's storage, so the iterator it returns has to replace the
            // old one.
            if (group == per_group.end()) group = per_group.insert(per_group.end(), {c.group, 0});
            if (group->second >= most) continue;
            ++group->second;
            c.picked = true;
            picks.emplace_back(c.id);
        }
    }
    return picks;
}

}  // namespace vantorel::ui::preset_fit
