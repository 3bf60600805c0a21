/*
 * Loads ONNX models through the ONNX Runtime C API and runs them, reporting runtime failures as
 * AiError values. open_model looks up a plan by file name and returns either a session shared
 * through the process-wide cache or one built for the caller alone; both come from build_session.
 * A run has two stages: prepare turns slots into names and wraps the inputs as tensors, then
 * execute calls the runtime and copies the outputs out. Runs of a shared session take turns under
 * its mutex, while preparation happens before the lock is taken. The cache holds its own mutex
 * only for lookups and changes, not while a model is being built.
 */
#include "vantorel/ai/sessions.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "onnx_api.hpp"
#include "session_access.hpp"

namespace fs = std::filesystem;

namespace vantorel::ai::sessions {

namespace {

constexpr std::string_view kNotInitialized = "ONNX Runtime library not initialized";

// The status's message as an AiError::Runtime; the status is released.
AiError status_error(const OrtApi& api, OrtStatus* status) {
    // The message belongs to the status, so it is copied into a string before the status is
    // released.
    std::string message = api.GetErrorMessage(status);
    api.ReleaseStatus(status);
    return AiError::runtime(std::move(message));
}

// OrtStatus* -> nothing on success, else the runtime's error.
std::optional<AiError> failed(const OrtApi& api, OrtStatus* status) {
    if (!status) return std::nullopt;
    return status_error(api, status);
}

// Owns one runtime object and frees it through the release function named in the template
// argument. Callers pass &handle to a create function; if that fails the handle stays null and
// nothing is released. Copying is off because two owners would release the same object twice.
template <typename T, void (*OrtApi::*Release)(T*)>
struct Released {
    const OrtApi* api = nullptr;
    T* handle = nullptr;
    Released(const OrtApi& a) : api(&a) {}
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() {
        if (handle) (api->*Release)(handle);
    }
};

using SessionOptionsHandle = Released<OrtSessionOptions, &OrtApi::ReleaseSessionOptions>;
using MemoryInfoHandle = Released<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo>;
using TypeInfoHandle = Released<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo>;

using AppendCpuProvider = OrtStatus* (*)(OrtSessionOptions*, int);

// The CPU provider's registration is an exported function of the library, not part of the table.
AppendCpuProvider cpu_provider_entry(const OnnxRuntime& runtime) {
    // Looked up once, for the runtime of the first call, and kept for the life of the process,
    // including a null result.
    static const AppendCpuProvider entry = [&]() -> AppendCpuProvider {
        // RTLD_NOLOAD returns a handle only if the library is already loaded, so this cannot bring
        // in a second copy.
        void* handle = dlopen(runtime.library_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return nullptr;
        auto found = reinterpret_cast<AppendCpuProvider>(dlsym(handle, "OrtSessionOptionsAppendExecutionProvider_CPU"));
        dlclose(handle);  // only drops the reference taken above; the library stays loaded
        return found;
    }();
    return entry;
}

// Lists the model's input or output names in the model's own order, which is what lets resolve
// turn a position into a name.
std::expected<std::vector<std::string>, AiError> io_names(const OrtApi& api, const OrtSession* session, bool inputs) {
    std::size_t count = 0;
    if (auto error = failed(api, inputs ? api.SessionGetInputCount(session, &count)
                                        : api.SessionGetOutputCount(session, &count)))
        return std::unexpected(*error);
    OrtAllocator* allocator = nullptr;
    if (auto error = failed(api, api.GetAllocatorWithDefaultOptions(&allocator))) return std::unexpected(*error);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        if (auto error = failed(api, inputs ? api.SessionGetInputName(session, i, allocator, &name)
                                            : api.SessionGetOutputName(session, i, allocator, &name)))
            return std::unexpected(*error);
        // The runtime allocated the name, so it is copied and then handed back to the same
        // allocator. A failed free is not treated as an error, but its status still has to be
        // released.
        names.emplace_back(name);
        if (OrtStatus* status = api.AllocatorFree(allocator, name)) api.ReleaseStatus(status);
    }
    return names;
}

// Text for error messages: {1, 3, 512, 512} becomes "1 x 3 x 512 x 512", and an empty shape
// becomes "a scalar".
std::string shape_text(std::span<const std::int64_t> shape) {
    std::string text;
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? " x " : "") + std::to_string(shape[i]);
    return text.empty() ? "a scalar" : text;
}

// The number of values a shape holds; none for a negative dimension or an overflow.
std::optional<std::size_t> element_count(std::span<const std::int64_t> shape) {
    // Starting at 1 makes an empty shape hold one value, as a scalar does. {1, 3, 512, 512} gives
    // 786432.
    std::size_t count = 1;
    for (std::int64_t dim : shape) {
        if (dim < 0) return std::nullopt;
        auto size = static_cast<std::size_t>(dim);
        // The division tests for overflow before multiplying, and the zero test protects the
        // division. A zero dimension is valid and makes the count 0.
        if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return std::nullopt;
        count *= size;
    }
    return count;
}

// Turns a slot, given as a name or a zero-based position, into a name the model really has. With
// two inputs, positions 0 and 1 resolve and position 2 is an error that states the count.
std::expected<std::string, AiError> resolve(const Slot& slot, const std::vector<std::string>& names,
                                            std::string_view kind) {
    if (const auto* name = std::get_if<std::string>(&slot)) {
        if (std::find(names.begin(), names.end(), *name) == names.end())
            return std::unexpected(AiError::runtime(fmt::format("the model has no {} named \"{}\"", kind, *name)));
        return *name;
    }
    std::size_t position = std::get<std::size_t>(slot);
    if (position >= names.size()) {
        if (names.empty()) return std::unexpected(AiError::runtime(fmt::format("the model has no {}s", kind)));
        return std::unexpected(AiError::runtime(
            fmt::format("the model has no {} {} (it has {})", kind, position, names.size())));
    }
    return names[position];
}

}  // namespace

