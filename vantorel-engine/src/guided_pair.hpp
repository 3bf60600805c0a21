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

}  // namespace vantorel::engine
