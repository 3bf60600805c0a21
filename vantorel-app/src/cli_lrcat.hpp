#pragma once

// "cli lrcat <catalog.lrcat>".

#include <expected>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>

namespace vantorel::app::cli {

// Imports the Lightroom Classic catalog into the catalog at `catalog` and prints
// "Lightroom import: N photos, N recipes (N missing)"; `usage` without a file.
std::expected<void, std::string> lrcat_command(const std::filesystem::path& catalog,
                                               std::span<const std::string> positional, const std::string& usage,
                                               std::ostream& out);

}  // namespace vantorel::app::cli
