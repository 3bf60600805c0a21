/*
 * Corrects distortion, colour shifts, corner shading and fringes. lens_uniforms turns the sliders
 * into coefficients, using the picture's size already in the uniforms. lens_chain then runs the
 * defringe passes if they are wanted and feeds their result, or the input itself, to one of five
 * variants of the final shader. That choice reads the computed uniforms and not the sliders, so
 * the uniforms must be filled first.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "shaders.hpp"
#include "tools/tool.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr Slot kDistortion{"DISTORTION", 0, 0};
constexpr Slot kZoom{"ZOOM", 0, 1};
constexpr Slot kCaRed{"CA_RED", 0, 2};
constexpr Slot kCaBlue{"CA_BLUE", 0, 3};
constexpr Slot kVignetting{"VIGNETTING", 1, 0};  // EV at the corners
constexpr Slot kResample{"RESAMPLE", 1, 1};
constexpr Slot kDefringe{"DEFRINGE", 1, 2};
constexpr std::array kSlots{kDistortion, kZoom, kCaRed, kCaBlue, kVignetting, kResample, kDefringe};

void lens_uniforms(const Params& p, PassUniforms& u) {
    // A slider at 50 gives a k of 0.08; the colour sliders at 50 give 0.002.
    const float k = p.number("distortion") / 100.0f * 0.16f;
    const float cr = p.number("caRed") / 100.0f * 0.004f;
    const float cb = p.number("caBlue") / 100.0f * 0.004f;
    const float w = u.size[0];
    const float h = u.size[1];
    const float diagonal = std::hypot(w, h);
    // The short side over the diagonal: 0.6 for 4000 x 3000, so a k of -0.1 gives a zoom of 1 -
    // 0.1 * 0.36 = 0.964. An empty size gives 0 and avoids a division by zero.
    const float inner = diagonal > 0.0f ? std::min(w, h) / diagonal : 0.0f;
    at(u, kDistortion) = k;
    // The zoom that keeps the frame filled: the corners map onto themselves for k >= 0, the
    // midpoints of the long sides for k < 0.
    at(u, kZoom) = k >= 0.0f ? 1.0f + k : 1.0f + k * inner * inner;
    at(u, kCaRed) = cr;
    at(u, kCaBlue) = cb;
    at(u, kVignetting) = p.number("vignetting") / 100.0f * 1.6f;
    // Vignetting and defringe do not count here, so on their own they leave the picture read as it
    // is.
    at(u, kResample) = k != 0.0f || cr != 0.0f || cb != 0.0f ? 1.0f : 0.0f;
    at(u, kDefringe) = p.number("defringe") / 100.0f;
}

bool lens_idle(const Params& p) {
    // Defringe is compared with <= to match lens_chain, which runs those passes only above 0.
    return p.number("distortion") == 0.0f && p.number("caRed") == 0.0f && p.number("caBlue") == 0.0f &&
           p.number("vignetting") == 0.0f && p.number("defringe") <= 0.0f;
}

// Fringes cut on strong edges toward the edge-avoiding mean colour about them; the result is
// the last target of the scratch list.
void defringe(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const PassUniforms& u,
              Scratch& scratch) {
    const std::string_view range_source = embedded::engine_shaders::find("lens/lf_range.glsl");
    const std::string_view defringe_source = embedded::engine_shaders::find("lens/lf_defringe.glsl");
    const float n = long_side(input);
    // 3 pixels for a long side of 5000; the floor takes over below 1250.
    const float r = std::max(0.0006f * n, 0.75f);
    // Gives an index and not a reference, because a later push_back may move the targets.
    const auto next = [&] {
        scratch.push_back(engine.target(input.width, input.height, gpu::TextureFormat::Rgba16Float));
        return scratch.size() - 1;
    };
    // p0: the tap step in uv and whether this is the first axis.
    PassUniforms range = u;
    range.p0 = {r / u.size[0], 0.0f, 1.0f, 0.0f};
    const std::size_t rh = next();
    engine.run_pass(encoder, "lf_range", range_source, scratch[rh], input, nullptr, nullptr, nullptr, range);
    // The second axis reads the first one's target, and the 0 in the third component tells the
    // shader so.
    range.p0 = {0.0f, r / u.size[1], 0.0f, 0.0f};
    const std::size_t rv = next();
    engine.run_pass(encoder, "lf_range", range_source, scratch[rv], scratch[rh], nullptr, nullptr, nullptr, range);
    const std::size_t lw = next();
    engine.run_pass(encoder, "lf_lab", embedded::engine_shaders::find("lens/lf_lab.glsl"), scratch[lw], input,
                    &scratch[rv], nullptr, nullptr, u);
    // The blur brings its own target, so it is pushed directly instead of through next.
    scratch.push_back(engine.blur(encoder, scratch[lw], 0.0035f * n));
    const std::size_t lwb = scratch.size() - 1;
    // p0.x: the strength.
    PassUniforms fringe = u;
    fringe.p0 = {at(fringe, kDefringe), 0.0f, 0.0f, 0.0f};
    // This target must stay the last one pushed, because lens_chain picks it up with
    // scratch.back().
    const std::size_t df = next();
    engine.run_pass(encoder, "lf_defringe", defringe_source, scratch[df], input, &scratch[rv], &scratch[lwb], nullptr,
                    fringe);
}

// The pass's label and text for its route: the picture read as it is, or resampled with neither,
// red, blue or both colours scaled.
ToolPass lens_pass(const PassUniforms& u) {
    // Built on the first call and kept for good, so the returned pass can refer to the text after
    // this function ends.
    static const std::array<std::string, 5> sources = [] {
        const std::string_view own = tool_pass("lens").source;
        std::array<std::string, 5> texts;
        texts[0] = std::string(own);
        // The bits of i - 1 choose the colours, 1 for red and 2 for blue, in the same order as the
        // labels below. The defines go ahead of the shader's own text so that they apply to all of
        // it.
        for (std::size_t i = 1; i < texts.size(); ++i)
            texts[i] = std::string("#define RESAMPLED\n")
                           .append((i - 1) & 1 ? "#define RED_SHIFT\n" : "")
                           .append((i - 1) & 2 ? "#define BLUE_SHIFT\n" : "")
                           .append(own);
        return texts;
    }();
    static constexpr std::array<std::string_view, 5> labels{"t_lens", "t_lens_resampled", "t_lens_resampled_red",
                                                            "t_lens_resampled_blue", "t_lens_resampled_red_blue"};
    PassUniforms own = u;
    // With only blue shifted this is 1 + 0 + 2 = 3, the blue variant; distortion alone gives 1.
    const std::size_t i = at(own, kResample) > 0.5f
                              ? 1 + (at(own, kCaRed) != 0.0f ? 1 : 0) + (at(own, kCaBlue) != 0.0f ? 2 : 0)
                              : 0;
    return {labels[i], sources[i]};
}

bool lens_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                const GpuAssetCache&, const RenderFrame&, const PassUniforms& u, const RenderTarget& out,
                Scratch& scratch) {
    PassUniforms own = u;
    const bool fringes = at(own, kDefringe) > 0.0f;
    // Fringes are cut on the input's own pixels, before the final pass resamples them.
    if (fringes) defringe(engine, encoder, input, u, scratch);
    const ToolPass pass = lens_pass(u);
    engine.run_pass(encoder, pass.label, pass.source, out, fringes ? scratch.back() : input, nullptr, nullptr, nullptr,
                    u);
    return true;
}

}  // namespace

const Tool kLens{"lens", "t_lens", "lens/lens.glsl", kSlots, lens_uniforms, nullptr, lens_idle, lens_chain};

}  // namespace vantorel::engine::develop
