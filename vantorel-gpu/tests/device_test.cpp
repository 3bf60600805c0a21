/*
 * Runs the GPU layer end to end on an OpenGL adapter: creating objects, recording passes,
 * submitting them and comparing the pixels read back with values worked out by hand. Each test
 * makes its own device, so the error, compile and object counters it compares are not disturbed by
 * the other tests. Where a refusal is expected, the tests check the error counter as well as the
 * outcome, because an invalid call returns normally and shows only in the counters, the last error
 * and an invalid object or an unchanged pixel. The shaders write positions or exact constants as
 * colors, which lets a pixel tell where it was drawn.
 */
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_fixtures.hpp"
#include "vantorel/gpu/gpu.hpp"

namespace vantorel::gpu {
namespace {

// Builds one triangle from the vertex number alone, so no vertex buffer is needed and a draw of 3
// vertices covers the viewport. Vertices 0, 1 and 2 land at (-1,-1), (3,-1) and (-1,3); the parts
// beyond 1 are clipped. The flip in vs_uv makes v 0 at clip y 1 and 1 at clip y -1, so v grows
// downward like the row numbers.
constexpr std::string_view kFullScreenVertex = R"(#version 450 core
layout(location = 0) out vec2 vs_uv;
void main() {
    float x = float((gl_VertexID << 1) & 2);
    float y = float(gl_VertexID & 2);
    vs_uv = vec2(x, 1.0 - y);
    gl_Position = vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}
)";

// Red and green carry the uv, so a pixel shows which part of the triangle it came from. Blue and
// alpha are constants that a float target stores exactly.
constexpr std::string_view kUvFragment = R"(#version 450 core
layout(location = 0) in vec2 vs_uv;
layout(location = 0) out vec4 color;
void main() { color = vec4(vs_uv, 0.25, 1.0); }
)";

TEST(GpuDevice, AdapterReportsRealLimitsAndAcceptsOnlyLimitsWithinThem) {
    auto adapter = Instance::create().request_adapter();
    ASSERT_TRUE(adapter) << "no adapter";
    const Limits& limits = adapter->limits();
    EXPECT_GE(limits.max_texture_dimension_2d, 8192u);
    // The product is 384,000,000 bytes: 6000 by 4000 texels of four 4-byte floats.
    EXPECT_GE(limits.max_buffer_size, std::uint64_t{6000} * 4000 * 16) << "a 24-megapixel f32 readback must fit";
    EXPECT_EQ(adapter->info().backend, "OpenGL");
    EXPECT_FALSE(adapter->info().renderer.empty());
    EXPECT_NE(adapter->info().text().find(adapter->info().renderer), std::string::npos);

    Limits too_big = Limits::defaults();
    // One above the reported limit is the smallest request that has to be refused, and the message
    // must name the limit that was exceeded.
    too_big.max_texture_dimension_2d = limits.max_texture_dimension_2d + 1;
    auto refused = adapter->request_device({"too-big", too_big});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("maxTextureDimension2D"), std::string::npos) << refused.error().message;

    // A limit given to the instance lowers what its adapters report. The adapter was just shown to
    // allow at least 8192, so 4096 is a real reduction, and the default limits no longer fit
    // within it.
    Limits cap = limits;
    cap.max_texture_dimension_2d = 4096;
    auto capped = Instance::create({cap}).request_adapter();
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->limits().max_texture_dimension_2d, 4096u);
    EXPECT_FALSE(capped->request_device({"defaults", Limits::defaults()}));
}

