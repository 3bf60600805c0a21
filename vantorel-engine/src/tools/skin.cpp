#include <algorithm>
#include <optional>

#include "shaders.hpp"
#include "tools/creative.hpp"

namespace vantorel::engine {

namespace {

constexpr std::uint8_t kSkin = 4;

// One run of the spot search at scale y (picture pixels): the blurred picture's spots of radius
// 1.7 y with skin all around, dilated by 1.15 y and softened.
RenderTarget spot_search(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& e, const RenderTarget& m,
                         const PassUniforms& base, float y) {
    RenderTarget b = engine.blur_wide(encoder, e, 0.36f * y);
    PassUniforms u = base;
    u.p0 = {1.7f * y, 0, 0, 0};
    RenderTarget spots = develop::portrait_pass(engine, encoder, "skin_spot", b.width, b.height, b, &m, nullptr, nullptr, u);
    engine.recycle(std::move(b));
    u.p0 = {1.15f * y, 0, 0, 0};
    RenderTarget wide =
        develop::portrait_pass(engine, encoder, "skin_widen", spots.width, spots.height, spots, nullptr, nullptr, nullptr, u);
    engine.recycle(std::move(spots));
    RenderTarget w = engine.blur_wide(encoder, wide, 0.2f * y);
    engine.recycle(std::move(wide));
    return w;
}

}  // namespace

RenderTarget Engine::apply_skin(gpu::CommandEncoder& encoder, const RenderTarget& input, const json::Object& values,
                                const GpuAssetCache& assets) {
    if (auto retouched = retouch_skin(encoder, input, values, assets)) return std::move(*retouched);
    RenderTarget out = target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
    run_pass(encoder, "copy", shaders::copy(), out, input, nullptr, nullptr, nullptr, develop::sized(input.width, input.height));
    return out;
}

std::optional<RenderTarget> Engine::retouch_skin(gpu::CommandEncoder& encoder, const RenderTarget& input,
                                                 const json::Object& values, const GpuAssetCache& assets) {
    const develop::Params p("skin", values);
    const float s = p.number("smooth") / 100.0f;
    const float x = p.number("texture") / 100.0f;
    const float g = p.number("shine") / 100.0f;
    const float b = p.number("blemish") / 100.0f;
    const float e = p.number("even") / 100.0f;
    const std::uint32_t w = input.width;
    const std::uint32_t h = input.height;
    const PassUniforms base = develop::sized(w, h);
    const auto pass = [&](std::string_view label, std::uint32_t pw, std::uint32_t ph, const RenderTarget& src,
                          const RenderTarget* a1, const RenderTarget* a2, const RenderTarget* a3, const PassUniforms& u) {
        return develop::portrait_pass(*this, encoder, label, pw, ph, src, a1, a2, a3, u);
    };
    // Texture alone changes nothing.
    if (s + g + b + e <= 0) return std::nullopt;
    const float P = 0.2f * static_cast<float>(std::max(w, h));

    const RenderTarget* skin_plane = develop::plane(assets, kSkin);
    PassUniforms u = base;
    u.flags[2] = skin_plane ? 1.0f : 0.0f;
    RenderTarget m = pass("skin_mask", w, h, input, skin_plane ? skin_plane : &input, nullptr, nullptr, u);
    if (!skin_plane) {
        RenderTarget soft = blur_wide(encoder, m, 0.008f * P);
        recycle(std::move(m));
        m = std::move(soft);
    }
    // Every pixel is mixed with its retouch by its skin weight: with none anywhere the picture
    // stays as it is.
    if (!any_red(encoder, m)) {
        recycle(std::move(m));
        return std::nullopt;
    }
    RenderTarget enc = pass("skin_enc", w, h, input, nullptr, nullptr, nullptr, base);

    // Each target goes back to the pool after its last pass, so later ones reuse it.
    std::optional<RenderTarget> spots;
    if (b > 0) {
        RenderTarget first = spot_search(*this, encoder, enc, m, base, 0.011f * P);
        RenderTarget second = spot_search(*this, encoder, enc, m, base, 0.02f * P);
        spots = pass("skin_join", first.width, first.height, first, &second, nullptr, nullptr, base);
        recycle(std::move(first));
        recycle(std::move(second));
    }
    u = base;
    u.p0 = {b, 0, 0, 0};
    u.flags[2] = spots ? 1.0f : 0.0f;
    RenderTarget k = pass("skin_pack", m.width, m.height, m, spots ? &*spots : &m, nullptr, nullptr, u);
    if (spots) recycle(std::move(*spots));
    RenderTarget take = pass("skin_take", w, h, input, &m, nullptr, nullptr, base);
    recycle(std::move(m));
    RenderTarget t = blur_wide(encoder, take, 0.05f * P);
    recycle(std::move(take));
    RenderTarget core = pass("skin_core", w, h, input, &t, &k, nullptr, base);
    recycle(std::move(t));
    RenderTarget f1 = blur_wide(encoder, enc, 0.0048f * P);
    RenderTarget f2 = blur_wide(encoder, enc, 0.007f * P);
    recycle(std::move(enc));
    RenderTarget c1 = blur_wide(encoder, core, 0.036f * P);
    RenderTarget c2 = blur_wide(encoder, core, 0.11f * P);
    recycle(std::move(core));
    u = base;
    u.p0 = {s, x, g, e};
    RenderTarget low = pass("skin_low", f2.width, f2.height, f2, &c1, &c2, &k, u);
    recycle(std::move(c1));
    recycle(std::move(c2));
    RenderTarget high = pass("skin_high", w, h, input, &f1, &f2, &k, u);
    recycle(std::move(f1));
    recycle(std::move(f2));
    RenderTarget out = pass("skin_final", w, h, input, &low, &high, &k, base);
    for (RenderTarget* done : {&k, &low, &high}) recycle(std::move(*done));
    return out;
}

namespace develop {

std::optional<RenderTarget> skin(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                 const Params& p, const GpuAssetCache& assets, const CreativeFrame&) {
    return engine.apply_skin(encoder, input, p.values(), assets);
}

}  // namespace develop

}  // namespace vantorel::engine
