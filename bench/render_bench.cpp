// A 24-megapixel photo through the render chain's geometry and output passes: at full size
// (with and without reading it back) and as a 2560-pixel preview; the same with the most used
// develop tools (light, white balance, curves, colour and HSL); and with a typical film look
// (colour grading, a 33-point LUT, vignette and grain); and each landscape tool on its own with
// synthetic AI planes of 1024 pixels and a generated sky picture. Counters per frame show the steady state:
// no pipeline builds or shader compiles after the first frame; the one texture made per frame is
// the display texture the caller owns.
// Each detail and correction tool alone and a detail recipe (structure, sharpen, denoise, lens,
// supercontrast) run the same way, with the passes, blur passes and guided bases of a frame; for
// each tool with blurs, the same blur and base calls alone show their share of its time.
// Each develop and finishing tool alone, full size (arg 0) and as the preview (arg 1), and a slider
// step: one exposure step on the open preview, the time to the new preview.
// Each creative and retouch tool alone, full size (arg 0) and as the preview (arg 1), beside one
// copy pass of the frame; starlight also on a night street of 8 and of 40 lamps and on a dusk.
// The portrait tools with made planes and landmarks: skin with every slider, face on one and on
// six faces, body on an outline-cache miss and on a hit.

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "vantorel/codecs/color/lut.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/testing/portrait.hpp"