// Sole owner of the runtime session. The names are filled in once by SessionAccess::make and not
// changed afterwards, so they can be read without a lock.
struct Session::Impl {
    const OrtApi* api = nullptr;
    OrtSession* session = nullptr;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;

    Impl(const OrtApi& a, OrtSession* s) : api(&a), session(s) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { api->ReleaseSession(session); }
};

// The tensors of one run, made from the inputs' own storage; released after the run.
struct PreparedRun {
    const OrtApi* api = nullptr;
    std::vector<Input> inputs;  // owns the storage the tensors point into
    std::vector<std::string> input_names;
    std::vector<OrtValue*> input_values;
    std::vector<std::string> output_names;

    explicit PreparedRun(const OrtApi& a) : api(&a) {}
    PreparedRun(const PreparedRun&) = delete;
    PreparedRun& operator=(const PreparedRun&) = delete;
    ~PreparedRun() {
        // The destructor body runs before the members are destroyed, so the tensors go while the
        // storage they point into still exists. After a failed prepare this frees the tensors made
        // so far.
        for (OrtValue* value : input_values) api->ReleaseValue(value);
    }
};

namespace {

// Wraps the tensor's own buffer without copying it. The list must not be moved, resized or freed
// until the returned value is released, and that release is the caller's duty.
std::expected<OrtValue*, AiError> make_tensor(const OrtApi& api, const OrtMemoryInfo* memory, Tensor& tensor,
                                              std::string_view name) {
    auto count = element_count(tensor.shape);
    void* data = nullptr;
    std::size_t values = 0;
    std::size_t bytes = 0;
    ONNXTensorElementDataType type{};
    std::visit(
        [&](auto& list) {
            data = list.data();
            values = list.size();
            // sizeof and decltype do not evaluate list[0], so an empty list is fine here. A list
            // that does not hold floats is passed on as 64-bit integers.
            bytes = list.size() * sizeof(list[0]);
            type = std::is_same_v<std::decay_t<decltype(list[0])>, float> ? ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT
                                                                           : ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
        },
        tensor.values);
    // The shape and the data must agree before the runtime sees the pointer: shape 1 x 3 with four
    // values is refused here, with both counts in the message.
    if (!count || *count != values)
        return std::unexpected(AiError::runtime(fmt::format("input \"{}\" has {} values, but its shape {} holds {}",
                                                            name, values, shape_text(tensor.shape),
                                                            count ? std::to_string(*count) : "no valid count")));
    // The runtime wants a non-null pointer even for an empty tensor.
    static float empty_storage = 0.0f;
    if (!data) data = &empty_storage;
    OrtValue* value = nullptr;
    if (auto error = failed(api, api.CreateTensorWithDataAsOrtValue(memory, data, bytes, tensor.shape.data(),
                                                                    tensor.shape.size(), type, &value)))
        return std::unexpected(*error);
    return value;
}

// Copies one result into memory of its own, so the Output stays valid after the runtime's value is
// released. Only float tensors are accepted; other kinds and element types become errors.
std::expected<Output, AiError> read_output(const OrtApi& api, OrtValue* value, const std::string& name) {
    int is_tensor = 0;
    if (auto error = failed(api, api.IsTensor(value, &is_tensor))) return std::unexpected(*error);
    if (!is_tensor) return std::unexpected(AiError::runtime(fmt::format("output \"{}\" is not a tensor", name)));
    TypeInfoHandle info(api);
    if (auto error = failed(api, api.GetTensorTypeAndShape(value, &info.handle))) return std::unexpected(*error);
    ONNXTensorElementDataType type{};
    if (auto error = failed(api, api.GetTensorElementType(info.handle, &type))) return std::unexpected(*error);
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return std::unexpected(AiError::runtime(fmt::format("output \"{}\" is not a float tensor", name)));
    std::size_t rank = 0;
    if (auto error = failed(api, api.GetDimensionsCount(info.handle, &rank))) return std::unexpected(*error);
    Output output;
    // GetDimensions writes rank entries into this buffer, so it must have its full size first.
    output.shape.resize(rank);
    if (auto error = failed(api, api.GetDimensions(info.handle, output.shape.data(), rank)))
        return std::unexpected(*error);
    std::size_t count = 0;
    if (auto error = failed(api, api.GetTensorShapeElementCount(info.handle, &count))) return std::unexpected(*error);
    void* data = nullptr;
    // A tensor without elements keeps its shape and gets an empty value list; its data pointer is
    // never asked for.
    if (count > 0) {
        if (auto error = failed(api, api.GetTensorMutableData(value, &data))) return std::unexpected(*error);
        // The cast relies on the element type check above.
        const auto* first = static_cast<const float*>(data);
        output.values.assign(first, first + count);
    }
    return output;
}

}  // namespace

