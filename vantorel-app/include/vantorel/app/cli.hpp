#pragma once

// The command line runner: one `cli` command without a window.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/json.hpp"

namespace vantorel::app::cli {

// The help text, without its final line feed.
std::string_view help_text();

// Runs the command in `args` (everything after "cli"), printing to `out`; the error is the whole
// message that main prints after "error: ".
std::expected<void, std::string> run(const std::filesystem::path& catalog, const std::filesystem::path& models,
                                     std::span<const std::string> args, std::ostream& out);

// The arguments after "cli" with option values and "--" options taken out.
std::vector<std::string> positional(std::span<const std::string> args);

// The photo id from the second positional argument: `usage` when there is none, "bad id" when it
// is not a whole number in the signed 64-bit range.
std::expected<std::int64_t, std::string> parse_id(std::span<const std::string> positional, std::string_view usage);

// "key=val" arguments as a parameter object: numbers (finite ones; inf and nan give null), true
// and false, text otherwise; arguments without "=" are ignored, a later key replaces an earlier.
json::Object parse_params(std::span<const std::string> pairs);

// The export options of "cli export": format from --format or the output's extension, then
// --space, --quality, --long and --bits. "mp4" passes (the default format stands in for it): only
// a video exports as MP4, which is known once the photo is read.
std::expected<ExportOptions, std::string> export_options(const std::filesystem::path& output,
                                                         std::span<const std::string> args);

// The format name "cli export" reads, as given: --format's value, else the output's extension,
// else "jpg".
std::string export_format(const std::filesystem::path& output, std::span<const std::string> args);

// Whether a format name is "mp4" in any letter case.
bool is_mp4_format(std::string_view name);

}  // namespace vantorel::app::cli
