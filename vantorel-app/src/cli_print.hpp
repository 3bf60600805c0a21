#pragma once

// "cli print <out.pdf> <files...>".

#include <expected>
#include <ostream>
#include <span>
#include <string>

namespace vantorel::app::cli {

// A US Letter contact sheet of 2 × 2 captioned cells at 300 dpi; prints
// "Wrote print PDF ({n} photos) -> {out}". `usage` when no output follows "print".
std::expected<void, std::string> print_command(std::span<const std::string> positional, const std::string& usage,
                                               std::ostream& out);

}  // namespace vantorel::app::cli
