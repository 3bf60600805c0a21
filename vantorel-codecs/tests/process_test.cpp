/*
 * Runs small shell scripts from a temporary directory to pin down how child processes are started,
 * fed, read, waited for and killed. One group of tests uses the call that runs a program to its
 * end and returns both outputs; the other holds a child object and works its pipes directly. Wait
 * results are raw statuses, so they are taken apart with the system's macros.
 */
#include "vantorel/codecs/process.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs::process {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed at the end of that statement,
// before it is made executable and run.
fs::path script(const testing::TempDir& dir, const std::string& name, const std::string& body) {
    const fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body;
    ::chmod(p.c_str(), 0755);
    return p;
}

TEST(Process, RunCapturesBothOutputsWithoutStalling) {
    testing::TempDir dir;
    // More than a pipe holds on both outputs at once: a reader of one pipe only would stall.
    const auto p = script(dir, "both", "head -c 500000 /dev/zero >&2\nhead -c 300000 /dev/zero\nprintf '%s|%s' \"$1\" \"$2\"\nexit 7\n");
    auto done = run(p, {"a b", "$HOME;*"});
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->err.size(), 500000u);
    // The 11 extra characters are the printf: 3 for the first argument, 1 for the bar and 7 for
    // the second.
    ASSERT_EQ(done->out.size(), 300000u + 11);
    // Arguments arrive as they are: no shell splits or expands them.
    EXPECT_EQ(done->out.substr(300000), "a b|$HOME;*");
    ASSERT_TRUE(WIFEXITED(done->status));
    EXPECT_EQ(WEXITSTATUS(done->status), 7);
}

// Without arguments cat stops at end of input, so an inherited terminal would leave this test
// hanging.
TEST(Process, StandardInputIsEmpty) {
    testing::TempDir dir;
    auto done = run(script(dir, "cat", "cat\n"), {});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->out, "");
}

TEST(Process, MissingProgramIsAnIoError) {
    auto done = run("/nonexistent/vantorel-tool", {});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), CodecError::Kind::Io);
}

TEST(Process, DestroyingAChildKillsIt) {
    testing::TempDir dir;
    pid_t pid = 0;
    {
        // exec puts sleep in the shell's place, so the pid is that of sleep itself and killing it
        // leaves no process behind.
        auto child = Child::spawn(script(dir, "sleep", "exec sleep 30\n"), {}, Output::Pipe, Output::Discard);
        ASSERT_TRUE(child);
        pid = child->pid();
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    // Signal 0 only asks whether the pid exists. A killed child that nobody waited for would still
    // exist as a zombie, so this also shows that the destructor reaps it.
    EXPECT_EQ(::kill(pid, 0), -1);
}

// With SIGPIPE ignored, a write to a pipe without a reader returns an error instead of ending the
// whole process.
TEST(Process, SigpipeIsIgnoredOnceAChildRan) {
    testing::TempDir dir;
    ASSERT_TRUE(run(script(dir, "t", "exit 0\n"), {}));
    struct sigaction old {};
    ::sigaction(SIGPIPE, nullptr, &old);
    EXPECT_EQ(old.sa_handler, SIG_IGN);
}

TEST(Process, PipedInputTakesEveryByteAndEndsWhenClosed) {
    testing::TempDir dir;
    const fs::path copy = dir / "copy";
    auto child = Child::spawn(script(dir, "cat", "cat > '" + copy.string() + "'\n"), {}, Output::Discard,
                              Output::Discard, Input::Pipe);
    ASSERT_TRUE(child);
    // Several times what a pipe holds, in writes the kernel splits.
    std::vector<std::uint8_t> bytes(3'000'000);
    // The i / 251 term breaks the 256-byte period of i * 7, so a lost or repeated chunk changes
    // the contents.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    ASSERT_TRUE(child->write_stdin(bytes));
    ASSERT_TRUE(child->write_stdin({}));
    // cat ends when its input does, so waiting before this close would block for good.
    child->close_stdin();
    EXPECT_EQ(child->stdin_fd(), -1);
    const int status = child->wait();
    ASSERT_TRUE(WIFEXITED(status));
    std::ifstream in(copy, std::ios::binary);
    const std::vector<std::uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, bytes);
    // Closed, or never piped: an io error, not a crash.
    EXPECT_EQ(child->write_stdin(bytes).error().kind(), CodecError::Kind::Io);
}

TEST(Process, WriteToAnEndedChildIsAnIoError) {
    testing::TempDir dir;
    auto child = Child::spawn(script(dir, "quit", "exit 0\n"), {}, Output::Discard, Output::Discard, Input::Pipe);
    ASSERT_TRUE(child);
    // Waiting first makes sure the reader is gone; a write to a live child could land in the pipe
    // and count as done.
    ASSERT_TRUE(child->wait_for(std::chrono::seconds(10)));
    const std::vector<std::uint8_t> bytes(200'000, 1);
    auto written = child->write_stdin(bytes);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), CodecError::Kind::Io);
}

TEST(Process, WaitForGivesUpAtItsLimit) {
    testing::TempDir dir;
    auto slow = Child::spawn(script(dir, "slow", "exec sleep 30\n"), {}, Output::Discard, Output::Discard);
    ASSERT_TRUE(slow);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(slow->wait_for(std::chrono::milliseconds(100)), std::nullopt);
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::seconds(5));
    // Running out of time leaves the child running, so it has to be killed before the next wait
    // can return a status.
    slow->kill();
    const auto killed = slow->wait_for(std::chrono::seconds(10));
    ASSERT_TRUE(killed);
    EXPECT_TRUE(WIFSIGNALED(*killed));
    // The kernel hands out an exit status once, so a second wait has to answer from the stored
    // one.
    EXPECT_EQ(slow->wait(), *killed);

    auto quick = Child::spawn(script(dir, "quick", "exit 5\n"), {}, Output::Discard, Output::Discard);
    ASSERT_TRUE(quick);
    const auto status = quick->wait_for(std::chrono::seconds(10));
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 5);
}

TEST(Process, DrainKeepsTheTail) {
    testing::TempDir dir;
    auto child = Child::spawn(script(dir, "talk", "head -c 1000000 /dev/zero >&2\nprintf 'end of it' >&2\n"), {},
                              Output::Discard, Output::Pipe);
    ASSERT_TRUE(child);
    Drain tail(child->take_stderr(), 7);
    EXPECT_EQ(child->stderr_fd(), -1);
    (void)child->wait();
    // The last 7 of the 9 characters in 'end of it'. The call hands the text over, so a second one
    // gives an empty string.
    EXPECT_EQ(tail.finish(), "d of it");
    EXPECT_EQ(tail.finish(), "");
}

}  // namespace
}  // namespace vantorel::codecs::process