// The steps that reach into Session and SharedSession from outside their own members. Both kinds
// of run go through the same prepare and execute, and differ only in the locking around them.
struct SessionAccess {
    static std::expected<PreparedRun*, AiError> prepare(const Session& session, std::vector<Input>& inputs,
                                                        std::span<const Slot> outputs, PreparedRun& run);
    static std::expected<std::vector<Output>, AiError> execute(const Session& session, PreparedRun& run);
    static Session make(const OrtApi& api, OrtSession* session, std::vector<std::string> inputs,
                        std::vector<std::string> outputs);
    static const OrtApi& api(const SharedSession& shared);
    static void set_inside_run(const SharedSession& shared, std::function<void()> inside_run);
};

// Reads only the names and the API table, which stay fixed after the build, so a shared session
// may call it without its lock. On failure the run holds whatever was made so far and its
// destructor cleans up; the caller's inputs have been moved away by then.
std::expected<PreparedRun*, AiError> SessionAccess::prepare(const Session& session, std::vector<Input>& inputs,
                                                            std::span<const Slot> outputs, PreparedRun& run) {
    const Session::Impl& impl = *session.impl_;
    const OrtApi& api = *impl.api;
    // Moved before any tensor is made, because the tensors point into the vectors held by
    // run.inputs.
    run.inputs = std::move(inputs);
    for (const Slot& slot : outputs) {
        auto name = resolve(slot, impl.outputs, "output");
        if (!name) return std::unexpected(name.error());
        run.output_names.push_back(std::move(*name));
    }
    MemoryInfoHandle memory(api);
    if (auto error = failed(api, api.CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &memory.handle)))
        return std::unexpected(*error);
    for (Input& input : run.inputs) {
        auto name = resolve(input.slot, impl.inputs, "input");
        if (!name) return std::unexpected(name.error());
        auto value = make_tensor(api, memory.handle, input.tensor, *name);
        if (!value) return std::unexpected(value.error());
        // The value goes into the run at once so that its destructor owns it. Value and name are
        // added as a pair, since the runtime matches the two lists by index.
        run.input_values.push_back(*value);
        run.input_names.push_back(std::move(*name));
    }
    return &run;
}