namespace {

using vantorel::engine::Engine;
using vantorel::engine::GpuAssetCache;
using vantorel::engine::RenderOptions;
using vantorel::engine::RenderTarget;
using vantorel::gpu::TextureFormat;

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;

Engine* engine() {
    static std::optional<Engine> instance = [] {
        auto made = Engine::new_headless();
        return made ? std::optional<Engine>(std::move(*made)) : std::nullopt;
    }();
    return instance ? &*instance : nullptr;
}

// A picture of the photo's size, its pixels 0.
vantorel::codecs::Picture photo_sized() {
    vantorel::codecs::Picture p;
    p.width = p.source_width = kWidth;
    p.height = p.source_height = kHeight;
    p.hdr = true;
    p.pixels.resize(std::size_t{kWidth} * kHeight * 4);
    return p;
}

const RenderTarget& source() {
    static const RenderTarget instance = [] {
        vantorel::codecs::Picture p = photo_sized();
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(0.0f, 1.2f);
        for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = (i % 4 == 3) ? 1.0f : value(random);
        return engine()->upload_picture(p);
    }();
    return instance;
}

// A straightened, cropped, perspective-corrected photo with the standard look.
vantorel::Recipe recipe() {
    vantorel::Recipe r;
    r.geometry.crop = {0.05f, 0.04f, 0.9f, 0.9f};
    r.geometry.angle = 3.5f;
    r.geometry.vertical = 12;
    return r;
}

void add_edit(vantorel::Recipe& r, std::string_view tool, vantorel::json::Object params) {
    vantorel::Edit e;
    e.tool = std::string(tool);
    e.params = std::move(params);
    r.edits.push_back(std::move(e));
}

// The geometry recipe with light (highlights and shadows on the guided base, the wide colours),
// white balance, curves with a luma curve, colour with cast removal, and HSL.
vantorel::Recipe tools_recipe() {
    using vantorel::json::Array;
    using vantorel::json::Object;
    vantorel::Recipe r = recipe();
    const auto edit = [&](std::string_view tool, Object params) { add_edit(r, tool, std::move(params)); };
    edit("light", Object::from_members({{"exposure", 0.3}, {"contrast", 20}, {"highlights", -40}, {"shadows", 30},
                                        {"whites", 10}, {"blacks", -10}}));
    edit("balance", Object::from_members({{"temp", 15}, {"tint", -5}}));
    edit("curves", Object::from_members({{"rgb", Array{Array{0.0, 0.02}, Array{0.5, 0.55}, Array{1.0, 1.0}}},
                                         {"luma", Array{Array{0.0, 0.0}, Array{0.3, 0.25}, Array{1.0, 1.0}}}}));
    edit("color", Object::from_members({{"vibrance", 25}, {"saturation", 10}, {"cast", 30}}));
    edit("hsl", Object::from_members({{"orangeS", -10}, {"blueL", -15}, {"greenH", 20}}));
    return r;
}

// The geometry recipe with a film look: grading wheels, a LUT, a vignette and grain.
vantorel::Recipe look_recipe() {
    using vantorel::json::Object;
    vantorel::Recipe r = recipe();
    const auto edit = [&](std::string_view tool, Object params) { add_edit(r, tool, std::move(params)); };
    edit("grade", Object::from_members({{"shadowHue", 210}, {"shadowSat", 30}, {"highHue", 40}, {"highSat", 25},
                                        {"midLum", 5}, {"blend", 60}}));
    edit("lut", Object::from_members({{"asset", "film"}, {"amount", 80}, {"contrast", 10}}));
    edit("vignette", Object::from_members({{"amount", -25}, {"feather", 65}}));
    edit("grain", Object::from_members({{"amount", 15}, {"size", 25}}));
    return r;
}

// A warm, slightly faded 33-point table under the name the look uses.
const GpuAssetCache& look_assets() {
    static const GpuAssetCache instance = [] {
        vantorel::codecs::lut::CubeLut lut;
        lut.size = 33;
        for (int b = 0; b < 33; ++b)
            for (int g = 0; g < 33; ++g)
                for (int r = 0; r < 33; ++r)
                    lut.entries.push_back({0.04f + 0.92f * r / 32.0f, 0.03f + 0.9f * g / 32.0f, 0.06f + 0.84f * b / 32.0f});
        const auto grid = lut.to_rgba_grid();
        GpuAssetCache cache;
        cache.luts.emplace("film", vantorel::engine::LutTexture{
                                       Engine::upload_rgba16f(engine()->device(), engine()->queue(), grid.width, grid.height, grid.cells),
                                       33});
        return cache;
    }();
    return instance;
}

// Planes of 1024 x 683 (sky above the middle, water in a low band, depth rising to the top, a
// subject in the centre) and a 1024 x 576 sky picture graded from deep blue to orange.
const GpuAssetCache& landscape_assets() {
    static const GpuAssetCache instance = [] {
        constexpr std::uint32_t pw = 1024, ph = 683;
        const auto plane = [&](auto value) {
            std::vector<std::uint8_t> bytes;
            for (std::uint32_t y = 0; y < ph; ++y)
                for (std::uint32_t x = 0; x < pw; ++x) bytes.push_back(value(float(x) / pw, float(y) / ph) ? 255 : 0);
            return engine()->upload_gray8(pw, ph, bytes);
        };
        GpuAssetCache cache;
        using vantorel::AiTarget;
        cache.planes.emplace(std::uint8_t(AiTarget::Sky), plane([](float, float v) { return v < 0.45f; }));
        cache.planes.emplace(std::uint8_t(AiTarget::Water), plane([](float, float v) { return v > 0.75f && v < 0.9f; }));
        cache.planes.emplace(std::uint8_t(AiTarget::Subject),
                             plane([](float u, float v) { return u > 0.4f && u < 0.6f && v > 0.3f && v < 0.8f; }));
        std::vector<std::uint8_t> depth;
        for (std::uint32_t y = 0; y < ph; ++y)
            for (std::uint32_t x = 0; x < pw; ++x) depth.push_back(static_cast<std::uint8_t>(255 - 255 * y / ph));
        cache.planes.emplace(std::uint8_t(AiTarget::Depth), engine()->upload_gray8(pw, ph, depth));
        std::vector<std::uint8_t> sky;
        for (std::uint32_t y = 0; y < 576; ++y)
            for (std::uint32_t x = 0; x < 1024; ++x)
                sky.insert(sky.end(), {static_cast<std::uint8_t>(30 + 200 * y / 576), static_cast<std::uint8_t>(60 + 90 * y / 576),
                                       static_cast<std::uint8_t>(160 - 90 * y / 576), 255});
        cache.skies.emplace("bench", engine()->upload_rgba8(1024, 576, sky));
        return cache;
    }();
    return instance;
}

RenderOptions sized(std::uint32_t w, std::uint32_t h) {
    RenderOptions o;
    o.width = w;
    o.height = h;
    o.full_long_side = kWidth;
    return o;
}

// Frame i renders recipes[i % n]; the first frame (not timed) builds the pipelines and fills the pool.
void run_cycle(benchmark::State& state, const RenderOptions& options, bool read_back,
               const std::vector<vantorel::Recipe>& recipes, const GpuAssetCache* side = nullptr,
               const RenderTarget* picture = nullptr) {
    Engine* e = engine();
    if (!e) return state.SkipWithError("no adapter");
    const RenderTarget& src = picture ? *picture : source();
    const GpuAssetCache none;
    const GpuAssetCache& assets = side ? *side : none;
    RenderTarget first = e->render(src, true, recipes.front(), assets, options, TextureFormat::Rgba8Unorm, false);
    e->device().poll(true);
    const auto before = e->device().stats();
    const auto passes = e->passes();
    const auto gauss = e->passes("gauss");
    const auto bases = e->passes("sm_prep");
    const auto readbacks = e->readbacks();
    std::size_t frame = 1;
    for (auto _ : state) {
        const vantorel::Recipe& r = recipes[frame++ % recipes.size()];
        RenderTarget display = e->render(src, true, r, assets, options, TextureFormat::Rgba8Unorm, false);
        if (read_back) {
            auto bytes = Engine::read_texture(e->device(), e->queue(), display, 4);
            if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
            benchmark::DoNotOptimize(bytes->data());
        } else {
            e->device().poll(true);  // waits for the GPU; reads nothing back
        }
    }
    const auto after = e->device().stats();
    const double frames = static_cast<double>(state.iterations());
    state.counters["pipelines_per_frame"] = static_cast<double>(after.pipelines_created - before.pipelines_created) / frames;
    state.counters["compiles_per_frame"] = static_cast<double>(after.shader_compiles - before.shader_compiles) / frames;
    state.counters["textures_per_frame"] = static_cast<double>(after.textures_created - before.textures_created) / frames;
    state.counters["passes_per_frame"] = static_cast<double>(e->passes() - passes) / frames;
    state.counters["gauss_passes_per_frame"] = static_cast<double>(e->passes("gauss") - gauss) / frames;
    state.counters["bases_per_frame"] = static_cast<double>(e->passes("sm_prep") - bases) / frames;
    state.counters["readbacks_per_frame"] = static_cast<double>(e->readbacks() - readbacks) / frames;
    state.SetItemsProcessed(state.iterations() * std::int64_t{options.width} * options.height);
}

void run(benchmark::State& state, const RenderOptions& options, bool read_back,
         const vantorel::Recipe& r = recipe(), const GpuAssetCache* side = nullptr, const RenderTarget* picture = nullptr) {
    run_cycle(state, options, read_back, std::vector<vantorel::Recipe>{r}, side, picture);
}

void BM_RenderFullSize(benchmark::State& state) { run(state, sized(kWidth, kHeight), false); }
void BM_RenderFullSizeReadback(benchmark::State& state) { run(state, sized(kWidth, kHeight), true); }
void BM_RenderPreview2560(benchmark::State& state) { run(state, sized(2560, 2560 * kHeight / kWidth), false); }

void BM_RenderToolsFullSize(benchmark::State& state) { run(state, sized(kWidth, kHeight), false, tools_recipe()); }
void BM_RenderToolsPreview2560(benchmark::State& state) {
    run(state, sized(2560, 2560 * kHeight / kWidth), false, tools_recipe());
}

void BM_RenderLookFullSize(benchmark::State& state) {
    if (!engine()) return state.SkipWithError("no adapter");
    run(state, sized(kWidth, kHeight), false, look_recipe(), &look_assets());
}
void BM_RenderLookPreview2560(benchmark::State& state) {
    if (!engine()) return state.SkipWithError("no adapter");
    run(state, sized(2560, 2560 * kHeight / kWidth), false, look_recipe(), &look_assets());
}

// ---- the creative and retouch tools, one edit on the geometry recipe ---------------------------

vantorel::Recipe tool_recipe(std::string_view tool, vantorel::json::Object params) {
    vantorel::Recipe r = recipe();
    add_edit(r, tool, std::move(params));
    return r;
}

// n heal spots of 2 % of the long side spread over the frame.
vantorel::json::Object spots(int n) {
    using vantorel::json::Array;
    using vantorel::json::Object;
    Array list;
    for (int i = 0; i < n; ++i) {
        const double x = 0.05 + 0.9 * ((i * 37) % 64) / 64.0, y = 0.05 + 0.9 * ((i * 11) % 64) / 64.0;
        list.push_back(Object::from_members({{"from", Array{x, std::min(y + 0.04, 0.95)}}, {"to", Array{x, y}}, {"size", 0.02}}));
    }
    return Object::from_members({{"spots", std::move(list)}});
}

// An erase patch of a fifth of the photo a side, coverage in a disc, and a gain image of the photo's
// aspect at 1536 px, as the AI runs would leave them.
const GpuAssetCache& retouch_assets() {
    static const GpuAssetCache instance = [] {
        GpuAssetCache cache;
        constexpr std::uint32_t pw = 1200, ph = 800;
        std::vector<float> patch(std::size_t{pw} * ph * 4);
        for (std::uint32_t y = 0; y < ph; ++y)
            for (std::uint32_t x = 0; x < pw; ++x) {
                const float dx = (x - pw / 2.0f) / (pw / 2.0f), dy = (y - ph / 2.0f) / (ph / 2.0f);
                float* t = &patch[(std::size_t{y} * pw + x) * 4];
                t[0] = 0.4f, t[1] = 0.35f, t[2] = 0.3f, t[3] = dx * dx + dy * dy < 0.6f ? 1.0f : 0.0f;
            }
        cache.results.emplace("patch", Engine::upload_rgba16f(engine()->device(), engine()->queue(), pw, ph, patch));
        cache.patch_rects.emplace("patch", std::array<float, 4>{0.4f, 0.4f, 0.2f, 0.2f});
        constexpr std::uint32_t gw = 1536, gh = 1024;
        std::vector<float> gain(std::size_t{gw} * gh * 4);
        for (std::size_t i = 0; i < gain.size(); ++i) gain[i] = (i % 4 == 3) ? 1.0f : 0.3f * static_cast<float>(i % 7) / 7.0f;
        cache.results.emplace("gain", Engine::upload_rgba16f(engine()->device(), engine()->queue(), gw, gh, gain));
        std::vector<std::uint8_t> reference(64 * 64 * 4);
        for (std::size_t i = 0; i < reference.size(); ++i) reference[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : (i * 53) % 256);
        cache.overlays.emplace("reference", engine()->upload_rgba8(64, 64, reference));
        return cache;
    }();
    return instance;
}

vantorel::json::Object amount(double a, std::vector<vantorel::json::Object::Member> more = {}) {
    more.emplace_back("amount", a);
    return vantorel::json::Object::from_members(std::move(more));
}

// The tool's recipe at full size (arg 0) or as a 2560-pixel preview (arg 1).
void tool_run(benchmark::State& state, std::string_view tool, vantorel::json::Object params) {
    if (!engine()) return state.SkipWithError("no adapter");
    const RenderOptions o = state.range(0) == 0 ? sized(kWidth, kHeight) : sized(2560, 2560 * kHeight / kWidth);
    run(state, o, false, tool_recipe(tool, std::move(params)), &retouch_assets());
}

void BM_Glow(benchmark::State& s) { tool_run(s, "glow", amount(60)); }
void BM_GlowLargest(benchmark::State& s) { tool_run(s, "glow", amount(60, {{"radius", 100}})); }
void BM_GlowSmallest(benchmark::State& s) { tool_run(s, "glow", amount(60, {{"radius", 0}})); }
void BM_Starlight(benchmark::State& s) { tool_run(s, "starlight", amount(60)); }
// A night street of the photo's size: a dim gradient with `lamps` lights of 24 px across, or a
// dusk without any.
const RenderTarget& night_source(int lamps) {
    static std::map<int, std::optional<RenderTarget>> made;
    std::optional<RenderTarget>& slot = made[lamps];
    if (!slot) {
        vantorel::codecs::Picture p = photo_sized();
        std::mt19937 random(3);
        std::uniform_real_distribution<float> grain(0.0f, 0.01f);
        std::vector<std::array<float, 2>> at;
        std::uniform_real_distribution<float> place(0.05f, 0.95f);
        for (int i = 0; i < lamps; ++i) at.push_back({place(random) * kWidth, place(random) * kHeight});
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                float* q = p.pixels.data() + (std::size_t{y} * kWidth + x) * 4;
                const float dim = 0.01f + 0.05f * static_cast<float>(y) / kHeight;
                q[0] = dim + grain(random), q[1] = dim * 0.9f + grain(random), q[2] = dim * 1.2f + grain(random), q[3] = 1.0f;
                for (const auto& l : at)
                    if (std::abs(x - l[0]) < 12 && std::abs(y - l[1]) < 12 &&
                        (x - l[0]) * (x - l[0]) + (y - l[1]) * (y - l[1]) < 144)
                        q[0] = 4.0f, q[1] = 3.2f, q[2] = 2.0f;
            }
        slot = engine()->upload_picture(p);
    }
    return *slot;
}

