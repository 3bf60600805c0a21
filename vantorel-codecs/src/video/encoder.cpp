#include "vantorel/codecs/video/encoder.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <sys/wait.h>

#include "vantorel/contract/utf8.hpp"
#include "video/video_search.hpp"

namespace vantorel::codecs::video {

namespace {

constexpr std::string_view kH264[] = {"h264_mf", "h264_nvenc", "h264_qsv", "h264_amf", "libopenh264", "libx264"};
constexpr std::string_view kHevc[] = {"hevc_mf", "hevc_nvenc", "hevc_qsv", "hevc_amf", "libx265"};

// The most of ffmpeg's error output kept while it encodes: its last line is all that is reported.
constexpr std::size_t kErrorTail = 64 * 1024;
// How long ffmpeg may take to end after it closed its input.
constexpr std::chrono::milliseconds kEndAfterBrokenPipe{5000};

// The second word of a line, words split at Unicode white space; empty when it has fewer.
std::string_view second_word(std::string_view line) {
    std::size_t i = 0;
    const auto skip = [&](bool space) {
        while (i < line.size()) {
            const auto [c, n] = utf8_decode_at(line, i);
            if (is_white_space(c) != space) return;
            i += n;
        }
    };
    skip(true);
    skip(false);
    skip(true);
    const std::size_t begin = i;
    skip(false);
    return line.substr(begin, i - begin);
}

bool exited_zero(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

using Choice = std::expected<std::string, CodecError>;

// The encoder that passed its trial, per ffmpeg location and codec, for the life of the process;
// a choice being made is waited for. A failed choice is made again next time.
struct Choices {
    std::mutex mutex;
    std::map<std::pair<std::string, VideoCodec>, std::shared_future<Choice>> chosen;
};
Choices& choices() {
    static Choices c;
    return c;
}

// The first offered encoder, in preference order, whose trial exits with 0. The trials run at
// once (ffmpeg takes about a second to start on a busy machine), each within kTrialLimit.
Choice first_working(const std::filesystem::path& ffmpeg, VideoCodec codec) {
    auto listing = process::run(ffmpeg, {"-hide_banner", "-encoders"});
    if (!listing) return std::unexpected(listing.error());
    // A listed encoder may still fail on this machine (hardware encoders without their hardware).
    const std::vector<std::string> offered = offered_encoders(utf8_lossy(listing->out), codec);
    std::vector<std::optional<process::Child>> trials;
    for (const std::string& name : offered) {
        auto child = process::Child::spawn(ffmpeg, trial_args(name), process::Output::Discard, process::Output::Discard);
        trials.push_back(child ? std::optional(std::move(*child)) : std::nullopt);
    }
    const auto deadline = std::chrono::steady_clock::now() + kTrialLimit;
    for (std::size_t i = 0; i < trials.size(); ++i) {
        if (!trials[i]) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto status = trials[i]->wait_for(std::max(left, std::chrono::milliseconds(0)));
        if (status && exited_zero(*status)) return offered[i];
    }
    // The trials still running are killed and reaped with their handles.
    return std::unexpected(CodecError::unsupported(fmt::format("This ffmpeg has no {} encoder.", codec_name(codec))));
}

Choice choose_encoder(const std::filesystem::path& ffmpeg, VideoCodec codec) {
    const std::pair<std::string, VideoCodec> key{ffmpeg.string(), codec};
    std::promise<Choice> promise;
    std::shared_future<Choice> made;
    {
        std::lock_guard lock(choices().mutex);
        auto [it, fresh] = choices().chosen.try_emplace(key);
        if (fresh) it->second = promise.get_future().share();
        else made = it->second;
    }
    if (made.valid()) return made.get();
    Choice choice = first_working(ffmpeg, codec);
    if (!choice) {
        std::lock_guard lock(choices().mutex);
        choices().chosen.erase(key);
    }
    promise.set_value(choice);
    return choice;
}

}  // namespace

std::string_view codec_name(VideoCodec codec) { return codec == VideoCodec::Hevc ? "HEVC" : "H.264"; }

std::span<const std::string_view> encoder_candidates(VideoCodec codec) {
    if (codec == VideoCodec::Hevc) return kHevc;
    return kH264;
}

std::vector<std::string> offered_encoders(std::string_view listing, VideoCodec codec) {
    std::vector<std::string_view> names;
    while (!listing.empty()) {
        const std::size_t end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (const std::string_view name = second_word(line); !name.empty()) names.push_back(name);
        if (end == std::string_view::npos) break;
        listing.remove_prefix(end + 1);
    }
    std::vector<std::string> offered;
    for (const std::string_view candidate : encoder_candidates(codec))
        if (std::ranges::find(names, candidate) != names.end()) offered.emplace_back(candidate);
    return offered;
}

std::optional<std::string> pick_encoder(std::string_view listing, VideoCodec codec) {
    auto offered = offered_encoders(listing, codec);
    if (offered.empty()) return std::nullopt;
    return std::move(offered.front());
}

std::uint32_t video_bitrate_mbps(std::uint32_t width, std::uint32_t height, double frame_rate) {
    const double mbps = static_cast<double>(width) * height * frame_rate * 0.12 / 1'000'000.0;
    return static_cast<std::uint32_t>(std::round(std::clamp(mbps, 4.0, 80.0)));
}

std::vector<std::string> encoder_args(const std::filesystem::path& source, const std::filesystem::path& output,
                                      std::uint32_t width, std::uint32_t height, const VideoInfo& info,
                                      std::string_view encoder) {
    std::vector<std::string> args = {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                                     "-s", fmt::format("{}x{}", width, height),
                                     "-r", fmt::format("{:.3f}", info.frame_rate), "-i", "-"};
    if (info.audio_codec) {
        args.insert(args.end(), {"-i", file_url(source), "-map", "0:v:0", "-map", "1:a:0"});
        if (*info.audio_codec == "aac") {
            args.insert(args.end(), {"-c:a", "copy"});
        } else {
            args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
        }
        args.emplace_back("-shortest");
    }
    // The RGB to YUV conversion uses the BT.709 matrix the stream is tagged with (swscale's default
    // is BT.601, which players decoding by the tag would show with shifted colours).
    args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=out_color_matrix=bt709,format=yuv420p",
                             "-c:v", std::string(encoder), "-b:v",
                             fmt::format("{}M", video_bitrate_mbps(width, height, info.frame_rate))});
    // Every HEVC candidate (libx265 too, whose name does not say it) is tagged hvc1, the tag
    // players that refuse hev1 need.
    if (std::ranges::find(kHevc, encoder) != std::end(kHevc)) args.insert(args.end(), {"-tag:v", "hvc1"});
    args.insert(args.end(), {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-movflags",
                             "+faststart", file_url(output)});
    return args;
}

