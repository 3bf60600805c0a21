#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "vantorel/ai/erase.hpp"
#include "vantorel/contract/json.hpp"

namespace ai = vantorel::ai;
namespace erase = vantorel::ai::erase;
namespace json = vantorel::json;
using vantorel::Stroke;

namespace {

Stroke stroke(std::vector<std::vector<float>> points, float size, bool eraser = false) {
    return Stroke{std::move(points), size, 0.5f, 1.0f, eraser ? std::optional<bool>(true) : std::nullopt};
}

// The rasteriser stamp by stamp over whole segments, without any bounding: the reference for
// sane strokes.
ai::GrayMask reference(const std::vector<Stroke>& strokes, std::uint32_t mw, std::uint32_t mh) {
    ai::GrayMask m{std::vector<std::uint8_t>(std::size_t{mw} * mh, 0), mw, mh};
    for (const Stroke& s : strokes) {
        const double r = std::max(double{s.size} * 0.5 * std::max(mw, mh), 1.5), q = std::max(r * 0.25, 1.0);
        std::vector<std::pair<double, double>> pts;
        for (const auto& p : s.points)
            if (p.size() >= 2) pts.emplace_back(double{p[0]} * mw, double{p[1]} * mh);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const auto a = pts[i], b = pts[std::min(i + 1, pts.size() - 1)];
            const double k = std::max(std::ceil(std::hypot(b.first - a.first, b.second - a.second) / q), 1.0);
            for (double j = 0; j <= k; ++j) {
                const double cx = a.first + j / k * (b.first - a.first), cy = a.second + j / k * (b.second - a.second);
                for (std::uint32_t y = 0; y < mh; ++y)
                    for (std::uint32_t x = 0; x < mw; ++x)
                        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r)
                            m.pixels[std::size_t{y} * mw + x] = s.erase.value_or(false) ? 0 : 255;
            }
        }
    }
    return m;
}

std::size_t marked(const ai::GrayMask& m) {
    std::size_t n = 0;
    for (auto v : m.pixels) n += v >= 128;
    return n;
}

}  // namespace

