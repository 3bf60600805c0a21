#pragma once

// "cli merge hdr|pano|focus <out> <files...>".

#include <expected>
#include <ostream>
#include <span>
#include <string>

namespace vantorel::app::cli {

// Decodes the files at a long side of 2000 px, merges them with the command line's fixed options
// and writes the format the output's extension names; prints "{summary} -> {out}".
std::expected<void, std::string> merge_command(std::span<const std::string> positional, std::ostream& out);

}  // namespace vantorel::app::cli
