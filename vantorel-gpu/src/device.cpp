/*
 * Manages the device's OpenGL side: a context for each thread that uses it, the objects behind the
 * handles, and buffer mapping. Code that touches OpenGL first calls DeviceState::make_current,
 * which finds or creates the calling thread's context; publish() leaves a fence after a thread's
 * work, and wait_for_others() makes another context's later commands wait for it. Objects that
 * fail to build usually come back as handles whose OpenGL name is 0, which valid() reports. A map
 * started by map_async is completed by poll() on the same thread. One mutex covers the contexts,
 * pending maps, shader cache and last error, while compile_mutex lets one thread compile or link
 * at a time.
 */
#include <algorithm>
#include <atomic>
#include <cstring>

#include <fmt/format.h>

#include "state.hpp"

namespace vantorel::gpu {

namespace detail {

DeviceState::~DeviceState() {
    for (auto& map : pending_maps)
        if (map.callback) map.callback(MapStatus::Aborted);
    EGLContext current = eglGetCurrentContext();
    for (auto& [thread, context] : contexts) {
        // A borrowed context belongs to the window code and is not destroyed. Just the two objects
        // added to it are deleted, and only while it is current, since OpenGL calls act on the
        // current context.
        if (context->borrowed) {
            if (context->context == current) {
                glDeleteVertexArrays(1, &context->vao);
                glDeleteFramebuffers(1, &context->fbo);
            }
            continue;
        }
        // EGL puts off destroying a context that is current, so it is released first.
        if (context->context == current) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // Contexts current on other threads are freed by EGL once released there.
        eglDestroyContext(display, context->context);
    }
    if (root != EGL_NO_CONTEXT && owns_root) eglDestroyContext(display, root);
}

namespace {

// This thread's last current context, so that most calls need no lock.
struct CurrentCache {
    // 0 marks an empty cache, so a device id must not be 0, or make_current would follow the null
    // pointer. An id is compared and not an address, because a new device could reuse the address
    // of a destroyed one.
    std::uint64_t device_id = 0;
    ThreadContext* context = nullptr;
};
thread_local CurrentCache current_cache;
// Tells set_up_thread_context not to add to the list below while its destructor walks it.
thread_local bool thread_exiting = false;

// Releases this thread's contexts when the thread ends.
struct ThreadExit {
    // Weak, so that a running thread does not keep a device alive.
    std::vector<std::weak_ptr<DeviceState>> devices;
    ~ThreadExit() {
        thread_exiting = true;
        for (auto& device : devices)
            if (auto d = device.lock()) d->release_thread();
    }
};
thread_local ThreadExit thread_exit;

}  // namespace

// Shader compile and link failures are reported with the object's label where they happen.
static void GLAPIENTRY report_gl_error(GLenum source, GLenum type, GLuint, GLenum, GLsizei length,
                                       const GLchar* message, const void* device) {
    if (source != GL_DEBUG_SOURCE_API || type != GL_DEBUG_TYPE_ERROR) return;
    // The pointer handed to glDebugMessageCallback in set_up_thread_context.
    auto* state = static_cast<DeviceState*>(const_cast<void*>(device));
    // Without a positive length the message is measured as a null-terminated string.
    state->error(state->label, "OpenGL: " + std::string(message, length > 0 ? static_cast<std::size_t>(length) : std::strlen(message)));
}

// Prepares a context that is already current on this thread. Vertex arrays and framebuffers are
// not shared between contexts, so each context gets its own pair.
void DeviceState::set_up_thread_context(ThreadContext& slot) {
    ++contexts_alive;
    glCreateVertexArrays(1, &slot.vao);
    glCreateFramebuffers(1, &slot.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Errors the driver finds despite the layer's own checks reach the log and the count.
    glEnable(GL_DEBUG_OUTPUT);
    // Everything is silenced first and API errors are then let through; in the reverse order this
    // call would mute them as well.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    glDebugMessageControl(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageCallback(report_gl_error, this);
    // A context made while the thread ends lives until the device does.
    if (!thread_exiting) thread_exit.devices.push_back(weak_from_this());
}

// Registers a context that the caller has already made current on this thread, such as a window's.
// It is marked as borrowed, so the device does not destroy it. If the thread already has a
// context, that one is returned and the arguments are ignored.
ThreadContext* DeviceState::adopt_current(EGLContext context, EGLSurface surface) {
    std::lock_guard lock(mutex);
    auto& slot = contexts[std::this_thread::get_id()];
    if (slot) return slot.get();
    slot = std::make_unique<ThreadContext>();
    slot->context = context;
    slot->surface = surface;
    slot->borrowed = true;
    set_up_thread_context(*slot);
    current_cache = {id, slot.get()};
    return slot.get();
}

// Returns the calling thread's context after making it current, creating it on first use, or null
// on failure, which callers have to handle. The shortcut also asks EGL what is current, because
// other code on the thread may have switched contexts since.
ThreadContext* DeviceState::make_current() {
    // The id is compared first: until it matches, the cached pointer may be null or belong to
    // another device.
    if (current_cache.device_id == id && eglGetCurrentContext() == current_cache.context->context)
        return current_cache.context;

    std::lock_guard lock(mutex);
    // The lookup inserts an empty entry for a new thread, which the code below must fill or
    // remove.
    auto& slot = contexts[std::this_thread::get_id()];
    if (!slot) {
        EGLContext context = create_context(display, config, root);
        if (context == EGL_NO_CONTEXT) {
            // The loops over contexts follow the entries without a null test, so an empty one must
            // not stay behind.
            contexts.erase(std::this_thread::get_id());
            // Logged directly, because error() would lock the mutex that is held here.
            logger()->error("device \"{}\": no context for this thread (EGL error 0x{:x})", label, eglGetError());
            return nullptr;
        }
        slot = std::make_unique<ThreadContext>();
        slot->context = context;
        // Made current without a surface, since passes draw into framebuffer objects.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        set_up_thread_context(*slot);
    } else {
        // The bound API is a setting of the thread that other code may have changed.
        eglBindAPI(EGL_OPENGL_API);
        // An adopted context is made current again with the surface it was adopted with.
        if (!eglMakeCurrent(display, slot->surface, slot->surface, slot->context)) {
            logger()->error("device \"{}\": context cannot be made current (EGL error 0x{:x})", label, eglGetError());
            return nullptr;
        }
    }
    // Reached only on success, so a failed attempt is not cached.
    current_cache = {id, slot.get()};
    return slot.get();
}

// Gives up the calling thread's context and cancels the maps it started. ThreadExit calls this
// when the thread ends; a thread without a context returns early.
void DeviceState::release_thread() {
    // Lives outside the locked block, as dropping the last reference to a buffer runs a destructor
    // that can lock the mutex through make_current.
    std::vector<PendingMap> aborted;
    {
        std::lock_guard lock(mutex);
        auto it = contexts.find(std::this_thread::get_id());
        if (it == contexts.end()) return;
        ThreadContext* context = it->second.get();
        eglBindAPI(EGL_OPENGL_API);
        if (eglMakeCurrent(display, context->surface, context->surface, context->context)) {
            // Other contexts will no longer find this one's fence, so its work has to be complete
            // before the entry goes.
            glFinish();
            if (context->fence) glDeleteSync(context->fence);
            for (auto map = pending_maps.begin(); map != pending_maps.end();) {
                // poll() handles just the maps started on its own thread, so after this thread
                // ends no call would complete them.
                if (map->thread == std::this_thread::get_id()) {
                    glDeleteSync(map->fence);
                    aborted.push_back(std::move(*map));
                    map = pending_maps.erase(map);
                } else {
                    ++map;
                }
            }
            // The window's context stays current on its thread for the window system.
            if (!context->borrowed) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (!context->borrowed) eglDestroyContext(display, context->context);
        // The waited table is keyed by context address, and the erase below frees that address.
        for (auto& [thread, other] : contexts) other->waited.erase(context);
        contexts.erase(it);
        --contexts_alive;
        // The cache would otherwise point to the freed context.
        current_cache = {};
    }
    // Callbacks run without the lock, because they may call back into the device. The pending flag
    // is cleared first, so that a callback sees the buffer as free.
    for (auto& map : aborted) {
        map.buffer->map_pending = false;
        if (map.callback) map.callback(MapStatus::Aborted);
    }
}

// Ends a batch of work with a fence that other contexts can wait for. Call it after the commands
// it should cover.
void DeviceState::publish(ThreadContext& context) {
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // A fence still sitting in this context's queue might not be signalled, and a context waiting
    // for it would hang.
    glFlush();
    std::lock_guard lock(mutex);
    // The new fence covers the older work too. OpenGL keeps a deleted fence until the waits
    // already issued on it are done.
    if (context.fence) glDeleteSync(context.fence);
    context.fence = fence;
    // Serials grow across the whole device, which lets wait_for_others tell a new fence from one
    // it has seen.
    context.fence_serial = next_serial++;
}

// Makes later commands of this context run after the work other contexts have published. The wait
// takes place in the GPU's queue and does not block the calling thread.
void DeviceState::wait_for_others(ThreadContext& context) {
    std::lock_guard lock(mutex);
    for (const auto& [thread, other] : contexts) {
        if (other.get() == &context || !other->fence) continue;
        // The serial of the last fence waited for, 0 for a context not met before. With 5 stored
        // and a fence of serial 7, the wait is issued and 7 is stored; further calls skip that
        // context until it publishes again.
        auto& waited = context.waited[other.get()];
        if (waited >= other->fence_serial) continue;
        glWaitSync(other->fence, 0, GL_TIMEOUT_IGNORED);
        waited = other->fence_serial;
    }
}

// Counts, logs and remembers an error. It locks the mutex, so it must be called without holding
// it.
void DeviceState::error(std::string_view object_label, const std::string& message) {
    // Raised outside the lock, which works because the counter is atomic.
    ++errors;
    logger()->error("\"{}\": {}", object_label, message);
    std::lock_guard lock(mutex);
    last_error = fmt::format("\"{}\": {}", object_label, message);
}

TextureState::~TextureState() {
    // The last reference may be dropped on any thread, so a context is made current here first.
    // Should that fail, the OpenGL name is not deleted, though the live count below still falls.
    if (id && device->make_current()) glDeleteTextures(1, &id);
    if (id) --device->textures_alive;
}

SamplerState::~SamplerState() {
    if (id && device->make_current()) glDeleteSamplers(1, &id);
}

BufferState::~BufferState() {
    // A buffer that failed to build was not counted as alive, so it must not lower the count.
    if (!id) return;
    if (device->make_current()) {
        // Pointers handed out by mapped_range end here.
        if (mapped) glUnmapNamedBuffer(id);
        glDeleteBuffers(1, &id);
    }
    --device->buffers_alive;
}

RenderPipelineState::~RenderPipelineState() {
    if (program && device->make_current()) glDeleteProgram(program);
}

}  // namespace detail

namespace {

using detail::logger;

GLenum gl_address(AddressMode mode) {
    switch (mode) {
        case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
        case AddressMode::Repeat: return GL_REPEAT;
        case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    }
    // Reached just for a value outside the enumeration.
    return GL_CLAMP_TO_EDGE;
}

// OpenGL folds the filter between mip levels into the minification filter, so the two modes select
// one of four constants. Linear with a nearest mip filter gives GL_LINEAR_MIPMAP_NEAREST.
GLenum gl_min_filter(FilterMode min, FilterMode mip) {
    if (min == FilterMode::Linear) return mip == FilterMode::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    return mip == FilterMode::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

std::string shader_info_log(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the terminating null and is 0 when there is no log; at least
    // one byte keeps the buffer usable. The terminator and trailing line breaks are trimmed
    // afterwards.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

// Same steps as shader_info_log, with the queries OpenGL has for programs.
std::string program_info_log(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

void label_object(GLenum kind, GLuint id, std::string_view label) {
    // The length is passed because a string_view need not end in a null. An empty label is
    // skipped.
    if (!label.empty()) glObjectLabel(kind, id, static_cast<GLsizei>(label.size()), label.data());
}

}  // namespace

// ----- handles -----

bool Texture::valid() const { return state_ && state_->id != 0; }
// A view is another handle to the same state: it covers the whole texture and keeps it alive.
TextureView Texture::create_view() const {
    TextureView view;
    view.state_ = state_;
    return view;
}
// Reads the descriptor, so a texture that failed to build still reports the size asked for; just
// an empty handle gives 0.
std::uint32_t Texture::width() const { return state_ ? state_->descriptor.size.width : 0; }
std::uint32_t Texture::height() const { return state_ ? state_->descriptor.size.height : 0; }
// An empty handle also answers Rgba8Unorm, so the format alone does not show that a texture
// exists.
TextureFormat Texture::format() const { return state_ ? state_->descriptor.format : TextureFormat::Rgba8Unorm; }
TextureUsageFlags Texture::usage() const { return state_ ? state_->descriptor.usage : 0; }
std::string_view Texture::label() const { return state_ ? std::string_view(state_->descriptor.label) : ""; }
// 0 means an empty handle; create_texture counts from 1.
std::uint64_t Texture::serial() const { return state_ ? state_->serial : 0; }

bool TextureView::valid() const { return state_ && state_->id != 0; }
Texture TextureView::texture() const {
    Texture texture;
    texture.state_ = state_;
    return texture;
}

bool Sampler::valid() const { return state_ && state_->id != 0; }
// Layouts and bind groups have no OpenGL object of their own, so having state is enough.
bool BindGroupLayout::valid() const { return state_ != nullptr; }
bool BindGroup::valid() const { return state_ != nullptr; }
bool PipelineLayout::valid() const { return state_ != nullptr; }
bool ShaderModule::valid() const { return state_ && state_->shader != 0; }
bool RenderPipeline::valid() const { return state_ && state_->program != 0; }

bool Buffer::valid() const { return state_ && state_->id != 0; }
std::uint64_t Buffer::size() const { return state_ ? state_->descriptor.size : 0; }
BufferUsageFlags Buffer::usage() const { return state_ ? state_->descriptor.usage : 0; }

// Queues a map and returns at once. The buffer becomes readable when poll(), called on this same
// thread, finds the fence signalled and runs the callback. Validation and context failures call
// the callback before returning.
void Buffer::map_async(MapMode, std::uint64_t offset, std::uint64_t size, std::function<void(MapStatus)> callback) const {
    if (!state_) {
        if (callback) callback(MapStatus::ValidationError);
        return;
    }
    auto& device = *state_->device;
    const auto& d = state_->descriptor;
    std::string problem;
    // The range test subtracts instead of adding, so huge values cannot wrap: offset 96 and size 8
    // in a 100-byte buffer fail because 8 > 4. The offset has to be compared first, or the
    // subtraction itself could wrap.
    if (!state_->id) problem = "map of an invalid buffer";
    else if (!(d.usage & buffer_usage::map_read)) problem = "map of a buffer without MAP_READ usage";
    else if (state_->map_pending || state_->mapped) problem = "map of a buffer that is mapped or being mapped";
    else if (offset % 8 != 0 || size % 4 != 0 || offset > d.size || size > d.size - offset)
        problem = fmt::format("map range {}+{} outside the buffer of {} bytes or misaligned", offset, size, d.size);
    if (!problem.empty()) {
        device.error(d.label, problem);
        if (callback) callback(MapStatus::ValidationError);
        return;
    }
    auto* context = device.make_current();
    if (!context) {
        if (callback) callback(MapStatus::Aborted);
        return;
    }
    // The fence follows every command this context submitted; a submit of another context was
    // already waited on by the commands that wrote this buffer.
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Sends the fence to the GPU now, so that a poll that does not wait can find it signalled.
    glFlush();
    // Blocks a second map of this buffer until poll(), unmap() or the end of the thread clears it.
    state_->map_pending = true;
    std::lock_guard lock(device.mutex);
    // The entry shares the buffer's state, so the buffer outlives its handles while the map is
    // pending. The thread id tells poll() whose map it is.
    device.pending_maps.push_back({state_, offset, size, fence, std::move(callback), std::this_thread::get_id()});
}

// Offsets count from the start of the buffer, not of the mapped part. With bytes 64 to 96 mapped,
// offset 80 and size 16 give a span starting 16 bytes into the mapping, while size 20 gives an
// empty one. The span is valid until unmap().
std::span<const std::byte> Buffer::mapped_range(std::uint64_t offset, std::uint64_t size) const {
    if (!state_ || !state_->mapped) return {};
    if (offset < state_->mapped_offset || offset - state_->mapped_offset > state_->mapped_size ||
        size > state_->mapped_size - (offset - state_->mapped_offset))
        return {};
    return {state_->mapped + (offset - state_->mapped_offset), static_cast<std::size_t>(size)};
}

// Ends a mapping or cancels one still pending, whose callback then gets Aborted. Without a context
// nothing changes.
void Buffer::unmap() const {
    if (!state_ || !state_->id) return;
    auto& device = *state_->device;
    if (!device.make_current()) return;
    if (state_->map_pending) {
        // Taken out under the lock and called after it is released, since the callback may use the
        // device again.
        std::function<void(MapStatus)> callback;
        {
            std::lock_guard lock(device.mutex);
            auto it = std::find_if(device.pending_maps.begin(), device.pending_maps.end(),
                                   [&](const detail::PendingMap& m) { return m.buffer == state_; });
            if (it != device.pending_maps.end()) {
                callback = std::move(it->callback);
                glDeleteSync(it->fence);
                device.pending_maps.erase(it);
            }
        }
        state_->map_pending = false;
        if (callback) callback(MapStatus::Aborted);
    }
    if (state_->mapped) glUnmapNamedBuffer(state_->id);
    // From here on mapped_range returns empty spans.
    state_->mapped = nullptr;
    state_->mapped_offset = state_->mapped_size = 0;
}

// ----- device -----

Device::Device(std::shared_ptr<detail::DeviceState> state)
    : state_(std::move(state)), queue_(new Queue(state_)) {}

Device::~Device() = default;

const Limits& Device::limits() const { return state_->limits; }
std::string_view Device::label() const { return state_->label; }
std::shared_ptr<Queue> Device::queue() const { return queue_; }

DeviceStats Device::stats() const {
    // The counters are loaded one after another, so with other threads at work the figures may
    // stem from slightly different moments.
    return {state_->textures_created.load(), state_->textures_alive.load(), state_->buffers_created.load(),
            state_->buffers_alive.load(),    state_->pipelines_created.load(), state_->shader_compiles.load(),
            state_->errors.load(),           state_->contexts_alive.load()};
}

std::string Device::last_error() const {
    // Returns a copy made under the lock, as another thread may be replacing the string.
    std::lock_guard lock(state_->mutex);
    return state_->last_error;
}

// Returns a handle with state in each case. After a failure the id stays 0, so valid() is false
// while the descriptor and serial can still be read.
Texture Device::create_texture(const TextureDescriptor& descriptor) {
    // Process-wide, so no two textures of any device ever share one.
    static std::atomic<std::uint64_t> serials{0};
    auto state = std::make_shared<detail::TextureState>();
    state->device = state_;
    state->descriptor = descriptor;
    // The counter starts at 0, so the first texture gets 1 and 0 stays free for empty handles.
    state->serial = serials.fetch_add(1, std::memory_order_relaxed) + 1;
    Texture texture;
    texture.state_ = state;

    const auto& size = descriptor.size;
    const std::uint32_t limit = state_->limits.max_texture_dimension_2d;
    std::string problem;
    if (size.width == 0 || size.height == 0) problem = "texture with a zero side";
    else if (size.width > limit || size.height > limit)
        problem = fmt::format("texture of {} x {} exceeds the device's maximum side {}", size.width, size.height, limit);
    else if (size.depth_or_array_layers != 1) problem = "only single-layer 2D textures are supported";
    else if (descriptor.sample_count != 1) problem = "only single-sample textures are supported";
    else if (descriptor.mip_level_count == 0 || descriptor.mip_level_count > 32) problem = "mip level count out of range";
    else if (descriptor.usage == 0) problem = "texture without usage";
    if (!problem.empty()) {
        state_->error(descriptor.label, problem);
        return texture;
    }
    if (!state_->make_current()) return texture;
    GLuint id = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &id);
    // Allocates immutable storage for the mip levels; size and format cannot change afterwards.
    glTextureStorage2D(id, static_cast<GLsizei>(descriptor.mip_level_count),
                       detail::gl_format(descriptor.format).internal_format, static_cast<GLsizei>(size.width),
                       static_cast<GLsizei>(size.height));
    // Only a failed allocation is handled here; other API errors reach the log through
    // report_gl_error.
    if (glGetError() == GL_OUT_OF_MEMORY) {
        glDeleteTextures(1, &id);
        state_->error(descriptor.label, "out of memory creating the texture");
        return texture;
    }
    label_object(GL_TEXTURE, id, descriptor.label);
    // Set once the storage exists. The destructor deletes and uncounts just textures with an id,
    // which keeps the counts in step.
    state->id = id;
    ++state_->textures_created;
    ++state_->textures_alive;
    return texture;
}

Sampler Device::create_sampler(const SamplerDescriptor& descriptor) {
    auto state = std::make_shared<detail::SamplerState>();
    state->device = state_;
    state->label = descriptor.label;
    Sampler sampler;
    sampler.state_ = state;
    // Without a context the sampler keeps id 0 and is not valid.
    if (!state_->make_current()) return sampler;
    GLuint id = 0;
    glCreateSamplers(1, &id);
    glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, descriptor.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, gl_min_filter(descriptor.min_filter, descriptor.mipmap_filter));
    glSamplerParameteri(id, GL_TEXTURE_WRAP_S, gl_address(descriptor.address_mode_u));
    glSamplerParameteri(id, GL_TEXTURE_WRAP_T, gl_address(descriptor.address_mode_v));
    glSamplerParameteri(id, GL_TEXTURE_WRAP_R, gl_address(descriptor.address_mode_w));
    glSamplerParameterf(id, GL_TEXTURE_MIN_LOD, descriptor.lod_min_clamp);
    glSamplerParameterf(id, GL_TEXTURE_MAX_LOD, descriptor.lod_max_clamp);
    // 1 is OpenGL's default and means no anisotropic filtering, so it needs no call.
    if (descriptor.max_anisotropy > 1)
        glSamplerParameterf(id, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(descriptor.max_anisotropy));
    label_object(GL_SAMPLER, id, descriptor.label);
    state->id = id;
    return sampler;
}

namespace {

// Builds the state that both buffer creators share and checks the descriptor. The state is
// returned even when a problem is found, so that the caller can report it and hand back an invalid
// buffer with a readable descriptor.
std::shared_ptr<detail::BufferState> new_buffer_state(const std::shared_ptr<detail::DeviceState>& device,
                                                      const BufferDescriptor& descriptor, std::string& problem) {
    auto state = std::make_shared<detail::BufferState>();
    state->device = device;
    state->descriptor = descriptor;
    // The usage test masks out the two flags allowed together: MAP_READ with COPY_DST leaves 0 and
    // passes, MAP_READ with UNIFORM leaves a bit and fails.
    if (descriptor.size > device->limits.max_buffer_size)
        problem = fmt::format("buffer of {} bytes exceeds the device's maximum {}", descriptor.size,
                              device->limits.max_buffer_size);
    else if (descriptor.usage == 0)
        problem = "buffer without usage";
    else if ((descriptor.usage & buffer_usage::map_read) &&
             (descriptor.usage & ~(buffer_usage::map_read | buffer_usage::copy_dst)))
        problem = "a MAP_READ buffer may only have COPY_DST besides";
    return state;
}

}  // namespace

Buffer Device::create_buffer(const BufferDescriptor& descriptor) {
    std::string problem;
    Buffer buffer;
    buffer.state_ = new_buffer_state(state_, descriptor, problem);
    if (!problem.empty()) {
        state_->error(descriptor.label, problem);
        return buffer;
    }
    if (!state_->make_current()) return buffer;
    GLuint id = 0;
    glCreateBuffers(1, &id);
    // Immutable storage fixes its access at creation, so a buffer made without the read bit could
    // not be mapped by poll() later.
    const GLbitfield flags = (descriptor.usage & buffer_usage::map_read) ? GL_MAP_READ_BIT | GL_CLIENT_STORAGE_BIT : 0;
    // OpenGL refuses storage of size 0, so at least 4 bytes are allocated. The descriptor keeps
    // the size asked for, and size() still returns 0 for an empty buffer.
    glNamedBufferStorage(id, static_cast<GLsizeiptr>(std::max<std::uint64_t>(descriptor.size, 4)), nullptr, flags);
    if (glGetError() == GL_OUT_OF_MEMORY) {
        glDeleteBuffers(1, &id);
        state_->error(descriptor.label, "out of memory creating the buffer");
        return buffer;
    }
    label_object(GL_BUFFER, id, descriptor.label);
    buffer.state_->id = id;
    ++state_->buffers_created;
    ++state_->buffers_alive;
    return buffer;
}

// Creates a buffer that is filled at allocation, which spares a separate upload. The size comes
// from the contents.
Buffer Device::create_buffer_init(const BufferInitDescriptor& descriptor) {
    std::string problem;
    Buffer buffer;
    BufferDescriptor plain{descriptor.label, descriptor.contents.size(), descriptor.usage};
    buffer.state_ = new_buffer_state(state_, plain, problem);
    if (!problem.empty()) {
        state_->error(descriptor.label, problem);
        return buffer;
    }
    auto* context = state_->make_current();
    if (!context) return buffer;
    GLuint id = 0;
    glCreateBuffers(1, &id);
    // Must live until the storage call below has copied from it.
    std::vector<std::byte> padded;
    const void* data = descriptor.contents.data();
    if (descriptor.contents.size() < 4) {  // OpenGL buffers are never empty
        // Three bytes of contents become those three and a zero, so the call does not read past
        // the caller's data.
        padded.assign(4, std::byte{0});
        std::copy(descriptor.contents.begin(), descriptor.contents.end(), padded.begin());
        data = padded.data();
    }
    const GLbitfield flags = (descriptor.usage & buffer_usage::map_read) ? GL_MAP_READ_BIT | GL_CLIENT_STORAGE_BIT : 0;
    glNamedBufferStorage(id, static_cast<GLsizeiptr>(std::max<std::size_t>(descriptor.contents.size(), 4)), data, flags);
    label_object(GL_BUFFER, id, descriptor.label);
    buffer.state_->id = id;
    ++state_->buffers_created;
    ++state_->buffers_alive;
    return buffer;
}

// Sorts the entries by binding and numbers uniforms and textures separately from 0. Bindings 0
// uniform, 1 texture, 2 sampler and 3 texture give uniform slot 0 and texture slots 0 and 1. The
// counts left behind are what bind_groups adds up for the groups that follow. An error returns an
// empty handle.
BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) {
    auto state = std::make_shared<detail::BindGroupLayoutState>();
    state->label = descriptor.label;
    auto entries = descriptor.entries;
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.binding < b.binding; });
    std::uint32_t samplers = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        // Sorting has put equal bindings next to each other, so comparing with the previous entry
        // is enough.
        if (i > 0 && entries[i - 1].binding == e.binding) {
            state_->error(descriptor.label, fmt::format("binding {} appears twice", e.binding));
            return {};
        }
        std::uint32_t slot = 0;
        switch (e.type) {
            case BindingType::UniformBuffer: slot = state->uniform_count++; break;
            case BindingType::FloatTexture2D: slot = state->texture_count++; break;
            // A sampler keeps slot 0 and takes no number, because bind_groups applies it to the
            // group's texture units.
            case BindingType::FilteringSampler: ++samplers; break;
        }
        state->slots.push_back({e.type, e.binding, slot});
    }
    if (samplers > 1) {
        state_->error(descriptor.label, "a bind group layout holds at most one sampler (GLSL binds samplers to texture units)");
        return {};
    }
    BindGroupLayout layout;
    layout.state_ = std::move(state);
    return layout;
}

