#pragma once

#include <optional>

#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

// The coefficient maps of two guided filters of one source, a narrow and a wide one, made together
// where both run at the source's size: the same floats as `Engine::guided_map` gives for each, the
// narrow one's (a, b) in rg and the wide one's in ba of one pooled target of the source's size, in
// half the passes. Empty where either would run at reduced scale, the wide one's kernel spreads its
// taps, or the narrow one's takes more than four taps a side.
std::optional<RenderTarget> guided_pair(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& src,
                                        float narrow_radius, float narrow_eps, float wide_radius, float wide_eps);

// A guided filter's coefficient map of its source's size kept as the two halves its passes fold
// into one target of about half the height: the map's rows below `place[0]` in rg at their own
// row, the others in ba at their row less `place[1]`; `place[2]` is the folded target's height
// and `place[3]` 1. The two maps of a pair are stacked, the narrow one's rows first and the wide
// one's `place[2]` rows further down. Shaders read it through "prelude/folded_map.glsl".
struct FoldedMap {
    RenderTarget texture;
    Vec4 place{};
};

// `Engine::guided_map` kept folded: the same floats at each texel of the map, without the pass
// that writes the map's own rows. Empty where that map runs at reduced scale or is not folded, and
// while the engine's detail tools read sampled maps.
std::optional<FoldedMap> folded_guided_map(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& src,
                                           float radius, float eps);

// `guided_pair` kept folded, its two maps stacked: the same floats at each texel of each map,
// without the pass that writes the maps' own rows. Empty where there is no pair or its maps are
// not folded, and while the engine's detail tools read sampled maps.
std::optional<FoldedMap> folded_guided_pair(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& src,
                                            float narrow_radius, float narrow_eps, float wide_radius, float wide_eps);

}  // namespace vantorel::engine
