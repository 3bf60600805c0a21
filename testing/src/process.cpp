/*
 * Starts child programs with their standard streams on pipes and collects output, exit status and
 * peak memory. run_process does it in one go, while LineProcess keeps the child running and
 * exchanges lines with it. Both start through spawn and end in finish_child, which drains the
 * outputs, closes the pipes and waits for the child. A descriptor of -1 means closed, and a pid of
 * -1 means that there is no child left to wait for.
 */
#include "vantorel/testing/process.hpp"

#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vantorel::testing {

namespace {

struct Child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;  // our ends of its standard input, output and error
};

// Starts the program with its three standard streams on pipes.
Child spawn(const std::vector<std::string>& argv, char** envp) {
    std::signal(SIGPIPE, SIG_IGN);  // a child that closes its input early must not end the test
    int in[2], out[2], err[2];
    if (::pipe(in) || ::pipe(out) || ::pipe(err)) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The originals are closed in the child after the copies are made. If it kept in[1], it would
    // hold its own input open and never see the end of it.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // The first argument is a path, as PATH is not searched. The call returns the error number
    // itself, so errno is not used.
    int rc = ::posix_spawn(&pid, argv.at(0).c_str(), &actions, nullptr, args.data(), envp);
    // The child's ends are closed next whether or not the start worked. While this process held
    // out[1] or err[1], reading the outputs would never reach an end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        for (int fd : {in[1], out[0], err[0]}) ::close(fd);
        throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(rc));
    }
    return {pid, in[1], out[0], err[0]};
}

// Reads the outputs to their ends (a descriptor below 0 counts as ended), writing `input` to the
// child's standard input on the way and closing it after; then waits for the child's exit.
void finish_child(Child& child, const std::string& input, ProcessResult& result) {
    std::size_t written = 0;
    // With nothing to write, the input is closed at once, so a child that reads to the end of its
    // input can go on.
    if (input.empty() && child.in >= 0) {
        ::close(child.in);
        child.in = -1;
    }
    // poll skips descriptors below 0 and reports no events for them, so closing a stream just sets
    // its entry to -1. Both outputs are watched together, because a child blocked on one full pipe
    // would never end the other.
    pollfd fds[3] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}, {child.in, POLLOUT, 0}};
    int open_outputs = (child.out >= 0) + (child.err >= 0);
    while (open_outputs > 0) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A pipe closed with nothing left in it reports only POLLHUP, and the read that
            // follows then returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[65536];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_outputs;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            }
        }
        // A child that has closed its input shows up as an error event; the write then fails and
        // the descriptor is closed.
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(fds[2].fd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n <= 0 || written == input.size()) {
                ::close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    // Both outputs can end before all the input is taken, which leaves this one open.
    if (fds[2].fd >= 0) ::close(fds[2].fd);
    int status = 0;
    rusage usage{};
    while (::wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // The descriptors are closed and the child is reaped, so the caller's copy must not name them
    // any more.
    child = Child{};
    // An exit code of 3 gives 3; a child ended by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peak_kib = usage.ru_maxrss;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& input) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    // An entry replaces the variable of its name (the first of two would win); a bare name removes it.
    for (const std::string& entry : env) {
        const std::string name = entry.substr(0, entry.find('='));
        std::erase_if(environment, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
        if (entry.find('=') != std::string::npos) environment.push_back(entry);
    }
    // The pointers are collected once the list is final, since adding or erasing entries would
    // move the strings.
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    Child child = spawn(argv, envp.data());
    ProcessResult result;
    finish_child(child, input, result);
    return result;
}

LineProcess::LineProcess(const std::vector<std::string>& argv) {
    Child child = spawn(argv, environ);
    pid_ = child.pid;
    in_ = child.in;
    out_ = child.out;
    err_ = child.err;
}

LineProcess::~LineProcess() {
    // This closes the child's input and waits until it exits; after an earlier finish() there is
    // nothing to do.
    if (pid_ > 0) finish();
}

void LineProcess::write_line(const std::string& line) {
    std::string bytes = line + "\n";
    std::size_t done = 0;
    // A write may take only part of the line, so the rest follows in further rounds. A failed
    // write is not reported here.
    while (in_ >= 0 && done < bytes.size()) {
        ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

std::string LineProcess::read_line(bool* ok, int timeout_ms) {
    for (;;) {
        // A read can bring more than one line: after "a\nb\nc" the next two calls return "a" and
        // "b" without reading, and "c" waits for its newline.
        if (auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            if (ok) *ok = true;
            return line;
        }
        // Standard error is drained too, so that a chatty child never blocks on a full pipe.
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // The timeout applies to each wait, not to the whole line; a negative one waits without
        // limit.
        int ready = ::poll(fds, 2, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        char buf[65536];
        if (ready > 0 && err_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            ssize_t n = ::read(err_, buf, sizeof buf);
            if (n > 0) {
                errors_.append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(err_);
                err_ = -1;
            }
            // Only standard error had something; reading the output now could block, so poll
            // again.
            if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
        }
        ssize_t n = ready > 0 ? ::read(out_, buf, sizeof buf) : 0;
        // A timeout, the end of the output and an error all end here. An unfinished line stays in
        // `pending_`, and finish() returns it.
        if (n <= 0) {
            if (ok) *ok = false;
            return {};
        }
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string LineProcess::request(const std::string& line) {
    // The result alone does not tell an empty answer from a child that has ended; read_line's `ok`
    // does.
    write_line(line);
    return read_line();
}

ProcessResult LineProcess::finish() {
    ProcessResult result;
    if (pid_ <= 0) return result;
    // Text read but not yet returned goes first, and finish_child appends the rest, so the output
    // keeps its order.
    result.out = std::move(pending_);
    result.err = std::move(errors_);
    Child child{pid_, in_, out_, err_};
    finish_child(child, {}, result);
    // With the pid cleared, a second call returns an empty result and the destructor does not wait
    // again.
    pid_ = -1;
    in_ = out_ = err_ = -1;
    return result;
}

}  // namespace vantorel::testing
