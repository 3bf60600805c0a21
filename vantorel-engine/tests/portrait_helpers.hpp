#pragma once

// Shared pieces of the portrait tools' tests: ramp pictures whose colour tells where a pixel was
// sampled, the made portraits and planes uploaded, and one edit offered to the dispatch.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/testing/portrait.hpp"

namespace vantorel::engine::test {

constexpr std::uint8_t kSubjectPlane = 1;
constexpr std::uint8_t kPersonPlane = 3;
constexpr std::uint8_t kSkinPlane = 4;

// Red = u, green = v of the pixel centre, blue 0.3: a bilinear or bicubic read at a point of the
// picture gives back its coordinates.
inline Picture ramp(std::uint32_t w, std::uint32_t h) {
    Picture p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            p.rgba.insert(p.rgba.end(), {(x + 0.5f) / static_cast<float>(w), (y + 0.5f) / static_cast<float>(h), 0.3f, 1.0f});
    return p;
}

// Where the output pixel (x, y) of a warped ramp took its colour from, in pixels.
inline std::array<float, 2> sampled_at(const Picture& out, std::uint32_t x, std::uint32_t y) {
    return {out.at(x, y)[0] * static_cast<float>(out.width), out.at(x, y)[1] * static_cast<float>(out.height)};
}

inline Picture picture_of(const testing::RgbaPicture& p) { return {p.width, p.height, p.pixels}; }

inline RenderTarget upload(Engine& engine, const testing::GrayPlane& plane) {
    return engine.upload_gray8(plane.width, plane.height, plane.bytes);
}

// The edit offered to the dispatch alone, its result read back; none when it answers none.
inline std::optional<Picture> offer(Engine& engine, const Picture& p, const Edit& e, const GpuAssetCache& assets) {
    RenderTarget input = float_texture(engine, p.width, p.height, p.rgba);
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    auto out = engine.apply_creative(encoder, input, e, assets);
    engine.queue().submit(encoder.finish());
    if (!out) return std::nullopt;
    auto read = engine.read_picture(*out);
    EXPECT_TRUE(read.has_value());
    Picture r{out->width, out->height, read ? std::move(*read) : std::vector<float>{}};
    engine.recycle(std::move(*out));
    return r;
}

inline json::Object params(std::vector<json::Object::Member> members) {
    return json::Object::from_members(std::move(members));
}

// The largest channel difference of the pixel's colour (alpha left out).
inline float pixel_difference(const Picture& a, const Picture& b, std::uint32_t x, std::uint32_t y) {
    float d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::fabs(a.at(x, y)[c] - b.at(x, y)[c]));
    return d;
}

}  // namespace vantorel::engine::test

namespace vantorel::engine::test {

// The recipe rendered from the picture at w x h, linear Rec.2020 in floats (no look, no encoding).
inline Picture rendered(Engine& engine, const RenderTarget& source, const Recipe& recipe, const GpuAssetCache& assets,
                        std::uint32_t w, std::uint32_t h) {
    RenderOptions o;
    o.width = w;
    o.height = h;
    o.color_space = 4;
    RenderTarget display = engine.render(source, false, recipe, assets, o, gpu::TextureFormat::Rgba32Float, true);
    auto read = engine.read_picture(display);
    EXPECT_TRUE(read.has_value());
    return {display.width, display.height, read ? std::move(*read) : std::vector<float>{}};
}

inline Recipe linear_recipe_with(std::vector<Edit> edits, const Geometry& geometry = {}) {
    Recipe r;
    r.profile = Profile::Linear;
    r.geometry = geometry;
    r.edits = std::move(edits);
    return r;
}

}  // namespace vantorel::engine::test