// Starlight on the night street with arg 1 lamps (0: the dusk), full size (arg 0: 0) or the
// preview (1). Beams of 0.042 of the long side: 40 lamps reach most of the frame, 8 a part.
void BM_StarlightNight(benchmark::State& s) {
    if (!engine()) return s.SkipWithError("no adapter");
    const RenderOptions o = s.range(0) == 0 ? sized(kWidth, kHeight) : sized(2560, 2560 * kHeight / kWidth);
    run(s, o, false, tool_recipe("starlight", amount(60)), &retouch_assets(),
        &night_source(static_cast<int>(s.range(1))));
}
void BM_Mystical(benchmark::State& s) { tool_run(s, "mystical", amount(60)); }
void BM_Neon(benchmark::State& s) { tool_run(s, "neon", amount(60)); }
// Sigma 0.03 M a^2: 180 px at full size for amount 100; amount 23.57 gives sigma 10.
void BM_BlurGaussianLargest(benchmark::State& s) { tool_run(s, "blur", amount(100)); }
void BM_BlurGaussianSigma10(benchmark::State& s) { tool_run(s, "blur", amount(23.57)); }
void BM_BlurMotion(benchmark::State& s) { tool_run(s, "blur", amount(60, {{"type", "motion"}})); }
void BM_BlurTwist(benchmark::State& s) { tool_run(s, "blur", amount(60, {{"type", "twist"}})); }
void BM_BlurTilt(benchmark::State& s) { tool_run(s, "blur", amount(60, {{"type", "tilt"}})); }
void BM_Clone64(benchmark::State& s) { tool_run(s, "clone", spots(64)); }
void BM_Clone256(benchmark::State& s) { tool_run(s, "clone", spots(256)); }
void BM_Erase(benchmark::State& s) { tool_run(s, "erase", vantorel::json::Object::from_members({{"result", "patch"}})); }
void BM_AiDenoise(benchmark::State& s) { tool_run(s, "aidenoise", amount(80, {{"result", "gain"}, {"detail", 20}})); }
void BM_Restore(benchmark::State& s) { tool_run(s, "restore", amount(80, {{"result", "gain"}})); }
void BM_Match(benchmark::State& s) { tool_run(s, "match", amount(80, {{"asset", "reference"}})); }

