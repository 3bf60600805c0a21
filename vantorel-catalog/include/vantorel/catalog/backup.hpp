#pragma once

#include <cstdint>
#include <filesystem>

namespace vantorel::catalog {

// One file in the backups folder.
struct BackupEntry {
    std::filesystem::path path;
    std::int64_t modified = 0;  // ms since 1970 UTC
    std::uint64_t bytes = 0;

    bool operator==(const BackupEntry&) const = default;
};

}  // namespace vantorel::catalog
