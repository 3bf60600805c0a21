/*
 * Runs the engine on a real GPU device and checks what comes back against values worked out on the
 * CPU. The rendering tests share one path: start a headless engine, fill a texture with known
 * values, run a pass into a target, read the target back and compare. Others look at error texts,
 * device limits and the default frame without drawing. Several tests read a running counter of
 * errors, textures, passes or readbacks before the calls under test and assert on the difference,
 * so calls added between those two points change the result.
 */
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "gpu_helpers.hpp"
#include "shaders.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {
namespace {

TEST(EngineError, TextsAreTheSystemsOwn) {
    struct Case {
        EngineError error;
        std::string text;
    };
    const Case cases[] = {
        {EngineError::no_adapter(), "no compatible GPU adapter found"},
        {EngineError::device("limit maxTextureDimension2D of 8192 exceeds the adapter's 4096"),
         "GPU device request failed: limit maxTextureDimension2D of 8192 exceeds the adapter's 4096"},
        {EngineError::buffer_map(), "buffer map error"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(Engine, HeadlessEngineStartsWithoutDisplay) {
    // Both variables must go before the engine starts, so that neither an X11 nor a Wayland
    // display can be found through them. They stay unset for later tests in the same process.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    EXPECT_EQ(engine->device().label(), "vantorel-headless");
    EXPECT_GE(engine->device().limits().max_buffer_size, std::uint64_t{268435456});
}

// An edit applied outside a render sees identity geometry at full size: the frame of an
// uncropped render of a picture at its own size.
TEST(Engine, DefaultFrameIsIdentityGeometryAtFullSize) {
    const RenderFrame frame;
    EXPECT_EQ(frame.pixel_scale, 1.0f);
    const PassUniforms& g = frame.geometry;
    EXPECT_EQ(g.size, (Vec4{1, 1, 1, 1}));
    EXPECT_EQ(g.p0, (Vec4{0, 0, 1, 1}));
    EXPECT_EQ(g.p1, (Vec4{1, 0, 0, 1}));
    EXPECT_EQ(g.p2, (Vec4{1, 1, 0, 0}));
    EXPECT_EQ(g.p3, (Vec4{1, 0, 0, 0}));
    EXPECT_EQ(g.p4, (Vec4{}));
    EXPECT_EQ(g.flags, (Vec4{}));
    // The same frame has to come out of the computed path, so a change to the defaults of
    // RenderFrame or to render_frame alone fails here.
    const RenderFrame unedited = render_frame(Geometry{}, 1, 1, 1, 1, 0);
    EXPECT_EQ(unedited.geometry, frame.geometry);
    EXPECT_EQ(unedited.pixel_scale, frame.pixel_scale);
}

TEST(Engine, HeadlessDeviceTakesTheAdaptersFullTextureSize) {
    auto adapter = gpu::Instance::create().request_adapter();
    ASSERT_TRUE(adapter) << "no adapter";
    const std::uint32_t side = adapter->limits().max_texture_dimension_2d;
    // An adapter below 8192 gets no engine at all, so the rest of the test would have nothing to
    // measure.
    ASSERT_GE(side, 8192u);
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& d = engine->device();
    EXPECT_EQ(d.limits().max_texture_dimension_2d, side);
    // The expected buffer limit is the adapter's own, but at least 256 MiB.
    EXPECT_EQ(d.limits().max_buffer_size, std::max<std::uint64_t>(adapter->limits().max_buffer_size, 268435456));
    const auto errors = d.stats().errors;
    RenderTarget widest = engine->target(side, 1, gpu::TextureFormat::Rgba8Unorm);
    EXPECT_TRUE(widest.texture.valid());
    EXPECT_EQ(d.stats().errors, errors);
    // One texel past the limit gives a target with an invalid texture and exactly one more counted
    // error, so callers have to check valid().
    RenderTarget too_wide = engine->target(side + 1, 1, gpu::TextureFormat::Rgba8Unorm);
    EXPECT_FALSE(too_wide.texture.valid());
    EXPECT_EQ(d.stats().errors, errors + 1);
}

TEST(Engine, HeadlessEngineFailsWithDeviceOnAnAdapterBelow8192) {
    struct Case {
        std::uint32_t cap;
        bool works;
    };
    // 8191 and 8192 pin the boundary: the smallest accepted side is 8192 itself.
    const Case cases[] = {{4096, false}, {8191, false}, {8192, true}};
    for (const auto& c : cases) {
        const gpu::Limits cap = test::capped_limits(c.cap);
        auto engine = Engine::new_headless({cap});
        EXPECT_EQ(engine.has_value(), c.works) << "limit " << c.cap;
        if (!engine) {
            EXPECT_EQ(engine.error().kind(), EngineError::Kind::Device);
            EXPECT_TRUE(engine.error().message().starts_with("GPU device request failed: "));
            // The message must name the limit that was found, for example 4096, and not just the
            // one required.
            EXPECT_NE(engine.error().message().find(std::to_string(c.cap)), std::string::npos)
                << engine.error().message();
        } else {
            EXPECT_EQ(engine->device().limits().max_texture_dimension_2d, 8192u);
        }
    }
}

// Engines on two threads share one device: what one thread uploads and submits, the other samples
// once its own submit has waited for the first.
TEST(Engine, EnginesOnSeveralThreadsShareOneDevice) {
    auto first = Engine::new_headless();
    ASSERT_TRUE(first) << first.error().message();
    // These four values are exact in half floats and the source is a single texel, so the filtered
    // copy can be compared with EXPECT_EQ.
    const float grey[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    RenderTarget source = Engine::upload_rgba16f(first->device(), first->queue(), 1, 1, grey);

    // Sized before the threads start, so the elements never move. Each thread writes its own
    // element, which needs no lock.
    std::vector<std::vector<float>> results(3);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&, out = &result] {
            // Each thread builds its own Engine over the shared device and queue handles; the
            // Engine object itself is not shared. The captured `first` and `source` must outlive
            // the join below.
            Engine engine = Engine::new_(first->device_handle(), first->queue_handle());
            *out = test::render(engine, "copy", shaders::copy(), source, 16, 16);
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& result : results) {
        // test::render returns an empty vector when the readback fails, and the loop below would
        // pass on that without checking anything.
        ASSERT_EQ(result.size(), 16u * 16 * 4);
        for (std::size_t i = 0; i < result.size(); i += 4) {
            EXPECT_EQ(result[i], 0.25f);
            EXPECT_EQ(result[i + 1], 0.5f);
            EXPECT_EQ(result[i + 2], 0.75f);
            EXPECT_EQ(result[i + 3], 1.0f);
        }
    }
    EXPECT_EQ(first->device().stats().errors, 0u) << first->device().last_error();
}

// A region read holds exactly the region's pixels, rows top first; one leaving the target or
// empty reads nothing.
TEST(Engine, ARegionReadHoldsThePixelsOfThatRegionOnly) {
    auto engine = Engine::new_headless();
    if (!engine) GTEST_SKIP() << engine.error().message();
    constexpr std::uint32_t w = 70, h = 5;  // a row of 280 bytes pads to the copy alignment
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Red holds the column and green the row, so a read from the wrong offset shows up as
            // wrong coordinates. Both fit a byte at 70 x 5.
            std::uint8_t* px = &rgba[(std::size_t{y} * w + x) * 4];
            px[0] = static_cast<std::uint8_t>(x);
            px[1] = static_cast<std::uint8_t>(y);
            px[2] = 200;
            px[3] = 255;
        }
    // A render target (uploads cannot be copied from), rendered plainly from the bytes.
    const RenderTarget source = engine->upload_srgb8(w, h, rgba);
    RenderOptions o;
    o.width = w;
    o.height = h;
    o.plain = true;
    const GpuAssetCache assets;
    const RenderTarget target = engine->render(source, false, Recipe(), assets, o, gpu::TextureFormat::Rgba8Unorm, false);
    // The whole read is the reference for the region reads, which must match it byte for byte even
    // where rendering moved a value slightly.
    const auto whole = engine->read_texture(target, 4);
    ASSERT_TRUE(whole);
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* px = &(*whole)[(std::size_t{y} * w + x) * 4];
        return std::vector<std::uint8_t>(px, px + 4);
    };
    EXPECT_NEAR(at(69, 4)[0], 69, 2) << "the render keeps the bytes";
    EXPECT_NEAR(at(69, 4)[1], 4, 2);
    // Taken after the whole read, so the difference of 2 below counts the two region reads alone.
    const std::uint64_t before = engine->readbacks();
    const auto one = engine->read_texture(target, 4, TextureRegion{69, 4, 1, 1});
    ASSERT_TRUE(one) << one.error().message();
    EXPECT_EQ(*one, at(69, 4));
    const auto block = engine->read_texture(target, 4, TextureRegion{3, 1, 2, 2});
    ASSERT_TRUE(block);
    std::vector<std::uint8_t> want;
    for (const auto& [x, y] : {std::pair{3u, 1u}, {4u, 1u}, {3u, 2u}, {4u, 2u}}) {
        const auto px = at(x, y);
        want.insert(want.end(), px.begin(), px.end());
    }
    EXPECT_EQ(*block, want);
    EXPECT_EQ(engine->readbacks(), before + 2);
    // In turn: a column past the right edge, a second row past the bottom (4 + 2 > 5), an empty
    // width, and an x whose sum with the width wraps to 1 in 32 bits and would pass a plain x +
    // width <= 70 check.
    for (const TextureRegion bad : {TextureRegion{70, 0, 1, 1}, TextureRegion{0, 4, 1, 2}, TextureRegion{0, 0, 0, 1},
                                    TextureRegion{0xffffffffu, 0, 2, 1}})
        EXPECT_FALSE(engine->read_texture(target, 4, bad)) << bad.x << "," << bad.y;
    EXPECT_FALSE(engine->read_texture(target, 8, TextureRegion{0, 0, 1, 1})) << "the format's texel size only";
}

// Tables of the same values share one texture; other values get their own, and a table handed
// out before keeps its values after eight newer ones have pushed it out of the engine's keeping.
TEST(Engine, TablesOfTheSameValuesShareATextureAndKeepTheirValues) {
    auto engine = Engine::new_headless();
    if (!engine) GTEST_SKIP() << engine.error().message();
    const auto table = [](float base) {
        std::vector<float> v(8 * 4);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = base + 0.25f * static_cast<float>(i);  // exact in halves
        return v;
    };
    const auto made = [&] { return engine->device().stats().textures_created; };
    const RenderTarget first = engine->table_texture(8, table(1));
    const std::uint64_t before = made();
    // A freshly built vector still finds the first texture: the lookup goes by values, not by the
    // vector's identity.
    EXPECT_EQ(engine->table_texture(8, table(1)).texture.serial(), first.texture.serial());
    EXPECT_EQ(made(), before);
    // Eight new tables, 2 to 9, each create one texture and together displace table 1.
    for (int i = 2; i <= 9; ++i) engine->table_texture(8, table(static_cast<float>(i)));
    EXPECT_EQ(made(), before + 8);
    EXPECT_NE(engine->table_texture(8, table(1)).texture.serial(), first.texture.serial()) << "pushed out";
    EXPECT_EQ(made(), before + 9);
    // The handle still held in `first` keeps its texels after the eviction. This runs after the
    // last count because render takes a target of its own.
    EXPECT_EQ(test::render(*engine, "fetch", test::kFetch, first, 8, 1), table(1));
}

// Rectangles copied in one draw take the source's texels exactly where they are, cut to the
// target, overlapping or not and past the 1023 a draw takes; the rest keeps its own.
TEST(Engine, CopiedRectanglesTakeTheSourceThereAndNowhereElse) {
    auto engine = Engine::new_headless();
    if (!engine) GTEST_SKIP() << engine.error().message();
    constexpr std::uint32_t w = 61, h = 47;
    std::vector<float> rgba(std::size_t{w} * h * 4);
    // Each component has its own value, up to 2866.75 and exact in a 32-bit float, so a texel
    // taken from the wrong place is noticed.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<float>(i) * 0.25f;
    const RenderTarget src = test::float_texture(*engine, w, h, rgba);
    // The first two overlap, the third runs over the right and bottom edges, the fourth lies
    // outside and the fifth has no width.
    std::vector<PixelRect> rects{{3, 2, 10, 7}, {8, 5, 9, 3}, {55, 40, 20, 20}, {70, 1, 4, 4}, {20, 20, 0, 5}};
    // With the five above this makes 1105 rectangles. Columns repeat every 61 steps and rows every
    // 10, so the single pixels cover 610 distinct places and then repeat.
    for (std::uint32_t i = 0; i < 1100; ++i) rects.push_back({(i * 7) % w, 12 + (i * 3) % 30, 1, 1});
    std::vector<bool> inside(std::size_t{w} * h, false);
    for (const PixelRect& r : rects)
        for (std::uint32_t y = r.y; y < std::min(r.y + r.height, h); ++y)
            for (std::uint32_t x = r.x; x < std::min(r.x + r.width, w); ++x) inside[std::size_t{y} * w + x] = true;

    RenderTarget out = engine->target(w, h, gpu::TextureFormat::Rgba32Float);
    gpu::CommandEncoder encoder = engine->device().create_command_encoder("test");
    // Filling with -1, a value the source never holds, makes untouched pixels recognisable. It is
    // recorded in the same encoder ahead of the copies, so they land on top of it.
    engine->run_pass(encoder, "test_fill", "vec4 fs_main(VsOut v) { return vec4(-1.0); }", out, src, nullptr, nullptr,
                     nullptr, {});
    const std::uint64_t before = engine->passes("copy_at");
    engine->copy_rects(encoder, out, src, rects);
    engine->copy_rects(encoder, out, src, std::span<const PixelRect>(rects.data() + 3, 2));  // nothing inside
    // All 1105 rectangles count as one pass although they exceed a single draw, and the call whose
    // two rectangles cover nothing adds none.
    EXPECT_EQ(engine->passes("copy_at") - before, 1u);
    engine->queue().submit(encoder.finish());
    const auto got = engine->read_picture(out);
    ASSERT_TRUE(got);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        copied += inside[i];
        for (std::size_t c = 0; c < 4; ++c)
            ASSERT_EQ((*got)[4 * i + c], inside[i] ? rgba[4 * i + c] : -1.0f) << "pixel " << i % w << "," << i / w;
    }
    // Guards against a mask that is nearly empty: 610 single pixels, 70 + 12 from the overlapping
    // pair and 6 x 7 = 42 from the cut corner make 734.
    EXPECT_GT(copied, 700u);
    engine->recycle(std::move(out));
}

}  // namespace

}  // namespace vantorel::engine