// Pairs each entry with the layout slot of the same binding and checks that kind and usage fit.
// Entries may come in another order than the layout's, as each stored resource carries its own
// slot. An error returns an empty handle, unlike textures and buffers.
BindGroup Device::create_bind_group(const BindGroupDescriptor& descriptor) {
    if (!descriptor.layout.state_) {
        state_->error(descriptor.label, "bind group without a valid layout");
        return {};
    }
    auto state = std::make_shared<detail::BindGroupState>();
    state->label = descriptor.label;
    state->layout = descriptor.layout.state_;
    const auto& slots = state->layout->slots;
    if (descriptor.entries.size() != slots.size()) {
        state_->error(descriptor.label, fmt::format("bind group has {} entries, its layout {}", descriptor.entries.size(), slots.size()));
        return {};
    }
    for (const auto& entry : descriptor.entries) {
        auto slot = std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s.binding == entry.binding; });
        if (slot == slots.end()) {
            state_->error(descriptor.label, fmt::format("binding {} is not in the layout", entry.binding));
            return {};
        }
        // Holds a copy of the slot; the branches below fill in either the buffer part or the
        // texture.
        detail::BoundResource bound{*slot, nullptr, 0, 0, nullptr};
        bool matches = false;
        if (const auto* b = std::get_if<BufferBinding>(&entry.resource)) {
            matches = slot->type == BindingType::UniformBuffer;
            // Tested only when the kind fits, so that a resource of the wrong kind gets the
            // message further down.
            if (matches && !(b->buffer.usage() & buffer_usage::uniform)) {
                state_->error(descriptor.label, fmt::format("binding {}: buffer without UNIFORM usage", entry.binding));
                return {};
            }
            bound.buffer = b->buffer.state_;
            bound.offset = b->offset;
            // Size 0 means the rest of the buffer: offset 64 in a 256-byte buffer binds 192 bytes.
            // An offset at or past the end gives 0 instead of wrapping.
            bound.size = b->size ? b->size : (b->buffer.size() > b->offset ? b->buffer.size() - b->offset : 0);
            if (matches && bound.size > state_->limits.max_uniform_buffer_binding_size) {
                state_->error(descriptor.label, fmt::format("binding {}: uniform range too large", entry.binding));
                return {};
            }
        } else if (const auto* s = std::get_if<Sampler>(&entry.resource)) {
            matches = slot->type == BindingType::FilteringSampler;
            // Kept on the group itself. The entry is still added to the resources, where
            // bind_groups passes over it because it has neither buffer nor texture.
            state->sampler = s->state_;
        } else if (const auto* v = std::get_if<TextureView>(&entry.resource)) {
            matches = slot->type == BindingType::FloatTexture2D;
            const Texture t = v->texture();
            if (matches && !(t.usage() & texture_usage::texture_binding)) {
                state_->error(descriptor.label, fmt::format("binding {}: texture \"{}\" without TEXTURE_BINDING usage",
                                                            entry.binding, t.label()));
                return {};
            }
            bound.texture = t.state_;
        }
        if (!matches) {
            state_->error(descriptor.label, fmt::format("binding {}: resource of the wrong kind", entry.binding));
            return {};
        }
        state->resources.push_back(std::move(bound));
    }
    BindGroup group;
    group.state_ = std::move(state);
    return group;
}