TEST(GpuDevice, TexturesOfEveryFormatRoundTripThroughWriteAndCopy) {
    auto device = make_device();
    ASSERT_TRUE(device) << "no adapter";
    struct Case {
        TextureFormat format;
        std::uint32_t width, height;
    };
    // The rows take 400, 56, 528, 260 and 260 bytes. None is a multiple of 256, so a readback that
    // goes through padded rows has to strip the padding to equal the tightly packed data.
    const Case cases[] = {{TextureFormat::Rgba8Unorm, 100, 3}, {TextureFormat::Rgba16Float, 7, 5},
                          {TextureFormat::Rgba32Float, 33, 2}, {TextureFormat::R16Float, 130, 4},
                          {TextureFormat::R32Float, 65, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(format_name(c.format)));
        Texture texture = device->create_texture({"round-trip", {c.width, c.height, 1}, 1, 1, c.format,
                                                  texture_usage::copy_dst | texture_usage::copy_src});
        ASSERT_TRUE(texture.valid());
        const std::uint32_t row = c.width * texel_size(c.format);
        // The fill adds the row number to a multiple of the byte index, so the rows of a case
        // differ and a swapped or shifted row shows. In the 7 by 5 half-float case, with 56 bytes
        // a row, the rows start with 0, 33, 6, 39 and 12.
        std::vector<std::byte> data(std::size_t{row} * c.height);
        // Values below 0x3c00 in every 16-bit word are finite halves; bytes stay under 0x3c.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::byte>((i * 7 + i / row) % 0x3c);
        device->queue()->write_texture({texture, 0, {}}, data, {0, row, c.height}, {c.width, c.height, 1});
        EXPECT_EQ(read_back(*device, texture), data);
    }
    EXPECT_EQ(device->stats().errors, 0u) << device->last_error();
}

TEST(GpuDevice, RenderPassClearsThenDrawsWithRowZeroAtTheTop) {
    auto device = make_device();
    ASSERT_TRUE(device) << "no adapter";
    auto vertex = device->create_shader_module({"vs", ShaderStage::Vertex, kFullScreenVertex});
    auto fragment = device->create_shader_module({"uv", ShaderStage::Fragment, kUvFragment});
    // Neither shader reads a resource, so the layout has no bind groups.
    auto layout = device->create_pipeline_layout({"pl", {}});
    auto pipeline = device->create_render_pipeline({"uv", layout, vertex, fragment, TextureFormat::Rgba32Float});
    ASSERT_TRUE(pipeline.valid()) << device->last_error();

    Texture target = device->create_texture({"target", {4, 2, 1}, 1, 1, TextureFormat::Rgba32Float,
                                             texture_usage::render_attachment | texture_usage::copy_src});
    Texture cleared = device->create_texture({"cleared", {2, 2, 1}, 1, 1, TextureFormat::Rgba32Float,
                                              texture_usage::render_attachment | texture_usage::copy_src});
    // Both passes go into one encoder and run at the submit. Each is ended before the next begins,
    // as the encoder tracks a single open pass.
    CommandEncoder encoder = device->create_command_encoder();
    RenderPass draw = encoder.begin_render_pass({"draw", {target.create_view(), LoadOp::Clear, StoreOp::Store, {}}});
    draw.set_pipeline(pipeline);
    draw.draw(3);
    draw.end();
    // This pass has no draw: its clear must reach the texture all the same. The four values are
    // sums of powers of two, so floats hold them exactly and the checks below can ask for
    // equality.
    RenderPass clear = encoder.begin_render_pass(
        {"clear", {cleared.create_view(), LoadOp::Clear, StoreOp::Store, {0.5, 0.25, 0.125, 1.0}}});
    clear.end();
    device->queue()->submit(encoder.finish());

    auto bytes = read_back(*device, target);
    ASSERT_EQ(bytes.size(), 4u * 2 * 16);
    std::vector<float> px(bytes.size() / 4);
    std::memcpy(px.data(), bytes.data(), bytes.size());
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const float* p = &px[(y * 4 + x) * 4];
            // Pixels are sampled at their centers: red runs 0.125, 0.375, 0.625, 0.875 across a
            // row, and green is 0.25 in row 0 and 0.75 in row 1. An upside-down image would swap
            // the two greens. The interpolated channels get a tolerance; the constant ones must
            // match exactly.
            EXPECT_NEAR(p[0], (x + 0.5f) / 4.0f, 1e-6f);
            EXPECT_NEAR(p[1], (y + 0.5f) / 2.0f, 1e-6f) << "row 0 is the top row";
            EXPECT_EQ(p[2], 0.25f);
            EXPECT_EQ(p[3], 1.0f);
        }
    }
    auto clear_bytes = read_back(*device, cleared);
    std::vector<float> c(clear_bytes.size() / 4);
    std::memcpy(c.data(), clear_bytes.data(), clear_bytes.size());
    for (std::size_t i = 0; i < c.size(); i += 4) {
        EXPECT_EQ(c[i], 0.5f);
        EXPECT_EQ(c[i + 1], 0.25f);
        EXPECT_EQ(c[i + 2], 0.125f);
        EXPECT_EQ(c[i + 3], 1.0f);
    }
}