TEST(MarkMask, SizeKeepsTheAspectWithinFourThousandAndNinetySix) {
    struct Case {
        std::uint32_t w, h, mw, mh;
    };
    const Case cases[] = {{10000, 5000, 4096, 2048}, {12000, 3000, 4096, 1024}, {1, 1, 1, 1},
                          {3000, 2000, 3000, 2000},  {4097, 1, 4096, 1},       {0, 0, 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(erase::mark_mask_size(c.w, c.h), (std::pair{c.mw, c.mh})) << c.w << " x " << c.h;
}

TEST(MarkMask, StrokesRasteriseAsStampedDiscsInOrder) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(-0.3f, 1.3f), size(0.0f, 0.2f);
    // Random polylines, some reaching past the edges, plus eraser strokes among them.
    std::vector<Stroke> strokes;
    for (int i = 0; i < 12; ++i) {
        std::vector<std::vector<float>> pts;
        for (int k = 0; k < 1 + i % 4; ++k) pts.push_back({at(random), at(random)});
        strokes.push_back(stroke(pts, size(random), i % 5 == 4));
    }
    const auto mask = erase::strokes_to_mask(strokes, 61, 37);
    ASSERT_EQ(mask.width, 61u);
    ASSERT_EQ(mask.height, 37u);
    EXPECT_EQ(mask, reference(strokes, 61, 37));
    EXPECT_GT(marked(mask), 0u);

    // A single dab of radius 1.5 (the floor) at a pixel corner marks the four pixels around it
    // and not their neighbours (1.58 px away); a short point list is skipped.
    const auto dab = erase::strokes_to_mask(std::vector{stroke({{0.5f, 0.5f}, {0.2f}}, 0)}, 10, 10);
    EXPECT_EQ(marked(dab), 4u);
    EXPECT_EQ(dab.pixels[4 * 10 + 4], 255);
    EXPECT_EQ(dab.pixels[5 * 10 + 5], 255);
    EXPECT_EQ(dab, reference({stroke({{0.5f, 0.5f}}, 0)}, 10, 10));

    // An eraser stroke over a painted one leaves its pixels unmarked.
    const auto cleared = erase::strokes_to_mask(
        std::vector{stroke({{0.2f, 0.5f}, {0.8f, 0.5f}}, 0.1f), stroke({{0.2f, 0.5f}, {0.8f, 0.5f}}, 0.3f, true)}, 50,
        50);
    EXPECT_EQ(marked(cleared), 0u);
}

TEST(MarkMask, ArrayFormStrokesReadLikeObjects) {
    const auto object = json::parse(
        R"([{"points": [[0.1, 0.2], [0.7, 0.6]], "size": 0.05, "softness": 0.3, "flow": 1}])");
    const auto array = json::parse(R"([[[[0.1, 0.2], [0.7, 0.6]], 0.05, 0.3, 1, null]])");
    ASSERT_TRUE(object && array);
    const auto a = Stroke::list_from_value(*object), b = Stroke::list_from_value(*array);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    const auto ma = erase::strokes_to_mask(*a, 80, 40);
    EXPECT_EQ(ma, erase::strokes_to_mask(*b, 80, 40));
    EXPECT_GT(marked(ma), 0u);
}

TEST(MarkMask, HostileStrokesFinishPromptlyWithTheMaskTheyReach) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t mw = 4096, mh = 2048;

    // A segment running to x = 1e9 marks the band from its start to the right edge only.
    const auto far = erase::strokes_to_mask(std::vector{stroke({{0.5f, 0.5f}, {1e9f, 0.5f}}, 0.002f)}, mw, mh);
    EXPECT_EQ(far.pixels[std::size_t{1024} * mw + 4095], 255);
    EXPECT_EQ(far.pixels[std::size_t{1024} * mw + 2100], 255);
    EXPECT_EQ(far.pixels[std::size_t{1024} * mw + 2000], 0);
    EXPECT_EQ(far.pixels[std::size_t{1100} * mw + 3000], 0);
    // Both ends far away on opposite sides: the segment crosses the whole mask.
    const auto across = erase::strokes_to_mask(std::vector{stroke({{-1e9f, 0.25f}, {1e9f, 0.25f}}, 0.002f)}, mw, mh);
    EXPECT_EQ(across.pixels[std::size_t{512} * mw + 10], 255);
    EXPECT_EQ(across.pixels[std::size_t{512} * mw + 4000], 255);
    // Ends beyond what doubles place to a pixel: done at once, with whatever stamps land.
    (void)erase::strokes_to_mask(std::vector{stroke({{-1e30f, 0.25f}, {1e30f, 0.25f}}, 0.002f),
                                             stroke({{1e38f, 1e38f}, {-1e38f, -1e38f}}, 0.5f)},
                                 mw, mh);

    // NaN and infinite points are skipped; the rest of the stroke stays.
    const auto with_nan =
        erase::strokes_to_mask(std::vector{stroke({{nan, nan}, {0.5f, 0.5f}, {inf, 0.2f}}, 0.01f)}, mw, mh);
    EXPECT_EQ(with_nan, erase::strokes_to_mask(std::vector{stroke({{0.5f, 0.5f}}, 0.01f)}, mw, mh));
    // A size of 1e30 covers everything from one stamp; a NaN or infinite size is skipped.
    const auto huge = erase::strokes_to_mask(std::vector{stroke({{0.5f, 0.5f}, {0.6f, 0.5f}}, 1e30f)}, mw, mh);
    EXPECT_EQ(marked(huge), std::size_t{mw} * mh);
    EXPECT_EQ(marked(erase::strokes_to_mask(std::vector{stroke({{0.5f, 0.5f}}, nan), stroke({{0.5f, 0.5f}}, inf)},
                                            mw, mh)),
              0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
