#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shaders.hpp"
#include "tool_helpers.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;

// Picture of 64 x 48 (one pixel per statistics sample), filled in row-major order by runs of
// encoded grey levels.
Picture runs(const std::vector<std::pair<std::size_t, float>>& levels) {
    Picture p{64, 48, {}};
    for (const auto& [count, e] : levels)
        for (std::size_t i = 0; i < count; ++i) {
            const float v = test::dec1(e);
            p.rgba.insert(p.rgba.end(), {v, v, v, 1});
        }
    EXPECT_EQ(p.rgba.size(), 64u * 48u * 4u);
    return p;
}

// The 1 %, 50 % and 99 % points of the 128-bin histogram of the encoded luma, encoded.
std::array<float, 3> points(const Picture& p) {
    std::array<int, 128> bins{};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            ++bins[std::min(static_cast<int>(std::floor(test::sat(test::el(p.rgb(x, y))) * 128)), 127)];
    std::array<float, 3> out{0, 0, 1};
    const std::array<float, 3> wanted{0.01f * 3072, 0.5f * 3072, 0.99f * 3072};
    for (std::size_t k = 0; k < 3; ++k) {
        float count = 0;
        for (int b = 0; b < 128; ++b) {
            if (count + bins[b] >= wanted[k]) {
                out[k] = (b + (wanted[k] - count) / std::max(bins[b], 1)) / 128;
                break;
            }
            count += bins[b];
        }
    }
    return out;
}

TEST(EnhanceTool, LumaStatsFindThePointsOfTheHistogram) {
    Engine engine = test::make_tool_engine();
    const std::vector<Picture> pictures{runs({{3072, 0.3f}}), runs({{960, 0.2f}, {2112, 0.8f}}),
                                        runs({{100, 0.0f}, {1500, 0.45f}, {1472, 1.0f}})};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        RenderTarget input = test::float_texture(engine, 64, 48, pictures[i].rgba);
        RenderTarget stats = engine.target(1, 1, gpu::TextureFormat::Rgba16Float);
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        engine.run_pass(encoder, "luma_stats", embedded::engine_shaders::find("detail/luma_stats.glsl"), stats, input,
                        nullptr, nullptr, nullptr, {});
        engine.queue().submit(encoder.finish());
        const auto got = engine.read_picture(stats);
        ASSERT_TRUE(got);
        const std::array<float, 3> want = points(pictures[i]);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(test::enc1((*got)[k]), want[k], 1.0f / 128) << i << " point " << k;
        EXPECT_NEAR(test::enc1((*got)[0]), want[0], 2e-3f) << i;
        EXPECT_NEAR(test::enc1((*got)[1]), want[1], 2e-3f) << i;
    }
    // A uniform picture's points share one bin.
    const std::array<float, 3> flat = points(pictures[0]);
    EXPECT_LT(flat[2] - flat[0], 1.0f / 128);
}

TEST(EnhanceTool, AMedianOfPointSeventeenKeepsTheExposure) {
    Engine engine = test::make_tool_engine();
    // Black, a median level inside the bin of 0.17, a test block at encoded 0.65 and white: the
    // range is full, so no S-curve; inside the flat block the base equals the picture, so only
    // the global exposure could act.
    const float e17 = test::enc1(0.17f) * 128;
    const float in_bin = (std::floor(e17) + 0.5f) / 128;
    const auto black = static_cast<std::size_t>(1536 - std::lround((e17 - std::floor(e17)) * 1000));
    const Picture centred = runs({{black, 0.0f}, {1000, in_bin}, {2747 - black - 1000, 0.65f}, {325, 1.0f}});
    const Picture dark = runs({{black + 1000, 0.0f}, {2747 - black - 1000, 0.65f}, {325, 1.0f}});
    const Edit edit = test::tool_edit("enhance", json::Object::from_members({{"amount", 100}}));
    const Picture kept = test::apply(engine, centred, edit);
    const Picture lifted = test::apply(engine, dark, edit);
    const std::uint32_t row = 39;  // inside the block
    // A black median: the 1.2 EV cap, less in bright areas.
    const float lift = std::exp2(1.2f * (1 - 0.8f * test::smoothstep(0.55f, 1.0f, 0.65f)));
    for (std::uint32_t x = 0; x < 64; ++x) {
        ASSERT_NEAR(kept.at(x, row)[0], centred.at(x, row)[0], 2e-3f * centred.at(x, row)[0]) << x;
        ASSERT_NEAR(lifted.at(x, row)[0], dark.at(x, row)[0] * lift, 5e-3f * lift) << x;
    }
}

TEST(EnhanceTool, WithoutASkyPlaneTheSkyIsGuessedInTheUpperFrame) {
    Engine engine = test::make_tool_engine();
    const Picture blue = test::flat(32, 32, {0.1f, 0.2f, 0.6f});
    const Edit edit = test::tool_edit("enhance", json::Object::from_members({{"sky", 100}}));
    const Picture guessed = test::apply(engine, blue, edit);
    for (std::uint32_t y = 24; y < 32; ++y)
        for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(guessed.at(5, y)[ch], blue.at(5, y)[ch], 1e-3f) << "lower quarter " << y;
    EXPECT_LT(guessed.at(5, 0)[2], blue.at(5, 0)[2] - 0.02f) << "the top is deepened";
    // A sky plane of 0 leaves the whole frame; one of 1 deepens its bottom too.
    for (const std::uint8_t value : {std::uint8_t{0}, std::uint8_t{255}}) {
        GpuAssetCache assets;
        const std::vector<std::uint8_t> sky(8 * 8, value);
        assets.planes.emplace(2, engine.upload_gray8(8, 8, sky));
        const Picture planed = test::apply(engine, blue, edit, assets);
        if (value == 0) {
            EXPECT_NEAR(planed.at(5, 0)[2], blue.at(5, 0)[2], 1e-3f);
        } else {
            EXPECT_NEAR(planed.at(5, 31)[2], guessed.at(5, 0)[2], 2e-3f);
        }
    }
}

}  // namespace
}  // namespace vantorel::engine