// ---- the portrait retouch tools --------------------------------------------------------------

// Six faces a tenth of the width wide across the photo, a standing figure under the first, and
// planes of 1024 x 683 made to match (person, subject, skin); `faces` of them in the landmark list.
const GpuAssetCache& portrait_assets(std::size_t faces) {
    static const std::array<GpuAssetCache, 2> instances = [] {
        constexpr std::uint32_t pw = 1024, ph = 683;
        std::vector<vantorel::testing::FaceShape> shapes;
        for (int i = 0; i < 6; ++i)
            shapes.push_back({kWidth * (0.12f + 0.15f * i), kHeight * (i % 2 ? 0.3f : 0.45f), kWidth * 0.1f, 0.05f * (i - 3)});
        const float k = static_cast<float>(pw) / kWidth;
        const vantorel::testing::Figure figure{shapes[0].x * k, (shapes[0].y - 0.7f * shapes[0].size) * k, ph * 1.0f,
                                                 shapes[0].size * 0.9f * k, shapes[0].size * 0.55f * k};
        std::vector<vantorel::testing::FaceShape> small;
        for (const auto& f : shapes) small.push_back({f.x * k, f.y * k, f.size * k, f.tilt});
        const auto person = vantorel::testing::person_plane(pw, ph, std::vector{figure});
        const auto skin = vantorel::testing::skin_plane(pw, ph, small);
        std::array<GpuAssetCache, 2> caches;
        for (std::size_t c = 0; c < 2; ++c) {
            GpuAssetCache& cache = caches[c];
            using vantorel::AiTarget;
            cache.planes.emplace(std::uint8_t(AiTarget::Person), engine()->upload_gray8(pw, ph, person.bytes));
            cache.planes.emplace(std::uint8_t(AiTarget::Subject), engine()->upload_gray8(pw, ph, person.bytes));
            cache.planes.emplace(std::uint8_t(AiTarget::Skin), engine()->upload_gray8(pw, ph, skin.bytes));
            cache.faces.emplace();
            for (std::size_t i = 0; i < (c == 0 ? 1 : 6); ++i)
                cache.faces->push_back(vantorel::testing::face_landmarks(shapes[i], kWidth, kHeight));
        }
        return caches;
    }();
    return instances[faces == 1 ? 0 : 1];
}

RenderOptions portrait_size(const benchmark::State& state) {
    return state.range(0) == 0 ? sized(kWidth, kHeight) : sized(2560, 2560 * kHeight / kWidth);
}

void BM_Skin(benchmark::State& s) {
    if (!engine()) return s.SkipWithError("no adapter");
    const auto params = vantorel::json::Object::from_members(
        {{"smooth", 60}, {"texture", 40}, {"shine", 50}, {"blemish", 50}, {"even", 40}});
    run(s, portrait_size(s), false, tool_recipe("skin", params), &portrait_assets(1));
}

vantorel::json::Object face_params() {
    return vantorel::json::Object::from_members({{"light", 40}, {"slim", 30}, {"eyeWhiten", 40}, {"eyeSize", 20},
                                                 {"iris", 40}, {"darkCircles", 50}, {"redEye", 60}, {"lips", 40},
                                                 {"teeth", 40}});
}
void BM_FaceOne(benchmark::State& s) {
    if (!engine()) return s.SkipWithError("no adapter");
    run(s, portrait_size(s), false, tool_recipe("face", face_params()), &portrait_assets(1));
}
void BM_FaceSix(benchmark::State& s) {
    if (!engine()) return s.SkipWithError("no adapter");
    run(s, portrait_size(s), false, tool_recipe("face", face_params()), &portrait_assets(6));
}

// A cache hit each frame after the first: the same plane and frame, other slider values.
void BM_BodyCacheHit(benchmark::State& s) {
    if (!engine()) return s.SkipWithError("no adapter");
    using vantorel::json::Object;
    std::vector<vantorel::Recipe> frames;
    for (int i = 0; i < 2; ++i) frames.push_back(tool_recipe("body", Object::from_members({{"shape", 40 + 10 * i}, {"waist", 30}})));
    run_cycle(s, portrait_size(s), false, frames, &portrait_assets(1));
}
// A miss each frame: five crops in turn, one more than the outline cache holds, none of them
// another run's (the cache outlives a benchmark).
void BM_BodyCacheMiss(benchmark::State& s) {
    if (!engine()) return s.SkipWithError("no adapter");
    std::vector<vantorel::Recipe> frames;
    for (int i = 0; i < 5; ++i) {
        vantorel::Recipe r = tool_recipe("body", vantorel::json::Object::from_members({{"shape", 50}, {"waist", 30}}));
        r.geometry.crop[0] += 0.002f * i + 0.0005f * static_cast<float>(s.range(0));
        frames.push_back(std::move(r));
    }
    run_cycle(s, portrait_size(s), false, frames, &portrait_assets(1));
}

