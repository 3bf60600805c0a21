#pragma once

// Lightroom develop presets: XMP files of Camera Raw settings, Lua-table ".lrtemplate" files, and
// other files (such as DNG) that carry an XMP packet.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/catalog/lightroom/crs.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::catalog::lightroom {

struct LightroomPreset {
    std::string name;  // never empty in what read_preset_file gives
    Recipe recipe;     // converted without crop
    std::vector<std::string> not_brought_over;
};

// The preset in the file, or the message for the user: "Could not read <path>: <cause>", "This
// file has no Lightroom Develop settings." or "“<name>” has no adjustments Vantorel can use.".
std::expected<LightroomPreset, std::string> read_preset_file(const std::filesystem::path& path);

// The preset of an XMP text; its name is empty when the text names none. None without settings.
std::optional<LightroomPreset> xmp_preset(std::string_view text);

// The preset of a ".lrtemplate" text: its title and the table after the first "settings =".
std::optional<LightroomPreset> lrtemplate_preset(std::string_view text);

// The first "<x:xmpmeta" ... "</x:xmpmeta>" of the bytes, as UTF-8 with invalid sequences replaced.
std::optional<std::string> embedded_xmp(std::string_view bytes);

// Every "crs:" property of the text, as attribute or element, first occurrence of a name kept:
// texts, a Seq or Bag of numbers as Numbers, an Alt as its first item.
DevelopSettings read_xmp_settings(std::string_view text);

// The contents of the text's "<rdf:li ...>...</rdf:li>" items in order, trimmed and unescaped.
std::vector<std::string> rdf_li_values(std::string_view text);

struct LiNumbers {
    std::vector<double> numbers;  // read before the first piece that is no number
    bool failed = false;          // a piece was no number
};

// The items split at every ",", each piece trimmed and read as a finite decimal number.
LiNumbers li_numbers(const std::vector<std::string>& values);

// A localisation key "$$$/Path=Text" gives the text after its first "="; other titles stay.
std::string preset_title(std::string_view text);

}  // namespace vantorel::catalog::lightroom