// Red and green hold the fragment's position in the target, blue its u within the viewport, so one
// pixel tells the two apart. Positions go above 1, which is why this shader is used with a float
// target.
constexpr std::string_view kFragCoordFragment = R"(#version 450 core
layout(location = 0) in vec2 vs_uv;
layout(location = 0) out vec4 color;
void main() { color = vec4(gl_FragCoord.xy, vs_uv.x, 1.0); }
)";

// A pass that loads its target and draws over rectangles keeps every other pixel, and the
// fragments inside see their position in the whole target, row 0 at the top.
TEST(GpuDevice, ViewportAndScissorDrawOnlyTheirRectanglesOfALoadedTarget) {
    auto device = make_device();
    ASSERT_TRUE(device) << "no adapter";
    auto vertex = device->create_shader_module({"vs", ShaderStage::Vertex, kFullScreenVertex});
    auto fragment = device->create_shader_module({"coord", ShaderStage::Fragment, kFragCoordFragment});
    auto layout = device->create_pipeline_layout({"pl", {}});
    auto pipeline = device->create_render_pipeline({"coord", layout, vertex, fragment, TextureFormat::Rgba32Float});
    ASSERT_TRUE(pipeline.valid()) << device->last_error();
    constexpr std::uint32_t w = 8, h = 6;
    Texture target = device->create_texture({"target", {w, h, 1}, 1, 1, TextureFormat::Rgba32Float,
                                             texture_usage::render_attachment | texture_usage::copy_src});
    CommandEncoder encoder = device->create_command_encoder();
    // No fragment can write -1, since positions start at 0.5, so a red of -1 marks a pixel that no
    // draw touched.
    RenderPass clear = encoder.begin_render_pass(
        {"clear", {target.create_view(), LoadOp::Clear, StoreOp::Store, {-1.0, -1.0, -1.0, -1.0}}});
    clear.end();
    // Load keeps the -1 pixels of the pass before; a clear here would erase the evidence that
    // pixels outside the rectangles were left alone.
    RenderPass draw = encoder.begin_render_pass({"rects", {target.create_view(), LoadOp::Load, StoreOp::Store, {}}});
    draw.set_pipeline(pipeline);
    draw.set_viewport(1, 0, 3, 2);  // x 1..3, rows 0..1
    draw.set_scissor_rect(1, 0, 3, 2);
    draw.draw(3);
    draw.set_viewport(4, 3, 4, 3);  // x 4..7, rows 3..5, cut to x 5..6 by the scissor
    draw.set_scissor_rect(5, 3, 2, 3);
    draw.draw(3);
    // The rectangle would reach x 9 in a target 8 wide.
    draw.set_viewport(0, 0, 9, 1);  // past the target: refused, the last viewport stays
    draw.end();
    device->queue()->submit(encoder.finish());
    // The refused viewport counts as one error and does not spoil its pass: both rectangles drawn
    // before it are still checked below.
    EXPECT_EQ(device->stats().errors, 1u);

    auto bytes = read_back(*device, target);
    ASSERT_EQ(bytes.size(), std::size_t{w} * h * 16);
    std::vector<float> px(bytes.size() / 4);
    std::memcpy(px.data(), bytes.data(), bytes.size());
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const float* p = &px[(y * w + x) * 4];
            const bool first = x >= 1 && x <= 3 && y <= 1;
            // The scissor, not the viewport, bounds this rectangle: columns 4 and 7 lie inside the
            // viewport but must keep -1.
            const bool second = x >= 5 && x <= 6 && y >= 3;
            if (!first && !second) {
                EXPECT_EQ(p[0], -1.0f) << "kept";
                continue;
            }
            EXPECT_EQ(p[0], x + 0.5f);
            EXPECT_EQ(p[1], y + 0.5f);
            // The triangle's uv spans the viewport, not the target.
            const float vx = first ? 1.0f : 4.0f, vw = first ? 3.0f : 4.0f;
            // At x 5 in the second rectangle this is (5.5 - 4) / 4 = 0.375. Were the uv stretched
            // over the scissor instead, it would be (5.5 - 5) / 2 = 0.25.
            EXPECT_NEAR(p[2], (x + 0.5f - vx) / vw, 1e-5f);
        }
    }
}