// The position of a layout in the list is the group index used by set_bind_group.
PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) {
    if (descriptor.bind_group_layouts.size() > state_->limits.max_bind_groups) {
        state_->error(descriptor.label, "more bind group layouts than the device allows");
        return {};
    }
    auto state = std::make_shared<detail::PipelineLayoutState>();
    state->label = descriptor.label;
    for (const auto& layout : descriptor.bind_group_layouts) {
        if (!layout.state_) {
            state_->error(descriptor.label, "pipeline layout with an invalid bind group layout");
            return {};
        }
        // Shares the layout object instead of copying it, because execute() compares these
        // pointers with those of the bind groups.
        state->groups.push_back(layout.state_);
    }
    PipelineLayout layout;
    layout.state_ = std::move(state);
    return layout;
}

// Compiles a source text once per device and stage, and reuses the result for later modules with
// the same text. The cache is searched twice: first without waiting for compilers, then again once
// compile_mutex is held.
ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& descriptor) {
    auto state = std::make_shared<detail::ShaderModuleState>();
    state->device = state_;
    state->stage = descriptor.stage;
    state->label = descriptor.label;
    ShaderModule module;
    module.state_ = state;

    std::string key;
    key.reserve(descriptor.code.size() + 1);
    // The stage is part of the key, so one text used for both stages gets two entries.
    key.push_back(descriptor.stage == ShaderStage::Vertex ? 'v' : 'f');
    key.append(descriptor.code);
    {
        std::lock_guard lock(state_->mutex);
        if (auto it = state_->shaders.find(key); it != state_->shaders.end()) {
            // May be 0 for a text that failed before; the module is then invalid without a second
            // report.
            state->shader = it->second;
            return module;
        }
    }
    if (!state_->make_current()) return module;
    // Held for the whole compilation, whereas the device's mutex is taken just for the cache
    // lookups. Other threads can go on using the device meanwhile, and error() below can lock the
    // mutex.
    std::lock_guard compiling(state_->compile_mutex);
    {
        std::lock_guard lock(state_->mutex);  // another thread may have compiled it meanwhile
        if (auto it = state_->shaders.find(key); it != state_->shaders.end()) {
            state->shader = it->second;
            return module;
        }
    }
    GLuint shader = glCreateShader(descriptor.stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* text = descriptor.code.data();
    // An explicit length, as the source text need not end in a null.
    const GLint length = static_cast<GLint>(descriptor.code.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    ++state_->shader_compiles;
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        state_->error(descriptor.label, "shader does not compile:\n" + shader_info_log(shader));
        glDeleteShader(shader);
        shader = 0;
    } else {
        label_object(GL_SHADER, shader, descriptor.label);
    }
    std::lock_guard lock(state_->mutex);
    state_->shaders.emplace(std::move(key), shader);  // a failed text is remembered, not recompiled
    state->shader = shader;
    return module;
}

// Links two modules into a program. After a failure the pipeline comes back with program 0, and
// execute() skips its draws.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& descriptor) {
    auto state = std::make_shared<detail::RenderPipelineState>();
    state->device = state_;
    state->layout = descriptor.layout.state_;
    state->format = descriptor.color_format;
    state->label = descriptor.label;
    RenderPipeline pipeline;
    pipeline.state_ = state;
    // Counts attempts, including pipelines that fail below.
    ++state_->pipelines_created;

    // A module that failed to compile was logged when it was made.
    if (!descriptor.vertex.valid() || !descriptor.fragment.valid()) return pipeline;
    // The test above has shown that both modules have state, so it can be read here.
    if (descriptor.vertex.state_->stage != ShaderStage::Vertex || descriptor.fragment.state_->stage != ShaderStage::Fragment) {
        state_->error(descriptor.label, "pipeline stages given in the wrong modules");
        return pipeline;
    }
    if (!state->layout) {
        state_->error(descriptor.label, "pipeline without a valid layout");
        return pipeline;
    }
    if (!state_->make_current()) return pipeline;
    std::lock_guard compiling(state_->compile_mutex);
    GLuint program = glCreateProgram();
    glAttachShader(program, descriptor.vertex.state_->shader);
    glAttachShader(program, descriptor.fragment.state_->shader);
    glLinkProgram(program);
    // A linked program no longer needs its shaders, and an attached shader could not be freed
    // while the program lives.
    glDetachShader(program, descriptor.vertex.state_->shader);
    glDetachShader(program, descriptor.fragment.state_->shader);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        state_->error(descriptor.label, "pipeline does not link:\n" + program_info_log(program));
        glDeleteProgram(program);
        return pipeline;
    }
    label_object(GL_PROGRAM, program, descriptor.label);
    // Set after a successful link, so a program other than 0 means the pipeline can be used.
    state->program = program;
    return pipeline;
}