// One pass of the `copy` kind (a bilinear read a pixel) over the frame, full size (arg 0) or the
// preview (arg 1): the yardstick of the clone spots.
void BM_CopyPass(benchmark::State& state) {
    Engine* e = engine();
    if (!e) return state.SkipWithError("no adapter");
    const RenderOptions o = portrait_size(state);
    RenderTarget a = e->target(o.width, o.height, TextureFormat::Rgba16Float);
    RenderTarget b = e->target(o.width, o.height, TextureFormat::Rgba16Float);
    const auto copy = [&] {
        auto encoder = e->device().create_command_encoder("bench");
        vantorel::engine::PassUniforms u;
        e->run_pass(encoder, "bench_copy", "vec4 fs_main(VsOut v) { return texture(t_src, v.uv); }", b, a, nullptr,
                    nullptr, nullptr, u);
        e->queue().submit(encoder.finish());
        e->device().poll(true);
    };
    copy();
    for (auto _ : state) copy();
    e->recycle(std::move(a));
    e->recycle(std::move(b));
}

// The photo's pixels at the preview's size (an upload, so the chain's input is not a pool target).
const RenderTarget& preview_source() {
    static const RenderTarget instance = [] {
        constexpr std::uint32_t w = 2560, h = 2560 * kHeight / kWidth;
        std::vector<float> pixels(std::size_t{w} * h * 4);
        std::mt19937 random(2);
        std::uniform_real_distribution<float> value(0.0f, 1.2f);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 4 == 3) ? 1.0f : value(random);
        return Engine::upload_rgba16f(engine()->device(), engine()->queue(), w, h, pixels);
    }();
    return instance;
}

// The clone chain alone (no geometry or output pass) as a render runs it, over a working picture of
// the pool holding the photo at full size (arg 0) or the preview (arg 1), n spots (arg 2), to set
// beside BM_CopyPass. The picture is refreshed untimed before each frame.
void BM_CloneSpotsOnly(benchmark::State& state) {
    Engine* e = engine();
    if (!e) return state.SkipWithError("no adapter");
    const RenderTarget& src = state.range(0) == 0 ? source() : preview_source();
    vantorel::Edit edit;
    edit.tool = "clone";
    edit.params = spots(static_cast<int>(state.range(1)));
    const GpuAssetCache none;
    std::optional<RenderTarget> picture = e->target(src.width, src.height, TextureFormat::Rgba16Float);
    const auto refresh = [&] {
        auto encoder = e->device().create_command_encoder("bench");
        e->run_pass(encoder, "copy", "vec4 fs_main(VsOut v) { return texelFetch(t_src, ivec2(v.position.xy), 0); }",
                    *picture, src, nullptr, nullptr, nullptr, {});
        e->queue().submit(encoder.finish());
        e->device().poll(true);
    };
    const auto frame = [&] {
        auto encoder = e->device().create_command_encoder("bench");
        picture = e->apply_edit(encoder, std::move(*picture), edit, none);
        e->queue().submit(encoder.finish());
        e->device().poll(true);
    };
    refresh();
    frame();
    const auto before = e->device().stats();
    for (auto _ : state) {
        state.PauseTiming();
        refresh();
        state.ResumeTiming();
        frame();
    }
    state.counters["textures_per_frame"] =
        static_cast<double>(e->device().stats().textures_created - before.textures_created) / static_cast<double>(state.iterations());
    e->recycle(std::move(*picture));
}

#define TOOL_BENCH(name, iterations) \
    BENCHMARK(name)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(iterations)
TOOL_BENCH(BM_Glow, 2);
TOOL_BENCH(BM_GlowLargest, 2);
TOOL_BENCH(BM_GlowSmallest, 2);
TOOL_BENCH(BM_Starlight, 2);
BENCHMARK(BM_StarlightNight)->ArgsProduct({{0, 1}, {0, 8, 40}})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2);
TOOL_BENCH(BM_Mystical, 2);
TOOL_BENCH(BM_Neon, 2);
TOOL_BENCH(BM_BlurGaussianLargest, 2);
TOOL_BENCH(BM_BlurGaussianSigma10, 2);
TOOL_BENCH(BM_BlurMotion, 2);
TOOL_BENCH(BM_BlurTwist, 2);
TOOL_BENCH(BM_BlurTilt, 2);
TOOL_BENCH(BM_Clone64, 1);
TOOL_BENCH(BM_Clone256, 1);
TOOL_BENCH(BM_Erase, 2);
TOOL_BENCH(BM_AiDenoise, 2);
TOOL_BENCH(BM_Restore, 2);
TOOL_BENCH(BM_Match, 2);
TOOL_BENCH(BM_Skin, 2);
TOOL_BENCH(BM_FaceOne, 2);
TOOL_BENCH(BM_FaceSix, 2);
TOOL_BENCH(BM_BodyCacheMiss, 3);
TOOL_BENCH(BM_BodyCacheHit, 3);
BENCHMARK(BM_CopyPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);
BENCHMARK(BM_CloneSpotsOnly)->ArgsProduct({{0, 1}, {64, 256}})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);

// One tool's edit on the geometry recipe, or the detail recipe.
struct DetailTool {
    const char* name;
    const char* tool;
    vantorel::json::Object params;
};

