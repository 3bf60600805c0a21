/*
 * Sets up the GPU objects shared by all passes and records those passes into encoders supplied by
 * the caller. The factories build the sampler, the two binding layouts, the vertex stage and a
 * white default texture. After that, a pass fetches its pipeline from a cache, binds its uniforms
 * and textures, draws and is counted by label. Full passes clear their target first, while the
 * rectangle passes keep what lies outside their rectangles. Nothing is submitted here, so the
 * caller must finish and submit the encoder.
 */
#include "vantorel/engine/engine.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "shaders.hpp"

namespace vantorel::engine {

namespace {

// Both values are floors for the device request in new_headless, not caps: an adapter that offers
// more is asked for all it offers.
constexpr std::uint32_t kMinTextureDimension = 8192;
constexpr std::uint64_t kMinBufferSize = 268435456;  // 256 MiB

// Seed and value are treated differently, so a 4 x 8 target and an 8 x 4 one need not share a
// hash.
std::size_t mix_hash(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

// Only the Device and ReadbackFormat kinds add their cause to the text. The empty string at the
// end is for a value outside the listed kinds.
std::string EngineError::message() const {
    switch (kind_) {
        case Kind::NoAdapter: return "no compatible GPU adapter found";
        case Kind::Device: return "GPU device request failed: " + cause_;
        case Kind::BufferMap: return "buffer map error";
        case Kind::ReadbackFormat: return "unsupported readback format: " + cause_;
    }
    return {};
}

// Hashes the view form of the key, so that a lookup does not have to build a std::string for the
// label.
std::size_t Engine::PipelineKeyHash::operator()(const PipelineKeyView& k) const {
    return mix_hash(std::hash<std::string_view>{}(k.label), static_cast<std::size_t>(k.format));
}

std::size_t Engine::TargetKeyHash::operator()(const TargetKey& k) const {
    return mix_hash(mix_hash(std::hash<std::uint32_t>{}(k.width), k.height), static_cast<std::size_t>(k.format));
}

// Takes over the device and queue, which must not be null because both are dereferenced here. The
// steps depend on order: a layout has to exist before the pipeline layout made from it.
Engine Engine::new_(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue) {
    Engine engine;
    engine.device_ = std::move(device);
    engine.queue_ = std::move(queue);
    auto& d = *engine.device_;

    gpu::SamplerDescriptor sampler;
    sampler.label = "vantorel-linear";
    sampler.mag_filter = sampler.min_filter = sampler.mipmap_filter = gpu::FilterMode::Linear;
    // Samples past the border repeat the edge texel.
    sampler.address_mode_u = sampler.address_mode_v = sampler.address_mode_w = gpu::AddressMode::ClampToEdge;
    sampler.lod_min_clamp = 0.0f;
    sampler.lod_max_clamp = 32.0f;
    sampler.max_anisotropy = 1;
    engine.sampler_ = d.create_sampler(sampler);

    using gpu::BindingType;
    // The bindings are visible to the fragment stage only, so a vertex stage used with these
    // layouts cannot read the uniforms or textures.
    const auto fragment = gpu::shader_stage::fragment;
    std::vector<gpu::BindGroupLayoutEntry> entries{{0, fragment, BindingType::UniformBuffer},
                                                   {1, fragment, BindingType::FilteringSampler},
                                                   {2, fragment, BindingType::FloatTexture2D},
                                                   {3, fragment, BindingType::FloatTexture2D},
                                                   {4, fragment, BindingType::FloatTexture2D},
                                                   {5, fragment, BindingType::FloatTexture2D}};
    // Made from bindings 0 to 5, before binding 6 joins the list. A bind group for this layout
    // must leave 6 out, and one for the fused layout must supply it.
    engine.pass_layout_ = d.create_bind_group_layout({"vantorel-pass-bgl", entries});
    engine.pipeline_layout_ = d.create_pipeline_layout({"vantorel-pl", {engine.pass_layout_}});
    // Fused passes: a second uniform buffer (binding 1 in GLSL) holds the joined tools' blocks.
    entries.push_back({6, fragment, BindingType::UniformBuffer});
    engine.fused_layout_ = d.create_bind_group_layout({"vantorel-fused-bgl", entries});
    engine.fused_pipeline_layout_ = d.create_pipeline_layout({"vantorel-fused-pl", {engine.fused_layout_}});
    // The device compiles one text once, so every engine on it shares this stage.
    engine.vertex_ = d.create_shader_module({"vs_main", gpu::ShaderStage::Vertex, shaders::vertex()});

    // Takes the place of an absent auxiliary texture, since a bind group has to fill every binding
    // of its layout. With one texel and clamped addresses, a sample at any position reads 1 in all
    // channels.
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    engine.default_texture_ = upload_rgba16f(d, *engine.queue_, 1, 1, white);
    return engine;
}

// Fails with NoAdapter when no adapter is offered and with Device, carrying the device's message,
// when the request is refused. A software fallback is not demanded.
std::expected<Engine, EngineError> Engine::new_headless(const gpu::InstanceDescriptor& instance_descriptor) {
    const auto instance = gpu::Instance::create(instance_descriptor);
    gpu::RequestAdapterOptions options;
    options.power_preference = gpu::PowerPreference::HighPerformance;
    options.force_fallback_adapter = false;
    const auto adapter = instance.request_adapter(options);
    if (!adapter) return std::unexpected(EngineError::no_adapter());

    const gpu::Limits& offered = adapter->limits();
    gpu::Limits required = gpu::Limits::defaults();
    // An adapter below the floor is still asked for the floor. The shortfall then shows up as a
    // failed device request, not later as a texture that cannot be created.
    required.max_texture_dimension_1d = std::max(offered.max_texture_dimension_1d, kMinTextureDimension);
    required.max_texture_dimension_2d = std::max(offered.max_texture_dimension_2d, kMinTextureDimension);
    required.max_buffer_size = std::max(offered.max_buffer_size, kMinBufferSize);
    auto device = adapter->request_device({"vantorel-headless", required});
    if (!device) return std::unexpected(EngineError::device(device.error().message));
    // Fetched before the device is moved from. Inside the call below, the order in which the
    // arguments are evaluated would not be guaranteed.
    auto queue = (*device)->queue();
    return new_(std::move(*device), std::move(queue));
}

// The cache key is the label and the format alone. On a hit the source, the fused flag and the
// vertex text are ignored, so one label must stand for one combination of them; copy_rects uses
// "copy_at#rects" for this reason.
const gpu::RenderPipeline& Engine::pipeline(std::string_view label, std::string_view source, gpu::TextureFormat format,
                                            bool fused, std::string_view vertex) {
    if (auto it = pipelines_.find(PipelineKeyView{label, format}); it != pipelines_.end()) return it->second;
    const std::string_view prelude = shaders::prelude();
    std::string text;
    // Room for the prelude, the newline between the parts and the source, so the text is allocated
    // once.
    text.reserve(prelude.size() + 1 + source.size());
    text.append(prelude).append("\n").append(source);
    auto fragment = device_->create_shader_module({std::string(label), gpu::ShaderStage::Fragment, text});
    // A source that fails is logged once by the device and cached here like any pipeline, so it is
    // neither rebuilt nor logged again; its passes only clear their target.
    const gpu::ShaderModule own =
        vertex.empty() ? vertex_
                       : device_->create_shader_module({std::string(label), gpu::ShaderStage::Vertex, std::string(vertex)});
    auto built = device_->create_render_pipeline(
        {std::string(label), fused ? fused_pipeline_layout_ : pipeline_layout_, own, fragment, format});
    return pipelines_.emplace(PipelineKey{std::string(label), format}, std::move(built)).first->second;
}

// Builds the bindings 0 to 5 of the plain layout. The uniform buffer is new for each call, so
// passes recorded in one encoder do not overwrite each other's values. A null auxiliary target is
// bound as the white default texture.
gpu::BindGroup Engine::pass_group(std::string_view label, const PassUniforms& uniforms, const RenderTarget& src,
                                  const RenderTarget* aux1, const RenderTarget* aux2, const RenderTarget* aux3) {
    auto& d = *device_;
    const auto* bytes = reinterpret_cast<const std::byte*>(&uniforms);
    gpu::Buffer buffer = d.create_buffer_init({"vantorel-u", {bytes, sizeof(PassUniforms)}, gpu::buffer_usage::uniform});
    const auto view = [&](const RenderTarget* t) { return t ? t->view : default_texture_.view; };
    return d.create_bind_group({std::string(label),
                                pass_layout_,
                                {{0, gpu::BufferBinding{buffer, 0, sizeof(PassUniforms)}},
                                 {1, sampler_},
                                 {2, src.view},
                                 {3, view(aux1)},
                                 {4, view(aux2)},
                                 {5, view(aux3)}}});
}

// Draws over the whole output with the plain layout. The output must not also be one of the
// inputs, because a texture cannot be sampled and rendered to in the same pass.
void Engine::run_pass(gpu::CommandEncoder& encoder, std::string_view label, std::string_view source,
                      const RenderTarget& output, const RenderTarget& src, const RenderTarget* aux1,
                      const RenderTarget* aux2, const RenderTarget* aux3, const PassUniforms& uniforms) {
    const gpu::BindGroup group = pass_group(label, uniforms, src, aux1, aux2, aux3);
    record_pass(encoder, label, pipeline(label, source, output.format), group, output);
}

// Draws several rectangles in one render pass, each with its own uniforms. Passing rows selects
// the fused layout and adds binding 6, and the label must differ from that of a plain variant, as
// pipeline() does not tell them apart.
void Engine::run_pass_rects(gpu::CommandEncoder& encoder, std::string_view label, std::string_view source,
                            const RenderTarget& output, const RenderTarget& src, const RenderTarget* aux1,
                            std::span<const RectDraw> draws, const gpu::Buffer* rows, std::uint64_t rows_size,
                            const RenderTarget* aux2, const RenderTarget* aux3, bool whole_viewport,
                            std::string_view vertex) {
    // Every draw's block in one buffer, each at a multiple of the uniform offsets' alignment.
    constexpr std::uint64_t kStride = (sizeof(PassUniforms) + 255) / 256 * 256;
    // The size is rounded up to a multiple of 256: a block of 260 bytes would take 512. Block i
    // stays in slot i even when its rectangle is skipped, so the offset kStride * i holds for
    // every draw.
    std::vector<std::byte> blocks(kStride * draws.size());
    for (std::size_t i = 0; i < draws.size(); ++i)
        std::memcpy(blocks.data() + kStride * i, &draws[i].uniforms, sizeof(PassUniforms));
    std::optional<gpu::Buffer> buffer;
    const auto view = [&](const RenderTarget* t) { return t ? t->view : default_texture_.view; };
    std::optional<gpu::RenderPass> pass;
    for (std::size_t i = 0; i < draws.size(); ++i) {
        const RectDraw& draw = draws[i];
        // The origin is clipped first so that the unsigned subtractions below cannot wrap. On an
        // output 100 wide, x = 90 with width 30 leaves 10, while x = 120 becomes 100 with width 0
        // and is skipped.
        const std::uint32_t x = std::min(draw.rect.x, output.width);
        const std::uint32_t y = std::min(draw.rect.y, output.height);
        const std::uint32_t w = std::min(draw.rect.width, output.width - x);
        const std::uint32_t h = std::min(draw.rect.height, output.height - y);
        if (w == 0 || h == 0) continue;
        // The pass is opened at the first rectangle that is still visible. If none is, no pass is
        // begun, no buffer is made and nothing is counted.
        if (!pass) {
            gpu::RenderPassDescriptor descriptor;
            descriptor.label = std::string(label);
            // Load keeps the pixels outside the rectangles; Clear would wipe the whole output.
            descriptor.color_attachment = {output.view, gpu::LoadOp::Load, gpu::StoreOp::Store, {0, 0, 0, 0}};
            pass = encoder.begin_render_pass(descriptor);
            pass->set_pipeline(pipeline(label, source, output.format, rows != nullptr, vertex));
            buffer = device_->create_buffer_init({"vantorel-u", blocks, gpu::buffer_usage::uniform});
        }
        std::vector<gpu::BindGroupEntry> entries{{0, gpu::BufferBinding{*buffer, kStride * i, sizeof(PassUniforms)}},
                                                 {1, sampler_},
                                                 {2, src.view},
                                                 {3, view(aux1)},
                                                 {4, view(aux2)},
                                                 {5, view(aux3)}};
        // draw.rows is a byte offset into the caller's buffer and rows_size the length seen from
        // there. The offset has to meet the device's alignment for uniform buffers.
        if (rows) entries.push_back({6, gpu::BufferBinding{*rows, draw.rows, rows_size}});
        pass->set_bind_group(0, device_->create_bind_group({std::string(label), rows ? fused_layout_ : pass_layout_,
                                                            std::move(entries)}));
        // With the whole viewport the triangle keeps its position relative to the output and the
        // scissor alone cuts out the rectangle. Otherwise the triangle is mapped onto the clipped
        // rectangle, and interpolated coordinates span just that area.
        if (whole_viewport) {
            pass->set_viewport(0, 0, output.width, output.height);
        } else {
            pass->set_viewport(x, y, w, h);
        }
        pass->set_scissor_rect(x, y, w, h);
        pass->draw(3, 1, 0, 0);
    }
    if (!pass) return;
    pass->end();
    // Counts one pass, however many rectangles were drawn.
    count_pass(label);
}

// Copies many rectangles with few draws: the vertex stage reads them from a list at binding 6, so
// no scissor or uniform change is needed per rectangle. Rectangles are clipped as in
// run_pass_rects.
void Engine::copy_rects(gpu::CommandEncoder& encoder, const RenderTarget& output, const RenderTarget& src,
                        std::span<const PixelRect> rects) {
    // vs_rects' block, 16 KB (the least a uniform block may hold): the target's size, then up to
    // 1023 rectangles a draw.
    constexpr std::size_t kPerDraw = 1023;
    std::vector<Vec4> cut;
    for (const PixelRect& r : rects) {
        const std::uint32_t x = std::min(r.x, output.width);
        const std::uint32_t y = std::min(r.y, output.height);
        const std::uint32_t w = std::min(r.width, output.width - x);
        const std::uint32_t h = std::min(r.height, output.height - y);
        if (w == 0 || h == 0) continue;
        cut.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)});
    }
    // Leaves before a pass is opened or counted when nothing remains after clipping.
    if (cut.empty()) return;
    gpu::RenderPassDescriptor descriptor;
    descriptor.label = "copy_at";
    descriptor.color_attachment = {output.view, gpu::LoadOp::Load, gpu::StoreOp::Store, {0, 0, 0, 0}};
    gpu::RenderPass pass = encoder.begin_render_pass(descriptor);
    // The fused layout is needed for the list at binding 6. The cache label has a suffix, but the
    // pass is counted below as plain "copy_at".
    pass.set_pipeline(pipeline("copy_at#rects", shaders::copy_at(), output.format, true, shaders::vertex_rects()));
    const PassUniforms none;
    // Default values, present because the layout requires binding 0.
    const gpu::Buffer uniforms = device_->create_buffer_init(
        {"vantorel-u", {reinterpret_cast<const std::byte*>(&none), sizeof(PassUniforms)}, gpu::buffer_usage::uniform});
    // 2500 rectangles make three draws, of 1023, 1023 and 454.
    for (std::size_t first = 0; first < cut.size(); first += kPerDraw) {
        const std::size_t n = std::min(kPerDraw, cut.size() - first);
        std::vector<Vec4> block{{static_cast<float>(output.width), static_cast<float>(output.height), 0, 0}};
        block.insert(block.end(), cut.begin() + static_cast<std::ptrdiff_t>(first),
                     cut.begin() + static_cast<std::ptrdiff_t>(first + n));
        // A short last batch is padded to the full 1024 entries, 16384 bytes, so that the bound
        // range keeps one size. The padding is not drawn, because the vertex count covers only n
        // rectangles.
        block.resize(kPerDraw + 1);
        const gpu::Buffer list = device_->create_buffer_init(
            {"vantorel-rects", std::as_bytes(std::span(block)), gpu::buffer_usage::uniform});
        pass.set_bind_group(0, device_->create_bind_group({"copy_at",
                                                           fused_layout_,
                                                           {{0, gpu::BufferBinding{uniforms, 0, sizeof(PassUniforms)}},
                                                            {1, sampler_},
                                                            {2, src.view},
                                                            {3, default_texture_.view},
                                                            {4, default_texture_.view},
                                                            {5, default_texture_.view},
                                                            {6, gpu::BufferBinding{list, 0, block.size() * sizeof(Vec4)}}}}));
        // Six vertices, two triangles, per rectangle: 454 rectangles take 2724 vertices.
        pass.draw(static_cast<std::uint32_t>(6 * n), 1, 0, 0);
    }
    pass.end();
    count_pass("copy_at");
}

