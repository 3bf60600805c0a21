#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "vantorel/codecs/error.hpp"

// Child processes started with posix_spawnp and an argument vector (never a shell), with pipes.
namespace vantorel::codecs::process {

// What a child's standard output or standard error is connected to.
enum class Output { Discard, Pipe };

// One running child. Destroying it kills the child when still running and waits for it.
class Child {
public:
    // Starts `program` (a path, or a name looked up on PATH) with `args` after the program name.
    // Standard input is /dev/null. SIGPIPE is ignored in this process from the first spawn on.
    static std::expected<Child, CodecError> spawn(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args, Output out, Output err);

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
    // Reads from standard output until `n` bytes are in `buffer` or the pipe ends; a read
    // interrupted by a signal is repeated. The count read.
    std::size_t read_stdout(std::uint8_t* buffer, std::size_t n);
    // All the rest of standard output.
    std::string read_stdout_all();
    // Sends SIGKILL when the child has not been waited for yet.
    void kill();
    // Waits for the child's end; its wait status (the same on later calls).
    int wait();

private:
    Child() = default;
    void close_fds();

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::optional<int> status_;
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
