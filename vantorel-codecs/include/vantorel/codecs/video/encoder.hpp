#pragma once

// Encoding raw RGBA frames into an MP4 file through an ffmpeg child process, the source's sound
// taken over.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/codecs/error.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/codecs/video/video.hpp"

namespace vantorel::codecs::video {

enum class VideoCodec : std::uint8_t { H264 = 0, Hevc = 1 };

// "H.264" or "HEVC".
std::string_view codec_name(VideoCodec codec);

// The encoders tried for the codec, most wanted first: the platform's and the graphics hardware's,
// then the software ones ffmpeg builds usually carry (libx264 and libx265 last).
std::span<const std::string_view> encoder_candidates(VideoCodec codec);

// The candidates that ffmpeg's "-encoders" listing offers, in the candidates' order: a line offers
// one when its second word (words split at Unicode white space) is exactly its name.
std::vector<std::string> offered_encoders(std::string_view listing, VideoCodec codec);

// The first offered candidate.
std::optional<std::string> pick_encoder(std::string_view listing, VideoCodec codec);

// The video bitrate in whole Mbit/s: 0.12 bit per pixel and frame, 4 to 80.
std::uint32_t video_bitrate_mbps(std::uint32_t width, std::uint32_t height, double frame_rate);

// ffmpeg's arguments for raw RGBA frames of width x height on standard input, encoded with
// `encoder` into `output` (BT.709, index first), with the source's first audio stream copied
// when it is AAC and re-encoded to AAC otherwise. Both files as absolute "file:" paths.
std::vector<std::string> encoder_args(const std::filesystem::path& source, const std::filesystem::path& output,
                                      std::uint32_t width, std::uint32_t height, const VideoInfo& info,
                                      std::string_view encoder);

// ffmpeg's arguments for a one-frame trial of an encoder (256 px: hardware encoders refuse tiny
// frames), writing nothing.
std::vector<std::string> trial_args(std::string_view encoder);

// How long an encoder trial may run before it counts as failed.
inline constexpr std::chrono::milliseconds kTrialLimit{10000};

// The cause a failed encode reports: the last line of ffmpeg's error output without its line end,
// or "unknown error" when there was none.
std::string failure_cause(std::string_view error_output);

// One running ffmpeg encoder. Dropping it without finish closes its input, kills and reaps it.
class VideoEncoder {
public:
    VideoEncoder(VideoEncoder&&) noexcept = default;
    VideoEncoder& operator=(VideoEncoder&&) = delete;
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;
    ~VideoEncoder() = default;

    // Closes the input and waits for ffmpeg to complete the file; "Video encoding failed: " and the
    // cause when it exits other than with 0.
    std::expected<void, CodecError> finish() &&;

    const std::string& encoder() const { return encoder_; }
    pid_t pid() const { return child_.pid(); }

private:
    friend std::expected<VideoEncoder, CodecError> start_encoder(const std::filesystem::path&,
                                                                 const std::filesystem::path&, std::uint32_t,
                                                                 std::uint32_t, const VideoInfo&, VideoCodec,
                                                                 const Tools&);
    friend std::expected<void, CodecError> write_frame(VideoEncoder&, std::span<const std::uint8_t>);
    VideoEncoder(process::Child child, process::Drain errors, std::string encoder)
        : errors_(std::move(errors)), child_(std::move(child)), encoder_(std::move(encoder)) {}

    // Declared before the child: the child is ended first, then its error pipe reaches its end.
    process::Drain errors_;
    process::Child child_;
    std::string encoder_;
};

// Chooses the codec's encoder ahead of start_encoder (the "-encoders" listing and the trials), so
// that a start_encoder on any thread finds the choice made, or waits for it. Its failure is
// start_encoder's.
void prepare_encoder(VideoCodec codec, const Tools& tools = Tools::found());

// Starts ffmpeg encoding frames of width x height into `output` with the first of the codec's
// offered encoders that passes its trial (the choice is kept per ffmpeg for the process).
std::expected<VideoEncoder, CodecError> start_encoder(const std::filesystem::path& source,
                                                      const std::filesystem::path& output, std::uint32_t width,
                                                      std::uint32_t height, const VideoInfo& info, VideoCodec codec,
                                                      const Tools& tools = Tools::found());

// Hands one frame (width x height x 4 bytes, rows top first) to the encoder. When ffmpeg no longer
// takes it because it failed, "Video encoding failed: " and its last error line, as finish gives;
// otherwise an io error.
std::expected<void, CodecError> write_frame(VideoEncoder& encoder, std::span<const std::uint8_t> frame);

}  // namespace vantorel::codecs::video