// Runs several joined tools in one full pass. The first block is bound whole at binding 0, and the
// tools' own values follow one after another at binding 6. There is no third auxiliary input, so
// binding 5 gets the white texture.
void Engine::run_fused_pass(gpu::CommandEncoder& encoder, std::string_view label, std::string_view source,
                            const RenderTarget& output, const RenderTarget& src, const RenderTarget* aux1,
                            const RenderTarget* aux2, const PassUniforms& first, std::span<const PassUniforms> blocks) {
    auto& d = *device_;
    // Starts at zero, so slots without a block read as zeros. Blocks past kFusedBlocks are not
    // bound, and callers should join no more tools than that.
    std::array<Vec4, kFusedRows * kFusedBlocks> rows{};
    for (std::size_t i = 0; i < std::min(blocks.size(), kFusedBlocks); ++i) {
        const PassUniforms& b = blocks[i];
        // The order of this list is the layout the shader reads: p0 to p6, then flags. Block i
        // starts at row kFusedRows * i, so a change here must be matched in the fused sources.
        const std::array<Vec4, kFusedRows> own{b.p0, b.p1, b.p2, b.p3, b.p4, b.p5, b.p6, b.flags};
        std::copy(own.begin(), own.end(), rows.begin() + static_cast<std::ptrdiff_t>(kFusedRows * i));
    }
    const auto* main_bytes = reinterpret_cast<const std::byte*>(&first);
    const auto* row_bytes = reinterpret_cast<const std::byte*>(rows.data());
    gpu::Buffer buffer = d.create_buffer_init({"vantorel-u", {main_bytes, sizeof(PassUniforms)}, gpu::buffer_usage::uniform});
    gpu::Buffer joined = d.create_buffer_init({"vantorel-fu", {row_bytes, sizeof(rows)}, gpu::buffer_usage::uniform});
    const auto view = [&](const RenderTarget* t) { return t ? t->view : default_texture_.view; };
    gpu::BindGroup group = d.create_bind_group({std::string(label),
                                                fused_layout_,
                                                {{0, gpu::BufferBinding{buffer, 0, sizeof(PassUniforms)}},
                                                 {1, sampler_},
                                                 {2, src.view},
                                                 {3, view(aux1)},
                                                 {4, view(aux2)},
                                                 {5, default_texture_.view},
                                                 {6, gpu::BufferBinding{joined, 0, sizeof(rows)}}}});
    record_pass(encoder, label, pipeline(label, source, output.format, true), group, output);
}

