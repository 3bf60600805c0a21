/*
 * Finds an OpenGL 4.5 adapter on EGL's surfaceless display, records what it can do, and opens
 * devices on it. Instance::request_adapter makes a short-lived probe context, reads limits and
 * description from it, lowers the limits by the instance's cap and keeps the result in the
 * adapter's state. Adapter::request_device checks the wanted limits against that record, then
 * either adopts a window's context that is already current or creates a root context of its own.
 * The format tables and the limit arithmetic serve both steps. Failures are returned as an empty
 * optional or an error, never thrown by this code itself.
 */
#include <malloc.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "state.hpp"

namespace vantorel::gpu {

namespace detail {

std::shared_ptr<spdlog::logger> logger() {
    static const std::shared_ptr<spdlog::logger> instance = [] {
        // A logger already registered under this name is used as it is, so a program can install
        // its own sinks before the first call; later registrations are not picked up, because the
        // pointer is kept for the life of the process.
        if (auto existing = spdlog::get("vantorel_gpu")) return existing;
        try {
            return spdlog::stderr_color_mt("vantorel_gpu");
        } catch (const spdlog::spdlog_ex&) {
            // Creation throws when another thread registered the name between the lookup above and
            // here; that thread's logger is then the one to use.
            return spdlog::get("vantorel_gpu");
        }
    }();
    return instance;
}

// Gives the sized internal format for storage, then the pixel format and component type for
// transfers. The last two must agree with texel_size: Rgba16Float is four channels of 2 bytes, and
// texel_size returns 8.
GlFormat gl_format(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
        case TextureFormat::Rgba32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
        case TextureFormat::R16Float: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
        case TextureFormat::R32Float: return {GL_R32F, GL_RED, GL_FLOAT};
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler can warn when a new format is not handled; texel_size and format_name follow the
    // same pattern.
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

EGLContext create_context(EGLDisplay display, EGLConfig config, EGLContext share) {
    // The bound API is per-thread state and starts as OpenGL ES, so without this call
    // eglCreateContext would not make a desktop OpenGL context. The binding outlives this
    // function, which is why CurrentContextGuard saves and restores it.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    // Returns EGL_NO_CONTEXT on failure and leaves the EGL error for the caller to read. The new
    // context is not made current here.
    return eglCreateContext(display, config, share, attributes);
}

}  // namespace detail

namespace {

using detail::logger;

// Mesa's software rasterizer allocates a scene's memory as it bins a pass and frees it when the
// pass has run. With glibc's default trimming the freed top of the heap goes back to the system
// after every pass and each page is faulted in and zeroed again on the next, which costs a pass of
// small rectangles more than its pixels. Keep up to 64 MB of freed heap; allocations under 16 MB
// come from the heap (setting the one turns off glibc's own moving threshold for the other).
void keep_freed_heap() {
#ifdef __GLIBC__
    // The static initialiser makes the settings once per process, however many devices are
    // requested and from whichever threads. They affect the whole process's heap, not just this
    // layer's allocations.
    static const bool kept = [] {
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        mallopt(M_MMAP_THRESHOLD, 16 << 20);
        return true;
    }();
    (void)kept;
#endif
}

// Keeps the caller's current context across a probe of our own.
class CurrentContextGuard {
public:
    CurrentContextGuard()
        : display_(eglGetCurrentDisplay()),
          draw_(eglGetCurrentSurface(EGL_DRAW)),
          read_(eglGetCurrentSurface(EGL_READ)),
          context_(eglGetCurrentContext()),
          api_(eglQueryAPI()) {}
    // Restores only when a context was current at construction. Otherwise nothing is released
    // here, so the code under the guard has to unbind its own context before the scope ends.
    ~CurrentContextGuard() {
        if (context_ != EGL_NO_CONTEXT) {
            eglBindAPI(api_);
            eglMakeCurrent(display_, draw_, read_, context_);
        }
    }
    // A copy would restore the saved context a second time, at the end of another scope.
    CurrentContextGuard(const CurrentContextGuard&) = delete;
    CurrentContextGuard& operator=(const CurrentContextGuard&) = delete;

private:
    EGLDisplay display_;
    EGLSurface draw_, read_;
    EGLContext context_;
    EGLenum api_;
};

std::uint32_t gl_uint(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    // A failed query leaves value at 0, and a negative answer also becomes 0 instead of wrapping
    // to a huge unsigned limit.
    return value > 0 ? static_cast<std::uint32_t>(value) : 0;
}

std::uint64_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 for a value it cannot tell. Zero then means unknown, and query_limits
    // skips the memory bound. Otherwise 4194304 pages of 4096 bytes give 17179869184 bytes.
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

// Limits of the current context.
Limits query_limits() {
    // Starts from WebGPU's defaults; max_bind_groups is not queried below and so stays at 4, since
    // OpenGL has no notion of bind groups.
    Limits limits;
    limits.max_texture_dimension_1d = gl_uint(GL_MAX_TEXTURE_SIZE);
    limits.max_texture_dimension_2d = gl_uint(GL_MAX_TEXTURE_SIZE);
    limits.max_texture_dimension_3d = gl_uint(GL_MAX_3D_TEXTURE_SIZE);
    limits.max_texture_array_layers = gl_uint(GL_MAX_ARRAY_TEXTURE_LAYERS);
    limits.max_sampled_textures_per_shader_stage = gl_uint(GL_MAX_TEXTURE_IMAGE_UNITS);
    // Textures and samplers share one count because OpenGL binds a sampler object to a texture
    // unit.
    limits.max_samplers_per_shader_stage = gl_uint(GL_MAX_TEXTURE_IMAGE_UNITS);
    limits.max_uniform_buffers_per_shader_stage = gl_uint(GL_MAX_FRAGMENT_UNIFORM_BLOCKS);
    limits.max_uniform_buffer_binding_size = gl_uint(GL_MAX_UNIFORM_BLOCK_SIZE);
    // A colour target needs both an attachment point and a draw buffer, so the smaller count
    // decides.
    limits.max_color_attachments = std::min(gl_uint(GL_MAX_DRAW_BUFFERS), gl_uint(GL_MAX_COLOR_ATTACHMENTS));
    // OpenGL states no buffer size limit. The largest buffer it can address is a texel buffer of
    // GL_MAX_TEXTURE_BUFFER_SIZE texels of 16 bytes, and a copy from a texture fills at most
    // 2^31 - 1 bytes (its size argument is a GLsizei); a software renderer's buffers live in
    // system memory, of which a buffer may take half at most.
    std::uint64_t buffer_size = static_cast<std::uint64_t>(gl_uint(GL_MAX_TEXTURE_BUFFER_SIZE)) * 16;
    // The product above is taken in 64 bits because it can pass 2^32. With 134217728 texels it is
    // 2147483648, which this line lowers to 2147483392, the largest multiple of 256 below 2^31. On
    // a machine with 2 GiB of memory the next line then lowers it to 1073741824.
    buffer_size = std::min<std::uint64_t>(buffer_size, 0x7fffff00);
    if (const std::uint64_t memory = physical_memory(); memory > 0) buffer_size = std::min(buffer_size, memory / 2);
    limits.max_buffer_size = buffer_size;
    return limits;
}

std::string gl_string(GLenum name) {
    const auto* text = glGetString(name);
    // glGetString returns null on an error, and building a std::string from null is undefined.
    return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

namespace detail {

// Needs an OpenGL context current on the calling thread and overwrites both arguments completely.
// The driver text is the GL_VERSION string.
void describe_current_context(Limits& limits, AdapterInfo& info) {
    limits = query_limits();
    info.vendor = gl_string(GL_VENDOR);
    info.renderer = gl_string(GL_RENDERER);
    info.driver = gl_string(GL_VERSION);
    info.backend = "OpenGL";
}

}  // namespace detail

std::uint32_t texel_size(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm: return 4;
        case TextureFormat::Rgba16Float: return 8;
        case TextureFormat::Rgba32Float: return 16;
        case TextureFormat::R16Float: return 2;
        case TextureFormat::R32Float: return 4;
    }
    return 4;
}

std::string_view format_name(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm: return "rgba8unorm";
        case TextureFormat::Rgba16Float: return "rgba16float";
        case TextureFormat::Rgba32Float: return "rgba32float";
        case TextureFormat::R16Float: return "r16float";
        case TextureFormat::R32Float: return "r32float";
    }
    return "unknown";
}

Limits Limits::min(const Limits& a, const Limits& b) {
    // Begins with the default values, so a field added to Limits but not here would silently come
    // out as its default rather than the smaller of the two.
    Limits m;
    m.max_texture_dimension_1d = std::min(a.max_texture_dimension_1d, b.max_texture_dimension_1d);
    m.max_texture_dimension_2d = std::min(a.max_texture_dimension_2d, b.max_texture_dimension_2d);
    m.max_texture_dimension_3d = std::min(a.max_texture_dimension_3d, b.max_texture_dimension_3d);
    m.max_texture_array_layers = std::min(a.max_texture_array_layers, b.max_texture_array_layers);
    m.max_bind_groups = std::min(a.max_bind_groups, b.max_bind_groups);
    m.max_sampled_textures_per_shader_stage =
        std::min(a.max_sampled_textures_per_shader_stage, b.max_sampled_textures_per_shader_stage);
    m.max_samplers_per_shader_stage = std::min(a.max_samplers_per_shader_stage, b.max_samplers_per_shader_stage);
    m.max_uniform_buffers_per_shader_stage =
        std::min(a.max_uniform_buffers_per_shader_stage, b.max_uniform_buffers_per_shader_stage);
    m.max_uniform_buffer_binding_size =
        std::min(a.max_uniform_buffer_binding_size, b.max_uniform_buffer_binding_size);
    m.max_buffer_size = std::min(a.max_buffer_size, b.max_buffer_size);
    m.max_color_attachments = std::min(a.max_color_attachments, b.max_color_attachments);
    return m;
}

// Checks in table order and stops at the first excess; equal values fit. The message is written
// only on failure, so first_excess keeps its old content when the result is true. A wanted 2D size
// of 16384 against 8192 gives "maxTextureDimension2D of 16384 exceeds the adapter's 8192". A new
// limit needs a row in the table to be enforced.
bool Limits::fits_within(const Limits& available, std::string* first_excess) const {
    struct Entry {
        const char* name;
        // Both numbers are widened to 64 bits so that 32-bit and 64-bit limits share one table and
        // one comparison.
        std::uint64_t wanted;
        std::uint64_t offered;
    };
    const Entry entries[] = {
        {"maxTextureDimension1D", max_texture_dimension_1d, available.max_texture_dimension_1d},
        {"maxTextureDimension2D", max_texture_dimension_2d, available.max_texture_dimension_2d},
        {"maxTextureDimension3D", max_texture_dimension_3d, available.max_texture_dimension_3d},
        {"maxTextureArrayLayers", max_texture_array_layers, available.max_texture_array_layers},
        {"maxBindGroups", max_bind_groups, available.max_bind_groups},
        {"maxSampledTexturesPerShaderStage", max_sampled_textures_per_shader_stage,
         available.max_sampled_textures_per_shader_stage},
        {"maxSamplersPerShaderStage", max_samplers_per_shader_stage, available.max_samplers_per_shader_stage},
        {"maxUniformBuffersPerShaderStage", max_uniform_buffers_per_shader_stage,
         available.max_uniform_buffers_per_shader_stage},
        {"maxUniformBufferBindingSize", max_uniform_buffer_binding_size, available.max_uniform_buffer_binding_size},
        {"maxBufferSize", max_buffer_size, available.max_buffer_size},
        {"maxColorAttachments", max_color_attachments, available.max_color_attachments},
    };
    for (const auto& e : entries) {
        if (e.wanted > e.offered) {
            if (first_excess) *first_excess = fmt::format("{} of {} exceeds the adapter's {}", e.name, e.wanted, e.offered);
            return false;
        }
    }
    return true;
}

std::string AdapterInfo::text() const { return fmt::format("{} ({}), {} {}", renderer, vendor, backend, driver); }

// Only stores the descriptor; EGL is first touched in request_adapter, so creating an instance
// cannot report a missing driver.
Instance Instance::create(const InstanceDescriptor& descriptor) {
    Instance instance;
    instance.descriptor_ = descriptor;
    return instance;
}

std::optional<Adapter> Instance::request_adapter(const RequestAdapterOptions&) const {
    // With EGL_NO_DISPLAY this asks for the client extensions, which can be read before any
    // display exists.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        logger()->error("no adapter: EGL has no surfaceless platform");
        return std::nullopt;
    }
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    // Initialising a display that is already initialised succeeds, so repeated adapter requests
    // are fine.
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        logger()->error("no adapter: the surfaceless EGL display does not initialise (0x{:x})", eglGetError());
        return std::nullopt;
    }
    // The display is never terminated: EGL hands every caller the same one, so terminating it
    // would end the contexts of every other device of the process.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // Without this extension a context has to name a real configuration, so one is chosen. The
    // choice is stored in the adapter, and request_device creates its root context with the same
    // one.
    if (!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        // eglChooseConfig can succeed with no match, so the count has to be checked as well.
        if (!eglChooseConfig(display, attributes, &config, 1, &count) || count == 0) {
            logger()->error("no adapter: no OpenGL configuration on the surfaceless display");
            return std::nullopt;
        }
    }

