#pragma once

// Short video clips for tests, made with ffmpeg's lavfi sources.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::testing {

enum class ClipSound : std::uint8_t { None, Aac, Opus };

struct ClipSpec {
    // A lavfi video source with its size and rate, e.g. "testsrc=size=320x240:rate=10".
    std::string video = "testsrc=size=320x240:rate=10";
    double seconds = 1.0;
    ClipSound sound = ClipSound::None;
    // Put the MP4 index before the frames.
    bool index_first = false;
};

// Debian's ffmpeg and ffprobe, when installed.
std::optional<std::filesystem::path> ffmpeg_program();
std::optional<std::filesystem::path> ffprobe_program();

// Writes an H.264 clip as `clip` describes it (a 440 Hz tone as its sound); empty, or ffmpeg's error text.
std::string make_clip(const std::filesystem::path& out, const ClipSpec& clip);

// ffprobe's "-show_entries" values of one stream ("v:0", "a:0"), e.g. "codec_name,width": the
// values in that order, one per line; "-count_frames" when counting.
std::string probe_stream(const std::filesystem::path& file, const std::string& stream, const std::string& entries,
                         bool count_frames = false);

// Every frame of the file decoded to 8-bit RGBA, one after another.
std::vector<std::uint8_t> decode_rgba(const std::filesystem::path& file);

// The four-letter types of the file's top-level MP4 boxes, in order, with their offsets.
std::vector<std::pair<std::string, std::uint64_t>> mp4_boxes(const std::filesystem::path& file);

}  // namespace vantorel::testing
