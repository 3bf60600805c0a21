#pragma once

// The export options asked for from outside: the command line's "export" options and the agent
// tool's arguments, read by one set of rules where the two roads differ only as named below.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/json.hpp"

namespace vantorel {

enum class ExportRoad : std::uint8_t {
    // Values typed as text, whole numbers with an optional "+"; anything that does not read, and a
    // depth the format does not take, is an error; without "--bits" TIFF and PSD get 16 bits.
    CommandLine,
    // JSON arguments: a member of the wrong type counts as missing, out-of-range numbers are limited
    // or replaced, and a depth the format does not take (or none) gives the format's first.
    Agent,
};

// The limits of the asked quality and long edge (0 up to the least gives the least).
inline constexpr std::uint8_t kExportQualityMin = 1, kExportQualityMax = 100;
inline constexpr std::uint32_t kExportLongEdgeMin = 16;

// One option: its member name in a request (the agent's argument) and the command line's flag.
struct ExportOptionName {
    std::string_view member;
    std::string_view flag;
};
// format, space, quality, long_edge, bits: the order in which they are checked.
std::span<const ExportOptionName> export_option_names();

// The command line's options as a request: each flag's first value (a flag that is the last
// argument counts as absent) as text under its member name; "format" is `fallback_format` when
// "--format" is absent.
json::Object command_line_export_request(std::span<const std::string> args, std::string_view fallback_format);

// The default options with the format, colour space, quality, long edge and bits of the request;
// the first option that fails (in the order above) gives the road's error text.
std::expected<ExportOptions, std::string> read_export_request(const json::Value& request, ExportRoad road);

}  // namespace vantorel