    auto state = std::make_shared<detail::AdapterState>();
    state->display = display;
    state->config = config;
    {
        // Declared before the probe exists, so its destructor runs after the probe is gone on each
        // way out of this block, and a caller with its own current context gets it back.
        CurrentContextGuard keep;
        EGLContext probe = detail::create_context(display, config, EGL_NO_CONTEXT);
        if (probe == EGL_NO_CONTEXT) {
            logger()->error("no adapter: no OpenGL 4.5 core context (0x{:x})", eglGetError());
            return std::nullopt;
        }
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, probe)) {
            // The error is read before the probe is destroyed, because the next EGL call replaces
            // it.
            logger()->error("no adapter: the OpenGL context cannot be made current (0x{:x})", eglGetError());
            eglDestroyContext(display, probe);
            return std::nullopt;
        }
        detail::describe_current_context(state->limits, state->info);
        // A context that is still current is only marked for deletion by eglDestroyContext, so the
        // probe is released first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, probe);
    }
    // The cap can only lower a limit: 16384 with a cap of 512 becomes 512, while a cap of 32768
    // leaves 16384. Fields the cap does not set hold WebGPU's defaults and limit the adapter too.
    if (descriptor_.adapter_limit_cap) state->limits = Limits::min(state->limits, *descriptor_.adapter_limit_cap);
    return Adapter(std::move(state));
}

