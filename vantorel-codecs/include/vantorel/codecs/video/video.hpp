#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/codecs/error.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/codecs/process.hpp"

namespace vantorel::codecs {

// True when the file name's extension is mp4, mov or m4v, in any case.
bool is_video_path(const std::filesystem::path& path);

}  // namespace vantorel::codecs

// Videos through the ffprobe and ffmpeg programs, run as child processes.
namespace vantorel::codecs::video {

// The text of the error when ffmpeg or ffprobe is missing.
inline constexpr std::string_view kNeedsFfmpeg =
    "Video needs ffmpeg. Install it (e.g. `brew install ffmpeg`) or place ffmpeg next to Vantorel.";

struct VideoInfo {
    std::optional<std::string> audio_codec;
    double duration = 0.0;     // seconds
    double frame_rate = 30.0;  // 1 to 240
    std::uint32_t width = 0;   // as displayed, after a quarter-turn rotation
    std::uint32_t height = 0;

    bool operator==(const VideoInfo&) const = default;
};

// The first regular file named `tool` in: the executable's folder, its "bin" and
// "../Resources/bin", every absolute PATH entry, /opt/homebrew/bin, /usr/local/bin, /usr/bin.
std::optional<std::filesystem::path> find_tool(std::string_view tool);
// find_tool("ffmpeg") and find_tool("ffprobe"), searched once per process.
const std::optional<std::filesystem::path>& ffmpeg_path();
const std::optional<std::filesystem::path>& ffprobe_path();

// The tools a video operation runs.
struct Tools {
    std::optional<std::filesystem::path> ffmpeg;
    std::optional<std::filesystem::path> ffprobe;

    // The process-wide locations.
    static Tools found() { return {ffmpeg_path(), ffprobe_path()}; }
};

// The message of a probe that ran out of time.
inline constexpr std::string_view kProbeTooLate = "the video could not be read in time";
// How long ffprobe may take before it is killed: a file on an unreachable drive must not hang the caller.
inline constexpr std::chrono::milliseconds kProbeLimit{5000};

// What ffprobe reports of the video; its displayed size within the decode pixel budget. ffprobe
// still running after `limit` is killed and the probe fails with kProbeTooLate.
std::expected<VideoInfo, CodecError> probe(const std::filesystem::path& path, const Tools& tools = Tools::found(),
                                           std::chrono::milliseconds limit = kProbeLimit);

// ffprobe's JSON report read into a VideoInfo; none without a video stream of unsigned integer size.
std::optional<VideoInfo> parse_probe_json(std::string_view report);

// ffmpeg's arguments for raw RGBA frames of width × height from `start` seconds on; the video as
// an absolute "file:" path.
std::vector<std::string> frame_args(const std::filesystem::path& path, double start, std::uint32_t width,
                                    std::uint32_t height, std::optional<std::uint32_t> limit);

// A running ffmpeg delivering frames; destroying it ends the process.
class FrameStream {
public:
    FrameStream(process::Child child, std::uint32_t width, std::uint32_t height)
        : child_(std::move(child)), width_(width), height_(height) {}

    // One frame of width × height × 4 bytes (8-bit sRGB RGBA), or none at the end of the stream.
    std::optional<std::vector<std::uint8_t>> next_frame();
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    pid_t pid() const { return child_.pid(); }

private:
    process::Child child_;
    std::uint32_t width_;
    std::uint32_t height_;
};

std::expected<FrameStream, CodecError> open_frames(const std::filesystem::path& path, double start,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::optional<std::uint32_t> limit,
                                                   const Tools& tools = Tools::found());

// The frame size to decode a width x height video at: the long side reduced to max_side (none or
// 0: not reduced), never enlarged, each side rounded down to even and at least 2.
std::pair<std::uint32_t, std::uint32_t> frame_size(std::uint32_t width, std::uint32_t height,
                                                   std::optional<std::uint32_t> max_side);

// The video's picture at `time` (default: a tenth of the duration, at most 1 s), its long side
// reduced to max_side, sides even; the first frame when nothing is found at that time.
std::expected<Picture, CodecError> frame_picture(const std::filesystem::path& path,
                                                 std::optional<double> time = std::nullopt,
                                                 std::optional<std::uint32_t> max_side = std::nullopt,
                                                 const Tools& tools = Tools::found());

}  // namespace vantorel::codecs::video
