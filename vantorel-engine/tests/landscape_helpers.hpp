#pragma once

// Scenes, planes and edits run on the GPU for the landscape tools' tests.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tool_helpers.hpp"

namespace vantorel::engine::test {

inline constexpr std::uint32_t kW = 192;
inline constexpr std::uint32_t kH = 128;
inline constexpr std::uint32_t kHorizon = 64;  // first land row
inline constexpr std::uint32_t kMast = 100;    // its two columns start here

inline V3 kBlue{0.10f, 0.25f, 0.70f};
inline V3 kCloud{0.95f, 0.95f, 0.95f};
inline V3 kMastColour{0.03f, 0.03f, 0.03f};
inline V3 kLand{0.12f, 0.20f, 0.06f};
inline V3 kWaterColour{0.12f, 0.16f, 0.20f};

// Is (x, y) inside the small white cloud centred at (40, 20)?
inline bool in_cloud(std::uint32_t x, std::uint32_t y) {
    const int dx = static_cast<int>(x) - 40, dy = static_cast<int>(y) - 20;
    return dx * dx + dy * dy <= 4;
}
inline bool in_mast(std::uint32_t x, std::uint32_t y) { return x >= kMast && x < kMast + 2 && y >= 20 && y < kHorizon; }

// A blue sky with a small white cloud and a thin dark mast above the horizon, land below and a
// water band (rows 96 to 111).
inline Picture landscape_scene() {
    Picture p{kW, kH, {}};
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            V3 c = y < kHorizon ? kBlue : kLand;
            if (y >= 96 && y < 112) c = kWaterColour;
            if (in_cloud(x, y)) c = kCloud;
            if (in_mast(x, y)) c = kMastColour;
            p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1.0f});
        }
    return p;
}

inline Picture flat_picture(std::uint32_t w, std::uint32_t h, V3 c) {
    Picture p{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1.0f});
    return p;
}

// A grey plane of w x h whose byte at (x, y) is `value(x, y)` in 0..1.
inline RenderTarget plane_of(Engine& engine, std::uint32_t w, std::uint32_t h,
                             const std::function<float(std::uint32_t, std::uint32_t)>& value) {
    std::vector<std::uint8_t> bytes(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            bytes[std::size_t{y} * w + x] = static_cast<std::uint8_t>(std::lround(std::clamp(value(x, y), 0.0f, 1.0f) * 255));
    return engine.upload_gray8(w, h, bytes);
}

// The sky plane at a quarter of the size: sky above the horizon, mast included (the plane misses it).
inline RenderTarget sky_plane(Engine& engine) {
    return plane_of(engine, kW / 4, kH / 4, [](std::uint32_t, std::uint32_t y) { return y < kHorizon / 4 ? 1.0f : 0.0f; });
}
inline RenderTarget water_plane(Engine& engine) {
    return plane_of(engine, kW / 4, kH / 4, [](std::uint32_t, std::uint32_t y) { return y >= 24 && y < 28 ? 1.0f : 0.0f; });
}

// Gives the pool `count` targets of w x h that hold bright leftovers, so a pass that reads what
// nothing wrote shows it.
inline void soil_pool(Engine& engine, std::uint32_t w, std::uint32_t h, int count) {
    std::vector<RenderTarget> soiled;
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    for (int i = 0; i < count; ++i) {
        soiled.push_back(engine.target(w, h, gpu::TextureFormat::Rgba16Float));
        engine.run_pass(encoder, "test_light", "vec4 fs_main(VsOut v) { return vec4(0.7); }", soiled.back(),
                        engine.default_texture(), nullptr, nullptr, nullptr, {});
    }
    engine.queue().submit(encoder.finish());
    for (RenderTarget& t : soiled) engine.recycle(std::move(t));
}

inline void add_plane(Engine& engine, GpuAssetCache& assets, AiTarget kind, RenderTarget plane) {
    (void)engine;
    assets.planes.insert_or_assign(static_cast<std::uint8_t>(kind), std::move(plane));
}

// An edit with a mask of one linear gradient node when `masked`.
inline Edit landscape_edit(std::string_view tool, json::Object params, bool masked = false) {
    Edit e = tool_edit(tool, std::move(params));
    if (masked) {
        e.mask.emplace();
        MaskNode node;
        node.shape.shape = MaskShape::Linear{{0, 0}, {1, 0}};
        e.mask->nodes.push_back(std::move(node));
    }
    return e;
}

// The edit applied: whether the result is the very input texture, the passes it recorded and the
// pixels.
struct EditRun {
    bool same_texture = false;
    std::uint64_t passes = 0;
    Picture out;
};

inline EditRun run_edit(Engine& engine, const Picture& picture, const Edit& edit, const GpuAssetCache& assets) {
    RenderTarget input = float_texture(engine, picture.width, picture.height, picture.rgba);
    const gpu::Texture texture = input.texture;
    const std::uint64_t before = engine.passes();
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget out = engine.apply_edit(encoder, std::move(input), edit, assets);
    engine.queue().submit(encoder.finish());
    EditRun run;
    run.same_texture = out.texture == texture;
    run.passes = engine.passes() - before;
    // The input texture cannot be read back; being it, it holds the input.
    if (run.same_texture) {
        run.out = picture;
        return run;
    }
    auto read = engine.read_picture(out);
    EXPECT_TRUE(read.has_value());
    if (read) run.out = {picture.width, picture.height, std::move(*read)};
    engine.recycle(std::move(out));
    return run;
}

inline float max_diff(const Picture& a, const Picture& b) {
    float m = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) m = std::max(m, std::fabs(a.rgba[i] - b.rgba[i]));
    return m;
}

inline V3 warm(V3 c, float a) {
    const float l = luma(c);
    return scale_luma({c[0] * (1 + 0.28f * a), c[1], c[2] * (1 - 0.42f * a)}, l);
}

// The wheel hue (degrees, 0..360) of a linear colour.
inline float wheel_hue(V3 c) {
    const V3 lab = to_lab(c);
    float h = std::atan2(lab[2], lab[1]) / kDegree - 29.0f;
    while (h < 0) h += 360;
    while (h >= 360) h -= 360;
    return h;
}

}  // namespace vantorel::engine::test
