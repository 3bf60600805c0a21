#pragma once

#include <list>

#include "tools/creative.hpp"

// The portrait chains `Engine::apply_portrait` chooses between, one file each, and what they share.
namespace vantorel::engine::portrait {

// What a chain works from: the picture S, the subject plane P (subject, else person) and the depth
// plane D; null where missing.
struct Inputs {
    const RenderTarget& s;
    const RenderTarget* p;
    const RenderTarget* d;
    std::uint32_t w;
    std::uint32_t h;
    float l;  // max(w, h)
};

// The targets a chain made, back to the pool when it ends or, once their last pass is recorded,
// earlier; references stay valid as it grows.
class Held {
public:
    explicit Held(Engine& engine) : engine_(engine) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        for (RenderTarget& t : targets_) engine_.recycle(std::move(t));
    }
    const RenderTarget& keep(RenderTarget t) { return targets_.emplace_back(std::move(t)); }
    void drop(const RenderTarget& t) {
        for (auto it = targets_.begin(); it != targets_.end(); ++it)
            if (&*it == &t) {
                engine_.recycle(std::move(*it));
                targets_.erase(it);
                return;
            }
    }

private:
    Engine& engine_;
    std::list<RenderTarget> targets_;
};

// A radius r in pixels of S applied to a texture of width tw: max(0.5, tw r / max(W, 1)).
inline float scaled(float r, const RenderTarget& t, std::uint32_t w) {
    return std::max(0.5f, static_cast<float>(t.width) * r / static_cast<float>(std::max(w, 1u)));
}

// One portrait pass into a new target of w x h.
RenderTarget pass(Engine& engine, gpu::CommandEncoder& encoder, std::string_view label, std::uint32_t w,
                  std::uint32_t h, const RenderTarget& src, const RenderTarget* aux1, const RenderTarget* aux2,
                  const RenderTarget* aux3, const PassUniforms& u);
// The `copy` pass of t into a new target of w x h.
RenderTarget copy_of(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& t, std::uint32_t w,
                     std::uint32_t h);
// `p_premul` of src by the mask m (and m2 for mode 2) into w x h.
RenderTarget premul(Engine& engine, gpu::CommandEncoder& encoder, std::uint32_t w, std::uint32_t h,
                    const RenderTarget& src, const RenderTarget& m, const RenderTarget* m2, float mode);
// `p_subj_depth` of the depth plane under the subject mask: a 1 x 1 texel.
RenderTarget subject_depth(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& depth,
                           const RenderTarget& mask);

RenderTarget studio(Engine& engine, gpu::CommandEncoder& encoder, const Inputs& in, const develop::Params& p,
                    const GpuAssetCache& assets);
RenderTarget background(Engine& engine, gpu::CommandEncoder& encoder, const Inputs& in, const develop::Params& p,
                        const GpuAssetCache& assets);
RenderTarget bokeh(Engine& engine, gpu::CommandEncoder& encoder, const Inputs& in, const develop::Params& p);

// The sizes of the lens blur for a w x h picture at that amount.
struct BokehSizes {
    float r = 0;          // largest blur radius, pixels of S
    std::uint32_t d = 1;  // reduction of the plate
    std::uint32_t sw = 1, sh = 1;
    std::uint32_t qw = 1, qh = 1;
};
BokehSizes bokeh_sizes(std::uint32_t w, std::uint32_t h, float amount);
// The lens blur's taps for the aperture shape (0 round, 1 hexagon, 2 octagon, 3 ring), which
// `gather` hands `portrait/p_gather.glsl` as a uniform block: a new 160 x 1 Rgba32Float target,
// its offsets scaled by the taps' radii unless `Engine::set_reference_lens_gather` is on (the
// gather reads the table of the route the engine is on).
RenderTarget gather_taps(Engine& engine, gpu::CommandEncoder& encoder, float shape);
// `portrait/p_gather.glsl` of the plate with its circle of confusion `coc` (any size, value in
// red) and the taps of `gather_taps`, block u (size of the plate; p0 = (largest radius in plate
// pixels, highlight bloom, shape)): a new target of the plate's size. Where `cover` (any size,
// value in red) is 1 the plate stands in for the gather.
RenderTarget gather(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& plate, const RenderTarget& coc,
                    const RenderTarget& taps, const PassUniforms& u,
                    gpu::TextureFormat format = gpu::TextureFormat::Rgba16Float, const RenderTarget* cover = nullptr);

// The mode value of "background" (0 transparent, 1 colour, 2 picture, before the picture lookup).
float background_mode(std::string_view mode);
// A light colour brought to unit BT.2020 luma, channels capped at 3.5; (1, 1, 1) for black.
std::array<float, 3> unit_luma(const std::array<float, 3>& c);

}  // namespace vantorel::engine::portrait