CommandEncoder Device::create_command_encoder(std::string_view label) {
    CommandEncoder encoder;
    encoder.state_ = std::make_shared<detail::EncoderState>();
    encoder.state_->device = state_;
    // record() reports errors under this label, so an unnamed encoder gets a readable one.
    encoder.state_->label = label.empty() ? std::string_view("command encoder") : label;
    return encoder;
}

// Completes the maps this thread started and runs their callbacks. Returns true when none of them
// is left waiting, and false also when no context is available. With wait set it blocks until the
// GPU has reached their fences.
bool Device::poll(bool wait) {
    auto* context = state_->make_current();
    if (!context) return false;
    // Covers the thread's last published work even if no map is pending.
    if (wait && context->fence) glClientWaitSync(context->fence, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);

    // Finished maps are gathered under the lock and handled after it, because callbacks may call
    // map_async or unmap, which lock the same mutex.
    std::vector<detail::PendingMap> ready;
    bool left = false;
    {
        std::lock_guard lock(state_->mutex);
        auto& pending = state_->pending_maps;
        for (auto it = pending.begin(); it != pending.end();) {
            // Maps of other threads are left alone and do not affect the result.
            if (it->thread != std::this_thread::get_id()) {
                ++it;
                continue;
            }
            const GLenum status =
                glClientWaitSync(it->fence, GL_SYNC_FLUSH_COMMANDS_BIT, wait ? GL_TIMEOUT_IGNORED : 0);
            // A failed wait counts as finished too, so the entry does not stay in the list
            // forever; the map call below then decides the outcome.
            if (status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED || status == GL_WAIT_FAILED) {
                ready.push_back(std::move(*it));
                it = pending.erase(it);
            } else {
                left = true;
                ++it;
            }
        }
    }
    for (auto& map : ready) {
        glDeleteSync(map.fence);
        auto& buffer = *map.buffer;
        // Cleared before the callback, whatever the outcome, so that a failed map can be tried
        // again.
        buffer.map_pending = false;
        // OpenGL rejects a map of length 0, so at least one byte is mapped. mapped_size below
        // keeps the true 0, and mapped_range gives out no bytes.
        void* pointer = glMapNamedBufferRange(buffer.id, static_cast<GLintptr>(map.offset),
                                              static_cast<GLsizeiptr>(std::max<std::uint64_t>(map.size, 1)),
                                              GL_MAP_READ_BIT);
        if (!pointer) {
            state_->error(buffer.descriptor.label, "the buffer cannot be mapped");
            if (map.callback) map.callback(MapStatus::ValidationError);
            continue;
        }
        // Stored before the callback runs, so that it can already read through mapped_range.
        buffer.mapped = static_cast<const std::byte*>(pointer);
        buffer.mapped_offset = map.offset;
        buffer.mapped_size = map.size;
        if (map.callback) map.callback(MapStatus::Success);
    }
    return !left;
}

}  // namespace vantorel::gpu
