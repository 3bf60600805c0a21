#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {
namespace {

using gpu::TextureFormat;

// A scrambled 32-bit value of a pixel index.
std::uint32_t mix(std::uint32_t x) { return (x * 2654435761u) ^ (x >> 13) * 40503u; }

// Hazy gradients with noise, hard-edged tiles and a few bright points.
std::vector<float> scene(std::uint32_t w, std::uint32_t h) {
    std::vector<float> px(std::size_t{w} * h * 4, 1.0f);
    for (std::uint32_t i = 0; i < w * h; ++i) {
        const std::uint32_t x = i % w, y = i / w;
        const float n = static_cast<float>(mix(i) & 0xff) / 2550.0f;
        const bool point = mix(y * 7919 + x) % 4099 == 0;
        const bool tile = (x / 50 + y / 50) % 2 == 0;
        float* p = px.data() + std::size_t{i} * 4;
        p[0] = point ? 1.5f : 0.35f + 0.3f * static_cast<float>(x) / w + n;
        p[1] = point ? 1.5f : 0.3f + 0.25f * static_cast<float>(y) / h + n;
        p[2] = point ? 1.5f : tile ? 0.55f : 0.25f + n;
    }
    return px;
}

Recipe of(std::initializer_list<std::pair<std::string, json::Object>> edits) {
    Recipe recipe;
    for (const auto& [tool, params] : edits) {
        Edit e;
        e.tool = tool;
        e.params = params;
        recipe.edits.push_back(std::move(e));
    }
    return recipe;
}

struct Case {
    const char* name;
    Recipe recipe;
    std::uint32_t full_size_peak;  // at most when borrowed, the source and the display included
    const char* runs = nullptr;    // a pass the render runs, when given
};

// A render that takes its source (an export's) frees the pool's idle targets before it makes
// textures, submitting what it has recorded: its picture is byte for byte the borrowed render's.
// The guided refinement and dehaze hand their targets back after their last read, so dehaze holds
// the source, the display and five working targets at most. The skin retouch runs in full on the
// scene's warm pixels.
TEST(TakenRender, GivesTheBorrowedRendersBytesAndHoldsFewFullSizeTargets) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    constexpr std::uint32_t w = 900, h = 600;
    const std::vector<float> px = scene(w, h);
    RenderOptions options;
    options.width = w;
    options.height = h;
    const auto read8 = [&](const RenderTarget& t) {
        auto bytes = Engine::read_texture(e.device(), e.queue(), t, 4);
        EXPECT_TRUE(bytes) << bytes.error().message();
        return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
    };
    const Case cases[] = {
        {"dehaze", of({{"dehaze", json::Object::from_members({{"amount", 60}})}}), 7},
        {"skin", of({{"skin", json::Object::from_members({{"smooth", 60}, {"texture", 40}, {"shine", 50}, {"blemish", 50}, {"even", 40}})}}),
         9, "skin_final"},
        {"structure", of({{"structure", json::Object::from_members({{"amount", 50}, {"clarity", 30}})}}), 6},
        {"starlight", of({{"starlight", json::Object::from_members({{"amount", 80}, {"threshold", 60}})}}), 6},
        {"three tools", of({{"dehaze", json::Object::from_members({{"amount", 40}})},
                            {"structure", json::Object::from_members({{"amount", 30}})},
                            {"sharpen", json::Object::from_members({{"amount", 60}})}}),
         8},
    };
    const RenderTarget source = Engine::upload_rgba16f(e.device(), e.queue(), w, h, px);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.release_pool();
        const std::uint64_t ran = c.runs ? e.passes(c.runs) : 0;
        const RenderTarget borrowed =
            e.render(source, false, c.recipe, GpuAssetCache{}, options, TextureFormat::Rgba8Unorm, false);
        const std::uint32_t peak = e.last_render().full_size_peak;
        EXPECT_LE(peak, c.full_size_peak);
        if (c.runs) {
            EXPECT_EQ(e.passes(c.runs), ran + 1) << c.runs;
        }
        const std::vector<std::uint8_t> expected = read8(borrowed);
        ASSERT_EQ(expected.size(), std::size_t{w} * h * 4);

        e.release_pool();
        RenderTarget own = Engine::upload_rgba16f(e.device(), e.queue(), w, h, px);
        const RenderTarget taken =
            e.render(std::move(own), false, c.recipe, GpuAssetCache{}, options, TextureFormat::Rgba8Unorm, false);
        EXPECT_FALSE(own.texture.valid());
        EXPECT_LE(e.last_render().full_size_peak, peak - 1) << "the source goes after its pass";
        EXPECT_EQ(read8(taken), expected);
    }
}

}  // namespace
}  // namespace vantorel::engine
