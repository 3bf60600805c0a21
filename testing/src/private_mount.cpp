/*
 * Runs one test of the current program again inside its own mount namespace, where its mounts stay
 * hidden from the rest of the system. The needs are checked first, and an unmet one comes back as
 * an error text; after that the result is that of the process run.
 */
#include "vantorel/testing/private_mount.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantorel::testing {

bool private_mounts_work(const std::filesystem::path& folder) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The trial happens in a forked child, so its mounts vanish when it exits. The tree is
        // made private before the tmpfs is mounted, or the mount could spread to the parent's
        // namespace.
        const bool ok = ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::expected<ProcessResult, std::string> run_in_private_mount(const std::string& test, const std::string& variable,
                                                               const std::filesystem::path& folder) {
    constexpr const char* kUnshare = "/usr/bin/unshare";
    if (::geteuid() != 0) return std::unexpected("needs root for a private mount");
    if (::access(kUnshare, X_OK) != 0) return std::unexpected("the unshare program is not installed");
    if (!private_mounts_work(folder)) return std::unexpected("this system cannot make a private mount namespace");
    // The link is resolved here, because inside the started program /proc/self/exe would name
    // unshare itself.
    return run_process({kUnshare, "-m", "--propagation", "private", std::filesystem::read_symlink("/proc/self/exe").string(),
                        "--gtest_filter=" + test},
                       {variable + "=" + folder.string()});
}

}  // namespace vantorel::testing