const std::vector<DetailTool>& detail_tools() {
    using vantorel::json::Object;
    static const std::vector<DetailTool> tools = [] {
        auto stroke = vantorel::json::parse(R"([[[[0.3, 0.3], [0.7, 0.6]], 0.08, 0.5, 1.0]])");
        std::vector<DetailTool> t;
        t.push_back({"supercontrast", "supercontrast", Object::from_members({{"midContrast", 30}, {"highBalance", -20}})});
        t.push_back({"structure", "structure", Object::from_members({{"amount", 30}, {"clarity", 20}, {"texture", 15}})});
        t.push_back({"sharpen", "sharpen", Object::from_members({{"amount", 50}, {"radius", 1.2}, {"masking", 30}})});
        t.push_back({"enhance", "enhance", Object::from_members({{"amount", 60}, {"sky", 30}})});
        t.push_back({"dramatic", "dramatic", Object::from_members({{"amount", 60}})});
        t.push_back({"dodgeburn", "dodgeburn", Object::from_members({{"amount", 60}, {"light", stroke ? *stroke : Object{}}})});
        t.push_back({"rawdetail", "rawdetail", Object::from_members({{"amount", 50}})});
        t.push_back({"denoise", "denoise", Object::from_members({{"luma", 40}, {"chroma", 50}})});
        t.push_back({"lens", "lens", Object::from_members({{"distortion", -20}, {"caRed", 30}, {"caBlue", -25}, {"vignetting", 30}})});
        t.push_back({"highkey", "highkey", Object::from_members({{"amount", 60}})});
        t.push_back({"foliage", "foliage", Object::from_members({{"amount", 50}, {"hue", 20}})});
        t.push_back({"depthlight", "depthlight", Object::from_members({{"amount", 60}})});
        return t;
    }();
    return tools;
}

vantorel::Recipe detail_recipe() {
    using vantorel::json::Object;
    vantorel::Recipe r = recipe();
    add_edit(r, "structure", Object::from_members({{"amount", 30}, {"clarity", 20}, {"texture", 15}}));
    add_edit(r, "sharpen", Object::from_members({{"amount", 50}, {"radius", 1.2}, {"masking", 30}}));
    add_edit(r, "denoise", Object::from_members({{"luma", 40}, {"chroma", 50}}));
    add_edit(r, "lens", Object::from_members({{"distortion", -20}, {"caRed", 30}, {"caBlue", -25}, {"vignetting", 30}}));
    add_edit(r, "supercontrast", Object::from_members({{"midContrast", 30}, {"highBalance", -20}}));
    return r;
}

constexpr std::uint32_t kPreviewHeight = 2560 * kHeight / kWidth;

void BM_DetailTool(benchmark::State& state, std::size_t i, bool full) {
    vantorel::Recipe r = recipe();
    add_edit(r, detail_tools()[i].tool, detail_tools()[i].params);
    run(state, full ? sized(kWidth, kHeight) : sized(2560, kPreviewHeight), false, r);
}
void BM_DetailRecipeFullSize(benchmark::State& state) { run(state, sized(kWidth, kHeight), false, detail_recipe()); }
void BM_DetailRecipePreview2560(benchmark::State& state) {
    run(state, sized(2560, kPreviewHeight), false, detail_recipe());
}

// The blur and base calls of one tool with its sigmas, on a working picture of the render's size:
// kind 0 `Engine::blur` with sigma in full-size pixels (times the pixel scale), 1 `blur_wide`
// and 2 `guided_base` with a sigma or radius as a fraction of the long side, at least `least`
// pixels (eps in `eps`).
struct BlurCall {
    int kind;
    float size;
    float eps = 0;
    float least = 0;
};

struct ToolBlurs {
    const char* name;
    std::vector<BlurCall> calls;
};

const std::vector<ToolBlurs>& tool_blurs() {
    static const std::vector<ToolBlurs> blurs{
        {"supercontrast", {{2, 0.006f, 0.02f}, {2, 0.03f, 0.015f}}},
        {"structure", {{2, 0.0012f, 0.002f, 2.0f}, {2, 0.006f, 0.006f}, {2, 0.02f, 0.02f}}},
        {"sharpen", {{0, 1.2f}, {0, 1.0f}}},
        {"enhance", {{2, 0.015f, 0.01f}}},
        {"dramatic", {{2, 0.02f, 0.02f}, {2, 0.003f, 0.004f}}},
        {"rawdetail", {{0, 0.7f}, {0, 0.7f}, {0, 0.7f}, {0, 0.7f}}},
        {"highkey", {{1, 0.02f, 0, 4.0f}}},
    };
    return blurs;
}

void BM_ToolBlursOnly(benchmark::State& state, std::size_t i, bool full) {
    Engine* e = engine();
    if (!e) return state.SkipWithError("no adapter");
    const std::uint32_t w = full ? kWidth : 2560;
    const std::uint32_t h = full ? kHeight : kPreviewHeight;
    const float scale = static_cast<float>(w) / kWidth;
    const float n = static_cast<float>(std::max(w, h));
    RenderTarget picture = e->target(w, h, TextureFormat::Rgba16Float);
    const auto frame = [&] {
        vantorel::gpu::CommandEncoder encoder = e->device().create_command_encoder("bench");
        for (const BlurCall& c : tool_blurs()[i].calls) {
            const float wide = std::max(c.size * n, c.least);
            RenderTarget out = c.kind == 0   ? e->blur(encoder, picture, c.size * scale)
                               : c.kind == 1 ? e->blur_wide(encoder, picture, wide)
                                             : e->guided_base(encoder, picture, wide, c.eps);
            e->recycle(std::move(out));
        }
        e->queue().submit(encoder.finish());
        e->device().poll(true);
    };
    frame();
    for (auto _ : state) frame();
    e->recycle(std::move(picture));
}

