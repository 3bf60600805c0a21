/*
 * Checks how the engine accounts for passes, pooled targets, textures, uniform buffers and
 * readbacks while an edit runs. Two test-only tools go straight to develop::run_tool through
 * run(), while the real tools go through Engine::apply_edit. A picture is first drawn into a
 * pooled target by grey_input, then moved into the edit, and comes back either as the same texture
 * or as a new target. The engine's counters are shared state, so the tests read them before the
 * step they measure and compare afterwards. Order matters for that: a count read before grey_input
 * also includes the upload and the fill pass.
 */
#include <algorithm>
#include <array>
#include <string>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_helpers.hpp"
#include "tool_helpers.hpp"
#include "shaders.hpp"
#include "tools/tool.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::engine {
namespace {

constexpr auto k16 = gpu::TextureFormat::Rgba16Float;
constexpr std::uint32_t kSide = 6;

Engine make_engine() {
    auto engine = Engine::new_headless();
    if (!engine) ADD_FAILURE() << engine.error().message();
    return std::move(*engine);
}

// Test-only tools on the "sharpen" row: idle at amount 0; the chain needs a depth plane (kind
// 0), blurs the input into one scratch target, copies that into a second and that into the
// output, so it leaves two scratch targets to the frame.
bool idle_at_zero(const develop::Params& p) { return p.number("amount") == 0.0f; }

bool blur_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const develop::Params&,
                const GpuAssetCache& assets, const RenderFrame&, const PassUniforms& u, const RenderTarget& out,
                develop::Scratch& scratch) {
    // This exit comes before anything is pushed to scratch, so a chain that declines leaves just
    // the output target its caller had already taken. That is the one target expected in the
    // "chain without its plane" case.
    if (!assets.planes.contains(0)) return false;
    // The push order fixes the indices used below: scratch[0] is the blurred picture and
    // scratch[1] its copy. Both targets are left in scratch so that they go back to the pool after
    // the chain, which the count of three pooled targets further down relies on.
    scratch.push_back(engine.blur(encoder, input, 1.0f));
    scratch.push_back(engine.target(input.width, input.height, k16));
    // Both copies are recorded under the label "copy", so one run of the chain adds exactly two to
    // passes("copy"); the blur must not use that label.
    engine.run_pass(encoder, "copy", shaders::copy(), scratch[1], scratch[0], nullptr, nullptr, nullptr, u);
    engine.run_pass(encoder, "copy", shaders::copy(), out, scratch[1], nullptr, nullptr, nullptr, u);
    return true;
}

// The two tools differ in the last field alone: without a chain the tool is a single pass, with
// blur_chain it records its own passes. Both carry the id "sharpen", which run() uses to build the
// edit.
const develop::Tool kIdleSingle{"sharpen", "copy", "core/copy.glsl", {}, nullptr, nullptr, idle_at_zero};
const develop::Tool kIdleChain{"sharpen", "copy", "core/copy.glsl", {}, nullptr, nullptr, idle_at_zero, blur_chain};

Edit edit_of(std::string_view tool, json::Object params, bool masked) {
    Edit e = test::tool_edit(tool, std::move(params));
    if (masked) test::add_linear_mask(e);
    return e;
}

// A flat grey picture in a target of the pool (an upload itself is never pooled), made in one pass.
RenderTarget grey_input(Engine& engine) {
    // The picture has 6 x 6 texels of 4 floats, 144 in all. Alpha is 0.4 as well, so a later check
    // can compare every float read back with one value.
    const std::vector<float> px(kSide * kSide * 4, 0.4f);
    const RenderTarget upload = Engine::upload_rgba16f(engine.device(), engine.queue(), kSide, kSide, px);
    RenderTarget input = engine.target(kSide, kSide, k16);
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    // The pass uses the copy shader but the label "fill". Passes are counted by label, so this
    // setup step never shows up in the "copy" counts of the tests.
    engine.run_pass(encoder, "fill", shaders::copy(), input, upload, nullptr, nullptr, nullptr, {});
    engine.queue().submit(encoder.finish());
    return input;
}

