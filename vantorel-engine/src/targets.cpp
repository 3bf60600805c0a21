/*
 * Keeps a pool of drawable textures by size and format, and fills sampled textures from CPU data.
 * A pass gets its texture from `target` and returns it through `recycle`, which shelves it for the
 * next request of the same key or lets it go. Between `begin_counting` and `end_counting` tallies
 * follow the textures of one size, so `note_peak` can record the most alive at once, and the peak
 * use of each key sets how deep its list may grow. Uploads convert floats to halves, then write
 * them into a matching texture passed for reuse or a new one.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include <tbb/parallel_for.h>

#include "half.hpp"
#include "shaders.hpp"
#include "upload_texture.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace {

// Free targets kept per size and format; while counting, a key whose use peaks higher may keep
// more.
constexpr std::size_t kPoolDepth = 4;
// The label doubles as the mark of membership: `target` gives it and `poolable` tests for it, so a
// texture made under another label is not shelved.
constexpr std::string_view kTargetLabel = "vantorel-target";

}  // namespace

// Widens exactly, without rounding. A normal exponent is rebased by 127 - 15 = 112: 0x3c00 has e =
// 15, which becomes 127, hence 1.0. Subnormals have no implicit leading one and are m x 2^-24.
// Exponent 31 gives infinity or NaN, which `half_from_float` does not produce since it saturates
// at 0x7bff.
float float_from_half(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t e = (half >> 10) & 0x1fu;
    const std::uint32_t m = half & 0x3ffu;
    if (e == 0) {
        const float magnitude = std::ldexp(static_cast<float>(m), -24);
        return sign ? -magnitude : magnitude;
    }
    if (e == 31) return std::bit_cast<float>(sign | 0x7f800000u | (m << 13));
    return std::bit_cast<float>(sign | ((e + 112) << 23) | (m << 13));
}

// Takes the most recently shelved target of the key, or makes one. A pooled texture is not cleared
// here, so it can still hold what an earlier pass drew.
RenderTarget Engine::target(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    RenderTarget t;
    if (auto it = free_targets_.find({width, height, format}); it != free_targets_.end() && !it->second.empty()) {
        t = std::move(it->second.back());
        it->second.pop_back();
        // The texture moves from the pooled tally to the held one below, so reuse leaves the live
        // sum as it was.
        if (counted(t)) --counted_pooled_;
    } else {
        // Idle targets are released before the new texture is made, so that the two are not alive
        // together. This can submit the commands recorded so far and start a new encoder.
        if (lean_encoder_) free_idle_targets();
        t = drawable_target(kTargetLabel, width, height, format);
    }
    PoolUse& use = pool_use_[{width, height, format}];
    ++use.out;
    if (counting_) use.peak = std::max(use.peak, use.out);
    if (counted(t)) {
        counted_held_.push_back(t.texture.serial());
        note_peak();
    }
    return t;
}

RenderTarget Engine::drawable_target(std::string_view label, std::uint32_t width, std::uint32_t height,
                                     gpu::TextureFormat format) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = std::string(label);
    descriptor.size = {width, height, 1};
    descriptor.format = format;
    // Without copy_dst such a texture fails the reuse test of `upload_halves`.
    descriptor.usage =
        gpu::texture_usage::copy_src | gpu::texture_usage::texture_binding | gpu::texture_usage::render_attachment;
    gpu::Texture texture = device_->create_texture(descriptor);
    gpu::TextureView view = texture.create_view();
    return {std::move(texture), std::move(view), width, height, format};
}

void Engine::recycle(RenderTarget target) {
    bool held = false;
    if (counted(target)) {
        // Matched by serial: a target handed out before counting began is not in the list and
        // leaves the held tally alone.
        const auto it = std::find(counted_held_.begin(), counted_held_.end(), target.texture.serial());
        held = it != counted_held_.end();
        if (held) counted_held_.erase(it);
    }
    // Only the pool's own targets are pooled: uploads (sampled only), display textures and a
    // render's borrowed source stay their owners'. A texture let go lives on until the commands
    // that read it are submitted.
    const TargetKey key{target.width, target.height, target.format};
    auto& list = free_targets_[key];
    const bool own = poolable(target);
    std::size_t depth = kPoolDepth;
    if (own) {
        PoolUse& use = pool_use_[key];
        if (use.out > 0) --use.out;
        // The previous render's peak counts too, as this one's is still building up: with a last
        // peak of 6 and 2 out so far, six free targets are kept rather than four.
        if (counting_) depth = std::max<std::size_t>({depth, use.peak, use.last});
    }
    if (!own || list.size() >= depth) {
        // Still counted as live, since pending commands may keep the texture's memory until they
        // are submitted.
        if (held) ++counted_dropped_;
    } else {
        if (counted(target)) ++counted_pooled_;
        list.push_back(std::move(target));
    }
    note_peak();
}

// Needs `lean_encoder_` set, as it is dereferenced once there is something to free.
void Engine::free_idle_targets(bool dropped_too) {
    // Small targets cost less than the wait: only those of 256 x 256 texels and more go.
    const auto large = [](const TargetKey& key) { return std::uint64_t{key.width} * key.height >= 65536; };
    const bool idle = std::ranges::any_of(free_targets_, [&](const auto& e) { return large(e.first) && !e.second.empty(); });
    if (!idle && !(dropped_too && counted_dropped_ > 0)) return;
    // The passes recorded so far run first: the idle targets are read by none after them.
    gpu::CommandEncoder& encoder = *lean_encoder_;
    queue_->submit(encoder.finish());
    // Assigned through the reference, so whoever records into `*lean_encoder_` goes on with the
    // new encoder.
    encoder = device_->create_command_encoder("vantorel-render");
    counted_pooled_ = 0;
    for (auto& [key, list] : free_targets_) {
        // A counted size below the limit keeps its list, so its share of the tally is added back:
        // 255 x 256 is 65280 texels and stays, 256 x 256 goes.
        if (large(key)) list.clear();
        else if (key.width == count_width_ && key.height == count_height_) counted_pooled_ += static_cast<std::uint32_t>(list.size());
    }
    counted_dropped_ = 0;
    // llvmpipe frees a texture that a submitted pass reads only at a draw made after that pass
    // has run: wait for them, then draw one pixel.
    device_->poll(true);
    // `target` may call this function again when no 1 x 1 target is free. That call returns at
    // once, because the large lists are empty and the dropped tally is zero by now.
    RenderTarget pixel = target(1, 1, gpu::TextureFormat::Rgba16Float);
    gpu::CommandEncoder after = device_->create_command_encoder("vantorel-release");
    run_pass(after, "copy", shaders::copy(), pixel, default_texture_, nullptr, nullptr, nullptr, {});
    queue_->submit(after.finish());
    recycle(std::move(pixel));
    note_peak();
}

bool Engine::poolable(const RenderTarget& t) { return t.texture.label() == kTargetLabel; }

void Engine::release_pool() {
    free_targets_.clear();
    counted_pooled_ = 0;
    prepared_source_ = {};
}

// Cuts each list to the larger of kPoolDepth and the key's recorded peak: with a peak of 6, a list
// of 8 keeps its first 6.
void Engine::trim_pool() {
    for (auto& [key, list] : free_targets_) {
        const auto it = pool_use_.find(key);
        const std::size_t depth = std::max<std::size_t>(kPoolDepth, it == pool_use_.end() ? 0 : it->second.peak);
        if (list.size() > depth) list.resize(depth);
    }
}

void Engine::begin_counting(std::uint32_t width, std::uint32_t height, std::uint32_t fixed) {
    counting_ = true;
    count_width_ = width;
    count_height_ = height;
    counted_fixed_ = fixed;
    counted_dropped_ = 0;
    counted_held_.clear();
    // Counted afresh from the lists, because `trim_pool` shortens them without adjusting this
    // tally.
    counted_pooled_ = 0;
    for (const auto& [key, list] : free_targets_)
        if (key.width == width && key.height == height) counted_pooled_ += static_cast<std::uint32_t>(list.size());
    last_render_ = {};
    for (auto& [key, use] : pool_use_) {
        // The finished peak is saved before it restarts from the targets still out, which occupy
        // memory in this render as well.
        use.last = use.peak;
        use.peak = use.out;
    }
    note_peak();
}

void Engine::end_counting() {
    // Runs while `peak` still describes the render just counted, so a key that needed fewer this
    // time shrinks back.
    trim_pool();
    counting_ = false;
    counted_held_.clear();
}

void Engine::note_peak() {
    if (!counting_) return;
    // Pooled and dropped textures occupy memory like held ones: 1 fixed, 2 pooled, 1 dropped and 3
    // held make 7.
    const auto live = counted_fixed_ + counted_pooled_ + counted_dropped_ + static_cast<std::uint32_t>(counted_held_.size());
    last_render_.full_size_peak = std::max(last_render_.full_size_peak, live);
}

RenderTarget Engine::upload_rgba16f(gpu::Device& device, gpu::Queue& queue, std::uint32_t width, std::uint32_t height,
                                    std::span<const float> pixels, RenderTarget reuse) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    const std::size_t count = static_cast<std::size_t>(width) * height * 4;
    // Written in parallel before it is read, so not zero-filled first (the pages are touched by
    // the converting threads); a short slice leaves zeros rather than reading past its end.
    const auto halves = std::make_unique_for_overwrite<std::uint16_t[]>(count);
    // Values past width x height x 4 are ignored.
    const std::size_t n = std::min(count, pixels.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1 << 16), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) halves[i] = i < n ? half_from_float(pixels[i]) : 0;
    });

    return upload_halves(device, queue, width, height, std::span<const std::uint16_t>(halves.get(), count),
                         std::move(reuse));
}

// A small cache of one-row tables, ordered from least to most recently used. Values are compared
// exactly, so a table holding a NaN never matches and is uploaded again.
RenderTarget Engine::table_texture(std::uint32_t width, std::span<const float> values) {
    const auto shared = [](const RenderTarget& t) { return RenderTarget(t.texture, t.view, t.width, t.height, t.format); };
    const auto kept = std::find_if(table_uploads_.begin(), table_uploads_.end(), [&](const auto& e) {
        // `upload_rgba16f` widens a zero width to 1, so the kept width has to be compared with the
        // same clamp.
        return e.second.width == std::max(width, 1u) && std::ranges::equal(e.first, values);
    });
    if (kept != table_uploads_.end()) {
        // Moves the hit to the back and closes the gap: A, B, C with a hit on A becomes B, C, A.
        // The front is thus the one to evict.
        std::rotate(kept, kept + 1, table_uploads_.end());
        return shared(table_uploads_.back().second);
    }
    if (table_uploads_.size() >= kTableUploadsKept) table_uploads_.erase(table_uploads_.begin());
    table_uploads_.emplace_back(std::vector<float>(values.begin(), values.end()),
                                upload_rgba16f(*device_, *queue_, width, 1, values));
    return shared(table_uploads_.back().second);
}

// Expects a width and height of at least 1 and four halves per texel, as `upload_rgba16f` prepares
// them.
RenderTarget Engine::upload_halves(gpu::Device& device, gpu::Queue& queue, std::uint32_t width, std::uint32_t height,
                                   std::span<const std::uint16_t> halves, RenderTarget reuse) {
    const auto bytes = std::as_bytes(halves);
    const bool reusable = reuse.texture.valid() && reuse.width == width && reuse.height == height &&
                          reuse.format == gpu::TextureFormat::Rgba16Float &&
                          (reuse.texture.usage() & gpu::texture_usage::copy_dst) != 0;
    if (reusable) {
        // A row is width x 8 bytes, four channels of two bytes each: 100 texels take 800.
        queue.write_texture({reuse.texture, 0, {0, 0, 0}}, bytes, {0, width * 8, height}, {width, height, 1});
        return reuse;
    }

    RenderTarget made = upload_texture(device, "vantorel-src-16f", width, height, gpu::TextureFormat::Rgba16Float);
    queue.write_texture({made.texture, 0, {0, 0, 0}}, bytes, {0, width * 8, height}, {width, height, 1});
    return made;
}

RenderTarget upload_texture(gpu::Device& device, std::string_view label, std::uint32_t width, std::uint32_t height,
                            gpu::TextureFormat format) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = std::string(label);
    descriptor.size = {width, height, 1};
    descriptor.format = format;
    // Sampled and written from the CPU only; without render_attachment no pass can draw into it.
    descriptor.usage = gpu::texture_usage::texture_binding | gpu::texture_usage::copy_dst;
    gpu::Texture texture = device.create_texture(descriptor);
    gpu::TextureView view = texture.create_view();
    return {std::move(texture), std::move(view), width, height, format};
}

}  // namespace vantorel::engine
