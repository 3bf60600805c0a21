#pragma once

// A small WebGPU-style graphics layer: instance, adapter, device and queue, textures with default
// views, samplers, bind groups, pipelines from GLSL 4.50 text, command encoders with render passes
// and texture-to-buffer copies, and buffers with asynchronous mapping.
//
// Conventions kept from WebGPU: uv (0, 0) samples the first row of a texture, row 0 is the top row
// for uploads, rendering and copies alike; a render pass clears or loads its one colour attachment
// and draws without blending. Commands run only when their command buffer is submitted.
//
// Errors of object creation and of recorded commands (validation errors, shader compile and link
// failures) are logged with the object's label on the logger "vantorel_gpu" and counted on the
// device; the call returns an invalid object, and using it does nothing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantorel::gpu {

namespace detail {
struct InstanceState;
struct AdapterState;
struct DeviceState;
struct TextureState;
struct SamplerState;
struct BufferState;
struct BindGroupLayoutState;
struct BindGroupState;
struct PipelineLayoutState;
struct ShaderModuleState;
struct RenderPipelineState;
struct EncoderState;
struct Interop;
}  // namespace detail

enum class TextureFormat : std::uint8_t { Rgba8Unorm, Rgba16Float, Rgba32Float, R16Float, R32Float };

// Bytes of one texel.
std::uint32_t texel_size(TextureFormat format);
std::string_view format_name(TextureFormat format);

using TextureUsageFlags = std::uint32_t;
namespace texture_usage {
inline constexpr TextureUsageFlags copy_src = 0x01;
inline constexpr TextureUsageFlags copy_dst = 0x02;
inline constexpr TextureUsageFlags texture_binding = 0x04;
inline constexpr TextureUsageFlags render_attachment = 0x10;
}  // namespace texture_usage

using BufferUsageFlags = std::uint32_t;
namespace buffer_usage {
inline constexpr BufferUsageFlags map_read = 0x0001;
inline constexpr BufferUsageFlags copy_src = 0x0004;
inline constexpr BufferUsageFlags copy_dst = 0x0008;
inline constexpr BufferUsageFlags uniform = 0x0040;
}  // namespace buffer_usage

// Copies between textures and buffers use rows aligned to this many bytes.
inline constexpr std::uint32_t copy_bytes_per_row_alignment = 256;

struct Limits {
    std::uint32_t max_texture_dimension_1d = 8192;
    std::uint32_t max_texture_dimension_2d = 8192;
    std::uint32_t max_texture_dimension_3d = 2048;
    std::uint32_t max_texture_array_layers = 256;
    std::uint32_t max_bind_groups = 4;
    std::uint32_t max_sampled_textures_per_shader_stage = 16;
    std::uint32_t max_samplers_per_shader_stage = 16;
    std::uint32_t max_uniform_buffers_per_shader_stage = 12;
    std::uint64_t max_uniform_buffer_binding_size = 65536;
    std::uint64_t max_buffer_size = 268435456;
    std::uint32_t max_color_attachments = 8;

    // WebGPU's default limits.
    static Limits defaults() { return {}; }
    // The smaller of each pair of values.
    static Limits min(const Limits& a, const Limits& b);
    // True when every value of this is within the values of `available`.
    bool fits_within(const Limits& available, std::string* first_excess = nullptr) const;

    bool operator==(const Limits&) const = default;
};

struct Extent3D {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth_or_array_layers = 1;
};

struct Origin3D {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
};

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
};

struct GpuError {
    std::string message;
};

class Instance;
class Adapter;
class Device;
class Queue;
class Texture;
class CommandEncoder;

struct DeviceStats {
    std::uint64_t textures_created = 0;
    std::uint64_t textures_alive = 0;
    std::uint64_t buffers_created = 0;
    std::uint64_t buffers_alive = 0;
    std::uint64_t pipelines_created = 0;
    std::uint64_t shader_compiles = 0;
    std::uint64_t errors = 0;
    std::uint64_t contexts_alive = 0;  // one per thread that used the device and is still running
};

class TextureView {
public:
    TextureView() = default;
    bool valid() const;
    Texture texture() const;

private:
    friend class Texture;
    friend struct detail::EncoderState;
    friend class Device;
    friend class CommandEncoder;
    std::shared_ptr<detail::TextureState> state_;
};

struct TextureDescriptor {
    std::string label;
    Extent3D size;
    std::uint32_t mip_level_count = 1;
    std::uint32_t sample_count = 1;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureUsageFlags usage = 0;
};

class Texture {
public:
    Texture() = default;
    bool valid() const;
    // The default view: the whole texture in its own format.
    TextureView create_view() const;
    std::uint32_t width() const;
    std::uint32_t height() const;
    TextureFormat format() const;
    TextureUsageFlags usage() const;
    std::string_view label() const;
    // A number no other texture made in this process has had or will have (0 for no texture):
    // unlike the handle's state, whose address a later texture can reuse.
    std::uint64_t serial() const;
    // Handles of one texture compare equal.
    bool operator==(const Texture& other) const { return state_ == other.state_; }

private:
    friend class Device;
    friend class Queue;
    friend class TextureView;
    friend class CommandEncoder;
    friend struct detail::EncoderState;
    friend struct detail::Interop;
    std::shared_ptr<detail::TextureState> state_;
};

enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };

struct SamplerDescriptor {
    std::string label;
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    AddressMode address_mode_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
    std::uint16_t max_anisotropy = 1;
};

class Sampler {
public:
    Sampler() = default;
    bool valid() const;

private:
    friend class Device;
    std::shared_ptr<detail::SamplerState> state_;
};

enum class MapMode : std::uint8_t { Read };
enum class MapStatus : std::uint8_t { Success, ValidationError, Aborted };

struct BufferDescriptor {
    std::string label;
    std::uint64_t size = 0;
    BufferUsageFlags usage = 0;
};

struct BufferInitDescriptor {
    std::string label;
    std::span<const std::byte> contents;
    BufferUsageFlags usage = 0;
};

class Buffer {
public:
    Buffer() = default;
    bool valid() const;
    std::uint64_t size() const;
    BufferUsageFlags usage() const;
    // Requests a mapping of [offset, offset + size); the callback runs inside a later Device::poll
    // on this thread once every command submitted before the request has finished, or with Aborted when the
    // buffer is unmapped or dropped first.
    void map_async(MapMode mode, std::uint64_t offset, std::uint64_t size,
                   std::function<void(MapStatus)> callback) const;
    // The mapped bytes; empty when the range is not mapped.
    std::span<const std::byte> mapped_range(std::uint64_t offset, std::uint64_t size) const;
    void unmap() const;

private:
    friend class Device;
    friend class CommandEncoder;
    friend struct detail::EncoderState;
    std::shared_ptr<detail::BufferState> state_;
};

using ShaderStageFlags = std::uint32_t;
namespace shader_stage {
inline constexpr ShaderStageFlags vertex = 0x1;
inline constexpr ShaderStageFlags fragment = 0x2;
}  // namespace shader_stage

enum class BindingType : std::uint8_t { UniformBuffer, FilteringSampler, FloatTexture2D };

struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    ShaderStageFlags visibility = shader_stage::fragment;
    BindingType type = BindingType::UniformBuffer;
};

// In GLSL a group's uniform buffers take the block bindings 0, 1, ... and its textures the texture
// units 0, 1, ... in the order of their binding numbers (the GLSL `binding` layout qualifier); the
// group's one sampler object is bound to each of its texture units.
struct BindGroupLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;
};

class BindGroupLayout {
public:
    BindGroupLayout() = default;
    bool valid() const;

private:
    friend class Device;
    std::shared_ptr<detail::BindGroupLayoutState> state_;
};

struct BufferBinding {
    Buffer buffer;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // 0: to the end of the buffer
};

struct BindGroupEntry {
    std::uint32_t binding = 0;
    std::variant<BufferBinding, Sampler, TextureView> resource;
};

struct BindGroupDescriptor {
    std::string label;
    BindGroupLayout layout;
    std::vector<BindGroupEntry> entries;
};

class BindGroup {
public:
    BindGroup() = default;
    bool valid() const;

private:
    friend class Device;
    friend class RenderPass;
    std::shared_ptr<detail::BindGroupState> state_;
};

struct PipelineLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayout> bind_group_layouts;
};

class PipelineLayout {
public:
    PipelineLayout() = default;
    bool valid() const;

private:
    friend class Device;
    std::shared_ptr<detail::PipelineLayoutState> state_;
};

enum class ShaderStage : std::uint8_t { Vertex, Fragment };

// GLSL 4.50 source of one stage; its entry point is `main`.
struct ShaderModuleDescriptor {
    std::string label;
    ShaderStage stage = ShaderStage::Fragment;
    std::string_view code;
};

class ShaderModule {
public:
    ShaderModule() = default;
    bool valid() const;

private:
    friend class Device;
    std::shared_ptr<detail::ShaderModuleState> state_;
};

// A full-screen-pass pipeline: a list of triangles without vertex buffers, no culling, filled
// polygons, no depth or stencil, one sample, and one colour target written on all four channels
// without blending.
struct RenderPipelineDescriptor {
    std::string label;
    PipelineLayout layout;
    ShaderModule vertex;
    ShaderModule fragment;
    TextureFormat color_format = TextureFormat::Rgba8Unorm;
};

class RenderPipeline {
public:
    RenderPipeline() = default;
    bool valid() const;

private:
    friend class Device;
    friend class RenderPass;
    std::shared_ptr<detail::RenderPipelineState> state_;
};

enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store };

struct RenderPassColorAttachment {
    TextureView view;
    LoadOp load_op = LoadOp::Clear;
    StoreOp store_op = StoreOp::Store;
    Color clear_value;
};

