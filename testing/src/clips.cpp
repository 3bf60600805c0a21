/*
 * Makes short test videos with ffmpeg, reads facts and pixels back with ffprobe and ffmpeg, and
 * lists the boxes of an MP4 file. The helpers that need a program look it up at a fixed path,
 * build an argument list and hand it to run_process. When the program is missing, make_clip
 * returns an error text, while probe_stream and decode_rgba return an empty result. mp4_boxes
 * reads the file itself and needs no program.
 */
#include "vantorel/testing/clips.hpp"

#include <fstream>

#include "vantorel/testing/process.hpp"

namespace vantorel::testing {

namespace {

std::optional<std::filesystem::path> installed(const char* path) {
    // With an error code the check does not throw, so an unreadable path counts as not installed.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return std::filesystem::path(path);
    return std::nullopt;
}

// The prefix and the absolute path keep ffmpeg from taking a colon in the name for a protocol or a
// leading dash for an option.
std::string url(const std::filesystem::path& file) { return "file:" + std::filesystem::absolute(file).string(); }

}  // namespace

std::optional<std::filesystem::path> ffmpeg_program() { return installed("/usr/bin/ffmpeg"); }
std::optional<std::filesystem::path> ffprobe_program() { return installed("/usr/bin/ffprobe"); }

std::string make_clip(const std::filesystem::path& out, const ClipSpec& clip) {
    const auto ffmpeg = ffmpeg_program();
    if (!ffmpeg) return "ffmpeg is not installed";
    const std::string seconds = std::to_string(clip.seconds);
    std::vector<std::string> args = {ffmpeg->string(), "-v", "error", "-y", "-f", "lavfi",
                                     "-i", clip.video + ":duration=" + seconds};
    // The sound input comes after the video input and before the output options, because ffmpeg
    // applies an option to the next input or output named.
    if (clip.sound != ClipSound::None) {
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + seconds, "-c:a",
                                 clip.sound == ClipSound::Aac ? "aac" : "libopus"});
    }
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    if (clip.index_first) args.insert(args.end(), {"-movflags", "+faststart"});
    args.push_back(url(out));
    const ProcessResult r = run_process(args);
    // An empty string means success; otherwise the text carries what ffmpeg wrote to standard
    // error.
    return r.status == 0 ? std::string() : "ffmpeg failed: " + r.err;
}

std::string probe_stream(const std::filesystem::path& file, const std::string& stream, const std::string& entries,
                         bool count_frames) {
    const auto ffprobe = ffprobe_program();
    if (!ffprobe) return {};
    std::vector<std::string> args = {ffprobe->string(), "-v", "error", "-select_streams", stream};
    if (count_frames) args.push_back("-count_frames");
    args.insert(args.end(), {"-show_entries", "stream=" + entries, "-of", "default=noprint_wrappers=1:nokey=1", url(file)});
    return run_process(args).out;
}

std::vector<std::uint8_t> decode_rgba(const std::filesystem::path& file) {
    const auto ffmpeg = ffmpeg_program();
    if (!ffmpeg) return {};
    const ProcessResult r =
        run_process({ffmpeg->string(), "-v", "error", "-i", url(file), "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    return {r.out.begin(), r.out.end()};
}

std::vector<std::pair<std::string, std::uint64_t>> mp4_boxes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::pair<std::string, std::uint64_t>> boxes;
    std::uint64_t offset = 0;
    for (;;) {
        unsigned char head[16];
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(head), 8)) break;
        // The size is big-endian and counts the header too: bytes 00 00 00 20 give 32, so the next
        // box is read 32 bytes further on.
        std::uint64_t size = (std::uint64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        if (size == 1) {  // a 64-bit size follows the type
            if (!in.read(reinterpret_cast<char*>(head + 8), 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
        }
        boxes.emplace_back(std::string(reinterpret_cast<char*>(head + 4), 4), offset);
        // The box is already listed. Going on with size 0 would read the same header forever.
        if (size < 8) break;  // 0: to the end of the file
        offset += size;
    }
    return boxes;
}

}  // namespace vantorel::testing