// The plane is stored under key 0, the key blur_chain looks for. Without it the cache stays empty
// and the chain declines.
GpuAssetCache assets_of(Engine& engine, bool depth_plane) {
    GpuAssetCache assets;
    const std::array<std::uint8_t, kSide * kSide> depth{};
    if (depth_plane) assets.planes.emplace(0, engine.upload_gray8(kSide, kSide, depth));
    return assets;
}

// Takes the input by value because the tool run owns it from here on: it is either handed back as
// the result or given to the pool. A caller that wants to compare textures must keep a copy of the
// handle before the move.
RenderTarget run(Engine& engine, const develop::Tool& tool, double amount, bool masked, const GpuAssetCache& assets,
                 RenderTarget input) {
    const Edit edit = edit_of(tool.id, json::Object::from_members({{"amount", amount}}), masked);
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget out = develop::run_tool(engine, encoder, std::move(input), edit, tool, assets, {});
    engine.queue().submit(encoder.finish());
    return out;
}

TEST(EditFrame, NothingToDoReturnsTheVeryInputWithoutAPass) {
    struct Case {
        const char* name;
        const develop::Tool* tool;
        double amount;
        bool plane;
        std::size_t pooled_after;  // targets the call leaves in the pool
    };
    const std::array<Case, 4> cases{{
        {"idle single pass", &kIdleSingle, 0, true, 0},
        {"idle chain", &kIdleChain, 0, true, 0},
        {"idle chain without its plane", &kIdleChain, 0, false, 0},
        {"chain without its plane", &kIdleChain, 50, false, 1},  // its output target, unused
    }};
    // Each case also runs with a mask, since a mask must not cause a blend pass when the tool has
    // changed nothing.
    for (const Case& c : cases)
        for (const bool masked : {false, true}) {
            const std::string name = std::string(c.name) + (masked ? ", masked" : "");
            // A fresh engine for each case starts with an empty pool, which lets pooled_after be
            // an absolute count and not a difference.
            Engine engine = make_engine();
            const GpuAssetCache assets = assets_of(engine, c.plane);
            RenderTarget input = grey_input(engine);
            // The handle is copied before the input is moved away. Comparing it with the result
            // shows that the same texture came back, which equal pixels alone would not prove.
            const gpu::Texture texture = input.texture;
            // Read after grey_input, so its fill pass is already in the number and any difference
            // comes from the tool.
            const auto passes = engine.passes();
            const RenderTarget out = run(engine, *c.tool, c.amount, masked, assets, std::move(input));
            EXPECT_TRUE(out.texture == texture) << name;
            EXPECT_EQ(engine.passes(), passes) << name;
            EXPECT_EQ(engine.pooled(kSide, kSide, k16), c.pooled_after) << name;
        }
    // With its plane and an amount the chain runs and returns a new target.
    Engine engine = make_engine();
    const GpuAssetCache assets = assets_of(engine, true);
    RenderTarget input = grey_input(engine);
    const gpu::Texture texture = input.texture;
    const RenderTarget out = run(engine, kIdleChain, 50, false, assets, std::move(input));
    EXPECT_FALSE(out.texture == texture);
    EXPECT_EQ(engine.passes("copy"), 2u);
}

TEST(EditFrame, ChainGivesEveryPooledTargetBack) {
    // Unmasked, so the whole run fits the pool's four targets of a size.
    Engine engine = make_engine();
    const GpuAssetCache assets = assets_of(engine, true);
    RenderTarget first = run(engine, kIdleChain, 50, false, assets, grey_input(engine));
    // The chain's two scratch targets and the input; the output is returned.
    EXPECT_EQ(engine.pooled(kSide, kSide, k16), 3u);
    auto pixels = engine.read_picture(first);
    ASSERT_TRUE(pixels);
    for (const float v : *pixels) ASSERT_NEAR(v, 0.4f, 1e-3f) << "a flat picture stays flat";
    // With the three targets already pooled this makes four, just what the second run needs: its
    // input, its output and the two scratch targets.
    engine.recycle(std::move(first));
    // A second run draws every target from the pool.
    const auto textures = engine.device().stats().textures_created;
    const RenderTarget second = run(engine, kIdleChain, 50, false, assets, grey_input(engine));
    EXPECT_EQ(engine.device().stats().textures_created, textures + 1) << "only the uploaded picture is new";
    EXPECT_EQ(engine.pooled(kSide, kSide, k16), 3u);
}