// Runs the model on a prepared run and returns the outputs in the order they were asked for. It
// takes no lock itself; SharedSession::run holds one around it.
std::expected<std::vector<Output>, AiError> SessionAccess::execute(const Session& session, PreparedRun& run) {
    const Session::Impl& impl = *session.impl_;
    const OrtApi& api = *impl.api;
    // These pointers borrow from the strings in run, which must stay unchanged until the runtime
    // call returns.
    std::vector<const char*> input_names;
    for (const std::string& name : run.input_names) input_names.push_back(name.c_str());
    std::vector<const char*> output_names;
    for (const std::string& name : run.output_names) output_names.push_back(name.c_str());
    // A null entry asks the runtime to allocate that output. Each one it fills in is then ours to
    // release.
    std::vector<OrtValue*> values(output_names.size(), nullptr);
    auto release = [&] {
        for (OrtValue* value : values)
            if (value) api.ReleaseValue(value);
    };
    if (auto error = failed(api, api.Run(impl.session, nullptr, input_names.data(), run.input_values.data(),
                                         input_names.size(), output_names.data(), output_names.size(),
                                         values.data()))) {
        // Entries that were not filled in are still null, and release skips them.
        release();
        return std::unexpected(*error);
    }
    std::vector<Output> outputs;
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto output = read_output(api, values[i], run.output_names[i]);
        if (!output) {
            // Releases all outputs, including those already copied, because one unreadable output
            // fails the whole run.
            release();
            return std::unexpected(output.error());
        }
        outputs.push_back(std::move(*output));
    }
    release();
    return outputs;
}

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here rather than in the header because destroying or replacing the unique_ptr needs
// the complete Impl.
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

// The reference lasts as long as the session. A session that has been moved from has no Impl, so
// it must not be asked for names or run.
const std::vector<std::string>& Session::input_names() const { return impl_->inputs; }
const std::vector<std::string>& Session::output_names() const { return impl_->outputs; }

// Takes no lock, so concurrent use is the caller's concern. The local run keeps the input tensors
// alive until execute has copied the outputs.
std::expected<std::vector<Output>, AiError> Session::run(std::vector<Input> inputs, std::span<const Slot> outputs) {
    PreparedRun run(*impl_->api);
    if (auto prepared = SessionAccess::prepare(*this, inputs, outputs, run); !prepared)
        return std::unexpected(prepared.error());
    return SessionAccess::execute(*this, run);
}

// The state behind every copy of one SharedSession: copies share the same mutex and model, which
// is freed when the last copy goes.
struct SharedSession::Locked {
    std::mutex mutex;
    Session session;
    std::function<void()> inside_run;  // test seam, called with the lock held

    explicit Locked(Session s) : session(std::move(s)) {}
};

const OrtApi& SessionAccess::api(const SharedSession& shared) { return *shared.state_->session.impl_->api; }

SharedSession::SharedSession(Session session) : state_(std::make_shared<Locked>(std::move(session))) {}

std::expected<std::vector<Output>, AiError> SharedSession::run(std::vector<Input> inputs,
                                                               std::span<const Slot> outputs) const {
    // Built before the lock is taken, so resolving names and wrapping inputs does not hold up
    // other callers, and a bad input is reported without waiting.
    PreparedRun run(SessionAccess::api(*this));
    if (auto prepared = SessionAccess::prepare(state_->session, inputs, outputs, run); !prepared)
        return std::unexpected(prepared.error());
    // Declared after run, so it is destroyed first: the mutex is free again before the input
    // tensors are released.
    std::lock_guard lock(state_->mutex);
    // The mutex is not recursive, so the hook must not run this same session or call hold_runs on
    // it.
    if (state_->inside_run) state_->inside_run();
    return SessionAccess::execute(state_->session, run);
}

