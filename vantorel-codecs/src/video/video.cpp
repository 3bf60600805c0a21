/*
 * Reads videos by running the external programs ffprobe and ffmpeg. probe runs ffprobe under a
 * time limit and turns its JSON report into a VideoInfo; open_frames starts an ffmpeg that writes
 * raw RGBA to a pipe, which FrameStream cuts into frames. frame_picture joins the two: probe,
 * choose an even size, read one frame, build a Picture. The raw stream carries no headers, so the
 * size given to ffmpeg and the size used to cut the frames must be the same.
 */
#include "vantorel/codecs/video/video.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

#include "vantorel/contract/utf8.hpp"
#include "vantorel/codecs/lib.hpp"
#include "vantorel/contract/json.hpp"
#include "decode/formats.hpp"
#include "video/video_search.hpp"

namespace vantorel::codecs {

bool is_video_path(const std::filesystem::path& path) {
    const FileFormat* format = format_of_path(path);
    return format && format->kind == FileKind::Video;
}

}  // namespace vantorel::codecs

namespace vantorel::codecs::video {

namespace {

// The error_code overload makes an unreadable path count as no file instead of throwing.
bool is_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);  // follows links; a dangling one is no file
}

// Relies on the Linux /proc link to the running program. Where that link cannot be read the result
// is empty, and the search goes on with the other folders.
std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

}  // namespace

