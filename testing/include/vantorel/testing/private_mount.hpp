#pragma once

#include <filesystem>

namespace vantorel::testing {

// Whether this system lets a process make a private mount namespace with a tmpfs in `folder` (a
// chroot or a container without the capability does not); tried in a child that exits at once.
bool private_mounts_work(const std::filesystem::path& folder);

}  // namespace vantorel::testing
