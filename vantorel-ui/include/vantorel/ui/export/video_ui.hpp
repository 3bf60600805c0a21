#pragma once

// A video source exported as an MP4: every frame developed with the recipe on the GPU and piped
// into an ffmpeg encoder.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vantorel/ai/context.hpp"
#include "vantorel/codecs/assets.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/gpu/gpu.hpp"

namespace vantorel::ui::video {

// The refusal of a video's export to a name other than "*.mp4" (any letter case).
inline constexpr std::string_view kNameAsMp4 = "A video is exported as MP4. Name the output file .mp4.";

// Whether the file name ends in ".mp4" in any letter case.
bool is_mp4_name(const std::filesystem::path& path);

// The longest side frames are developed at without a smaller max_edge.
inline constexpr std::uint32_t kLongSideCap = 3840;

// The size frames of a width x height video are decoded at: the long side capped at
// min(max_edge, 3840) (3840 without max_edge, no cap for a max_edge of 0), never enlarged, each
// side rounded down to even and at least 2.
std::pair<std::uint32_t, std::uint32_t> decode_size(std::uint32_t width, std::uint32_t height,
                                                    std::optional<std::uint32_t> max_edge);

// Where one export's time went (seconds, summed over the frames), and the device's counts after
// the first frame and at the end, for measuring.
struct ExportStats {
    std::uint64_t frames = 0;
    double wait_decoder = 0;  // reading the next frame from the decoder
    double picture = 0;       // the frame as a linear picture, and its AI planes
    double upload = 0;
    double render = 0;     // recording and submitting the render
    double read_back = 0;  // waiting for the GPU and copying the frame back
    double write_encoder = 0;
    gpu::DeviceStats after_first;
    gpu::DeviceStats at_end;
};

// Writes the video at `source` to `output` (an ".mp4" name: ffmpeg picks the container by it)
// with the recipe on every frame, its sound kept, at the decode size of options.max_edge (no other
// export option applies), as H.264 or with `hevc` HEVC. Returns once the file is complete, or with
// the failure's text: "Cancelled" when `cancel` is set before the last frame, "No video frames
// could be read." when the source gives none. A failed output is left for the caller to remove.
std::expected<void, std::string> export_frames(engine::Engine& engine, const std::filesystem::path& source,
                                               const Recipe& recipe, const std::filesystem::path& output,
                                               const ExportOptions& options, const ai::AiContext& ai,
                                               const codecs::assets::RenderAssets& assets, bool hevc,
                                               const std::atomic<bool>& cancel, ExportStats* stats = nullptr);

}  // namespace vantorel::ui::video
