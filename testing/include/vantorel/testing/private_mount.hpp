#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "vantorel/testing/process.hpp"

namespace vantorel::testing {

// Whether this system lets a process make a private mount namespace with a tmpfs in `folder` (a
// chroot or a container without the capability does not); tried in a child that exits at once.
bool private_mounts_work(const std::filesystem::path& folder);

// Runs the test `test` of this test program once more in a private mount namespace (`unshare -m
// --propagation private`) with the environment variable `variable` set to `folder`, where that run
// mounts what it needs; waits for it. The error is why this system cannot (not root, no unshare
// program, no private mounts here), for the caller to skip with.
std::expected<ProcessResult, std::string> run_in_private_mount(const std::string& test, const std::string& variable,
                                                               const std::filesystem::path& folder);

}  // namespace vantorel::testing
