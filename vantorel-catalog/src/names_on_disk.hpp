#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace vantorel::catalog {

// Whether anything (file, folder, link, even a dangling one) has the name; a failing check
// counts as nothing.
inline bool name_on_disk(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A regular file itself, not a link to one.
inline bool plain_file_on_disk(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace vantorel::catalog
