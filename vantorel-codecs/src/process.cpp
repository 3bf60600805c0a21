#include "vantorel/codecs/process.hpp"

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

void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

CodecError os_error(int code) { return CodecError::io(std::error_code(code, std::generic_category())); }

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
                                              Output out, Output err) {
    ignore_sigpipe();
    Pipe out_pipe, err_pipe;
    if (out == Output::Pipe) {
        if (const int e = open_pipe(out_pipe)) return std::unexpected(os_error(e));
    }
    if (err == Output::Pipe) {
        if (const int e = open_pipe(err_pipe)) return std::unexpected(os_error(e));
    }
    FileActions actions;
    if (!actions.ok()) return std::unexpected(os_error(ENOMEM));
    int rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    const auto connect = [&](Output o, Pipe& p, int fd) {
        if (rc != 0) return;
        rc = o == Output::Pipe ? ::posix_spawn_file_actions_adddup2(actions.get(), p.write, fd)
                               : ::posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", O_WRONLY, 0);
    };
    connect(out, out_pipe, 1);
    connect(err, err_pipe, 2);
    if (rc != 0) return std::unexpected(os_error(rc));

    const std::string file = program.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    rc = ::posix_spawnp(&pid, file.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) return std::unexpected(os_error(rc));

    Child child;
    child.pid_ = pid;
    if (out == Output::Pipe) child.out_fd_ = out_pipe.take_read();
    if (err == Output::Pipe) child.err_fd_ = err_pipe.take_read();
    return child;
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      out_fd_(std::exchange(o.out_fd_, -1)),
      err_fd_(std::exchange(o.err_fd_, -1)),
      status_(std::exchange(o.status_, std::nullopt)) {}

Child& Child::operator=(Child&& o) noexcept {
    Child old(std::move(*this));
    pid_ = std::exchange(o.pid_, -1);
    out_fd_ = std::exchange(o.out_fd_, -1);
    err_fd_ = std::exchange(o.err_fd_, -1);
    status_ = std::exchange(o.status_, std::nullopt);
    return *this;
}

Child::~Child() {
    if (pid_ > 0) {
        kill();
        close_fds();
        wait();
    }
    close_fds();
}

void Child::close_fds() {
    if (out_fd_ >= 0) ::close(std::exchange(out_fd_, -1));
    if (err_fd_ >= 0) ::close(std::exchange(err_fd_, -1));
}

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
    if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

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

namespace {

std::string drain(int fd) {
    std::string text;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

}  // namespace

std::expected<Finished, CodecError> run(const std::filesystem::path& program, const std::vector<std::string>& args) {
    auto child = Child::spawn(program, args, Output::Pipe, Output::Pipe);
    if (!child) return std::unexpected(child.error());
    Finished result;
    // The error pipe empties on its own thread while this one reads the output pipe.
    std::thread errors([&] { result.err = drain(child->stderr_fd()); });
    result.out = child->read_stdout_all();
    errors.join();
    result.status = child->wait();
    return result;
}

std::expected<void, CodecError> start_detached(const std::filesystem::path& program,
                                               const std::vector<std::string>& args) {
    auto child = Child::spawn(program, args, Output::Discard, Output::Discard);
    if (!child) return std::unexpected(child.error());
    std::thread([c = std::move(*child)]() mutable { c.wait(); }).detach();
    return {};
}

}  // namespace vantorel::codecs::process
