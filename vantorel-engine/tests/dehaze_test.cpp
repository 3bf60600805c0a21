#include <gtest/gtest.h>

#include "landscape_helpers.hpp"

namespace vantorel::engine {
namespace {

using namespace test;

constexpr float kAir = 0.75f;  // the haze colour: grey, so its chroma share does not matter
constexpr float kT = 0.55f;    // the haze's transmission

// A clear scene J: a bright grey band at the top (which becomes the airlight) over coloured
// patches; and J hazed by I = J t + A (1 - t).
Picture clear_scene() {
    Picture p{96, 64, {}};
    const V3 patches[] = {{0.05f, 0.1f, 0.03f}, {0.3f, 0.08f, 0.05f}, {0.04f, 0.06f, 0.2f}, {0.12f, 0.12f, 0.1f},
                          {0.02f, 0.25f, 0.02f}, {0.5f, 0.35f, 0.05f}};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const V3 c = y < 16 ? V3{kAir, kAir, kAir} : patches[(x / 16 + (y / 24) * 2) % 6];
            p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1});
        }
    return p;
}
Picture hazed(const Picture& j) {
    Picture p = j;
    for (std::size_t i = 0; i < p.rgba.size(); ++i)
        if (i % 4 != 3) p.rgba[i] = j.rgba[i] * kT + kAir * (1 - kT);
    return p;
}

TEST(Dehaze, RemovingBringsTheHazedSceneBackTowardItsClearForm) {
    Engine engine = make_tool_engine();
    const Picture j = clear_scene();
    const Picture i = hazed(j);
    const EditRun run = run_edit(engine, i, landscape_edit("dehaze", json::Object::from_members({{"amount", 100}})), {});
    double before = 0, after = 0;
    for (std::uint32_t y = 20; y < j.height; ++y)
        for (std::uint32_t x = 0; x < j.width; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                before += std::fabs(i.at(x, y)[ch] - j.at(x, y)[ch]);
                after += std::fabs(run.out.at(x, y)[ch] - j.at(x, y)[ch]);
            }
    EXPECT_LT(after, 0.8 * before);
    // The division by the transmission is bounded by 1 / 0.15, and the result stays within the
    // Rec.709 gamut to -0.04.
    for (std::uint32_t y = 0; y < j.height; ++y)
        for (std::uint32_t x = 0; x < j.width; ++x) {
            const float* c = run.out.at(x, y);
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_GE(c[ch], 0.0f);
                EXPECT_LE(c[ch], kAir + (i.at(x, y)[ch] + 0.05f) / 0.15f);
            }
            const float r = 1.660491f * c[0] - 0.5876411f * c[1] - 0.0728499f * c[2];
            const float g = -0.1245505f * c[0] + 1.1328999f * c[1] - 0.0083494f * c[2];
            const float b = -0.0181508f * c[0] - 0.1005789f * c[1] + 1.1187297f * c[2];
            EXPECT_GE(std::min({r, g, b}), -0.04f - 2e-3f) << x << "," << y;
        }
}

// A pixel whose encoded colour is within 0.16 of the haze colour is no haze (t = 1): the top band
// keeps its colour but for the 2^-0.1 darkening.
TEST(Dehaze, OpenSkyNearTheHazeColourIsKept) {
    Engine engine = make_tool_engine();
    const Picture i = hazed(clear_scene());
    const EditRun run = run_edit(engine, i, landscape_edit("dehaze", json::Object::from_members({{"amount", 100}})), {});
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(run.out.at(48, 4)[ch], kAir * std::exp2(-0.1f), 2e-3f);
}

// Adding haze blends at most 60 % of 0.9 x the haze colour.
TEST(Dehaze, AddingHazeBlendsAtMostSixtyPercentOfIt) {
    Engine engine = make_tool_engine();
    const Picture j = clear_scene();
    const EditRun run = run_edit(engine, j, landscape_edit("dehaze", json::Object::from_members({{"amount", -100}})), {});
    const float goal = 0.9f * kAir;
    float most = 0;
    for (std::uint32_t y = 0; y < j.height; ++y)
        for (std::uint32_t x = 0; x < j.width; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const float s = j.at(x, y)[ch];
                if (std::fabs(goal - s) < 0.2f) continue;
                const float share = (run.out.at(x, y)[ch] - s) / (goal - s);
                EXPECT_LE(share, 0.6f + 3e-3f) << x << "," << y;
                EXPECT_GE(share, -1e-3f) << x << "," << y;
                most = std::max(most, share);
            }
    EXPECT_GT(most, 0.3f);
}

}  // namespace
}  // namespace vantorel::engine
