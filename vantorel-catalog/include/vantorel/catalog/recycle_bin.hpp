#pragma once

// The system recycle bin (the freedesktop Trash, through GIO).

#include <expected>
#include <filesystem>
#include <string>

namespace vantorel::catalog {

// Moves one file (or link, or folder) to the recycle bin; the bin's description of a failure.
std::expected<void, std::string> move_to_recycle_bin(const std::filesystem::path& path);

}  // namespace vantorel::catalog
