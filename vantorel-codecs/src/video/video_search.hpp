#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantorel::codecs::video {

// The tool search over the given executable folder (none: left out) and PATH text (none: unset).
std::optional<std::filesystem::path> find_tool_in(std::string_view tool,
                                                  const std::optional<std::filesystem::path>& exe_dir,
                                                  const std::optional<std::string_view>& path_variable);

// ffmpeg and ffprobe read any text after "-i", and an output name, as a URL or an option: an
// absolute "file:" path is always the local file.
std::string file_url(const std::filesystem::path& path);

}  // namespace vantorel::codecs::video
