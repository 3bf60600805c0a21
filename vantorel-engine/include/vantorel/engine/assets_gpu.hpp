#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/mask.hpp"

namespace vantorel::engine {

// The strokes stored under `key` of an edit's parameters, as arrays [points, size, softness, flow,
// erase?] or objects; strokes without points are left out. Empty when the key is missing or any
// stroke does not read.
std::vector<Stroke> strokes_param(const json::Object& params, std::string_view key);

}  // namespace vantorel::engine

namespace vantorel::engine::assets_gpu {

// The brush plane's size for a target of width x height: scaled so the longer side is at most
// 2048, each side at least 32.
std::pair<std::uint32_t, std::uint32_t> plane_size(std::uint32_t width, std::uint32_t height);

// The strokes painted (and erased) in order into width x height bytes, 0 untouched, 255 painted.
std::vector<std::uint8_t> rasterize_strokes(std::span<const Stroke> strokes, std::uint32_t width, std::uint32_t height);

// The same bytes as rasterize_strokes, made over the kept strengths of all strokes but the last
// when the latest plane made had those: a stroke being painted restamps only itself.
std::vector<std::uint8_t> rasterize_growing(std::span<const Stroke> strokes, std::uint32_t width, std::uint32_t height);

// SipHash-1-3 (both keys zero) of the plane size and every stroke: the brush plane cache's key.
std::uint64_t plane_key(std::span<const Stroke> strokes, std::uint32_t width, std::uint32_t height);

// The brush plane cache, process-wide: at most this many planes, the oldest leaving first.
inline constexpr std::size_t kPlaneCacheSize = 8;

// The keys the cache holds, oldest first, and the number of planes rasterised by the process so
// far (for tests and diagnostics).
std::vector<std::uint64_t> plane_cache_keys();
std::uint64_t planes_rasterized();

}  // namespace vantorel::engine::assets_gpu
