#pragma once

// The OpenGL side of the layer's objects. Only the layer's sources include this.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <spdlog/logger.h>

#include "vantorel/gpu/gpu.hpp"

namespace vantorel::gpu::detail {

std::shared_ptr<spdlog::logger> logger();

struct GlFormat {
    GLenum internal_format;
    GLenum format;
    GLenum type;
};
GlFormat gl_format(TextureFormat format);

struct AdapterState {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    Limits limits;
    AdapterInfo info;
    // A window's adapter: the window system's context and surface, current on the window's thread;
    // its device borrows them instead of making a root context of its own.
    EGLContext window_context = EGL_NO_CONTEXT;
    EGLSurface window_surface = EGL_NO_SURFACE;
};

// Limits, vendor, renderer and driver of the context current on this thread.
void describe_current_context(Limits& limits, AdapterInfo& info);

// Creates an OpenGL 4.5 core context on the display, sharing objects with `share` when given.
EGLContext create_context(EGLDisplay display, EGLConfig config, EGLContext share);

// One thread's context of a device, shared with the device's root context. Framebuffers and
// vertex arrays are not shared between contexts, so each context has its own.
struct ThreadContext {
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;  // the window's, for the window's thread
    bool borrowed = false;                // the window system's context: never destroyed here
    GLuint vao = 0;
    GLuint fbo = 0;
    GLsync fence = nullptr;           // set by the last publish of this context
    std::uint64_t fence_serial = 0;
    std::unordered_map<const ThreadContext*, std::uint64_t> waited;  // serials already waited on
};

struct BufferState;

struct PendingMap {
    std::shared_ptr<BufferState> buffer;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    GLsync fence = nullptr;
    std::function<void(MapStatus)> callback;
    std::thread::id thread;  // mappings complete in the polls of the thread that asked for them
};

struct DeviceState : std::enable_shared_from_this<DeviceState> {
    std::uint64_t id = 0;
    std::string label;
    std::atomic<std::uint64_t> contexts_alive{0};
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext root = EGL_NO_CONTEXT;
    bool owns_root = true;  // false for a window device, whose root is the window's context
    Limits limits;

    // Mesa may finish a cached shader's compile inside a later link, which changes the shared
    // shader object, so compiles and links of one device never run at once.
    std::mutex compile_mutex;
    std::mutex mutex;  // guards contexts, fences, shader cache, pending maps, last_error
    std::unordered_map<std::thread::id, std::unique_ptr<ThreadContext>> contexts;
    std::uint64_t next_serial = 1;
    std::unordered_map<std::string, GLuint> shaders;  // stage tag + text -> shader (0: failed)
    std::vector<PendingMap> pending_maps;
    std::string last_error;

    std::atomic<std::uint64_t> textures_created{0}, textures_alive{0}, buffers_created{0},
        buffers_alive{0}, pipelines_created{0}, shader_compiles{0}, errors{0};

    ~DeviceState();

    // Makes this thread's context of the device current, creating it on first use; null when no
    // context can be made (logged).
    ThreadContext* make_current();
    // Takes this thread's current context (the window's, with its surface) as this thread's
    // context of the device.
    ThreadContext* adopt_current(EGLContext context, EGLSurface surface);
    // Creates the context's own objects and hooks its release to the thread's end.
    void set_up_thread_context(ThreadContext& slot);
    // Called when a thread that has a context of this device ends: finishes the context's work,
    // so others need not wait for it, and destroys the context.
    void release_thread();
    // Fences and flushes what this context issued so far, for the other contexts to wait on.
    void publish(ThreadContext& context);
    // Makes this context's later commands wait for what the other contexts published.
    void wait_for_others(ThreadContext& context);
    // Logs and counts a validation or shader error.
    void error(std::string_view label, const std::string& message);
};

struct TextureState {
    std::shared_ptr<DeviceState> device;
    GLuint id = 0;
    TextureDescriptor descriptor;
    std::uint64_t serial = 0;
    ~TextureState();
};

struct SamplerState {
    std::shared_ptr<DeviceState> device;
    GLuint id = 0;
    std::string label;
    ~SamplerState();
};

struct BufferState {
    std::shared_ptr<DeviceState> device;
    GLuint id = 0;
    BufferDescriptor descriptor;
    bool map_pending = false;
    const std::byte* mapped = nullptr;
    std::uint64_t mapped_offset = 0;
    std::uint64_t mapped_size = 0;
    ~BufferState();
};

struct LayoutSlot {
    BindingType type;
    std::uint32_t binding;
    std::uint32_t slot;  // uniform block binding or texture unit within the group
};

struct BindGroupLayoutState {
    std::string label;
    std::vector<LayoutSlot> slots;  // by binding number
    std::uint32_t uniform_count = 0;
    std::uint32_t texture_count = 0;
};

struct BoundResource {
    LayoutSlot slot;
    std::shared_ptr<BufferState> buffer;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::shared_ptr<TextureState> texture;
};

struct BindGroupState {
    std::string label;
    std::shared_ptr<BindGroupLayoutState> layout;
    std::vector<BoundResource> resources;
    std::shared_ptr<SamplerState> sampler;
};

struct PipelineLayoutState {
    std::string label;
    std::vector<std::shared_ptr<BindGroupLayoutState>> groups;
};

struct ShaderModuleState {
    std::shared_ptr<DeviceState> device;
    GLuint shader = 0;  // owned by the device's shader cache
    ShaderStage stage = ShaderStage::Fragment;
    std::string label;
};

struct RenderPipelineState {
    std::shared_ptr<DeviceState> device;
    GLuint program = 0;
    std::shared_ptr<PipelineLayoutState> layout;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::string label;
    ~RenderPipelineState();
};

struct BeginPassCommand {
    std::string label;
    std::shared_ptr<TextureState> target;
    LoadOp load_op;
    Color clear_value;
};
struct SetPipelineCommand {
    std::shared_ptr<RenderPipelineState> pipeline;  // null or without program: draws are skipped
};
struct SetBindGroupCommand {
    std::uint32_t index;
    std::shared_ptr<BindGroupState> group;
};
struct DrawCommand {
    std::uint32_t vertex_count, instance_count, first_vertex, first_instance;
};
// A rectangle in target pixels, x and y from the top-left; viewport and scissor alike.
struct SetRectCommand {
    bool scissor;  // else the viewport
    std::uint32_t x, y, width, height;
};
struct EndPassCommand {};
struct CopyTextureToBufferCommand {
    std::shared_ptr<TextureState> texture;
    std::uint32_t mip_level;
    Origin3D origin;
    std::shared_ptr<BufferState> buffer;
    TextureDataLayout layout;
    Extent3D size;
};
using Command = std::variant<BeginPassCommand, SetPipelineCommand, SetBindGroupCommand, DrawCommand,
                             SetRectCommand, EndPassCommand, CopyTextureToBufferCommand>;

struct EncoderState {
    std::shared_ptr<DeviceState> device;
    std::string label;
    std::vector<Command> commands;
    bool in_pass = false;
    bool skipping_pass = false;  // the open pass failed validation: its commands are dropped
    std::shared_ptr<TextureState> pass_target;
    bool finished = false;

    void record(Command command);
    void execute(ThreadContext& context);
};

}  // namespace vantorel::gpu::detail
