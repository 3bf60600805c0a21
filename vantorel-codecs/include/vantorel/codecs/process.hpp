#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "vantorel/codecs/error.hpp"

// Child processes started with posix_spawnp and an argument vector (never a shell), with pipes.
namespace vantorel::codecs::process {

// What a child's standard output or standard error is connected to.
enum class Output { Discard, Pipe };
// What a child's standard input reads: nothing (/dev/null), or a pipe this process writes.
enum class Input { Null, Pipe };

// One running child. Destroying it kills the child when still running and waits for it.
class Child {
public:
    // Starts `program` (a path, or a name looked up on PATH) with `args` after the program name.
    // SIGPIPE is ignored in this process from the first spawn on, so a write to a child that has
    // ended fails instead of ending this process.
    static std::expected<Child, CodecError> spawn(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args, Output out, Output err,
                                                  Input in = Input::Null);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    // The read end of standard output (-1 unless piped).
    int stdout_fd() const { return out_fd_; }
    // The read end of standard error (-1 unless piped).
    int stderr_fd() const { return err_fd_; }
    // The read end of standard error, now the caller's to close (-1 unless piped).
    int take_stderr() { return std::exchange(err_fd_, -1); }
    // The write end of standard input (-1 unless piped, or once closed).
    int stdin_fd() const { return in_fd_; }
    // Writes all the bytes to standard input, going on after partial writes and repeating writes
    // a signal interrupted; an io error when a write fails (the child has closed its input or
    // ended) or accepts nothing.
    std::expected<void, CodecError> write_stdin(std::span<const std::uint8_t> bytes);
    // Closes standard input: the child reads its end.
    void close_stdin();
    // Reads from standard output until `n` bytes are in `buffer` or the pipe ends; a read
    // interrupted by a signal is repeated. The count read.
    std::size_t read_stdout(std::uint8_t* buffer, std::size_t n);
    // All the rest of standard output.
    std::string read_stdout_all();
    // Sends SIGKILL when the child has not been waited for yet.
    void kill();
    // Waits for the child's end; its wait status (the same on later calls).
    int wait();
    // Waits at most `limit` for the child's end: its wait status, or none while it still runs.
    std::optional<int> wait_for(std::chrono::milliseconds limit);

private:
    Child() = default;
    void close_fds();

    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::optional<int> status_;
};

// Reads a pipe to its end on a thread of its own, keeping at most its last `keep` bytes, so the
// writer never stalls on a full pipe. Owns the descriptor. Joining waits for the pipe's end: the
// writer must have ended or closed it first.
class Drain {
public:
    Drain() = default;
    Drain(int fd, std::size_t keep);
    Drain(Drain&& other) noexcept;
    Drain& operator=(Drain&& other) noexcept;
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    ~Drain();

    // Waits for the pipe's end; what was kept (empty on later calls).
    std::string finish();

private:
    struct State;
    std::unique_ptr<State> state_;
    std::thread thread_;
};

// Starts `program` with `args`, its outputs discarded, and does not wait: a thread of its own waits
// for the child's end, so no zombie is left. The error of starting it.
std::expected<void, CodecError> start_detached(const std::filesystem::path& program,
                                               const std::vector<std::string>& args);

// The result of a finished child whose outputs were captured.
struct Finished {
    int status = 0;  // wait status
    std::string out;
    std::string err;
};

// Runs a child to its end, standard output read on this thread and standard error drained on its
// own thread, so neither pipe can fill up and stall the child.
std::expected<Finished, CodecError> run(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace vantorel::codecs::process