// The first regular file wins, in this order: folders beside the executable, PATH, then fixed
// install folders. A tool shipped with the program therefore takes precedence over one installed
// on the system.
std::optional<std::filesystem::path> find_tool_in(std::string_view tool, const std::optional<std::filesystem::path>& exe_dir,
                                                  const std::optional<std::string_view>& path_variable) {
    std::vector<std::filesystem::path> folders;
    if (exe_dir) {
        folders.push_back(*exe_dir);
        folders.push_back(*exe_dir / "bin");
        folders.push_back(*exe_dir / "../Resources/bin");
    }
    if (path_variable) {
        // POSIX splits PATH at ':'. Empty and relative entries name the current folder, which may
        // hold anything: a program is never taken from there.
        std::string_view rest = *path_variable;
        // For "/a::b" the entries are "/a", "" and "b", and only "/a" is kept. The last entry has
        // no colon after it, so the end test comes after the entry has been handled.
        for (;;) {
            const auto colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Tried even when PATH is unset or lacks them.
    for (const char* f : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}) folders.emplace_back(f);
    for (const auto& folder : folders) {
        const auto candidate = folder / tool;
        if (is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_tool(std::string_view tool) {
    const char* path = std::getenv("PATH");
    return find_tool_in(tool, executable_dir(), path ? std::optional<std::string_view>(path) : std::nullopt);
}

// The search runs once, at the first call, and its result is kept for the life of the process, a
// failed search included: a tool installed later is found only after a restart. Initialising a
// function-local static is thread-safe.
const std::optional<std::filesystem::path>& ffmpeg_path() {
    static const std::optional<std::filesystem::path> path = find_tool("ffmpeg");
    return path;
}

const std::optional<std::filesystem::path>& ffprobe_path() {
    static const std::optional<std::filesystem::path> path = find_tool("ffprobe");
    return path;
}

namespace {

CodecError needs_ffmpeg() { return CodecError::unsupported(std::string(kNeedsFfmpeg)); }

// A whole text as a float, without blanks ("+" allowed in front, as "inf" and "nan" are).
std::optional<double> parse_float(std::string_view s) {
    // std::from_chars accepts no leading plus, so it is removed here. A second sign is refused
    // first, as "+-5" would otherwise be read as -5.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
    }
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Everything must be consumed, so "30fps" gives nothing rather than 30; values out of range
    // fail too.
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Stands in for absent members, so that member can return a reference in every case.
const json::Value kNull;

// A missing key, or a value that is no object, gives kNull. Lookups can thus be nested without
// checks between them, as in member(member(root, "format"), "duration").
const json::Value& member(const json::Value& v, std::string_view key) {
    const json::Object* o = v.as_object();
    const json::Value* m = o ? o->find(key) : nullptr;
    return m ? *m : kNull;
}

bool has_type(const json::Value& stream, std::string_view type) {
    const std::string* t = member(stream, "codec_type").as_string();
    return stream.as_object() && t && *t == type;
}

std::optional<double> as_float(const json::Value& v) {
    if (const json::Number* n = v.as_number()) return n->to_f64();
    return std::nullopt;
}

// ffprobe writes durations as text such as "12.480000", so a string is accepted beside a JSON
// number.
std::optional<double> number_or_text(const json::Value& v) {
    if (const auto f = as_float(v)) return f;
    if (const std::string* s = v.as_string()) return parse_float(*s);
    return std::nullopt;
}

// A size written as text or as a negative number gives nothing, and parse_probe_json then rejects
// the whole report.
std::optional<std::uint32_t> unsigned_size(const json::Value& v) {
    const json::Number* n = v.as_number();
    if (!n || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
    return static_cast<std::uint32_t>(n->as_u64());  // modulo 2^32
}

// The first numeric rotation in the side data wins; the "rotate" tag, which holds text, is used
// only when there is none.
std::optional<double> rotation(const json::Value& stream) {
    if (const json::Array* list = member(stream, "side_data_list").as_array()) {
        for (const auto& item : *list) {
            if (!item.as_object()) continue;
            if (const auto r = as_float(member(item, "rotation"))) return r;
        }
    }
    if (const std::string* s = member(member(stream, "tags"), "rotate").as_string()) return parse_float(*s);
    return std::nullopt;
}

// Reads a fraction or a single number: "30000/1001" gives about 29.97, and "25" gets the
// denominator 1. "0/0", which ffprobe writes for an unknown rate, gives nothing, so the caller can
// try another field.
std::optional<double> rate(const json::Value& v) {
    const std::string* s = v.as_string();
    if (!s) return std::nullopt;
    const std::string_view text = *s;
    const auto slash = text.find('/');
    const auto num = parse_float(trim(text.substr(0, slash)));
    const auto den = slash == std::string_view::npos ? std::optional<double>(1.0) : parse_float(trim(text.substr(slash + 1)));
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!num || !den || !(*num > 0.0) || !(*den > 0.0)) return std::nullopt;
    return *num / *den;
}

}  // namespace

// Gives nothing unless the report has a video stream with a width and a height. Everything else
// has a fallback: 30 frames per second, duration 0, no audio codec. Where there are several video
// or audio streams, the first of each kind is used.
std::optional<VideoInfo> parse_probe_json(std::string_view report) {
    const auto root = json::parse(report);
    if (!root || !root->as_object()) return std::nullopt;
    const json::Array* streams = member(*root, "streams").as_array();
    if (!streams) return std::nullopt;
    const auto video = std::find_if(streams->begin(), streams->end(), [](const auto& s) { return has_type(s, "video"); });
    if (video == streams->end()) return std::nullopt;
    const auto w = unsigned_size(member(*video, "width")), h = unsigned_size(member(*video, "height"));
    if (!w || !h) return std::nullopt;

    VideoInfo info;
    info.width = *w;
    info.height = *h;
    if (const auto r = rotation(*video)) {
        const double rounded = std::round(*r);
        std::int64_t turn = 0;
        // NaN and values beyond the 64-bit range are settled before the cast, which would be
        // undefined for them.
        if (std::isnan(rounded)) turn = 0;
        else if (rounded >= 9.2233720368547758e18) turn = std::numeric_limits<std::int64_t>::max();
        else if (rounded <= -9.2233720368547758e18) turn = std::numeric_limits<std::int64_t>::min();
        else turn = static_cast<std::int64_t>(rounded);
        // The remainder keeps the sign of turn in C++, so 180 is added to make it positive: -90
        // and 270 both give 90 and swap the sides, 180 gives 0 and does not. ffmpeg turns frames
        // upright by default, so the size stored here must be the upright one.
        const std::int64_t rem = ((turn % 180) + 180) % 180;
        if (rem == 90) std::swap(info.width, info.height);
    }
    std::optional<double> fps = rate(member(*video, "avg_frame_rate"));
    if (!fps) fps = rate(member(*video, "r_frame_rate"));
    // The clamp bounds what a damaged or odd report can pass on to later arithmetic.
    info.frame_rate = std::clamp(fps.value_or(30.0), 1.0, 240.0);
    // The duration of the container comes first, that of the video stream second.
    std::optional<double> duration = number_or_text(member(member(*root, "format"), "duration"));
    if (!duration) duration = number_or_text(member(*video, "duration"));
    info.duration = duration.value_or(0.0);
    const auto audio = std::find_if(streams->begin(), streams->end(), [](const auto& s) { return has_type(s, "audio"); });
    if (audio != streams->end()) {
        if (const std::string* codec = member(*audio, "codec_name").as_string()) info.audio_codec = *codec;
    }
    return info;
}

// With the "file:" prefix ffmpeg takes a name starting with "-" as no option and a name containing
// ":" as no other protocol. If the path cannot be made absolute it is used as given.
std::string file_url(const std::filesystem::path& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return "file:" + (ec ? path : absolute).string();
}

namespace {

// ffprobe and ffmpeg would wait forever on a FIFO or a device: only regular files are handed over.
std::expected<void, CodecError> check_regular_file(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return std::unexpected(CodecError::io(ec));
    // The status is that of a link's target, so a link to a FIFO is refused as well.
    if (!std::filesystem::is_regular_file(status)) {
        return std::unexpected(CodecError::io(std::make_error_code(
            std::filesystem::is_directory(status) ? std::errc::is_a_directory : std::errc::invalid_argument)));
    }
    return {};
}

// ffprobe's report, read while it runs; a child still running at the limit is killed and reaped.
std::expected<std::string, CodecError> run_probe(const std::filesystem::path& ffprobe, const std::string& url,
                                                 std::chrono::milliseconds limit) {
    // Error output is discarded, which leaves a single pipe to read.
    auto child = process::Child::spawn(ffprobe, {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", url},
                                       process::Output::Pipe, process::Output::Discard);
    if (!child) return std::unexpected(child.error());
    const auto end = std::chrono::steady_clock::now() + limit;
    // Rounded up: the probe is given up only once its whole limit has passed.
    const auto left = [&] { return std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()); };
    const auto too_late = [&] {
        child->kill();
        child->wait();
        return std::unexpected(CodecError::unsupported(std::string(kProbeTooLate)));
    };
    std::string out;
    char buffer[16384];
    // Waits with poll before each read, because a read on a silent child would block past the
    // limit.
    for (;;) {
        const auto ms = left();
        if (ms.count() <= 0) return too_late();
        pollfd fd{child->stdout_fd(), POLLIN, 0};
        // The wait is cut into slices of at most a second, which also keeps the value within int.
        // A slice without data only leads back to the check of the time left.
        const int ready = ::poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(ms.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return std::unexpected(CodecError::io(std::error_code(errno, std::generic_category())));
        if (ready == 0) continue;
        const ssize_t got = ::read(child->stdout_fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Zero is the end of the output. A read error ends the loop too, and what was read so far
        // is kept.
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    const auto ms = left();
    // The child may close its output before it ends, so the rest of the limit is spent waiting for
    // it. Its exit status is not looked at: a failed run shows as a report without a usable video
    // stream.
    if (!child->wait_for(std::max(ms, std::chrono::milliseconds(0)))) return too_late();
    return out;
}

}  // namespace

std::expected<VideoInfo, CodecError> probe(const std::filesystem::path& path, const Tools& tools,
                                           std::chrono::milliseconds limit) {
    if (!tools.ffprobe) return std::unexpected(needs_ffmpeg());
    if (auto ok = check_regular_file(path); !ok) return std::unexpected(ok.error());
    auto report = run_probe(*tools.ffprobe, file_url(path), limit);
    if (!report) return std::unexpected(report.error());
    // Tags in a video may hold bytes that are not UTF-8; they are replaced before the JSON is
    // parsed.
    auto info = parse_probe_json(utf8_lossy(*report));
    if (!info) return std::unexpected(CodecError::unsupported("Not a readable video: " + path.string()));
    // The size comes from the file's own data, so it is held against the pixel budget before
    // frames of that size are requested.
    if (auto ok = check_pixel_budget(info->width, info->height); !ok) return std::unexpected(ok.error());
    return *info;
}

std::vector<std::string> frame_args(const std::filesystem::path& path, double start, std::uint32_t width,
                                    std::uint32_t height, std::optional<std::uint32_t> limit) {
    // Negative, NaN and infinite times start at 0.
    if (!(start > 0.0) || !std::isfinite(start)) start = 0.0;
    // "-ss" stands before "-i", which makes ffmpeg seek in the input instead of decoding and
    // dropping everything up to the start. "-an" and "-sn" leave out audio and subtitles.
    std::vector<std::string> args = {"-v", "error", "-nostdin", "-ss", fmt::format("{:.3f}", start),
                                     "-i", file_url(path), "-an", "-sn"};
    // Without a limit ffmpeg goes on to the end of the video.
    if (limit) {
        args.push_back("-frames:v");
        args.push_back(std::to_string(*limit));
    }
    args.push_back("-vf");
    args.push_back(fmt::format("scale={}:{}:flags=bicubic", width, height));
    // Raw RGBA on standard output: four bytes per pixel, frames back to back with nothing between
    // them.
    for (const char* a : {"-f", "rawvideo", "-pix_fmt", "rgba", "-"}) args.emplace_back(a);
    return args;
}

// Call repeatedly to walk through the video; an empty optional marks the end. With a zero size
// every call gives an empty frame and leaves the child alone.
std::optional<std::vector<std::uint8_t>> FrameStream::next_frame() {
    const std::size_t size = std::size_t{width_} * height_ * 4;
    std::vector<std::uint8_t> frame(size);
    if (size == 0) return frame;
    // Fewer bytes than a frame end the stream, and the partial frame is dropped. A normal end and
    // a failure of ffmpeg look the same here.
    if (child_.read_stdout(frame.data(), size) != size) return std::nullopt;
    return frame;
}

// All checks come before the spawn, so a refused request starts no process. The stream returned
// owns the child and keeps the same width and height that went into its arguments.
std::expected<FrameStream, CodecError> open_frames(const std::filesystem::path& path, double start, std::uint32_t width,
                                                   std::uint32_t height, std::optional<std::uint32_t> limit,
                                                   const Tools& tools) {
    if (!tools.ffmpeg) return std::unexpected(needs_ffmpeg());
    if (auto ok = check_pixel_budget(width, height); !ok) return std::unexpected(ok.error());
    if (auto ok = check_regular_file(path); !ok) return std::unexpected(ok.error());
    auto child = process::Child::spawn(*tools.ffmpeg, frame_args(path, start, width, height, limit),
                                       process::Output::Pipe, process::Output::Discard);
    if (!child) return std::unexpected(child.error());
    return FrameStream(std::move(*child), width, height);
}

// Shrinks to max_side but never enlarges; no max_side, or 0, means no limit. Both sides come out
// even and at least 2: 1920x1080 with 500 scales to 500x281.25, which gives 500x280. Rounding down
// to even keeps the result within the limit, except that a limit of 1 still gives 2.
std::pair<std::uint32_t, std::uint32_t> frame_size(std::uint32_t width, std::uint32_t height,
                                                   std::optional<std::uint32_t> max_side) {
    const std::uint32_t limit = max_side.value_or(0);
    const std::uint32_t longest = std::max({width, height, 1u});
    const double scale = limit != 0 && longest > limit ? static_cast<double>(limit) / longest : 1.0;
    const auto side = [&](std::uint32_t s) {
        const double v = std::clamp(std::round(s * scale), 0.0, 4294967295.0);
        std::uint32_t even = static_cast<std::uint32_t>(v) & ~1u;
        return even < 3 ? 2u : even;
    };
    return {side(width), side(height)};
}

std::expected<Picture, CodecError> frame_picture(const std::filesystem::path& path, std::optional<double> time,
                                                 std::optional<std::uint32_t> max_side, const Tools& tools) {
    auto info = probe(path, tools);
    if (!info) return std::unexpected(info.error());
    const auto [w, h] = frame_size(info->width, info->height, max_side);
    // Without a given time, a tenth of the duration but at most one second: 5 s gives 0.5, 60 s
    // gives 1, and an unknown duration of 0 gives the start.
    const double at = time ? *time : std::min(info->duration / 10.0, 1.0);
    std::optional<std::vector<std::uint8_t>> frame;
    // A time past the end yields no frame, so the start of the video is tried next. Only a missing
    // frame leads to the second try; a stream that cannot be opened returns its error at once.
    for (const double start : {at, 0.0}) {
        auto stream = open_frames(path, start, w, h, 1, tools);
        if (!stream) return std::unexpected(stream.error());
        frame = stream->next_frame();
        if (frame) break;
    }
    if (!frame) return std::unexpected(CodecError::unsupported("No video frame could be read"));
    auto picture = Picture::from_srgb8(w, h, *frame);
    if (!picture) return std::unexpected(picture.error());
    // Records the full upright size of the video, not the reduced size of the frame.
    picture->source_width = info->width;
    picture->source_height = info->height;
    return picture;
}

}  // namespace vantorel::codecs::video