std::vector<std::string> trial_args(std::string_view encoder) {
    return {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=s=256x256:d=0.04", "-frames:v", "1",
            "-c:v", std::string(encoder), "-f", "null", "-"};
}

std::string failure_cause(std::string_view error_output) {
    if (error_output.empty()) return "unknown error";
    const std::string text = utf8_lossy(error_output);
    std::string_view rest = text;
    // The last line ends at the final "\n" (or at the end); "\r\n" is a line end too.
    if (rest.ends_with('\n')) {
        rest.remove_suffix(1);
        if (rest.ends_with('\r')) rest.remove_suffix(1);
    }
    const std::size_t newline = rest.rfind('\n');
    return std::string(newline == std::string_view::npos ? rest : rest.substr(newline + 1));
}

std::expected<void, CodecError> VideoEncoder::finish() && {
    child_.close_stdin();
    const int status = child_.wait();
    const std::string errors = errors_.finish();
    if (status == -1) return std::unexpected(CodecError::io(std::make_error_code(std::errc::no_child_process)));
    if (exited_zero(status)) return {};
    return std::unexpected(CodecError::unsupported("Video encoding failed: " + failure_cause(errors)));
}

void prepare_encoder(VideoCodec codec, const Tools& tools) {
    if (tools.ffmpeg) (void)choose_encoder(*tools.ffmpeg, codec);
}

std::expected<VideoEncoder, CodecError> start_encoder(const std::filesystem::path& source,
                                                      const std::filesystem::path& output, std::uint32_t width,
                                                      std::uint32_t height, const VideoInfo& info, VideoCodec codec,
                                                      const Tools& tools) {
    if (!tools.ffmpeg) return std::unexpected(CodecError::unsupported(std::string(kNeedsFfmpeg)));
    auto encoder = choose_encoder(*tools.ffmpeg, codec);
    if (!encoder) return std::unexpected(encoder.error());
    auto child = process::Child::spawn(*tools.ffmpeg, encoder_args(source, output, width, height, info, *encoder),
                                       process::Output::Discard, process::Output::Pipe, process::Input::Pipe);
    if (!child) return std::unexpected(child.error());
    process::Drain errors(child->take_stderr(), kErrorTail);
    return VideoEncoder(std::move(*child), std::move(errors), std::move(*encoder));
}

std::expected<void, CodecError> write_frame(VideoEncoder& encoder, std::span<const std::uint8_t> frame) {
    auto written = encoder.child_.write_stdin(frame);
    if (written) return written;
    // ffmpeg stopped reading its input, nearly always because it failed and is ending: its own
    // last error line says why, where the broken pipe does not.
    const auto status = encoder.child_.wait_for(kEndAfterBrokenPipe);
    if (status && *status != -1 && !exited_zero(*status))
        return std::unexpected(CodecError::unsupported("Video encoding failed: " + failure_cause(encoder.errors_.finish())));
    return written;
}

}  // namespace vantorel::codecs::video
