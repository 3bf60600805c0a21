#pragma once

// Model sessions: built with the fixed session options, kept per model file in one process-wide
// cache for the models that run often, and run synchronously on the calling (worker) thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"

namespace vantorel::ai::sessions {

// A tensor handed to a model: its shape and its values, 32-bit floats or signed 64-bit integers,
// as many as the shape's product.
struct Tensor {
    std::vector<std::int64_t> shape;
    std::variant<std::vector<float>, std::vector<std::int64_t>> values;
};

// An input or output of a model, by name or by position.
using Slot = std::variant<std::string, std::size_t>;

struct Input {
    Slot slot;
    Tensor tensor;
};

// An output as a model gave it: its shape and its values as 32-bit floats, as many as the tensor
// reports.
struct Output {
    std::vector<std::int64_t> shape;
    std::vector<float> values;

    bool operator==(const Output&) const = default;
};

// One ONNX Runtime session, owned by its holder; released when dropped.
class Session {
public:
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();

    const std::vector<std::string>& input_names() const;
    const std::vector<std::string>& output_names() const;

    // One run with the inputs bound by name or position; the outputs asked for, in that order. The
    // input values become the tensors' storage without a copy; the outputs are copied out.
    std::expected<std::vector<Output>, AiError> run(std::vector<Input> inputs, std::span<const Slot> outputs);

private:
    struct Impl;
    explicit Session(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend struct SessionAccess;
};

// A session behind its own lock, shared by reference counting: one run at a time.
class SharedSession {
public:
    explicit SharedSession(Session session);

    // As Session::run; the tensors are made before the lock is taken, and the lock is held for
    // the run and the copying of its outputs.
    std::expected<std::vector<Output>, AiError> run(std::vector<Input> inputs, std::span<const Slot> outputs) const;

    const std::vector<std::string>& output_names() const;

    // The same session.
    bool operator==(const SharedSession&) const = default;

private:
    struct Locked;
    std::shared_ptr<Locked> state_;
    friend struct SessionAccess;
};

// A new, uncached session of the model file with the fixed options: memory patterns off,
// sequential execution, the given intra-op thread count; the CPU execution provider, and with
// `gpu` the WebGPU provider before it, whose registration failure fails the build. Without a
// runtime environment: AiError::Runtime "ONNX Runtime library not initialized".
std::expected<Session, AiError> build_session(const std::filesystem::path& model, unsigned intra_op_threads,
                                              bool gpu);

// Shared sessions by model file path, compared component by component ("d//a.onnx" and
// "d/./a.onnx" are "d/a.onnx"). Entries are never removed; a failed build leaves none. The lock
// is held only to look up and to insert, never while a session is built.
class SessionCache {
public:
    // The stored session, or a new one built with the thread count and no GPU. When two callers
    // build at once, the first to finish is stored and both get it.
    std::expected<SharedSession, AiError> get(const std::filesystem::path& model, unsigned intra_op_threads);

    std::size_t size() const;
    // Lets every stored session go (callers holding one keep it).
    void clear();
    // Builds this cache started, successful or not.
    std::size_t builds() const { return builds_.load(); }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, SharedSession> entries_;
    std::atomic<std::size_t> builds_{0};
};

// The process-wide cache, made on first use and kept until the process ends.
SessionCache& session_cache();

// The process-wide cache's session of the model file.
std::expected<SharedSession, AiError> cached_session(const std::filesystem::path& model, unsigned intra_op_threads);

using Shape4 = std::array<std::int64_t, 4>;

// One run of a shared session with one float input, bound by name or else as the first input;
// the first output.
std::expected<Output, AiError> run_shared(const SharedSession& session, std::optional<std::string_view> input_name,
                                          Shape4 shape, std::vector<float> values);

// One run of an owned session with the float input "input_image"; the first output. The session
// is released before the call returns.
std::expected<Output, AiError> run_owned(Session session, Shape4 shape, std::vector<float> values);

// How the sessions of a model file are made.
enum class Route : std::uint8_t { Cached, Fresh };

struct SessionPlan {
    Route route = Route::Fresh;
    unsigned intra_op_threads = 4;
};

// The plan of each model file of the AI features; a file not listed runs fresh with 4 threads.
SessionPlan session_plan(std::string_view file_name);

// An opened model: a cached shared session or a fresh owned one.
class ModelSession {
public:
    explicit ModelSession(SharedSession shared) : session_(std::move(shared)) {}
    explicit ModelSession(Session owned) : session_(std::move(owned)) {}

    std::expected<std::vector<Output>, AiError> run(std::vector<Input> inputs, std::span<const Slot> outputs);
    // One float input, by name or else as the first input; the first output.
    std::expected<Output, AiError> run_first_output(std::optional<std::string_view> input_name,
                                                    std::vector<std::int64_t> shape, std::vector<float> values);

    const std::vector<std::string>& output_names() const;
    bool cached() const { return std::holds_alternative<SharedSession>(session_); }
    // The owned session of a fresh opening; none for a cached one.
    Session* owned() { return std::get_if<Session>(&session_); }

private:
    std::variant<SharedSession, Session> session_;
};

// The model opener: the context's model path (the runtime error when the runtime is not ready,
// else "missing model file: <name>"), then a session by the plan. `gpu` applies to fresh sessions.
std::expected<ModelSession, AiError> open_model(const AiContext& context, std::string_view file_name,
                                                const SessionPlan& plan, bool gpu = false);
// The same with the model file's own plan.
std::expected<ModelSession, AiError> open_model(const AiContext& context, std::string_view file_name,
                                                bool gpu = false);

}  // namespace vantorel::ai::sessions

namespace vantorel::ai {

// A fresh session of the model file on the processor with the given thread count, through the
// model opener.
std::expected<sessions::Session, AiError> open_model_session(const AiContext& context, std::string_view file_name,
                                                             unsigned intra_op_threads);

}  // namespace vantorel::ai
