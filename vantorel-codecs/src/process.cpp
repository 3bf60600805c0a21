/*
 * Starts child processes with posix_spawnp, connects their standard streams to pipes or /dev/null,
 * and collects their output and exit status. Child owns the process id and the parent's pipe ends;
 * its destructor kills and reaps a process that has not been waited for. Drain empties one
 * descriptor on its own thread, so that a caller can read another at the same time. run combines
 * the two to capture both output streams, while start_detached hands the Child to a thread that
 * waits for it.
 */
#include "vantorel/codecs/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantorel::codecs::process {

namespace {

// The setting covers the whole process. With SIGPIPE ignored, writing to a child that has closed
// its input fails with EPIPE in write_stdin instead of ending this process.
void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

CodecError os_error(int code) { return CodecError::io(std::error_code(code, std::generic_category())); }

// Owns both ends of a pipe, with -1 for an end that is absent or handed over. When spawn returns,
// the destructor closes the child's ends in this process; if the write end of an output pipe
// stayed open here, reads from it would not reach end of file.
struct Pipe {
    int read = -1, write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
    int take_read() { return std::exchange(read, -1); }
};

int open_pipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    p.read = fds[0];
    p.write = fds[1];
    return 0;
}

class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        // Destroying is valid only for an object that init has set up, hence the flag.
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    posix_spawn_file_actions_t* get() { return &actions_; }
    bool ok() const { return ok_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

}  // namespace