TEST(GpuDevice, ErrorsAreLoggedCountedAndLeaveInvalidObjects) {
    // A small texture limit puts the device's own limit, not the adapter's, to the test: 65 texels
    // are refused here although the adapter allows far more.
    Limits limits = Limits::defaults();
    limits.max_texture_dimension_2d = 64;
    auto adapter = Instance::create().request_adapter();
    ASSERT_TRUE(adapter) << "no adapter";
    auto made = adapter->request_device({"small", limits});
    ASSERT_TRUE(made);
    // The first star opens the result and the second the pointer inside it, so the reference
    // relies on `made` staying in scope.
    Device& device = **made;

    // The creations are wrapped in functions so that the loop can read the error counter right
    // before each one runs.
    struct Case {
        const char* what;
        std::function<bool()> makes_valid_object;
    };
    const Case cases[] = {
        {"texture above the limit",
         [&] {
             return device.create_texture({"big", {65, 1, 1}, 1, 1, TextureFormat::Rgba8Unorm, texture_usage::copy_dst})
                 .valid();
         }},
        {"texture with a zero side",
         [&] {
             return device.create_texture({"zero", {0, 4, 1}, 1, 1, TextureFormat::Rgba8Unorm, texture_usage::copy_dst})
                 .valid();
         }},
        {"buffer above the limit",
         [&] {
             // `limits` is still what the device was requested with, so this is one byte more than
             // it grants.
             return device.create_buffer({"huge", limits.max_buffer_size + 1, buffer_usage::copy_dst}).valid();
         }},
        {"shader that does not compile",
         [&] {
             return device.create_shader_module({"broken", ShaderStage::Fragment, "#version 450 core\nvoid main() { x; }"})
                 .valid();
         }},
    };
    for (const auto& c : cases) {
        const auto before = device.stats().errors;
        EXPECT_FALSE(c.makes_valid_object()) << c.what;
        EXPECT_EQ(device.stats().errors, before + 1) << c.what;
    }
    // last_error holds the latest message only, so this check needs the broken shader to be the
    // last of the cases.
    EXPECT_NE(device.last_error().find("\"broken\""), std::string::npos) << "errors name the object's label";

    // The same broken text is not compiled (nor logged) again.
    const auto compiles = device.stats().shader_compiles;
    const auto errors = device.stats().errors;
    // The shader cache is keyed by stage and text and keeps a failed text as shader 0, so the
    // second request gets an invalid module without reaching the compiler.
    EXPECT_FALSE(device.create_shader_module({"broken", ShaderStage::Fragment, "#version 450 core\nvoid main() { x; }"}).valid());
    EXPECT_EQ(device.stats().shader_compiles, compiles);
    EXPECT_EQ(device.stats().errors, errors);

    // A copy from a texture without COPY_SRC is refused and copies nothing.
    Texture sampled = device.create_texture({"sampled", {4, 4, 1}, 1, 1, TextureFormat::Rgba8Unorm,
                                             texture_usage::texture_binding | texture_usage::copy_dst});
    // The buffer fits the copy, with four rows of 256 bytes for 16 bytes of texels each, and has
    // the copy usage. That leaves the texture's usage as the reason for the refusal.
    Buffer buffer = device.create_buffer({"dst", 256 * 4, buffer_usage::copy_dst | buffer_usage::map_read});
    CommandEncoder encoder = device.create_command_encoder();
    encoder.copy_texture_to_buffer({sampled, 0, {}}, {buffer, {0, 256, 4}}, {4, 4, 1});
    // The error is counted while the copy is recorded; the encoder is never finished or submitted.
    EXPECT_EQ(device.stats().errors, errors + 1);
    EXPECT_NE(device.last_error().find("COPY_SRC"), std::string::npos);
}