TEST(EditFrame, PassesAndReadbacksAreCounted) {
    Engine engine = make_engine();
    GpuAssetCache assets;
    EXPECT_EQ(engine.passes(), 0u);
    EXPECT_EQ(engine.passes("t_vignette"), 0u);
    EXPECT_EQ(engine.readbacks(), 0u);
    RenderTarget input = grey_input(engine);
    EXPECT_EQ(engine.passes("fill"), 1u);
    EXPECT_EQ(engine.passes(), 1u);

    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    // Read after the fill pass, whose own uniform buffer must not count towards the two expected
    // from the vignette edits.
    const auto buffers = engine.device().stats().buffers_created;
    RenderTarget out = engine.apply_edit(encoder, std::move(input),
                                         edit_of("vignette", json::Object::from_members({{"amount", -40}}), false),
                                         assets);
    // The first result is moved in as the next input, so both edits are recorded in one encoder
    // before a single submit.
    out = engine.apply_edit(encoder, std::move(out),
                            edit_of("vignette", json::Object::from_members({{"amount", 30}}), false), assets);
    engine.queue().submit(encoder.finish());
    EXPECT_EQ(engine.passes("t_vignette"), 2u);
    // One fill pass and two vignette passes make three.
    EXPECT_EQ(engine.passes(), 3u);
    EXPECT_EQ(engine.passes("copy"), 0u);
    EXPECT_EQ(engine.device().stats().buffers_created, buffers + 2) << "one uniform buffer a pass";

    EXPECT_TRUE(engine.read_picture(out));
    // A texel of Rgba16Float is four channels of 2 bytes, so 8 is the matching size and 4 is
    // refused.
    EXPECT_TRUE(engine.read_texture(out, 8));
    EXPECT_FALSE(engine.read_texture(out, 4)) << "a wrong texel size copies nothing";
    EXPECT_TRUE(Engine::read_texture(engine.device(), engine.queue(), out, 8));
    // The two counted are read_picture and the member read_texture with 8 bytes. The refused call
    // is not counted, nor is the static read_texture, which has no engine object to count on.
    EXPECT_EQ(engine.readbacks(), 2u);
    EXPECT_EQ(engine.passes(), 3u) << "readbacks record no pass";
}

