/*
 * Checks the video encoder wrapper at two levels. The pure functions that choose an encoder name,
 * compute a bitrate, build argument lists and extract an error cause are compared with fixed
 * tables. Process handling is driven through a shell script that plays ffmpeg: a test writes the
 * script, starts an encoder on it, usually pushes frames into its input, then finishes or drops
 * the encoder and may read the files the script left in the temporary directory. The last test
 * runs the installed ffmpeg and checks its output with ffprobe, and is skipped when either is not
 * found.
 */
#include "vantorel/codecs/video/encoder.hpp"

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs::video {
namespace {

namespace fs = std::filesystem;

// Builds one row in the shape the listing has: flags as the first word, the encoder name as the
// second, then free text. The position matters, because a name counts only as the second word of a
// row.
std::string line(std::string_view name, std::string_view description = "an encoder") {
    return " V....D " + std::string(name) + "            " + std::string(description) + "\n";
}

// The result depends on a fixed ranking per codec and not on the order of the rows. A name has to
// match the second word exactly, including case, so "h264_nvenc_x", "H264_NVENC" and a name inside
// a description give nothing.
TEST(VideoEncoder, PickEncoderFollowsThePreferenceOrder) {
    struct Case {
        std::string name;
        std::string listing;
        VideoCodec codec;
        std::optional<std::string> picked;
    };
    // The legend row also has a second word, "=", which must not be taken for an encoder.
    const std::string header = "Encoders:\n V..... = Video\n ------\n";
    const std::vector<Case> cases = {
        {"nvenc before openh264 in the lines", header + line("h264_nvenc") + line("libopenh264"), VideoCodec::H264,
         "h264_nvenc"},
        {"nvenc after openh264 in the lines", header + line("libopenh264") + line("h264_nvenc"), VideoCodec::H264,
         "h264_nvenc"},
        {"openh264 alone", header + line("libopenh264"), VideoCodec::H264, "libopenh264"},
        {"HEVC against an H.264 listing", header + line("h264_nvenc") + line("libopenh264"), VideoCodec::Hevc,
         std::nullopt},
        {"a longer name", header + line("h264_nvenc_x"), VideoCodec::H264, std::nullopt},
        {"a name only in the description", header + line("mpeg4", "not h264_qsv"), VideoCodec::H264, std::nullopt},
        {"a name as the first word", "h264_qsv\nh264_qsv\n", VideoCodec::H264, std::nullopt},
        {"libx264 is the last H.264 candidate", header + line("libx264") + line("libopenh264"), VideoCodec::H264,
         "libopenh264"},
        {"libx264 alone", header + line("libx264"), VideoCodec::H264, "libx264"},
        {"libx265 after the hardware", header + line("libx265") + line("hevc_qsv"), VideoCodec::Hevc, "hevc_qsv"},
        {"libx265 alone", header + line("libx265"), VideoCodec::Hevc, "libx265"},
        {"CR LF line ends", "x h264_amf\r\ny libopenh264\r\n", VideoCodec::H264, "h264_amf"},
        {"Unicode white space between words", "\u3000V.....\u00a0\u2003h264_mf\u2028rest", VideoCodec::H264, "h264_mf"},
        {"case counts", header + line("H264_NVENC"), VideoCodec::H264, std::nullopt},
        {"no line end at the end", " V..... hevc_mf", VideoCodec::Hevc, "hevc_mf"},
        {"empty", "", VideoCodec::H264, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_encoder(c.listing, c.codec), c.picked) << c.name;
    // The rows go in as libx264, h264_qsv, h264_mf and come out ranked, with the software encoder
    // last. This list is what a start can walk when a trial fails.
    EXPECT_EQ(offered_encoders(line("libx264") + line("h264_qsv") + line("h264_mf"), VideoCodec::H264),
              (std::vector<std::string>{"h264_mf", "h264_qsv", "libx264"}));
    EXPECT_EQ(codec_name(VideoCodec::H264), "H.264");
    EXPECT_EQ(codec_name(VideoCodec::Hevc), "HEVC");
}

// The middle rows fit about 0.12 bits per pixel, rounded: 1920 x 1080 x 30 is 62.2 million pixels
// a second, about 7.46, so 7; 2560 x 1440 x 60 gives about 26.5, so 27. Small pictures are raised
// to 4 and 7680 x 4320 at 60, which would be near 239, is held at 80.
TEST(VideoEncoder, BitrateGrowsWithPixelsAndRateBetweenBounds) {
    struct Case {
        std::uint32_t w, h;
        double rate;
        std::uint32_t mbps;
    };
    const Case cases[] = {{1920, 1080, 30, 7},  {3840, 2160, 60, 60}, {640, 480, 30, 4},
                          {7680, 4320, 60, 80}, {320, 240, 24, 4},    {2560, 1440, 60, 27}};
    for (const auto& c : cases) EXPECT_EQ(video_bitrate_mbps(c.w, c.h, c.rate), c.mbps) << c.w << "x" << c.h;
}

TEST(VideoEncoder, ArgumentsAreExact) {
    const fs::path src = "/v/in clip.mov";
    const fs::path out = "/o/out.mp4";
    // Frames arrive as headerless RGBA, so format, size and rate must stand before "-i -"; ffmpeg
    // applies options to the input that follows them.
    const std::vector<std::string> head = {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s"};
    // The yuv420p format halves the color planes in both directions and needs even sides, so the
    // pad comes first: 1001 x 751 becomes 1002 x 752. An even side passes through unchanged.
    const std::vector<std::string> picture = {
        "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=out_color_matrix=bt709,format=yuv420p", "-c:v"};
    // The color tags name the same bt709 matrix that the scale filter converts to; if the two
    // differed, players would show shifted colors. The output path stays last, after the options
    // that apply to it.
    const std::vector<std::string> tags = {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                                           "bt709",       "-movflags", "+faststart", "file:/o/out.mp4"};
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        std::string name;
        std::uint32_t w, h;
        VideoInfo info;
        std::string encoder;
        std::vector<std::string> want;
    };
    // Without sound the source file is not an input at all. With sound it becomes input 1 beside
    // the raw frames as input 0, and the two maps take the picture from 0 and the sound from 1.
    // AAC is copied, while opus is encoded again at 192k. Both HEVC encoders get the hvc1 tag, the
    // H.264 ones none. The rate is printed with three decimals, so 30000/1001 becomes 29.970.
    const std::vector<Case> cases = {
        {"no sound", 1920, 1080, {std::nullopt, 1.0, 30.0, 1920, 1080}, "libx264",
         join({head, {"1920x1080", "-r", "30.000", "-i", "-"}, picture, {"libx264", "-b:v", "7M"}, tags})},
        {"aac copied", 320, 240, {"aac", 1.0, 24.0, 320, 240}, "h264_nvenc",
         join({head, {"320x240", "-r", "24.000", "-i", "-", "-i", "file:/v/in clip.mov", "-map", "0:v:0", "-map", "1:a:0",
                      "-c:a", "copy", "-shortest"},
               picture, {"h264_nvenc", "-b:v", "4M"}, tags})},
        {"opus to AAC", 320, 240, {"opus", 1.0, 30000.0 / 1001.0, 320, 240}, "libx264",
         join({head, {"320x240", "-r", "29.970", "-i", "-", "-i", "file:/v/in clip.mov", "-map", "0:v:0", "-map", "1:a:0",
                      "-c:a", "aac", "-b:a", "192k", "-shortest"},
               picture, {"libx264", "-b:v", "4M"}, tags})},
        {"HEVC tagged hvc1", 3840, 2160, {std::nullopt, 1.0, 60.0, 3840, 2160}, "hevc_qsv",
         join({head, {"3840x2160", "-r", "60.000", "-i", "-"}, picture, {"hevc_qsv", "-b:v", "60M", "-tag:v", "hvc1"},
               tags})},
        {"odd sides", 1001, 751, {std::nullopt, 1.0, 25.0, 1001, 751}, "libopenh264",
         join({head, {"1001x751", "-r", "25.000", "-i", "-"}, picture, {"libopenh264", "-b:v", "4M"}, tags})},
        {"libx265 tagged hvc1", 640, 480, {std::nullopt, 1.0, 30.0, 640, 480}, "libx265",
         join({head, {"640x480", "-r", "30.000", "-i", "-"}, picture, {"libx265", "-b:v", "4M", "-tag:v", "hvc1"}, tags})},
    };
    for (const auto& c : cases) EXPECT_EQ(encoder_args(src, out, c.w, c.h, c.info, c.encoder), c.want) << c.name;
    // Relative paths become absolute, so a name starting with "-" or holding ":" is still a file.
    const auto relative = encoder_args("-i.mp4", "a:b.mp4", 2, 2, {"aac", 0, 30, 2, 2}, "libx264");
    // Index 14 is the source path only because this info has sound: 8 leading arguments, then the
    // size, "-r", the rate, "-i", "-" and the second "-i" fill 0 to 13.
    EXPECT_EQ(relative[14], "file:" + (fs::current_path() / "-i.mp4").string());
    EXPECT_EQ(relative.back(), "file:" + (fs::current_path() / "a:b.mp4").string());
    // A trial encodes one small generated picture and throws the result away, so it needs neither
    // an input file nor an output path. The fake script recognizes a trial by its "-f null" pair.
    EXPECT_EQ(trial_args("h264_qsv"),
              (std::vector<std::string>{"-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=s=256x256:d=0.04",
                                        "-frames:v", "1", "-c:v", "h264_qsv", "-f", "null", "-"}));
}

// At most one line end is taken off the tail, then the text after the last remaining "\n" is the
// cause. So "a\n\n" gives an empty cause, while "unknown error" stands only for output with no
// bytes at all. A "\r" is dropped only as part of the final line end, and a byte that is not valid
// UTF-8 becomes U+FFFD.
TEST(VideoEncoder, FailureCauseIsTheLastErrorLine) {
    struct Case {
        std::string err;
        std::string cause;
    };
    const Case cases[] = {
        {"", "unknown error"},
        {"first line\nlast line\r\n", "last line"},
        {"only", "only"},
        {"a\nb", "b"},
        {"a\n\n", ""},
        {"\n", ""},
        {"a\r\n\r\n", ""},
        {"bad \xff byte\n", "bad \uFFFD byte"},
        {"kept\r inside\n", "kept\r inside"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_cause(c.err), c.cause) << c.err;
}

// A stand-in ffmpeg: answers "-encoders" with a listing, runs trials by the script's rule and,
// for an encode, records its arguments and then does `encode`.
class FakeFfmpeg : public ::testing::Test {
protected:
    // The script tells the three uses apart by its joined arguments. The `trial` text must exit by
    // itself, or the script would run on past the case and record the trial as an encode.
    // `listing` sits between single quotes in the shell text, so it must not contain one.
    fs::path make(const std::string& listing, const std::string& trial, const std::string& encode) {
        // The counter gives each script in a test its own path, so a later script does not
        // overwrite an earlier one.
        const fs::path path = dir / ("ffmpeg-" + std::to_string(++count));
        // The stream is a temporary and closes at the end of this statement. That matters because
        // the complete script must be on disk, with no writer left, before it is run. "calls" is
        // appended to and so counts listings; "args" is overwritten and so holds the latest
        // encode, one argument per line.
        std::ofstream(path) << "#!/bin/sh\n"
                            << "case \"$*\" in\n"
                            << "*-encoders*) echo listing >> '" << (dir / "calls").string() << "'\n"
                            << "  printf '%s' '" << listing << "'; exit 0 ;;\n"
                            << "*'-f null'*) " << trial << " ;;\n"
                            << "esac\n"
                            << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / "args").string() << "'\n"
                            << encode << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // A file that was never written reads as an empty string, so a missing record shows up as a
    // failed comparison and not as an exception.
    std::string read(const std::string& name) const {
        std::ifstream in(dir / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The caller's frames must hold w * h * 4 bytes for the size given here. `info` is passed as
    // it is, even when w and h differ from it.
    std::expected<VideoEncoder, CodecError> start(const fs::path& ffmpeg, VideoCodec codec = VideoCodec::H264,
                                                  std::uint32_t w = 512, std::uint32_t h = 512) {
        return start_encoder(dir / "in.mp4", dir / "out.mp4", w, h, info, codec, Tools{ffmpeg, std::nullopt});
    }
    testing::TempDir dir;
    int count = 0;
    // With no sound codec, the arguments do not mention in.mp4, so the tests need not create it.
    VideoInfo info{std::nullopt, 1.0, 10.0, 512, 512};
    // Each codec has a hardware encoder ranked before a software one. Together with `nvenc_fails`,
    // a start has to run a trial, see it fail and move on.
    const std::string listing = line("h264_nvenc") + line("libx264") + line("hevc_nvenc") + line("libx265");
    // This runs inside the outer script, so "$*" still holds the trial's arguments, including the
    // encoder name after "-c:v".
    const std::string nvenc_fails = "case \"$*\" in *nvenc*) exit 1 ;; esac; exit 0";
};

TEST_F(FakeFfmpeg, AFailingTrialFallsToTheNextCandidateAndTheChoiceIsKept) {
    // The encode step reads its input to the end, so it exits with 0 once finish closes the pipe.
    const fs::path ffmpeg = make(listing, nvenc_fails, "cat > /dev/null");
    for (int run = 0; run < 2; ++run) {
        auto encoder = start(ffmpeg);
        ASSERT_TRUE(encoder) << encoder.error().message();
        EXPECT_EQ(encoder->encoder(), "libx264");
        const std::vector<std::uint8_t> frame(512 * 512 * 4, 7);
        ASSERT_TRUE(write_frame(*encoder, frame));
        EXPECT_TRUE(std::move(*encoder).finish());
    }
    // The listing and trials ran for the first start only.
    EXPECT_EQ(read("calls"), "listing\n");
    // The recorded arguments are those of the second run. They must equal what encoder_args builds
    // for the fallback encoder, which ties the started process to the pure function tested above.
    std::string want;
    for (const auto& a : encoder_args(dir / "in.mp4", dir / "out.mp4", 512, 512, info, "libx264")) want += a + "\n";
    EXPECT_EQ(read("args"), want);

    // The choice is kept per codec: the same script asked for HEVC must not get the H.264 answer.
    auto hevc = start(ffmpeg, VideoCodec::Hevc);
    ASSERT_TRUE(hevc) << hevc.error().message();
    EXPECT_EQ(hevc->encoder(), "libx265");
}

TEST_F(FakeFfmpeg, APreparedChoiceIsMadeOnceForEveryStart) {
    const fs::path ffmpeg = make(listing, nvenc_fails, "cat > /dev/null");
    // This thread races with the three starts on purpose. Whichever comes first makes the choice
    // and the others have to wait for it or reuse it.
    std::thread ahead([&] { prepare_encoder(VideoCodec::H264, Tools{ffmpeg, std::nullopt}); });
    // The vector has its full size before the threads start, so its elements do not move and each
    // thread writes only its own.
    std::vector<std::string> names(3);
    std::vector<std::thread> starts;
    for (auto& name : names)
        starts.emplace_back([&] {
            auto encoder = start(ffmpeg, VideoCodec::H264, 8, 8);
            // A failed start leaves the name empty, which the comparison after the joins reports
            // from the main thread.
            if (encoder) name = encoder->encoder();
        });
    ahead.join();
    for (auto& t : starts) t.join();
    EXPECT_EQ(names, (std::vector<std::string>(3, "libx264")));
    EXPECT_EQ(read("calls"), "listing\n");
}

TEST_F(FakeFfmpeg, NoPassingCandidateIsNoEncoder) {
    // The names are listed here, but each trial fails, which must give the same error as a listing
    // without them.
    const fs::path none = make(listing, "exit 1", "exit 0");
    EXPECT_EQ(start(none).error().message(), "unsupported format: This ffmpeg has no H.264 encoder.");
    EXPECT_EQ(start(none, VideoCodec::Hevc).error().message(), "unsupported format: This ffmpeg has no HEVC encoder.");
    // Trials would pass for this script, so only the listing can rule it out.
    const fs::path unlisted = make(line("mpeg4"), "exit 0", "exit 0");
    EXPECT_EQ(start(unlisted).error().message(), "unsupported format: This ffmpeg has no H.264 encoder.");
    // A program that cannot be run is an Io error and must not be reported as lacking an encoder.
    // Tools without an ffmpeg path, checked next, give a third outcome with its own message.
    EXPECT_EQ(start(dir / "missing").error().kind(), CodecError::Kind::Io);
    EXPECT_EQ(start_encoder("a.mp4", "b.mp4", 2, 2, info, VideoCodec::H264, Tools{}).error().message(),
              "unsupported format: " + std::string(kNeedsFfmpeg));
}

TEST_F(FakeFfmpeg, FinishReportsTheLastErrorLine) {
    struct Case {
        std::string encode;
        std::string message;
    };
    // Each script reads its whole input before it ends, so the writes succeed and the failure
    // appears only at finish. In the flood case the bare echo ends the 3,000,000-byte line, so the
    // last message stands on its own line. The script that kills itself has no exit code and no
    // output, yet must still count as failed.
    const Case cases[] = {
        {"cat > /dev/null; printf 'first problem\\nthe real cause\\r\\n' >&2; exit 1",
         "unsupported format: Video encoding failed: the real cause"},
        {"cat > /dev/null; exit 1", "unsupported format: Video encoding failed: unknown error"},
        // A flood of error output ahead of the last line: the tail holds it.
        {"head -c 3000000 /dev/zero | tr '\\0' 'e' >&2; cat > /dev/null; echo >&2; echo 'after the flood' >&2; exit 2",
         "unsupported format: Video encoding failed: after the flood"},
        {"cat > /dev/null; kill -9 $$", "unsupported format: Video encoding failed: unknown error"},
    };
    for (const auto& c : cases) {
        auto encoder = start(make(listing, nvenc_fails, c.encode), VideoCodec::H264, 64, 64);
        ASSERT_TRUE(encoder) << encoder.error().message();
        const std::vector<std::uint8_t> frame(64 * 64 * 4, 1);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(write_frame(*encoder, frame)) << c.encode;
        auto finished = std::move(*encoder).finish();
        ASSERT_FALSE(finished) << c.encode;
        EXPECT_EQ(finished.error().message(), c.message);
    }
}

TEST_F(FakeFfmpeg, AnEncoderThatEndedMakesWritesFailWithoutEndingThisProcess) {
    auto encoder = start(make(listing, nvenc_fails, "exit 0"));
    ASSERT_TRUE(encoder);
    // More than a pipe holds: the write cannot complete before ffmpeg's end breaks the pipe.
    const std::vector<std::uint8_t> frame(512 * 512 * 4, 3);
    auto written = write_frame(*encoder, frame);
    ASSERT_FALSE(written);
    // The script ended with exit code 0, so there is no encoding failure to report and the broken
    // pipe itself is the error. For the same reason finish succeeds below, although no frame was
    // taken.
    EXPECT_EQ(written.error().kind(), CodecError::Kind::Io);
    EXPECT_FALSE(write_frame(*encoder, frame));
    EXPECT_TRUE(std::move(*encoder).finish());
}

TEST_F(FakeFfmpeg, AnEncoderThatDiesWhileFramesAreWrittenReportsItsLastErrorLine) {
    struct Case {
        std::string encode;
        std::string message;
    };
    // Each script takes 100 of the 1,048,576 bytes and then ends with a nonzero code, so the pipe
    // breaks in the middle of a frame.
    const Case cases[] = {
        {"head -c 100 > /dev/null; printf 'Starting\\nlibx264: out of memory\\n' >&2; exit 1",
         "unsupported format: Video encoding failed: libx264: out of memory"},
        {"head -c 100 > /dev/null; exit 3", "unsupported format: Video encoding failed: unknown error"},
    };
    for (const Case& c : cases) {
        auto encoder = start(make(listing, nvenc_fails, c.encode));
        ASSERT_TRUE(encoder) << encoder.error().message();
        // More than a pipe holds: the write meets ffmpeg's end.
        const std::vector<std::uint8_t> frame(512 * 512 * 4, 3);
        auto written = write_frame(*encoder, frame);
        ASSERT_FALSE(written) << c.encode;
        // Unlike the Io error after a clean exit, the write already reports ffmpeg's own last
        // line, so a caller learns the cause without calling finish.
        EXPECT_EQ(written.error().message(), c.message);
        EXPECT_FALSE(std::move(*encoder).finish()) << c.encode;
    }
}

TEST_F(FakeFfmpeg, ErrorFloodWhileFramesAreWrittenDoesNotHang) {
    // ffmpeg writing errors faster than it reads its input: without draining it would stall on
    // its full error pipe while this process stalls on the full input pipe.
    auto encoder = start(make(listing, nvenc_fails, "head -c 8000000 /dev/zero >&2; cat > /dev/null; exit 0"));
    ASSERT_TRUE(encoder);
    const std::vector<std::uint8_t> frame(512 * 512 * 4, 3);
    // The script writes 8,000,000 error bytes before it reads anything, so the first write has to
    // empty the error pipe while it waits for room in the input pipe.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(write_frame(*encoder, frame)) << i;
    EXPECT_TRUE(std::move(*encoder).finish());
}

TEST_F(FakeFfmpeg, ADroppedEncoderLeavesNoProcess) {
    pid_t pid = 0;
    {
        // Ignores its closed input: only a kill ends it.
        auto encoder = start(make(listing, nvenc_fails, "exec sleep 30"));
        ASSERT_TRUE(encoder);
        pid = encoder->pid();
        // Signal 0 sends nothing and only asks whether the process exists.
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    // A killed child that nobody has waited for would still answer 0 here, so this also proves
    // that dropping the encoder reaps it.
    EXPECT_EQ(::kill(pid, 0), -1);
}

// Debian's ffmpeg lists hardware encoders that fail here; the trials pass them over.
TEST(RealEncoder, DebianFfmpegEncodesWithLibx264AndLibx265) {
    if (!ffmpeg_path() || !ffprobe_path()) GTEST_SKIP() << "ffmpeg is not installed";
    testing::TempDir dir;
    const VideoInfo info{std::nullopt, 0.3, 10.0, 64, 48};
    for (const auto& [codec, name, stream] : {std::tuple{VideoCodec::H264, "libx264", "h264"},
                                              std::tuple{VideoCodec::Hevc, "libx265", "hevc"}}) {
        const fs::path out = dir / (std::string(stream) + ".mp4");
        // The size is odd on purpose. The source "none.mp4" does not exist, which is harmless
        // because without sound it is not opened.
        auto encoder = start_encoder(dir / "none.mp4", out, 63, 47, info, codec);
        ASSERT_TRUE(encoder) << encoder.error().message();
        EXPECT_EQ(encoder->encoder(), name);
        const std::vector<std::uint8_t> frame(63 * 47 * 4, 128);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(write_frame(*encoder, frame));
        auto done = std::move(*encoder).finish();
        ASSERT_TRUE(done) << done.error().message();
        // The file is complete only after finish, so the probe comes last. It decodes and counts
        // the frames: 63 x 47 was padded to 64 x 48, and three frames went in.
        auto report = process::run(*ffprobe_path(), {"-v", "error", "-select_streams", "v:0", "-count_frames",
                                                     "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                                                     "-of", "csv=p=0", "file:" + out.string()});
        ASSERT_TRUE(report);
        EXPECT_EQ(report->out, std::string(stream) + ",64,48,3\n");
    }
}

}  // namespace
}  // namespace vantorel::codecs::video
