#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vantorel::codecs::video {

// The tool search over the given executable folder (none: left out) and PATH text (none: unset).
std::optional<std::filesystem::path> find_tool_in(std::string_view tool,
                                                  const std::optional<std::filesystem::path>& exe_dir,
                                                  const std::optional<std::string_view>& path_variable);

// The displayed frame size frame_picture asks ffmpeg for.
std::pair<std::uint32_t, std::uint32_t> frame_size(std::uint32_t width, std::uint32_t height,
                                                   std::optional<std::uint32_t> max_side);

}  // namespace vantorel::codecs::video
