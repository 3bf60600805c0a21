#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs {

// The first `limit` bytes of a regular file (fewer when it is shorter).
std::expected<std::vector<std::uint8_t>, CodecError> read_file_prefix(const std::filesystem::path& path,
                                                                      std::size_t limit);

// The whole of a regular file.
std::expected<std::vector<std::uint8_t>, CodecError> read_file(const std::filesystem::path& path);

}  // namespace vantorel::codecs