std::expected<Child, CodecError> Child::spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                                              Output out, Output err, Input in) {
    ignore_sigpipe();
    Pipe in_pipe, out_pipe, err_pipe;
    if (in == Input::Pipe) {
        if (const int e = open_pipe(in_pipe)) return std::unexpected(os_error(e));
    }
    if (out == Output::Pipe) {
        if (const int e = open_pipe(out_pipe)) return std::unexpected(os_error(e));
    }
    if (err == Output::Pipe) {
        if (const int e = open_pipe(err_pipe)) return std::unexpected(os_error(e));
    }
    FileActions actions;
    if (!actions.ok()) return std::unexpected(os_error(ENOMEM));
    // The pipes are close-on-exec: only the descriptors dup2 places reach the child, so no other
    // child holds the write end of this one's input open.
    int rc = in == Input::Pipe ? ::posix_spawn_file_actions_adddup2(actions.get(), in_pipe.read, 0)
                               : ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    const auto connect = [&](Output o, Pipe& p, int fd) {
        // Keeps the first error: once a step has failed, later ones are skipped and rc still holds
        // its code.
        if (rc != 0) return;
        rc = o == Output::Pipe ? ::posix_spawn_file_actions_adddup2(actions.get(), p.write, fd)
                               : ::posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", O_WRONLY, 0);
    };
    connect(out, out_pipe, 1);
    connect(err, err_pipe, 2);
    if (rc != 0) return std::unexpected(os_error(rc));

    const std::string file = program.string();
    std::vector<char*> argv;
    // By convention argv[0] is the program itself. The pointers refer to file and args, which both
    // outlive the spawn call.
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // A name without a slash is looked up in PATH. The call returns its error code directly rather
    // than through errno.
    rc = ::posix_spawnp(&pid, file.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) return std::unexpected(os_error(rc));

    Child child;
    child.pid_ = pid;
    // The parent's ends move into the Child and are set to -1 in the pipes, so that they aren't
    // closed twice.
    if (in == Input::Pipe) child.in_fd_ = std::exchange(in_pipe.write, -1);
    if (out == Output::Pipe) child.out_fd_ = out_pipe.take_read();
    if (err == Output::Pipe) child.err_fd_ = err_pipe.take_read();
    return child;
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      in_fd_(std::exchange(o.in_fd_, -1)),
      out_fd_(std::exchange(o.out_fd_, -1)),
      err_fd_(std::exchange(o.err_fd_, -1)),
      status_(std::exchange(o.status_, std::nullopt)) {}

Child& Child::operator=(Child&& o) noexcept {
    // Takes over the current process and descriptors; when old goes out of scope at the return,
    // its destructor kills and reaps that process.
    Child old(std::move(*this));
    pid_ = std::exchange(o.pid_, -1);
    in_fd_ = std::exchange(o.in_fd_, -1);
    out_fd_ = std::exchange(o.out_fd_, -1);
    err_fd_ = std::exchange(o.err_fd_, -1);
    status_ = std::exchange(o.status_, std::nullopt);
    return *this;
}

// SIGKILL goes first so that wait can't block on a process that would run on. If the status is
// already known, kill does nothing and wait returns the stored value.
Child::~Child() {
    if (pid_ > 0) {
        kill();
        close_fds();
        wait();
    }
    close_fds();
}

void Child::close_fds() {
    close_stdin();
    if (out_fd_ >= 0) ::close(std::exchange(out_fd_, -1));
    if (err_fd_ >= 0) ::close(std::exchange(err_fd_, -1));
}

// Closing the pipe is what gives the child end of file on its input. A child that reads to the end
// needs this before wait, or both sides wait for each other.
void Child::close_stdin() {
    if (in_fd_ >= 0) ::close(std::exchange(in_fd_, -1));
}

// Loops because a pipe may take only part of the bytes at a time. It blocks while the pipe is
// full, so a child that is itself stuck writing unread output can stall it.
std::expected<void, CodecError> Child::write_stdin(std::span<const std::uint8_t> bytes) {
    if (in_fd_ < 0) return std::unexpected(os_error(EBADF));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(in_fd_, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return std::unexpected(os_error(errno));
        if (put == 0) return std::unexpected(os_error(EIO));
        done += static_cast<std::size_t>(put);
    }
    return {};
}

// Keeps reading until n bytes have arrived, since one read of a pipe may return fewer. A shorter
// count means end of file, a read error or no output pipe; the result doesn't tell these apart.
std::size_t Child::read_stdout(std::uint8_t* buffer, std::size_t n) {
    std::size_t done = 0;
    while (out_fd_ >= 0 && done < n) {
        const ssize_t got = ::read(out_fd_, buffer + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::string Child::read_stdout_all() {
    std::string text;
    char chunk[65536];
    while (out_fd_ >= 0) {
        const ssize_t got = ::read(out_fd_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

void Child::kill() {
    // After a successful wait the system may give the process id to another process, so no signal
    // is sent once a status is stored.
    if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

// Returns the raw waitpid status, not the exit code: on Linux, exit code 3 arrives as 768, to be
// read with WIFEXITED and WEXITSTATUS. The result is stored because a process can be reaped only
// once. It is -1 when there is no process or waitpid fails.
int Child::wait() {
    if (status_) return *status_;
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    status_ = status;
    return status;
}

// Polls without blocking and sleeps 1, 2, 4, 8, 16 and then 20 ms between checks. An empty result
// means that the limit passed with the process still running; it isn't killed, and the call may be
// repeated. A limit of zero checks once.
std::optional<int> Child::wait_for(std::chrono::milliseconds limit) {
    if (status_) return status_;
    if (pid_ <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            status_ = status;
            return status;
        }
        if (got < 0 && errno != EINTR) {
            status_ = -1;
            return -1;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return std::nullopt;
        // The last sleep is cut to the time left: with 3 ms remaining and a pause of 16 ms, it
        // asks for 3 ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, end - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

// Lives on the heap so that its address stays the same when the Drain is moved while the thread is
// using it.
struct Drain::State {
    int fd = -1;
    std::size_t keep = 0;
    std::string text;

    ~State() {
        if (fd >= 0) ::close(fd);
    }
    // Reads until end of file or an error and keeps the last bytes. The size is halved for the
    // comparison because doubling keep would overflow for std::string::npos, which means keep
    // everything. With keep at 100, trimming starts at 202 bytes.
    void run() {
        char chunk[16384];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            text.append(chunk, static_cast<std::size_t>(got));
            // Trimmed once it holds twice the tail, so each byte is moved a bounded number of times.
            if (text.size() / 2 > keep) text.erase(0, text.size() - keep);
        }
        // The loop may leave up to about twice the tail, so the exact length is cut here.
        if (text.size() > keep) text.erase(0, text.size() - keep);
    }
};

// Takes ownership of fd, which State closes. A negative fd starts no thread, and finish then
// returns an empty string.
Drain::Drain(int fd, std::size_t keep) : state_(std::make_unique<State>()) {
    state_->fd = fd;
    state_->keep = keep;
    if (fd >= 0) thread_ = std::thread([s = state_.get()] { s->run(); });
}

Drain::Drain(Drain&& other) noexcept : state_(std::move(other.state_)), thread_(std::move(other.thread_)) {}

Drain& Drain::operator=(Drain&& other) noexcept {
    if (this != &other) {
        (void)finish();
        state_ = std::move(other.state_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

Drain::~Drain() { (void)finish(); }

// Blocks until the thread has seen the end of its input; only after the join may text be read
// without a lock. The text is moved out, so a second call returns an empty string.
std::string Drain::finish() {
    if (thread_.joinable()) thread_.join();
    if (!state_) return {};
    return std::exchange(state_->text, {});
}

std::expected<Finished, CodecError> run(const std::filesystem::path& program, const std::vector<std::string>& args) {
    auto child = Child::spawn(program, args, Output::Pipe, Output::Pipe);
    if (!child) return std::unexpected(child.error());
    Finished result;
    // The error pipe empties on its own thread while this one reads the output pipe.
    Drain errors(child->take_stderr(), std::string::npos);
    result.out = child->read_stdout_all();
    result.err = errors.finish();
    result.status = child->wait();
    return result;
}

std::expected<void, CodecError> start_detached(const std::filesystem::path& program,
                                               const std::vector<std::string>& args) {
    auto child = Child::spawn(program, args, Output::Discard, Output::Discard);
    if (!child) return std::unexpected(child.error());
    // The thread reaps the child when it ends, so no zombie remains. By the time c is destroyed
    // its status is stored, and the destructor sends no signal.
    std::thread([c = std::move(*child)]() mutable { c.wait(); }).detach();
    return {};
}

}  // namespace vantorel::codecs::process