TEST(GpuDevice, MappingReportsFailureAndAbortInsteadOfSuccess) {
    auto device = make_device();
    ASSERT_TRUE(device) << "no adapter";
    Buffer unmappable = device->create_buffer({"uniform", 256, buffer_usage::uniform});
    // An empty optional means the callback has not run, which keeps "no answer yet" apart from
    // every status. The callbacks write to locals by reference, so those must outlive any mapping
    // still pending.
    std::optional<MapStatus> refused;
    unmappable.map_async(MapMode::Read, 0, 256, [&](MapStatus s) { refused = s; });
    // No poll comes between the request and this check: a buffer without map_read is refused
    // before map_async returns.
    EXPECT_EQ(refused, MapStatus::ValidationError);

    Buffer readable = device->create_buffer({"readable", 256, buffer_usage::map_read | buffer_usage::copy_dst});
    std::optional<MapStatus> aborted;
    readable.map_async(MapMode::Read, 0, 256, [&](MapStatus s) { aborted = s; });
    // Unmapping while the request is pending ends it. The callback runs with Aborted inside this
    // call, again without a poll, and no mapped bytes can be had afterwards.
    readable.unmap();
    EXPECT_EQ(aborted, MapStatus::Aborted);
    EXPECT_TRUE(readable.mapped_range(0, 256).empty());

    std::optional<MapStatus> mapped;
    readable.map_async(MapMode::Read, 0, 256, [&](MapStatus s) { mapped = s; });
    // An aborted mapping does not use up the buffer: the same range can be requested again. This
    // time the blocking poll, on the thread that asked, completes it.
    EXPECT_TRUE(device->poll(true));
    EXPECT_EQ(mapped, MapStatus::Success);
    EXPECT_EQ(readable.mapped_range(0, 256).size(), 256u);
}

TEST(GpuDevice, StatsCountCreatedAndLiveObjects) {
    auto device = make_device();
    ASSERT_TRUE(device) << "no adapter";
    // The checks below compare with this snapshot, so they hold whatever the device had already
    // created.
    const auto start = device->stats();
    {
        Texture a = device->create_texture({"a", {8, 8, 1}, 1, 1, TextureFormat::Rgba16Float, texture_usage::copy_dst});
        Texture b = device->create_texture({"b", {8, 8, 1}, 1, 1, TextureFormat::Rgba16Float, texture_usage::copy_dst});
        Buffer c = device->create_buffer({"c", 64, buffer_usage::uniform});
        EXPECT_EQ(device->stats().textures_created, start.textures_created + 2);
        EXPECT_EQ(device->stats().textures_alive, start.textures_alive + 2);
        EXPECT_EQ(device->stats().buffers_alive, start.buffers_alive + 1);
    }
    // The handles died with the block and no recorded command or bind group shared them, so the
    // live counts must be back at the start.
    EXPECT_EQ(device->stats().textures_alive, start.textures_alive);
    EXPECT_EQ(device->stats().buffers_alive, start.buffers_alive);

    auto v1 = device->create_shader_module({"vs", ShaderStage::Vertex, kFullScreenVertex});
    // The label differs but the stage and text are the same, and only those two form the cache
    // key.
    auto v2 = device->create_shader_module({"vs again", ShaderStage::Vertex, kFullScreenVertex});
    EXPECT_TRUE(v1.valid() && v2.valid());
    EXPECT_EQ(device->stats().shader_compiles, start.shader_compiles + 1) << "one text compiles once per device";
}

