#include "vantorel/codecs/process.hpp"

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs::process {
namespace {

namespace fs = std::filesystem;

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
    ASSERT_EQ(done->out.size(), 300000u + 11);
    // Arguments arrive as they are: no shell splits or expands them.
    EXPECT_EQ(done->out.substr(300000), "a b|$HOME;*");
    ASSERT_TRUE(WIFEXITED(done->status));
    EXPECT_EQ(WEXITSTATUS(done->status), 7);
}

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
        auto child = Child::spawn(script(dir, "sleep", "exec sleep 30\n"), {}, Output::Pipe, Output::Discard);
        ASSERT_TRUE(child);
        pid = child->pid();
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(Process, SigpipeIsIgnoredOnceAChildRan) {
    testing::TempDir dir;
    ASSERT_TRUE(run(script(dir, "t", "exit 0\n"), {}));
    struct sigaction old {};
    ::sigaction(SIGPIPE, nullptr, &old);
    EXPECT_EQ(old.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace vantorel::codecs::process
