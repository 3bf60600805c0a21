#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs {

// The 64-bit difference hash of the 64-pixel thumbnail as 16 lower-case hexadecimal digits.
std::expected<std::string, CodecError> dhash_file(const std::filesystem::path& path);

}  // namespace vantorel::codecs