// A cache keyed by a texture must not mistake a later texture for a dropped one, even when the
// later one's state lands at the same address.
TEST(GpuDevice, TextureSerialsAreNeverReused) {
    auto device = make_device();
    ASSERT_TRUE(device) << "no adapter";
    // 0 is the serial of a handle without a texture, so no created texture may have it.
    EXPECT_EQ(Texture().serial(), 0u);
    std::vector<std::uint64_t> seen;
    // Each texture is dropped before the next is created, which gives the allocator the chance to
    // hand out the same address again.
    for (int i = 0; i < 6; ++i) {
        Texture t = device->create_texture({"s", {4, 4, 1}, 1, 1, TextureFormat::Rgba8Unorm, texture_usage::copy_dst});
        EXPECT_EQ(t.create_view().texture().serial(), t.serial()) << "every handle of one texture";
        seen.push_back(t.serial());
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NE(seen[i], 0u);
        // Each serial is compared with all earlier ones, not just the previous one, so a serial
        // that comes back after several rounds is caught too.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(seen[i], seen[j]);
    }
}

TEST(GpuDevice, PassesRefuseTheirOwnTargetAsInputAndPipelinesOfAnotherFormat) {
    auto device = make_device();
    ASSERT_TRUE(device) << "no adapter";
    // Adding 0.5 to each channel sets a draw apart from both the clear and a plain copy: an input
    // of 0.25 gives 0.75, while a skipped draw leaves 0.
    constexpr std::string_view kSample = R"(#version 450 core
layout(binding = 0) uniform sampler2D source;
layout(location = 0) in vec2 vs_uv;
layout(location = 0) out vec4 color;
void main() { color = texture(source, vs_uv) + vec4(0.5); }
)";
    auto vertex = device->create_shader_module({"vs", ShaderStage::Vertex, kFullScreenVertex});
    auto fragment = device->create_shader_module({"sample", ShaderStage::Fragment, kSample});
    // The group holds the sampler and the texture as entries 0 and 1, while the shader has a
    // single sampler2D at binding 0. The shader's number is a texture unit, counted separately
    // from the entry numbers, so the texture of entry 1 arrives at unit 0.
    auto group_layout = device->create_bind_group_layout(
        {"bgl", {{0, shader_stage::fragment, BindingType::FilteringSampler}, {1, shader_stage::fragment, BindingType::FloatTexture2D}}});
    auto layout = device->create_pipeline_layout({"pl", {group_layout}});
    auto pipeline = device->create_render_pipeline({"sample", layout, vertex, fragment, TextureFormat::Rgba32Float});
    auto sampler = device->create_sampler({"linear"});
    ASSERT_TRUE(pipeline.valid()) << device->last_error();
    // Every texture may be rendered to, sampled and copied from, so no case can fail for a missing
    // usage.
    const auto usage = texture_usage::render_attachment | texture_usage::copy_src | texture_usage::texture_binding;
    Texture input = device->create_texture({"input", {2, 2, 1}, 1, 1, TextureFormat::Rgba32Float, usage});
    Texture target = device->create_texture({"target", {2, 2, 1}, 1, 1, TextureFormat::Rgba32Float, usage});
    Texture bytes = device->create_texture({"bytes", {2, 2, 1}, 1, 1, TextureFormat::Rgba8Unorm, usage});
    // One uniform color makes the sampled value independent of where and how the sampler filters.
    CommandEncoder clear = device->create_command_encoder();
    clear.begin_render_pass({"clear input", {input.create_view(), LoadOp::Clear, StoreOp::Store, {0.25, 0.25, 0.25, 0.25}}})
        .end();
    device->queue()->submit(clear.finish());

    struct Case {
        const char* what;
        Texture output;
        Texture source;
        float want;  // every channel of the output
        bool error;
    };
    const Case cases[] = {
        {"a pass with a distinct input draws", target, input, 0.75f, false},
        {"a pass sampling its own target only clears", target, target, 0.0f, true},
        {"a pipeline of another format only clears", bytes, input, 0.0f, true},
    };
    for (const auto& c : cases) {
        // Read before the bind group is made, so the difference covers creation, recording and
        // submit together: a refused case must add exactly one error in all.
        const auto errors = device->stats().errors;
        auto group = device->create_bind_group({"group", group_layout, {{0, sampler}, {1, c.source.create_view()}}});
        CommandEncoder encoder = device->create_command_encoder();
        // The clear happens even when the draw is refused, so the output is 0 and does not keep
        // what an earlier case drew. The second case depends on this, as the first left 0.75 in
        // the same target.
        RenderPass pass = encoder.begin_render_pass({c.what, {c.output.create_view(), LoadOp::Clear, StoreOp::Store, {}}});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3);
        pass.end();
        device->queue()->submit(encoder.finish());
        EXPECT_EQ(device->stats().errors, errors + (c.error ? 1 : 0)) << c.what << ": " << device->last_error();
        const auto out = read_back(*device, c.output);
        ASSERT_FALSE(out.empty()) << c.what;
        // Only the float output can be read as floats. The 8-bit one is compared byte by byte,
        // where a clear to 0 is a zero byte in each channel.
        if (c.output.format() == TextureFormat::Rgba32Float) {
            std::vector<float> px(out.size() / 4);
            std::memcpy(px.data(), out.data(), out.size());
            for (float v : px) EXPECT_EQ(v, c.want) << c.what;
        } else {
            for (std::byte b : out) EXPECT_EQ(b, std::byte{0}) << c.what;
        }
    }
}

