#pragma once

// The export dialog's readout rows below its preview: a dim key and its value on one line, and the
// two value texts the dialog hands them ("Size", "File, about").

#include <cstdint>
#include <string>
#include <string_view>

#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::export_readout {

// What every file gets on top of the dialog's estimate (headers, metadata, profile), in bytes.
inline constexpr std::uint64_t kFileOverhead = 20000;

// "6000 × 4000": plain decimal sides around U+00D7 with one space on each side.
std::string size_text(std::uint64_t width, std::uint64_t height);
// The file size of an estimate in bytes, with the overhead added: whole kilobytes rounded up below
// one megabyte ("20 KB", "1024 KB"), else megabytes with one decimal, halves to the even tenth
// ("1.2 MB" for 1.25, "1.8 MB" for 1.75). Kilo- and megabytes of 1024 and 1024² bytes.
std::string file_size_text(std::uint64_t estimate);

// One row at the cursor, at least the style's control height, its items centred on it: the key at
// 11 pt in `text_muted`, the style's item spacing, the value at 11.5 pt in `text`; never wraps.
void readout_row(std::string_view key, std::string value, const theme::Palette& palette);

}  // namespace vantorel::ui::views::export_readout
