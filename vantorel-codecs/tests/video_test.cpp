/*
 * Checks video support in three stages, from pure functions up to real ffmpeg runs. Path checks,
 * report parsing, frame sizing and argument building are compared with tables and fixed lists,
 * with no process started. The tool tests then put small shell scripts or empty paths in a Tools
 * value, so the search, the error kinds and the reading of a report can be tested without ffmpeg.
 * The RealVideo fixture generates short clips and sends them through probing, single pictures and
 * frame streams, and it skips its tests when ffmpeg or ffprobe is not found. Files go into a
 * temporary folder owned by each test.
 */
#include "vantorel/codecs/video/video.hpp"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "video/video_search.hpp"

namespace vantorel::codecs {
namespace {

namespace fs = std::filesystem;
using video::VideoInfo;

TEST(VideoPath, TellsVideosByExtension) {
    struct Case {
        const char* path;
        bool video;
    };
    // Case is ignored and only the last extension counts, so clip.mp4.jpg is no video. A name that
    // is nothing but ".mp4" has no extension at all, since the leading dot belongs to the name.
    const Case cases[] = {{"clip.MP4", true}, {"a.M4v", true},         {"x/y.mov", true},   {".mp4", false},
                          {"clip", false},    {"clip.mp4.jpg", false}, {"clip.mpeg", false}, {"a/..", false}};
    for (const auto& c : cases) EXPECT_EQ(is_video_path(c.path), c.video) << c.path;
}

// Builds a report with a single video stream. The fields are spliced in as raw JSON after a comma,
// so they must be at least one member without a comma at either end. The fake ffprobe scripts put
// the result between single quotes, so it must hold no single quote there.
std::string stream(std::string fields) { return R"({"streams":[{"codec_type":"video",)" + fields + "}]}"; }

TEST(VideoProbe, ReadsTheReport) {
    struct Case {
        std::string name;
        std::string json;
        // Empty when the report must be refused: no JSON object, no video stream, or a width that
        // is not a non-negative integer, such as 1920.0 or -1920.
        std::optional<VideoInfo> info;
    };
    // The defaults are what a report with only a size must give: 30 frames a second, duration 0
    // and no audio name. The initializer follows the member order of VideoInfo, which differs from
    // the parameter order here.
    const auto info = [](std::uint32_t w, std::uint32_t h, double rate = 30.0, double duration = 0.0,
                         std::optional<std::string> audio = std::nullopt) { return VideoInfo{audio, duration, rate, w, h}; };
    const std::string size = R"("width":1920,"height":1080)";
    // Quarter turns swap the sides: 450 is 360 + 90 and swaps, 89.6 counts as 90, while 45 and 180
    // leave 1920x1080 alone. The rotate tag counts only as text, so the number 90 is ignored. A
    // rate of 0/0 falls through to r_frame_rate, giving 30000/1001, about 29.97. Rates are held
    // between 1 and 240, so 1000/1 becomes 240 and 1/2 becomes 1. Durations may be text or a
    // number, and may stand in the format or in the stream.
    const std::vector<Case> cases = {
        {"plain", stream(size), info(1920, 1080)},
        {"side data -90", stream(size + R"(,"side_data_list":[{"x":1},{"rotation":-90}])"), info(1080, 1920)},
        {"side data 180", stream(size + R"(,"side_data_list":[{"rotation":180}])"), info(1920, 1080)},
        {"side data 45", stream(size + R"(,"side_data_list":[{"rotation":45}])"), info(1920, 1080)},
        {"side data 450", stream(size + R"(,"side_data_list":[{"rotation":450}])"), info(1080, 1920)},
        {"side data 270", stream(size + R"(,"side_data_list":[{"rotation":270}])"), info(1080, 1920)},
        {"side data -270", stream(size + R"(,"side_data_list":[{"rotation":-270}])"), info(1080, 1920)},
        {"side data 89.6", stream(size + R"(,"side_data_list":[{"rotation":89.6}])"), info(1080, 1920)},
        {"rotate text", stream(size + R"(,"tags":{"rotate":"90"})"), info(1080, 1920)},
        {"rotate number", stream(size + R"(,"tags":{"rotate":90})"), info(1920, 1080)},
        {"rates 0/0 then ntsc", stream(size + R"(,"avg_frame_rate":"0/0","r_frame_rate":"30000/1001")"),
         info(1920, 1080, 30000.0 / 1001.0)},
        {"rate 25", stream(size + R"(,"avg_frame_rate":"25")"), info(1920, 1080, 25.0)},
        {"rate with blanks", stream(size + R"(,"avg_frame_rate":" 24 / 1 ")"), info(1920, 1080, 24.0)},
        {"rate 1000", stream(size + R"(,"avg_frame_rate":"1000/1")"), info(1920, 1080, 240.0)},
        {"rate 1/2", stream(size + R"(,"avg_frame_rate":"1/2")"), info(1920, 1080, 1.0)},
        {"format duration text", R"({"format":{"duration":"12.500000"},"streams":[{"codec_type":"video",)" + size + "}]}",
         info(1920, 1080, 30.0, 12.5)},
        {"stream duration", stream(size + R"(,"duration":"3.25")"), info(1920, 1080, 30.0, 3.25)},
        {"duration number", R"({"format":{"duration":7},"streams":[{"codec_type":"video",)" + size + "}]}",
         info(1920, 1080, 30.0, 7.0)},
        {"float width", stream(R"("width":1920.0,"height":1080)"), std::nullopt},
        {"negative width", stream(R"("width":-1920,"height":1080)"), std::nullopt},
        {"empty", "", std::nullopt},
        {"not an object", "[1]", std::nullopt},
        {"audio only", R"({"streams":[{"codec_type":"audio","codec_name":"aac"}]})", std::nullopt},
        {"audio aac first counts",
         R"({"streams":[{"codec_type":"audio","codec_name":"aac"},{"codec_type":"video",)" + size +
             R"(},{"codec_type":"audio","codec_name":"opus"}]})",
         info(1920, 1080, 30.0, 0.0, "aac")},
        {"audio without name", R"({"streams":[{"codec_type":"video",)" + size + R"(},{"codec_type":"audio"}]})",
         info(1920, 1080)},
        {"width modulo 2^32", stream(R"("width":4294967297,"height":2)"), info(1, 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(video::parse_probe_json(c.json), c.info) << c.name;
}

TEST(VideoFrames, FrameSizeForTheLongSide) {
    struct Case {
        std::uint32_t w, h;
        std::optional<std::uint32_t> max;
        std::uint32_t ow, oh;
    };
    // The long side is brought down to max and both sides end up even. For 1920x1080 with max 1000
    // the height is 1080 * 1000 / 1920 = 562.5, which gives 562. 1921x1081 drops to 1920x1080, and
    // 1x1 rises to the smallest size, 2x2. A max of 0 means no limit, and a max above the long
    // side does not enlarge.
    const Case cases[] = {{1920, 1080, 2560, 1920, 1080}, {1920, 1080, 1600, 1600, 900}, {1920, 1080, 1000, 1000, 562},
                          {1921, 1081, std::nullopt, 1920, 1080}, {1, 1, std::nullopt, 2, 2}, {1920, 1080, 0, 1920, 1080}};
    for (const auto& c : cases) {
        EXPECT_EQ(video::frame_size(c.w, c.h, c.max), (std::pair{c.ow, c.oh})) << c.w << "x" << c.h;
    }
}

TEST(VideoFrames, ArgumentsNameTheFileAbsolutely) {
    const auto cwd = fs::current_path();
    // The whole order is fixed, as the tests below index into it. The path is a single argument,
    // so its blank needs no quoting, and a relative name is joined to the current folder behind
    // "file:". The final "-" sends the raw RGBA frames to standard output.
    const std::vector<std::string> want = {"-v",  "error", "-nostdin", "-ss", "1.000", "-i", "file:" + (cwd / "a b.mp4").string(),
                                           "-an", "-sn",   "-frames:v", "1",  "-vf", "scale=1600:900:flags=bicubic",
                                           "-f",  "rawvideo", "-pix_fmt", "rgba", "-"};
    EXPECT_EQ(video::frame_args("a b.mp4", 1.0, 1600, 900, 1), want);
    // A negative start time is raised to zero. The "file:" prefix keeps a file name that looks
    // like an option from being read as one.
    const auto negative = video::frame_args("/v/-i.mp4", -3.0, 2, 2, std::nullopt);
    EXPECT_EQ(negative[4], "0.000");
    EXPECT_EQ(negative[6], "file:/v/-i.mp4");
    // Without a frame count the "-frames:v" pair is left out, so "-vf" moves from index 11 to
    // index 9.
    EXPECT_EQ(negative[9], "-vf");
    // NaN compares false with everything, so a plain lower bound could let it through to the
    // command line; it has to come out as zero too.
    EXPECT_EQ(video::frame_args("/v/a.mp4", std::nan(""), 2, 2, std::nullopt)[4], "0.000");
    // Times are written with three decimals and rounded, not cut: 12.3456 becomes 12.346.
    EXPECT_EQ(video::frame_args("/v/a.mp4", 12.3456, 2, 2, std::nullopt)[4], "12.346");
}

void write_script(const fs::path& path, const std::string& body) {
    // The stream is a temporary that closes at the end of this statement. The script is therefore
    // complete before it is made executable, and no longer open for writing when it is run, which
    // Linux would refuse.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

TEST(VideoTools, SearchPassesOverFoldersAndFollowsPath) {
    testing::TempDir dir;
    fs::create_directories(dir / "exe" / "ffmpeg");  // a folder of that name
    fs::create_directories(dir / "exe" / "bin");
    write_script(dir / "exe" / "bin" / "ffmpeg", "exit 0\n");
    // The folder exe/ffmpeg comes up under the right name but cannot be run, so the search has to
    // go on to the bin folder beside it.
    EXPECT_EQ(video::find_tool_in("ffmpeg", dir / "exe", std::nullopt), dir / "exe" / "bin" / "ffmpeg");
    fs::create_directories(dir / "p1");
    fs::create_directories(dir / "p2");
    write_script(dir / "p2" / "vantorel-no-such-tool", "exit 0\n");
    fs::create_symlink(dir / "nowhere", dir / "p1" / "vantorel-no-such-tool");  // dangling
    const std::string path = (dir / "p1").string() + ":" + (dir / "p2").string();
    // The p1 entry comes first but its link leads nowhere, so the result must come from p2.
    EXPECT_EQ(video::find_tool_in("vantorel-no-such-tool", std::nullopt, std::string_view(path)),
              dir / "p2" / "vantorel-no-such-tool");
    EXPECT_EQ(video::find_tool_in("vantorel-no-such-tool", std::nullopt, std::nullopt), std::nullopt);
    // Empty and relative PATH entries (the current folder) are passed over.
    const auto cwd = fs::current_path();
    // p2 holds the tool, so an empty entry or "." would find it here if it were searched. The
    // working folder belongs to the whole process and is put back right after the check; a failed
    // EXPECT does not leave the test, so that line is still reached.
    fs::current_path(dir / "p2");
    EXPECT_EQ(video::find_tool_in("vantorel-no-such-tool", std::nullopt, std::string_view("::.:p2")), std::nullopt);
    fs::current_path(cwd);
    // The process-wide search finds the tool on a temporary PATH.
    const std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", path.c_str(), 1);
    // find_tool takes no PATH argument, so the variable itself has to be changed around this call
    // and restored afterwards for later tests.
    EXPECT_EQ(video::find_tool("vantorel-no-such-tool"), dir / "p2" / "vantorel-no-such-tool");
    ::setenv("PATH", old.c_str(), 1);
}

TEST(VideoTools, MissingToolsGiveTheInstallMessage) {
    // Both paths are empty, which stands for a machine with neither tool. The file a.mp4 does not
    // exist either, so the missing tool must be reported ahead of the missing file.
    const video::Tools none;
    const std::string text =
        "unsupported format: Video needs ffmpeg. Install it (e.g. `brew install ffmpeg`) or place ffmpeg next to Vantorel.";
    // The constant holds the sentence without the "unsupported format: " prefix, which the error
    // message adds.
    EXPECT_EQ(video::kNeedsFfmpeg.size(), 93u);
    EXPECT_EQ(video::probe("a.mp4", none).error().message(), text);
    EXPECT_EQ(video::open_frames("a.mp4", 0, 2, 2, 1, none).error().message(), text);
    EXPECT_EQ(video::frame_picture("a.mp4", std::nullopt, std::nullopt, none).error().message(), text);
    // ffmpeg alone: probing still needs ffprobe.
    const video::Tools ffmpeg_only{fs::path("/usr/bin/ffmpeg"), std::nullopt};
    EXPECT_EQ(video::probe("a.mp4", ffmpeg_only).error().message(), text);
}

// A fake ffprobe: records its arguments, prints a report (and lots of error output) and fails.
TEST(VideoTools, FakeProbeGetsItsArgumentsAndItsReportIsUsed) {
    testing::TempDir dir;
    const fs::path args = dir / "args.txt";
    // The 300000 bytes of error output are more than a pipe normally holds. If the caller did not
    // drain standard error while waiting, the script would block there and never print its report.
    write_script(dir / "ffprobe",
                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args.string() + "'; done\n"
                 "head -c 300000 /dev/zero >&2\n"
                 "printf '%s' '" + stream(R"("width":640,"height":480,"avg_frame_rate":"25/1")") + "'\n"
                 "exit 3\n");
    const video::Tools tools{std::nullopt, dir / "ffprobe"};
    // One byte is enough, because the fake never opens the clip; it only has to exist as a regular
    // file.
    fixtures::write_file(dir / "clip.mp4", {0});
    auto info = video::probe(dir / "clip.mp4", tools);
    // The script ends with status 3, yet the probe must succeed: a usable report on standard
    // output outweighs the exit status.
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(*info, (VideoInfo{std::nullopt, 0.0, 25.0, 640, 480}));
    std::ifstream in(args);
    std::stringstream text;
    text << in.rdbuf();
    // The script appends one line for each argument, so a second run of the tool would show up
    // here as repeated lines.
    EXPECT_EQ(text.str(), "-v\nerror\n-print_format\njson\n-show_streams\n-show_format\nfile:" + (dir / "clip.mp4").string() + "\n");
}

TEST(VideoTools, FakeProbeFailuresAndOversizedVideos) {
    testing::TempDir dir;
    // Nothing reaches standard output, so there is no report to parse, and the error names the
    // clip instead of repeating the tool's own text.
    write_script(dir / "empty", "echo 'no such file' >&2\nexit 1\n");
    // The report is well formed, but 100000 * 100000 pixels at 4 bytes each would need 40 GB for
    // one frame, so the size itself must be refused.
    write_script(dir / "huge", "printf '%s' '" + stream(R"("width":100000,"height":100000)") + "'\n");
    fixtures::write_file(dir / "x.mp4", {1, 2, 3});
    EXPECT_EQ(video::probe(dir / "x.mp4", {std::nullopt, dir / "empty"}).error().message(),
              "unsupported format: Not a readable video: " + (dir / "x.mp4").string());
    EXPECT_EQ(video::probe(dir / "x.mp4", {std::nullopt, dir / "huge"}).error().kind(), CodecError::Kind::Unsupported);
    // A tool that cannot be started is an Io error, unlike one that runs and gives no report,
    // which is Unsupported.
    EXPECT_EQ(video::probe(dir / "x.mp4", {std::nullopt, dir / "not-there"}).error().kind(), CodecError::Kind::Io);
    // A FIFO, a folder or a missing file is never handed to the tools (they would wait on a FIFO).
    ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.mp4");
    for (const char* name : {"pipe.mp4", "folder.mp4", "missing.mp4"}) {
        EXPECT_EQ(video::probe(dir / name, {std::nullopt, dir / "empty"}).error().kind(), CodecError::Kind::Io) << name;
        EXPECT_EQ(video::open_frames(dir / name, 0, 2, 2, 1, {dir / "empty", std::nullopt}).error().kind(),
                  CodecError::Kind::Io) << name;
    }
    // Reading photo facts has no error to return, so a pipe gives the default PhotoInfo, and the
    // call must come back without waiting for a writer.
    EXPECT_EQ(read_photo_info(dir / "pipe.mp4"), PhotoInfo{});
}

// Clips made with Debian's ffmpeg from its lavfi test source.
class RealVideo : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so the bodies and make() may
        // dereference ffmpeg_path() without a check.
        if (!video::ffmpeg_path() || !video::ffprobe_path()) GTEST_SKIP() << "ffmpeg is not installed";
    }
    // Generates a clip at 10 frames a second, so 2 seconds give 20 frames. The extra arguments go
    // before the output name, where ffmpeg applies them to the output. A failed run is recorded
    // with EXPECT, since ASSERT cannot be used in a function that returns a value; the path is
    // returned even then.
    fs::path make(const std::string& name, const std::string& size, double seconds,
                  std::vector<std::string> extra = {}) {
        const fs::path out = dir / name;
        std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=" + size + ":rate=10:duration=" + std::to_string(seconds),
                                         "-pix_fmt", "yuv420p"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("file:" + out.string());
        auto done = process::run(*video::ffmpeg_path(), args);
        EXPECT_TRUE(done && done->status == 0) << (done ? done->err : done.error().message());
        return out;
    }
    testing::TempDir dir;
};

TEST_F(RealVideo, ProbeAndFramePicture) {
    const auto clip = make("clip.mp4", "64x36", 2.0);
    auto info = video::probe(clip);
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->width, 64u);
    EXPECT_EQ(info->height, 36u);
    // The tolerance is half the 0.1 seconds that one frame lasts.
    EXPECT_NEAR(info->duration, 2.0, 0.05);
    EXPECT_EQ(info->frame_rate, 10.0);
    struct Case {
        std::optional<std::uint32_t> max;
        std::uint32_t w, h;
    };
    // No limit and a limit above the long side both keep 64x36, while 32 halves it. The source
    // size must stay 64x36 in each case.
    for (const Case c : {Case{std::nullopt, 64, 36}, Case{32, 32, 18}, Case{1000, 64, 36}}) {
        auto p = video::frame_picture(clip, std::nullopt, c.max);
        ASSERT_TRUE(p) << p.error().message();
        EXPECT_EQ(p->width, c.w);
        EXPECT_EQ(p->height, c.h);
        EXPECT_EQ(p->source_width, 64u);
        EXPECT_EQ(p->source_height, 36u);
        EXPECT_FALSE(p->hdr);
        EXPECT_EQ(p->pixels.size(), std::size_t{c.w} * c.h * 4);
    }
    // Past the end: the first frame, from the retry at 0.
    auto late = video::frame_picture(clip, 100.0, std::nullopt);
    ASSERT_TRUE(late) << late.error().message();
    auto first = video::frame_picture(clip, 0.0, std::nullopt);
    ASSERT_TRUE(first);
    // Equal pixels show that the retry really delivered the opening frame and not just some
    // picture of the right size.
    EXPECT_EQ(late->pixels, first->pixels);
    // open_picture and the photo facts take the video path by extension.
    fs::copy_file(clip, dir / "CLIP.MOV");
    auto opened = open_picture(dir / "CLIP.MOV", 32);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->width, 32u);
    // The facts describe the stored clip, so they stay at 64x36 although the picture above was
    // opened with a limit of 32.
    const PhotoInfo facts = read_photo_info(dir / "CLIP.MOV");
    EXPECT_EQ(facts.width, 64u);
    EXPECT_EQ(facts.height, 36u);
    auto thumb = load_thumbnail(dir / "CLIP.MOV", 16);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width, 16u);
    // 36 * 16 / 64 is 9, and the even-size rule lowers it to 8.
    EXPECT_EQ(thumb->height, 8u);
}

TEST_F(RealVideo, EveryVideoExtensionOpens) {
    const auto clip = make("clip.mp4", "32x16", 1.0);
    for (const char* name : {"a.mp4", "b.MOV", "c.m4v"}) {
        fs::copy_file(clip, dir / name);
        auto p = open_picture(dir / name);
        ASSERT_TRUE(p) << name << ": " << p.error().message();
        EXPECT_EQ(p->width, 32u) << name;
        EXPECT_EQ(p->height, 16u) << name;
    }
}

TEST_F(RealVideo, RotatedClipComesUpright) {
    const auto clip = make("plain.mp4", "64x36", 1.0);
    const fs::path rotated = dir / "rotated.mp4";
    // Copying the stream leaves the encoded frames at 64x36 and adds only the rotation mark, so
    // the 36x64 result below has to come from honouring that mark.
    auto done = process::run(*video::ffmpeg_path(), {"-v", "error", "-y", "-i", "file:" + clip.string(), "-c", "copy",
                                                     "-metadata:s:v:0", "rotate=90", "file:" + rotated.string()});
    ASSERT_TRUE(done && done->status == 0);
    auto p = video::frame_picture(rotated);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->width, 36u);
    EXPECT_EQ(p->height, 64u);
}