TEST(EditFrame, ZeroStrengthOfTheDetailToolsReturnsTheVeryInput) {
    const auto parsed = [](std::string_view text) {
        auto value = json::parse(text);
        EXPECT_TRUE(value) << text;
        // Falls back to an empty value when parsing failed, so a bad literal is reported as a
        // failure and never dereferenced.
        return value ? std::move(*value) : json::Value{};
    };
    const json::Value stroke = parsed(R"([[[[0.5, 0.5]], 0.3, 0.5, 1.0]])");
    struct Case {
        const char* tool;
        json::Object params;
    };
    // Each entry sets some parameter but leaves the strength at zero, or gives it in a form that
    // has no effect, such as "strong" for clarity, "none" for the dark strokes or a negative
    // defringe.
    const std::vector<Case> cases = [&] {
        std::vector<Case> c;
        c.push_back({"structure", json::Object::from_members({{"protectPeople", false}})});
        c.push_back({"structure", json::Object::from_members({{"amount", 0}, {"clarity", "strong"}, {"texture", 0.0}})});
        c.push_back({"sharpen", json::Object::from_members({{"amount", 0}, {"radius", 3}, {"masking", 50}})});
        c.push_back({"dramatic", json::Object::from_members({{"amount", 0}, {"contrast", 90}})});
        c.push_back({"highkey", json::Object::from_members({{"amount", 0}, {"glow", 80}})});
        c.push_back({"depthlight", json::Object::from_members({{"amount", 0}, {"focus", 60}})});
        c.push_back({"dodgeburn", json::Object::from_members({{"amount", 0}, {"light", stroke}})});
        c.push_back({"dodgeburn", json::Object::from_members({{"amount", 80}, {"dark", "none"}})});
        c.push_back({"denoise", json::Object::from_members({{"luma", 0}, {"chroma", 0}, {"detail", 90}})});
        c.push_back({"lens", json::Object::from_members({{"defringe", -20}, {"distortion", 0}})});
        return c;
    }();
    Engine engine = make_engine();
    const GpuAssetCache assets = assets_of(engine, true);
    for (const Case& c : cases)
        for (const bool masked : {false, true}) {
            const std::string name = std::string(c.tool) + (masked ? ", masked" : "");
            Edit edit = edit_of(c.tool, c.params, masked);
            // An edit that is_neutral recognises could be dropped before the tool is looked at.
            // Requiring a non-neutral edit makes sure the early return under test is the later
            // one.
            ASSERT_FALSE(tools::is_neutral(edit.tool, edit.params)) << name << ": the frame's own exit is tested";
            RenderTarget input = grey_input(engine);
            const gpu::Texture texture = input.texture;
            const auto passes = engine.passes();
            // The engine is shared by all cases, so the pool is compared with its size just before
            // the edit. The input is out of the pool at this moment.
            const std::size_t pooled = engine.pooled(kSide, kSide, k16);
            gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
            RenderTarget out = engine.apply_edit(encoder, std::move(input), edit, assets);
            engine.queue().submit(encoder.finish());
            EXPECT_TRUE(out.texture == texture) << name;
            EXPECT_EQ(engine.passes(), passes) << name;
            EXPECT_EQ(engine.pooled(kSide, kSide, k16), pooled) << name;
            // Returns the input's target, so the next round draws it from the pool again and the
            // pool does not grow from case to case.
            engine.recycle(std::move(out));
        }
}

TEST(EditFrame, DetailChainsGiveEveryPooledTargetBack) {
    struct Case {
        const char* tool;
        json::Object params;
        bool fits_pool;  // at most four targets of the size alive at once
    };
    const std::vector<Case> cases = [] {
        std::vector<Case> c;
        c.push_back({"supercontrast", json::Object::from_members({{"midContrast", 40}}), false});
        c.push_back({"denoise", json::Object::from_members({{"luma", 40}, {"chroma", 30}}), true});
        c.push_back({"lens", json::Object::from_members({{"distortion", 20}, {"defringe", 50}}), false});
        return c;
    }();
    Engine engine = make_engine();
    const GpuAssetCache assets;
    for (const Case& c : cases) {
        // A first run fills the pool; a second takes every target from it and puts them back.
        for (int run = 0; run < 2; ++run) {
            RenderTarget input = grey_input(engine);
            // Both counts are read after grey_input: the input has left the pool, and the upload
            // texture is already included in textures_created.
            const std::size_t pooled = engine.pooled(kSide, kSide, k16);
            const auto textures = engine.device().stats().textures_created;
            gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
            RenderTarget out = engine.apply_edit(encoder, std::move(input), edit_of(c.tool, c.params, false), assets);
            engine.queue().submit(encoder.finish());
            // Only the second run can find the pool filled. Tools that need more than four targets
            // at once are left out, because the pool drops the surplus and they must create
            // textures again.
            if (run == 1 && c.fits_pool) {
                EXPECT_EQ(engine.device().stats().textures_created, textures) << c.tool;
            }
            // Every target but the output is back, the input and those made on the way included;
            // the pool keeps four.
            const auto made = engine.device().stats().textures_created - textures;
            // The input goes into the pool and the output stays out, so these two cancel and
            // pooled + made remains. With 0 pooled and 5 made, for example, the cap gives min(5,
            // 4) = 4.
            EXPECT_EQ(engine.pooled(kSide, kSide, k16), std::min<std::size_t>(pooled + made, 4)) << c.tool;
            engine.recycle(std::move(out));
        }
    }
}

}  // namespace
}  // namespace vantorel::engine