struct RenderPassDescriptor {
    std::string label;
    RenderPassColorAttachment color_attachment;
};

class RenderPass {
public:
    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group);
    void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    // WebGPU's setViewport (depth range 0..1) and setScissorRect, in target pixels from the
    // top-left; a pass begins with both covering the whole target. A rectangle reaching past the
    // target is a validation error and is not set.
    void set_viewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void end();

private:
    friend class CommandEncoder;
    explicit RenderPass(std::shared_ptr<detail::EncoderState> encoder) : encoder_(std::move(encoder)) {}
    std::shared_ptr<detail::EncoderState> encoder_;
};

struct ImageCopyTexture {
    Texture texture;
    std::uint32_t mip_level = 0;
    Origin3D origin;
};

struct TextureDataLayout {
    std::uint64_t offset = 0;
    std::uint32_t bytes_per_row = 0;
    std::uint32_t rows_per_image = 0;
};

struct ImageCopyBuffer {
    Buffer buffer;
    TextureDataLayout layout;
};

class CommandBuffer {
public:
    CommandBuffer() = default;

private:
    friend class CommandEncoder;
    friend class Queue;
    std::shared_ptr<detail::EncoderState> state_;
};

class CommandEncoder {
public:
    CommandEncoder() = default;
    RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
    void copy_texture_to_buffer(const ImageCopyTexture& source, const ImageCopyBuffer& destination,
                                const Extent3D& size);
    CommandBuffer finish();

private:
    friend class Device;
    std::shared_ptr<detail::EncoderState> state_;
};

class Queue {
public:
    void submit(CommandBuffer commands);
    void submit(std::span<CommandBuffer> commands);
    void write_texture(const ImageCopyTexture& destination, std::span<const std::byte> data,
                       const TextureDataLayout& layout, const Extent3D& size);

private:
    friend class Device;
    explicit Queue(std::shared_ptr<detail::DeviceState> device) : device_(std::move(device)) {}
    std::shared_ptr<detail::DeviceState> device_;
};

struct DeviceDescriptor {
    std::string label;
    // Absent: WebGPU's default limits. A device enforces the limits it was given.
    std::optional<Limits> required_limits;
};

class Device {
public:
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const Limits& limits() const;
    std::string_view label() const;
    std::shared_ptr<Queue> queue() const;

    Texture create_texture(const TextureDescriptor& descriptor);
    Sampler create_sampler(const SamplerDescriptor& descriptor);
    Buffer create_buffer(const BufferDescriptor& descriptor);
    Buffer create_buffer_init(const BufferInitDescriptor& descriptor);
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor);
    BindGroup create_bind_group(const BindGroupDescriptor& descriptor);
    PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& descriptor);
    // Modules of identical stage and text are compiled once per device and shared.
    ShaderModule create_shader_module(const ShaderModuleDescriptor& descriptor);
    RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& descriptor);
    CommandEncoder create_command_encoder(std::string_view label = {});

    // Runs the callbacks of the finished mappings this thread asked for; with `wait`, first waits
    // until everything this thread submitted and each of its mappings has finished. Returns true
    // when none of this thread's mappings is left pending.
    bool poll(bool wait);

    DeviceStats stats() const;
    // The last logged validation or shader error, empty when none.
    std::string last_error() const;

private:
    friend class Adapter;
    friend struct detail::Interop;
    explicit Device(std::shared_ptr<detail::DeviceState> state);
    std::shared_ptr<detail::DeviceState> state_;
    std::shared_ptr<Queue> queue_;
};

struct AdapterInfo {
    std::string vendor;
    std::string renderer;
    std::string driver;
    std::string backend;
    // "renderer (vendor), backend driver"
    std::string text() const;
};

class Adapter {
public:
    const Limits& limits() const;
    const AdapterInfo& info() const;
    // Fails when a required limit exceeds the adapter's or no context can be made.
    std::expected<std::shared_ptr<Device>, GpuError> request_device(const DeviceDescriptor& descriptor) const;

private:
    friend class Instance;
    friend struct detail::Interop;
    explicit Adapter(std::shared_ptr<detail::AdapterState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::AdapterState> state_;
};

enum class PowerPreference : std::uint8_t { LowPower, HighPerformance };

struct RequestAdapterOptions {
    PowerPreference power_preference = PowerPreference::HighPerformance;
    bool force_fallback_adapter = false;
};

struct InstanceDescriptor {
    // For tests: the adapter reports no limit above these, so small pictures can stand in for
    // pictures beyond a real device's limit.
    std::optional<Limits> adapter_limit_cap;
};

class Instance {
public:
    static Instance create(const InstanceDescriptor& descriptor = {});
    // The headless adapter: EGL on Mesa's surfaceless platform with an OpenGL 4.5 core context.
    // Absent when there is none (the cause is logged).
    std::optional<Adapter> request_adapter(const RequestAdapterOptions& options = {}) const;

private:
    InstanceDescriptor descriptor_;
};

}  // namespace vantorel::gpu