[[maybe_unused]] const bool kDetailRegistered = [] {
    for (std::size_t i = 0; i < detail_tools().size(); ++i) {
        const std::string name = detail_tools()[i].name;
        benchmark::RegisterBenchmark(("BM_Tool_" + name + "_FullSize").c_str(), BM_DetailTool, i, true)
            ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2);
        benchmark::RegisterBenchmark(("BM_Tool_" + name + "_Preview2560").c_str(), BM_DetailTool, i, false)
            ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
    }
    for (std::size_t i = 0; i < tool_blurs().size(); ++i) {
        const std::string name = tool_blurs()[i].name;
        benchmark::RegisterBenchmark(("BM_BlursOnly_" + name + "_FullSize").c_str(), BM_ToolBlursOnly, i, true)
            ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2);
        benchmark::RegisterBenchmark(("BM_BlursOnly_" + name + "_Preview2560").c_str(), BM_ToolBlursOnly, i, false)
            ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
    }
    return true;
}();

// One landscape tool on the geometry recipe with the planes and the sky.
void landscape(benchmark::State& state, std::string_view tool, vantorel::json::Object params, bool full) {
    if (!engine()) return state.SkipWithError("no adapter");
    vantorel::Recipe r = recipe();
    add_edit(r, tool, std::move(params));
    run(state, full ? sized(kWidth, kHeight) : sized(2560, 2560 * kHeight / kWidth), false, r, &landscape_assets());
}

vantorel::json::Object landscape_params(std::string_view tool) {
    using vantorel::json::Object;
    if (tool == "sky") return Object::from_members({{"asset", "bench"}, {"defocus", 30}});
    if (tool == "relight") return Object::from_members({{"near", 30}, {"far", -20}, {"farWarmth", 20}});
    if (tool == "water") return Object::from_members({{"amount", 60}, {"smooth", 40}});
    if (tool == "dehaze") return Object::from_members({{"amount", 40}});
    return Object::from_members({{"amount", 60}});
}

#define VANTOREL_LANDSCAPE_BENCH(name, tool)                                                                    \
    void BM_##name##FullSize(benchmark::State& state) { landscape(state, tool, landscape_params(tool), true); }  \
    void BM_##name##Preview2560(benchmark::State& state) { landscape(state, tool, landscape_params(tool), false); } \
    BENCHMARK(BM_##name##FullSize)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2);               \
    BENCHMARK(BM_##name##Preview2560)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
VANTOREL_LANDSCAPE_BENCH(Sky, "sky")
VANTOREL_LANDSCAPE_BENCH(Fog, "fog")
VANTOREL_LANDSCAPE_BENCH(Relight, "relight")
VANTOREL_LANDSCAPE_BENCH(Water, "water")
VANTOREL_LANDSCAPE_BENCH(Golden, "golden")
VANTOREL_LANDSCAPE_BENCH(Dehaze, "dehaze")
VANTOREL_LANDSCAPE_BENCH(SunRays, "sunrays")
VANTOREL_LANDSCAPE_BENCH(Twilight, "twilight")
#undef VANTOREL_LANDSCAPE_BENCH

BENCHMARK(BM_RenderFullSize)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);
BENCHMARK(BM_RenderFullSizeReadback)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);
BENCHMARK(BM_RenderPreview2560)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(10);
BENCHMARK(BM_RenderToolsFullSize)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
BENCHMARK(BM_RenderToolsPreview2560)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);
BENCHMARK(BM_RenderLookFullSize)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
BENCHMARK(BM_RenderLookPreview2560)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);
BENCHMARK(BM_DetailRecipeFullSize)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2);
BENCHMARK(BM_DetailRecipePreview2560)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);

// The detail recipe through the detail tools' reference reads (`set_sampled_detail_reads`), full
// size (arg 0) and as the preview (arg 1): beside the two above, what their folded reads save.
void BM_DetailRecipeSampledReads(benchmark::State& state) {
    Engine* e = engine();
    if (!e) return state.SkipWithError("no adapter");
    e->set_sampled_detail_reads(true);
    run(state, state.range(0) == 0 ? sized(kWidth, kHeight) : sized(2560, kPreviewHeight), false, detail_recipe());
    e->set_sampled_detail_reads(false);
}
BENCHMARK(BM_DetailRecipeSampledReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2);

}  // namespace

// The portrait chains on the geometry recipe with made subject and depth planes, one face and a
// background picture. CPU time is the whole process's, the rasteriser's threads included.
const GpuAssetCache& portrait_assets() {
    static const GpuAssetCache instance = [] {
        GpuAssetCache cache = landscape_assets().share();
        cache.faces.emplace();
        cache.faces->push_back(vantorel::testing::face_landmarks({0.5f * kWidth, 0.45f * kHeight, 500, 0}, kWidth, kHeight));
        std::vector<std::uint8_t> picture;
        for (std::uint32_t y = 0; y < 768; ++y)
            for (std::uint32_t x = 0; x < 1024; ++x)
                picture.insert(picture.end(), {static_cast<std::uint8_t>(x / 4), static_cast<std::uint8_t>(y / 3), 120, 255});
        cache.overlays.emplace("benchbg", engine()->upload_rgba8(1024, 768, picture));
        return cache;
    }();
    return instance;
}

void portrait(benchmark::State& state, std::string_view tool, vantorel::json::Object params, bool full) {
    if (!engine()) return state.SkipWithError("no adapter");
    vantorel::Recipe r = recipe();
    add_edit(r, tool, std::move(params));
    run(state, full ? sized(kWidth, kHeight) : sized(2560, kPreviewHeight), false, r, &portrait_assets());
}

vantorel::json::Object portrait_params(std::string_view name) {
    using vantorel::json::Object;
    if (name == "studio") return Object::from_members({{"amount", 70}, {"background", 40}, {"gobo", "window"}});
    if (name == "bgcolor") return Object::from_members({{"mode", "color"}, {"color", "#20a040"}});
    if (name == "bgpicture") return Object::from_members({{"mode", "image"}, {"asset", "benchbg"}, {"bgBlur", 30}, {"match", 50}});
    if (name == "bokeh10") return Object::from_members({{"amount", 10}, {"shape", "hexagon"}});
    if (name == "bokeh20") return Object::from_members({{"amount", 20}, {"shape", "hexagon"}});
    return Object::from_members({{"amount", 100}, {"shape", "hexagon"}});
}