TEST_F(RealVideo, FrameStreamGivesEveryFrameThenNothing) {
    const auto clip = make("clip.mp4", "32x16", 2.0);
    auto frames = video::open_frames(clip, 0.0, 32, 16, std::nullopt);
    ASSERT_TRUE(frames) << frames.error().message();
    int count = 0;
    while (auto f = frames->next_frame()) {
        EXPECT_EQ(f->size(), 32u * 16 * 4);
        ++count;
    }
    // 2 seconds at 10 frames a second. Once the stream has ended, further calls must keep
    // returning nothing instead of blocking or failing.
    EXPECT_EQ(count, 20);
    EXPECT_FALSE(frames->next_frame());
    EXPECT_FALSE(frames->next_frame());
}

TEST_F(RealVideo, DestroyingAStreamEndsTheProcess) {
    // 30 seconds make 300 frames of 2048 bytes, about 600 KB. That is more than a pipe normally
    // holds, so ffmpeg is still busy writing when the stream is destroyed after one frame.
    const auto clip = make("long.mp4", "32x16", 30.0);
    pid_t pid = 0;
    {
        auto frames = video::open_frames(clip, 0.0, 32, 16, std::nullopt);
        ASSERT_TRUE(frames);
        ASSERT_TRUE(frames->next_frame());
        pid = frames->pid();
        // Signal 0 delivers nothing and only asks whether the process exists. A killed child that
        // nobody has waited for still exists in this sense, so the check after the block also
        // proves the wait.
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    // Killed and reaped: the process id no longer names it.
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST_F(RealVideo, DamagedClipsGiveErrorsNotCrashes) {
    const auto clip = make("clip.mp4", "32x16", 1.0);
    const auto bytes = fixtures::read_file(clip);
    // The cuts run from an empty file through a few header bytes to half the clip. Whether a cut
    // clip still decodes is left open: a picture must have a full pixel buffer, and a failure must
    // be Unsupported, not Io, because the file itself can be read.
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, std::size_t{200}, bytes.size() / 2}) {
        fixtures::write_file(dir / "cut.mp4", fixtures::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        auto p = video::frame_picture(dir / "cut.mp4");
        if (p) EXPECT_EQ(p->pixels.size(), std::size_t{p->width} * p->height * 4);
        else EXPECT_EQ(p.error().kind(), CodecError::Kind::Unsupported) << cut;
    }
}

}  // namespace
}  // namespace vantorel::codecs
