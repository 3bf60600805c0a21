#pragma once

// The scratch folder of one benchmark program: made under the temporary folder on first use,
// named after the program and its process id, removed with its contents when the program ends.

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace vantorel::bench {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline const std::filesystem::path& scratch_dir(const std::string& prefix) {
    static const ScratchDir dir(prefix);
    return dir.path();
}

}  // namespace vantorel::bench