#define VANTOREL_PORTRAIT_BENCH(name, tool, key)                                                                  \
    void BM_##name##FullSize(benchmark::State& state) { portrait(state, tool, portrait_params(key), true); }    \
    void BM_##name##Preview2560(benchmark::State& state) { portrait(state, tool, portrait_params(key), false); } \
    BENCHMARK(BM_##name##FullSize)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2); \
    BENCHMARK(BM_##name##Preview2560)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
VANTOREL_PORTRAIT_BENCH(Studio, "studio", "studio")
VANTOREL_PORTRAIT_BENCH(BackgroundColor, "background", "bgcolor")
VANTOREL_PORTRAIT_BENCH(BackgroundPicture, "background", "bgpicture")
VANTOREL_PORTRAIT_BENCH(Bokeh10, "bokeh", "bokeh10")
VANTOREL_PORTRAIT_BENCH(Bokeh100, "bokeh", "bokeh100")
VANTOREL_PORTRAIT_BENCH(Bokeh20, "bokeh", "bokeh20")
#undef VANTOREL_PORTRAIT_BENCH

// ---- each develop and finishing tool alone, and a slider step ---------------------------------

namespace {

// The retouch assets with the film look's table.
const GpuAssetCache& finishing_assets() {
    static const GpuAssetCache instance = [] {
        GpuAssetCache cache = retouch_assets().share();
        for (auto& [name, lut] : look_assets().share().luts) cache.luts.emplace(name, std::move(lut));
        return cache;
    }();
    return instance;
}

struct FinishingTool {
    const char* tool;
    vantorel::json::Object params;
};

const std::vector<FinishingTool>& finishing_tools() {
    using vantorel::json::Array;
    using vantorel::json::Object;
    static const std::vector<FinishingTool> tools{
        {"light", Object::from_members({{"exposure", 0.3}, {"contrast", 20}, {"highlights", -40}, {"shadows", 30},
                                        {"whites", 10}, {"blacks", -10}})},
        {"balance", Object::from_members({{"temp", 15}, {"tint", -5}})},
        {"curves", Object::from_members({{"rgb", Array{Array{0.0, 0.02}, Array{0.5, 0.55}, Array{1.0, 1.0}}},
                                         {"luma", Array{Array{0.0, 0.0}, Array{0.3, 0.25}, Array{1.0, 1.0}}}})},
        {"color", Object::from_members({{"vibrance", 25}, {"saturation", 10}, {"cast", 30}})},
        {"hsl", Object::from_members({{"orangeS", -10}, {"blueL", -15}, {"greenH", 20}})},
        {"grade", Object::from_members({{"shadowHue", 210}, {"shadowSat", 30}, {"highHue", 40}, {"highSat", 25},
                                        {"midLum", 5}, {"blend", 60}})},
        {"lut", Object::from_members({{"asset", "film"}, {"amount", 80}, {"contrast", 10}})},
        {"vignette", Object::from_members({{"amount", -25}, {"feather", 65}})},
        {"grain", Object::from_members({{"amount", 15}, {"size", 25}})},
        {"bw", Object::from_members({{"red", 10}, {"blue", -20}, {"toneAmount", 20}})},
        {"harmony", Object::from_members({{"brilliance", 20}, {"warmth", 10}, {"contrast", 30}, {"splitWarm", 10}})},
        {"toning", Object::from_members({{"amount", 50}, {"balance", 10}})},
        {"matte", Object::from_members({{"amount", 50}, {"contrast", 10}})},
        {"overlay", Object::from_members({{"asset", "reference"}, {"amount", 80}, {"blend", "soft light"}})},
        {"aisharpen", Object::from_members({{"amount", 80}, {"result", "gain"}})},
    };
    return tools;
}

// The tool's edit on the geometry recipe, full size (arg 0) or the 2560-pixel preview (arg 1).
void BM_FinishingTool(benchmark::State& state, std::size_t i) {
    if (!engine()) return state.SkipWithError("no adapter");
    const RenderOptions o = state.range(0) == 0 ? sized(kWidth, kHeight) : sized(2560, kPreviewHeight);
    run(state, o, false, tool_recipe(finishing_tools()[i].tool, finishing_tools()[i].params), &finishing_assets());
}

// A slider step on the open preview: each frame is the five-tool recipe with the exposure one
// slider step (0.01 EV) from the frame before, rendered into a new preview.
void BM_SliderStepPreview2560(benchmark::State& state) {
    std::vector<vantorel::Recipe> steps(2, tools_recipe());
    for (std::size_t k = 0; k < steps.size(); ++k)
        steps[k].edits.front().params.insert_or_assign("exposure", 0.3 + 0.01 * static_cast<double>(k));
    run_cycle(state, sized(2560, kPreviewHeight), false, steps);
}
BENCHMARK(BM_SliderStepPreview2560)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(10);

[[maybe_unused]] const bool kFinishingRegistered = [] {
    for (std::size_t i = 0; i < finishing_tools().size(); ++i)
        benchmark::RegisterBenchmark((std::string("BM_Finishing_") + finishing_tools()[i].tool).c_str(),
                                     BM_FinishingTool, i)
            ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
    return true;
}();

}  // namespace

// ---- the sky on a scene without water ---------------------------------------------------------

namespace {

// The landscape planes and sky picture less the water plane: the sky chain without the water's
// refinement and mirrored sky, full size (arg 0) or the 2560-pixel preview (arg 1).
void BM_SkyDry(benchmark::State& state) {
    if (!engine()) return state.SkipWithError("no adapter");
    static const GpuAssetCache dry = [] {
        GpuAssetCache cache = landscape_assets().share();
        cache.planes.erase(std::uint8_t(vantorel::AiTarget::Water));
        return cache;
    }();
    vantorel::Recipe r = recipe();
    add_edit(r, "sky", landscape_params("sky"));
    run(state, state.range(0) == 0 ? sized(kWidth, kHeight) : sized(2560, kPreviewHeight), false, r, &dry);
}
BENCHMARK(BM_SkyDry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2);

}  // namespace