// Fixed when the session is built: read without the lock.
const std::vector<std::string>& SharedSession::output_names() const { return state_->session.output_names(); }

void hold_runs(const SharedSession& session, std::function<void()> inside_run) {
    SessionAccess::set_inside_run(session, std::move(inside_run));
}

void SessionAccess::set_inside_run(const SharedSession& shared, std::function<void()> inside_run) {
    // The same lock that runs take: a change waits for a run in progress and applies from the next
    // one. An empty function switches the hook off.
    std::lock_guard lock(shared.state_->mutex);
    shared.state_->inside_run = std::move(inside_run);
}

// Takes ownership of the raw session; from here on the Impl destructor releases it.
Session SessionAccess::make(const OrtApi& api, OrtSession* session, std::vector<std::string> inputs,
                            std::vector<std::string> outputs) {
    auto impl = std::make_unique<Session::Impl>(api, session);
    impl->inputs = std::move(inputs);
    impl->outputs = std::move(outputs);
    return Session(std::move(impl));
}

// Builds a new session on every call, for the cache and for the fresh route alike. The options are
// freed on each way out by their handle, while the session itself has no owner until make is
// called.
std::expected<Session, AiError> build_session(const fs::path& model, unsigned intra_op_threads, bool gpu) {
    auto runtime = init_onnx_runtime();
    if (!runtime) return std::unexpected(AiError::runtime(std::string(kNotInitialized)));
    const OrtApi& api = OnnxRuntimeAccess::api(**runtime);
    OrtEnv* env = OnnxRuntimeAccess::env(**runtime);
    if (!env) return std::unexpected(AiError::runtime(std::string(kNotInitialized)));

    SessionOptionsHandle options(api);
    if (auto error = failed(api, api.CreateSessionOptions(&options.handle))) return std::unexpected(*error);
    if (gpu) {
        // A GPU build must never quietly become a processor one: this registration must succeed.
        if (auto error = failed(api, api.SessionOptionsAppendExecutionProvider(options.handle, "WebGPU", nullptr,
                                                                               nullptr, 0)))
            return std::unexpected(*error);
    }
    // Registered after WebGPU because the runtime prefers providers in the order they were added.
    // A missing entry point is skipped.
    if (AppendCpuProvider append_cpu = cpu_provider_entry(**runtime))
        if (OrtStatus* status = append_cpu(options.handle, 1)) api.ReleaseStatus(status);  // failure ignored
    if (auto error = failed(api, api.DisableMemPattern(options.handle))) return std::unexpected(*error);
    // Sequential mode runs the graph's nodes one after another, so intra_op_threads sets how many
    // threads share the work inside a single node.
    if (auto error = failed(api, api.SetSessionExecutionMode(options.handle, ORT_SEQUENTIAL)))
        return std::unexpected(*error);
    if (auto error = failed(api, api.SetIntraOpNumThreads(options.handle, static_cast<int>(intra_op_threads))))
        return std::unexpected(*error);

    OrtSession* created = nullptr;
    if (auto error = failed(api, api.CreateSession(env, model.c_str(), options.handle, &created)))
        return std::unexpected(*error);
    auto inputs = io_names(api, created, true);
    auto outputs = io_names(api, created, false);
    // No handle guards the new session yet, so a failure to read either list of names must release
    // it by hand.
    if (!inputs || !outputs) {
        api.ReleaseSession(created);
        return std::unexpected(!inputs ? inputs.error() : outputs.error());
    }
    return SessionAccess::make(api, created, std::move(*inputs), std::move(*outputs));
}

// Works on the text alone: "models//./a.onnx" and "models/a.onnx" both give "models/a.onnx".
// Components of ".." are kept and links are not followed, so a relative and an absolute path to
// one file have different keys.
std::string path_key(const fs::path& model) {
    fs::path key;
    for (const fs::path& part : model) {
        if (part.empty() || part == ".") continue;
        key /= part;
    }
    return key.string();
}

