#pragma once

// "cli merge hdr|pano|focus <out> <files...>".

#include <expected>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>

namespace vantorel::app::cli {

// Decodes the files at a long side of 2000 px, merges them with the command line's fixed options
// and writes the format the output's extension names; prints "{summary} -> {out}". `usage` when
// fewer than a mode and an output follow "merge".
// Whether an existing output file is one of the input files (under any of its names).
bool names_an_input(const std::filesystem::path& output, std::span<const std::string> inputs);

std::expected<void, std::string> merge_command(std::span<const std::string> positional, const std::string& usage,
                                               std::ostream& out);

}  // namespace vantorel::app::cli