// A worker thread writes a texture and ends; its context goes with it, and what it wrote is there
// for the thread that reads it next.
TEST(GpuDevice, ThreadContextsEndWithTheirThreadAndLeaveTheirWorkVisible) {
    auto device = make_device();
    ASSERT_TRUE(device) << "no adapter";
    // Contexts are made on first use, so polling here puts this thread's own context into the
    // baseline instead of into the first round's count.
    device->poll(false);  // this thread's context
    const auto contexts = device->stats().contexts_alive;
    EXPECT_EQ(contexts, 1u);
    for (int round = 0; round < 4; ++round) {
        // Declared outside the worker so that the handle, and with it the texture, outlives the
        // thread that made it.
        Texture texture;
        std::thread worker([&] {
            texture = device->create_texture({"worker", {64, 1, 1}, 1, 1, TextureFormat::Rgba8Unorm,
                                              texture_usage::copy_dst | texture_usage::copy_src});
            // The fill is 64 texels of 4 bytes. Its value changes each round and is never 0, so
            // neither an empty texture nor the content of an earlier round could pass.
            std::vector<std::byte> data(256, static_cast<std::byte>(round + 1));
            device->queue()->write_texture({texture, 0, {}}, data, {0, 256, 1}, {64, 1, 1});
            EXPECT_EQ(device->stats().contexts_alive, contexts + 1);
        });
        // The context is released as the thread ends, so the count is settled only after the join.
        // The join also makes the worker's assignment to `texture` visible to this thread.
        worker.join();
        EXPECT_EQ(device->stats().contexts_alive, contexts) << "round " << round;
        EXPECT_EQ(read_back(*device, texture), std::vector<std::byte>(256, static_cast<std::byte>(round + 1)));
    }
    EXPECT_EQ(device->stats().errors, 0u) << device->last_error();
}

}  // namespace
}  // namespace vantorel::gpu