// Clears the target to transparent black before drawing, so whatever a reused target held before
// does not show through. One triangle of three vertices serves the whole output.
void Engine::record_pass(gpu::CommandEncoder& encoder, std::string_view label, const gpu::RenderPipeline& p,
                         const gpu::BindGroup& group, const RenderTarget& output) {
    gpu::RenderPassDescriptor descriptor;
    descriptor.label = std::string(label);
    descriptor.color_attachment = {output.view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 0}};
    gpu::RenderPass pass = encoder.begin_render_pass(descriptor);
    pass.set_pipeline(p);
    pass.set_bind_group(0, group);
    pass.draw(3, 1, 0, 0);
    pass.end();
    count_pass(label);
}

// Adds one to the total but may raise two names: "gauss#19" counts under "gauss#19" and "gauss".
// The counts by name can therefore add up to more than the total.
void Engine::count_pass(std::string_view label) {
    ++passes_total_;
    const auto count = [&](std::string_view name) {
        if (const auto it = pass_counts_.find(name); it != pass_counts_.end())
            ++it->second;
        else
            pass_counts_.emplace(name, 1);
    };
    count(label);
    // A variant compiled on its own ("gauss#19") counts as its pass too.
    if (const std::size_t variant = label.find('#'); variant != std::string_view::npos) count(label.substr(0, variant));
}

// An unknown label gives 0 without adding an entry. Asking for "gauss" includes its variants,
// while "gauss#19" gives that variant alone.
std::uint64_t Engine::passes(std::string_view label) const {
    const auto it = pass_counts_.find(label);
    return it == pass_counts_.end() ? 0 : it->second;
}

// Counts the free targets of exactly this size and format; those still held by callers are not
// included.
std::size_t Engine::pooled(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format) const {
    const auto it = free_targets_.find({width, height, format});
    return it == free_targets_.end() ? 0 : it->second.size();
}

}  // namespace vantorel::engine