const Limits& Adapter::limits() const { return state_->limits; }
const AdapterInfo& Adapter::info() const { return state_->info; }

std::expected<std::shared_ptr<Device>, GpuError> Adapter::request_device(const DeviceDescriptor& descriptor) const {
    keep_freed_heap();
    // Omitting the limits still demands the defaults, so an adapter offering 2D textures of only
    // 4096 refuses such a request; the caller must then pass smaller limits. The device records
    // the required values, not the adapter's larger ones.
    const Limits required = descriptor.required_limits.value_or(Limits::defaults());
    std::string excess;
    if (!required.fits_within(state_->limits, &excess)) return std::unexpected(GpuError{"limit " + excess});
    // Shared by both kinds of device and atomic, so ids are unique across threads. Counting starts
    // at 1, and a refused request uses up no number.
    static std::atomic<std::uint64_t> next_device_id{1};
    if (state_->window_context != EGL_NO_CONTEXT) {
        // The context is adopted below as this thread's own, so a request from another thread, or
        // after the context was released, is refused before any state is made.
        if (eglGetCurrentContext() != state_->window_context)
            return std::unexpected(GpuError{"the window's context is not current on this thread"});
        auto state = std::make_shared<detail::DeviceState>();
        state->id = next_device_id++;
        state->label = descriptor.label;
        state->display = state_->display;
        state->config = state_->config;
        state->root = state_->window_context;
        // The root belongs to the window system, so the device borrows it.
        state->owns_root = false;
        state->limits = required;
        state->adopt_current(state_->window_context, state_->window_surface);
        // Device's constructor is private and open to Adapter as a friend, which std::make_shared
        // is not, hence the plain new.
        return std::shared_ptr<Device>(new Device(std::move(state)));
    }
    // Shares with no other context, so each headless device starts a separate group of objects,
    // even when two come from one adapter. It is not made current here, and the caller's current
    // context stays as it was.
    EGLContext root = detail::create_context(state_->display, state_->config, EGL_NO_CONTEXT);
    if (root == EGL_NO_CONTEXT)
        return std::unexpected(GpuError{fmt::format("no OpenGL 4.5 core context (EGL error 0x{:x})", eglGetError())});

    auto state = std::make_shared<detail::DeviceState>();
    state->id = next_device_id++;
    state->label = descriptor.label;
    state->display = state_->display;
    state->config = state_->config;
    state->root = root;
    state->limits = required;
    return std::shared_ptr<Device>(new Device(std::move(state)));
}

}  // namespace vantorel::gpu