namespace {

// The runtime's own statics go at exit while the thread pools of sessions still alive may run:
// the process-wide cache lets its sessions go first. Exit handlers run newest first, so this one
// is registered after the runtime library was loaded (its handlers exist by then).
void drop_cached_sessions_at_exit() {
    // Several threads may finish their first build together; the flag makes sure that only one
    // handler is registered.
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { session_cache().clear(); }); });
}

}  // namespace

// Returns the cached session for the path, or builds and stores one. The key is the path alone, so
// the thread count matters only to the call that builds: a later call with another count gets the
// existing session.
std::expected<SharedSession, AiError> SessionCache::get(const fs::path& model, unsigned intra_op_threads) {
    std::string key = path_key(model);
    {
        std::lock_guard lock(mutex_);
        if (auto found = entries_.find(key); found != entries_.end()) return found->second;
    }
    // Counts attempts, so failed builds and builds that lose the race below are included.
    builds_.fetch_add(1);
    // Built without the lock, so loading one model does not block lookups of others. Two threads
    // may therefore build the same model at the same time.
    auto built = build_session(model, intra_op_threads, false);
    if (!built) return std::unexpected(built.error());
    SharedSession fresh(std::move(*built));  // dropped after the lock when another build came first
    drop_cached_sessions_at_exit();
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing entry alone, so when two builds race both callers get the
    // session that was stored first.
    return entries_.try_emplace(std::move(key), fresh).first->second;
}

std::size_t SessionCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// Empties the map under the lock but destroys the sessions after it, so their release does not
// hold up other callers. Sessions still held elsewhere live on; only the cache's references are
// dropped.
void SessionCache::clear() {
    std::unordered_map<std::string, SharedSession> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
    }
}

SessionCache& session_cache() {
    // Since the cache is never destroyed, the exit handler can still clear it whatever the order
    // in which statics are torn down.
    static SessionCache* cache = new SessionCache;  // kept until the process ends
    return *cache;
}

std::expected<SharedSession, AiError> cached_session(const fs::path& model, unsigned intra_op_threads) {
    return session_cache().get(model, intra_op_threads);
}

namespace {

// Passes an error on, otherwise takes the front element. The list must not be empty, which holds
// because the callers ask for exactly one output and execute returns one per requested slot.
std::expected<Output, AiError> first_output(std::expected<std::vector<Output>, AiError> outputs) {
    if (!outputs) return std::unexpected(outputs.error());
    return std::move(outputs->front());
}

// Wraps a single float tensor as the input list. Without a name it goes to the model's input at
// position 0.
std::vector<Input> one_input(std::optional<std::string_view> name, std::vector<std::int64_t> shape,
                             std::vector<float> values) {
    Slot slot = name ? Slot(std::string(*name)) : Slot(std::size_t{0});
    std::vector<Input> inputs;
    inputs.push_back(Input{std::move(slot), Tensor{std::move(shape), std::move(values)}});
    return inputs;
}

// Static storage, because the one-element spans made from it only point at it.
const Slot kFirstOutput{std::size_t{0}};

}  // namespace

std::expected<Output, AiError> run_shared(const SharedSession& session, std::optional<std::string_view> input_name,
                                          Shape4 shape, std::vector<float> values) {
    return first_output(session.run(one_input(input_name, {shape.begin(), shape.end()}, std::move(values)),
                                    std::span(&kFirstOutput, 1)));
}

// For a session that serves a single run. The model must have an input called "input_image";
// otherwise the name lookup returns an error before anything runs.
std::expected<Output, AiError> run_owned(Session session, Shape4 shape, std::vector<float> values) {
    Session owned = std::move(session);  // released on return, on every path
    return first_output(
        owned.run(one_input("input_image", {shape.begin(), shape.end()}, std::move(values)), std::span(&kFirstOutput, 1)));
}

