#pragma once

// File names made from templates with tokens in braces ("{date}_{camera}_{seq}") for the photos of
// a batch: the rename window's preview and the export's file names.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vantorel/catalog/photo.hpp"

namespace vantorel::catalog::rename {

// The template rendered for the photo at `position` of its batch (counted from 0): the name
// without extension, or the sentence that tells what is wrong with the template.
std::expected<std::string, std::string> preview(std::string_view text, const PhotoRecord& photo, std::uint64_t position);

// A text made safe as a file name stem: characters no file system takes become "-", white space
// runs one space, no "." or space at the end. May be empty.
std::string clean_name(std::string_view text);

}  // namespace vantorel::catalog::rename