namespace {

struct PlannedModel {
    std::string_view file;
    SessionPlan plan;
};

// Models used per click, per face and per mask are kept; the others are built for each run.
constexpr PlannedModel kSessionPlans[] = {
    {"depth-small.onnx", {Route::Cached, 4}},
    {"sam-encoder.onnx", {Route::Cached, 4}},
    {"sam-decoder.onnx", {Route::Cached, 2}},
    {"pp-mobileseg-base.onnx", {Route::Cached, 4}},
    {"face-parsing.onnx", {Route::Cached, 4}},
    {"face-embed.onnx", {Route::Cached, 2}},
    {"face-detect.onnx", {Route::Cached, 2}},
    {"face-landmarks.onnx", {Route::Cached, 2}},
    {"birefnet-lite.onnx", {Route::Fresh, 4}},
    {"clip-text.onnx", {Route::Fresh, 2}},
    {"clip-vision.onnx", {Route::Fresh, 4}},
    {"scunet_color_real_psnr.onnx", {Route::Fresh, 4}},
    {"deblur.onnx", {Route::Fresh, 4}},
    {"upscale.onnx", {Route::Fresh, 4}},
    {"lama.onnx", {Route::Fresh, 4}},
    {"ddcolor-tiny.onnx", {Route::Fresh, 4}},
};

}  // namespace

// Matches the bare file name exactly, so a path with a directory finds nothing. "sam-decoder.onnx"
// gives the cached route with 2 threads, and an unlisted name gives a default-made plan.
SessionPlan session_plan(std::string_view file_name) {
    for (const PlannedModel& model : kSessionPlans)
        if (model.file == file_name) return model.plan;
    return {};
}

std::expected<std::vector<Output>, AiError> ModelSession::run(std::vector<Input> inputs,
                                                              std::span<const Slot> outputs) {
    // Only the alternative held by session_ is called, so inputs is moved once. A shared session
    // locks inside its own run, an owned one does not.
    return std::visit([&](auto& session) { return session.run(std::move(inputs), outputs); }, session_);
}

const std::vector<std::string>& ModelSession::output_names() const {
    // The explicit return type matters: without it the lambda would return a copy, and this
    // function a reference to a destroyed temporary.
    return std::visit([](const auto& session) -> const std::vector<std::string>& { return session.output_names(); },
                      session_);
}

// Requests output 0 alone, whatever else the model offers, and unwraps the one-element list.
std::expected<Output, AiError> ModelSession::run_first_output(std::optional<std::string_view> input_name,
                                                              std::vector<std::int64_t> shape,
                                                              std::vector<float> values) {
    return first_output(run(one_input(input_name, std::move(shape), std::move(values)), std::span(&kFirstOutput, 1)));
}

// Finds the model's path, then follows the plan. The gpu flag reaches only the fresh route,
// because the cache builds its sessions with gpu set to false.
std::expected<ModelSession, AiError> open_model(const AiContext& context, std::string_view file_name,
                                                const SessionPlan& plan, bool gpu) {
    auto path = context.model_path(file_name);
    if (!path) return std::unexpected(path.error());
    if (plan.route == Route::Cached) {
        auto shared = cached_session(*path, plan.intra_op_threads);
        if (!shared) return std::unexpected(shared.error());
        return ModelSession(std::move(*shared));
    }
    auto owned = build_session(*path, plan.intra_op_threads, gpu);
    if (!owned) return std::unexpected(owned.error());
    return ModelSession(std::move(*owned));
}

// Takes the plan from the table: "lama.onnx" gets a session of its own with 4 threads, while
// "face-embed.onnx" shares a cached one with 2.
std::expected<ModelSession, AiError> open_model(const AiContext& context, std::string_view file_name, bool gpu) {
    return open_model(context, file_name, session_plan(file_name), gpu);
}

}  // namespace vantorel::ai::sessions

namespace vantorel::ai {

std::expected<sessions::Session, AiError> open_model_session(const AiContext& context, std::string_view file_name,
                                                             unsigned intra_op_threads) {
    auto opened = sessions::open_model(context, file_name, {sessions::Route::Fresh, intra_op_threads});
    if (!opened) return std::unexpected(opened.error());
    // Dereferencing owned() relies on the fresh route requested above, which makes open_model hold
    // an owned Session that can be moved out. With a cached plan it would hold a shared one
    // instead.
    return std::move(*opened->owned());
}

}  // namespace vantorel::ai
