/*
 * Checks video export from its size arithmetic up to finished MP4 files. The first two tests need
 * no tools and call decode_size and render_size directly. The fixture tests synthesise a short
 * clip with ffmpeg, export it through a headless engine, then decode or probe the result and
 * compare it with values worked out here. Tests of cancelled or failing exports also list the
 * output folder, because a failure has to leave no partial file behind. Where ffmpeg or ffprobe is
 * absent, the fixture tests are skipped.
 */
#include "vantorel/ui/export/video_ui.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "export/render_steps.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/testing/clips.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/export/export_queue.hpp"

namespace vantorel::ui::video {
namespace {

namespace fs = std::filesystem;
using testing::ClipSound;
using testing::ClipSpec;
using testing::TempDir;

// An unset max_edge falls back to a cap of 3840 on the longer edge, while an explicit 0 lifts the
// cap. After scaling and rounding, both sides come down to even numbers but not below 2. So 2000x3
// at 1000 gives 1.5, which rounds to 2, and 1x1 grows to 2x2 although larger frames are not
// enlarged.
TEST(VideoExport, DecodeSize) {
    struct Case {
        std::uint32_t w, h;
        std::optional<std::uint32_t> max_edge;
        std::uint32_t dw, dh;
    };
    const Case cases[] = {
        {6000, 3376, std::nullopt, 3840, 2160},  // 3376 x 0.64 = 2160.64, rounded 2161, made even
        {6000, 3376, 1920, 1920, 1080},
        {1920, 1080, 4000, 1920, 1080},  // never enlarged
        {6000, 3376, 0, 6000, 3376},     // 0: no cap at all
        {6000, 3376, 5000, 3840, 2160},  // the smaller of max_edge and 3840
        {1921, 1081, std::nullopt, 1920, 1080},
        {1, 1, std::nullopt, 2, 2},
        {2000, 3, 1000, 1000, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_size(c.w, c.h, c.max_edge), (std::pair{c.dw, c.dh})) << c.w << "x" << c.h;
}

// The crop fractions apply to the frame after its quarter turns. With one turn, 1920x1080 becomes
// 1080x1920, and half of its width gives 540x1920; cropping first would give 1080x960. Two turns
// keep the sides in place, hence 960x1080. A crop of 0.001 of 320 is 0.32 pixels, which is raised
// to 1.
TEST(VideoExport, RenderSizeFromCropAndQuarterTurns) {
    struct Case {
        std::uint32_t w, h;
        std::array<float, 4> crop;
        std::int32_t quarter;
        std::uint32_t ow, oh;
    };
    const Case cases[] = {
        {1920, 1080, {0, 0, 0.5f, 1}, 1, 540, 1920},
        {1920, 1080, {0, 0, 0.5f, 1}, 2, 960, 1080},
        {320, 240, {0.25f, 0, 0.5f, 1}, 3, 120, 320},
        {320, 240, {0, 0, 0.001f, 0.001f}, 0, 1, 1},
        {3, 3, {0, 0, 0.5f, 0.5f}, 0, 2, 2},  // 1.5 rounds away from zero
    };
    for (const auto& c : cases) {
        Geometry g;
        g.crop = c.crop;
        g.quarter = c.quarter;
        EXPECT_EQ(export_queue::render_size(c.w, c.h, g), (std::pair{c.ow, c.oh})) << c.w << "x" << c.h << " q" << c.quarter;
    }
}

// The sRGB transfer curve and its inverse, on values from 0 to 1. Each has a straight segment near
// black and a power curve above it. They let a test predict an exposure change, which acts on
// linear light, from stored 8-bit levels.
double decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// The mean of each colour channel over every pixel of the first frame.
std::array<double, 3> mean_rgb(const std::vector<std::uint8_t>& rgba, std::size_t pixels) {
    // Sums in double and steps four bytes per pixel, so alpha is passed over. The buffer may hold
    // more frames than one, but it must hold at least pixels * 4 bytes, and pixels must not be
    // zero because it is the divisor.
    std::array<double, 3> sum{};
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) sum[c] += rgba[i * 4 + c];
    for (double& s : sum) s /= static_cast<double>(pixels);
    return sum;
}

// Directory iteration has no defined order, so the names are sorted to compare equal to a literal
// list. The folder must exist, since the iterator throws otherwise; the tests create it before
// they call this.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Recipe exposure_recipe(double stops) {
    Recipe r;
    r.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", stops}})));
    return r;
}

class RealVideoExport : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test reaches engine_ while
        // it is empty. The tools are looked up before the engine is made, which spares that cost
        // on machines without them.
        if (!testing::ffmpeg_program() || !testing::ffprobe_program()) GTEST_SKIP() << "ffmpeg is not installed";
        auto made = engine::Engine::new_headless();
        ASSERT_TRUE(made) << made.error().message();
        engine_.emplace(std::move(*made));
    }
    fs::path clip(const std::string& name, const ClipSpec& spec) {
        const fs::path path = dir / name;
        // make_clip reports failure as text and success as an empty string. The check is an EXPECT
        // because an ASSERT returns without a value, which a function returning a path cannot do;
        // after a failed clip the test therefore runs on.
        const std::string failed = testing::make_clip(path, spec);
        EXPECT_EQ(failed, "");
        return path;
    }
    std::expected<fs::path, std::string> render(const fs::path& source, const Recipe& recipe, const fs::path& output,
                                                const ExportOptions& options = {}, bool hevc = false,
                                                const std::atomic<bool>* cancel = nullptr) {
        // Stands in when a test passes no cancel flag. It is handed on by reference and lives
        // until the export has returned its result.
        const std::atomic<bool> never{false};
        return export_queue::render_photo_to_file(*engine_, source, recipe, output, options, ai_, assets_, hevc,
                                                  cancel ? *cancel : never, export_queue::Collision::Replace);
    }
    TempDir dir;
    std::optional<engine::Engine> engine_;
    ai::AiContext ai_;
    codecs::assets::RenderAssets assets_;
};

// One second at 10 frames per second gives 10 frames of 320 * 240 * 4 = 307200 bytes. The same
// source is exported twice, unedited and at +1 stop, and each frame is checked by itself so that
// an edit reaching only the first one would show.
TEST_F(RealVideoExport, ExposureBrightensEveryFrameByTheExpectedFactor) {
    // A flat colour: its decoded levels are exact enough to follow through linear light.
    const fs::path source = clip("flat.mp4", {"color=c=0x20803a:size=320x240:rate=10", 1.0, ClipSound::None});
    fs::create_directories(dir / "out");
    auto plain = render(source, Recipe{}, dir / "out" / "plain.mp4");
    ASSERT_TRUE(plain) << plain.error();
    auto bright = render(source, exposure_recipe(1.0), dir / "out" / "bright.mp4");
    ASSERT_TRUE(bright) << bright.error();
    // An exact listing also proves that no temporary file remains beside the two finished exports.
    EXPECT_EQ(folder_names(dir / "out"), (std::vector<std::string>{"bright.mp4", "plain.mp4"}));

    const std::size_t frame = 320 * 240;
    const auto in = testing::decode_rgba(source);
    const auto a = testing::decode_rgba(*plain);
    const auto b = testing::decode_rgba(*bright);
    ASSERT_EQ(a.size(), frame * 4 * 10);
    ASSERT_EQ(b.size(), frame * 4 * 10);
    // The reference is the source's first frame alone; the colour is flat and constant, so it
    // serves for all ten output frames.
    const auto want = mean_rgb(in, frame);
    for (int f = 0; f < 10; ++f) {
        const std::vector<std::uint8_t> fa(a.begin() + f * frame * 4, a.begin() + (f + 1) * frame * 4);
        const std::vector<std::uint8_t> fb(b.begin() + f * frame * 4, b.begin() + (f + 1) * frame * 4);
        const auto got_plain = mean_rgb(fa, frame);
        const auto got_bright = mean_rgb(fb, frame);
        for (int c = 0; c < 3; ++c) {
            // Unedited: the source's colour (an RGB to YUV conversion other than the BT.709 the file is
            // tagged with shifts it by 10 levels and more).
            EXPECT_NEAR(got_plain[c], want[c], 4.0) << "frame " << f << " channel " << c;
            // +1 stop: twice the linear light, within a few 8-bit levels.
            const double doubled = 255 * encode(2 * decode(got_plain[c] / 255));
            // The prediction starts from the plain export, not the source, so losses common to
            // both encodes do not count against the exposure. A level of 128 is about 0.216 in
            // linear light; doubled to 0.432 it encodes to about 176.
            EXPECT_NEAR(got_bright[c], doubled, 3.0) << "frame " << f << " channel " << c;
        }
    }
}

// Runs one crop and turn over three kinds of sound, with HEVC in the silent case and H.264 in the
// others. The 320x240 frame turns to 240x320 and the crop keeps half the width, which gives the
// 120x320 the probe expects.
TEST_F(RealVideoExport, CropTurnCodecFramesTagsAndSound) {
    struct Case {
        const char* name;
        ClipSound sound;
        bool hevc;
        std::string audio;  // the output's audio codec, empty: none
    };
    const Case cases[] = {
        {"aac", ClipSound::Aac, false, "aac"},
        {"opus", ClipSound::Opus, false, "aac"},
        {"silent", ClipSound::None, true, ""},
    };
    Recipe turned;
    turned.geometry.crop = {0.25f, 0.0f, 0.5f, 1.0f};
    turned.geometry.quarter = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = clip(std::string(c.name) + ".mp4", {"testsrc=size=320x240:rate=10", 1.0, c.sound});
        const fs::path out = dir / (std::string(c.name) + "-out.mp4");
        auto written = render(source, turned, out, {}, c.hevc);
        ASSERT_TRUE(written) << written.error();
        // The probe's answer is one value per line, compared as a single string, so a wrong tag,
        // size, colour field or frame count fails here. The final true goes with nb_read_frames,
        // which ffprobe fills only when it counts the frames by reading them.
        EXPECT_EQ(testing::probe_stream(out, "v:0", "codec_name,codec_tag_string,width,height,color_space,color_transfer,"
                                                    "color_primaries,nb_read_frames",
                                        true),
                  std::string(c.hevc ? "hevc\nhvc1\n" : "h264\navc1\n") + "120\n320\nbt709\nbt709\nbt709\n10\n");
        const std::string audio = testing::probe_stream(out, "a:0", "codec_name");
        // With no audio stream the probe yields an empty string without a newline, so the silent
        // case is kept apart from the others. Opus sound is expected to come out as AAC.
        EXPECT_EQ(audio, c.audio.empty() ? "" : c.audio + "\n");
        if (c.sound == ClipSound::Aac) {
            // Copied: the very packets of the source.
            const auto packets = [](const fs::path& file) {
                return testing::probe_stream(file, "a:0", "bit_rate,duration_ts,sample_rate");
            };
            // Bit rate, duration and sample rate together stand for the copied packets; encoding
            // the sound again would be likely to shift at least one of them.
            EXPECT_EQ(packets(out), packets(source));
        }
        // The index comes first, so players start before the whole file has arrived.
        std::vector<std::string> order;
        // Other top-level boxes are ignored. The comparison still demands exactly one index and
        // one media box, in that order.
        for (const auto& [type, offset] : testing::mp4_boxes(out))
            if (type == "moov" || type == "mdat") order.push_back(type);
        EXPECT_EQ(order, (std::vector<std::string>{"moov", "mdat"}));
    }
}

// Calls export_frames directly because it takes the stats pointer that render does not pass on.
// The counters after the first frame must equal those at the end, so frames 2 to 10 have to reuse
// what the first one made.
TEST_F(RealVideoExport, AfterTheFirstFrameNoTextureOrPipelineIsMade) {
    const fs::path source = clip("clip.mp4", {"testsrc=size=320x240:rate=10", 1.0, ClipSound::None});
    const std::atomic<bool> never{false};
    ExportStats stats;
    auto done = export_frames(*engine_, source, exposure_recipe(0.5), dir / "out.mp4", {}, ai_, assets_, false, never,
                              &stats);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(stats.frames, 10u);
    EXPECT_EQ(stats.at_end.textures_created, stats.after_first.textures_created);
    EXPECT_EQ(stats.at_end.pipelines_created, stats.after_first.pipelines_created);
    EXPECT_EQ(stats.at_end.shader_compiles, stats.after_first.shader_compiles);
    // Guards the equalities above, which would also hold if the counters stayed at zero.
    EXPECT_GT(stats.after_first.textures_created, 0u);
}

// Sets several options that conflict with a video and expects only the size to follow: a longer
// edge of 160 turns 320x240 into 160x120. PNG does not change the codec, and ProPhoto does not
// change the BT.709 primaries.
TEST_F(RealVideoExport, MaxEdgeIsTheOnlyOptionThatApplies) {
    const fs::path source = clip("clip.mp4", {"testsrc=size=320x240:rate=10", 1.0, ClipSound::None});
    ExportOptions o;
    o.max_edge = 160;
    o.format = ExportFormat::Png;
    o.bits = 16;
    o.space = ColorSpace::ProPhoto;
    o.watermark = true;
    o.watermark_text = "mark";
    auto written = render(source, Recipe{}, dir / "small.mp4", o);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(testing::probe_stream(*written, "v:0", "codec_name,width,height,color_primaries"),
              "h264\n160\n120\nbt709\n");
}

// Masks the exposure edit with an AI sky shape while ai_ is a default context, and expects the
// export to succeed with all 5 frames (0.5 s at 10 per second) and without a log line.
TEST_F(RealVideoExport, MissingAiModelStillExportsSilently) {
    const fs::path source = clip("clip.mp4", {"testsrc=size=320x240:rate=10", 0.5, ClipSound::None});
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    auto logger = log::get("vantorel_ui::export_queue");
    const auto level = logger->level();
    // Debug level makes even low-priority messages reach the sink, so an empty buffer means that
    // nothing at that level or above was logged.
    logger->set_level(spdlog::level::debug);
    logger->sinks().push_back(sink);
    Recipe r = exposure_recipe(1.0);
    MaskNode node;
    node.shape.shape = MaskShape::Ai{AiTarget::Sky};
    r.edits.back().mask = Mask{};
    r.edits.back().mask->nodes.push_back(node);
    auto written = render(source, r, dir / "sky.mp4");
    // The sink and level are put back before the first ASSERT, since a failed one would return and
    // leave the logger altered. pop_back takes off the right sink because ours was added last.
    logger->sinks().pop_back();
    logger->set_level(level);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(testing::probe_stream(*written, "v:0", "nb_read_frames", true), "5\n");
    EXPECT_TRUE(sink->last_formatted().empty());
}

// Exports on a second thread with an engine of its own, and cancels once a file shows up in the
// output folder. The 60-second source has 600 frames, which leaves plenty of work for the cancel
// to interrupt.
TEST_F(RealVideoExport, CancelWhileFramesAreWrittenLeavesNothing) {
    const fs::path source = clip("long.mp4", {"testsrc=size=320x240:rate=10", 60.0, ClipSound::Aac});
    fs::create_directories(dir / "out");
    std::atomic<bool> cancel{false};
    // If the worker cannot make an engine it returns early and this text stays, so the later
    // comparison with "Cancelled" fails instead of passing by accident.
    std::expected<fs::path, std::string> result = std::unexpected(std::string("not run"));
    std::thread worker([&] {
        auto engine = engine::Engine::new_headless();
        if (!engine) return;
        result = export_queue::render_photo_to_file(*engine, source, Recipe{}, dir / "out" / "long-out.mp4", {}, ai_,
                                                    assets_, false, cancel, export_queue::Collision::Replace);
    });
    // ffmpeg has the temporary file open once the first frame went to it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (folder_names(dir / "out").empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // An EXPECT, because an ASSERT would return before the join, and destroying a joinable
    // std::thread ends the process. For the same reason the wait above has a time limit. After the
    // join, result can be read without a lock.
    EXPECT_FALSE(folder_names(dir / "out").empty());
    cancel = true;
    worker.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Cancelled");
    EXPECT_TRUE(folder_names(dir / "out").empty());
}

TEST_F(RealVideoExport, SourcesWithoutFramesFailAndLeaveNothing) {
    // Cut short after its index: ffprobe reads it, but no frame decodes.
    const fs::path whole = clip("whole.mp4", {"testsrc=size=320x240:rate=10", 1.0, ClipSound::None, true});
    std::uint64_t mdat = 0;
    for (const auto& [type, offset] : testing::mp4_boxes(whole))
        if (type == "mdat") mdat = offset;
    ASSERT_GT(mdat, 0u);
    fs::create_directories(dir / "cut");
    fs::copy_file(whole, dir / "cut" / "cut.mp4");
    // Keeps everything before the mdat box and just 16 bytes from its start. This relies on the
    // index lying ahead of the media data; with the index at the end, the cut would remove it and
    // the file could not be probed at all.
    fs::resize_file(dir / "cut" / "cut.mp4", mdat + 16);
    auto cut = render(dir / "cut" / "cut.mp4", Recipe{}, dir / "cut" / "out.mp4");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "No video frames could be read.");
    EXPECT_EQ(folder_names(dir / "cut"), std::vector<std::string>{"cut.mp4"});

    // A video under another name would be an MP4 behind that extension.
    auto renamed = render(dir / "cut" / "cut.mp4", Recipe{}, dir / "cut" / "out.tif");
    // The source is still the cut file, which fails with another message when decoded. Getting the
    // naming error instead shows that the extension is checked first. "OUT.Mp4" then passes, so
    // letter case does not matter.
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error(), "A video is exported as MP4. Name the output file .mp4.");
    EXPECT_TRUE(render(whole, Recipe{}, dir / "cut" / "OUT.Mp4").has_value());
    fs::remove(dir / "cut" / "OUT.Mp4");
    EXPECT_EQ(folder_names(dir / "cut"), std::vector<std::string>{"cut.mp4"});

    // Not a video at all, under a video's name.
    fs::create_directories(dir / "fake");
    std::ofstream(dir / "fake" / "clip.mp4") << "not a video";
    // Unlike the cut file, this one already fails to be recognised as a video, and the message
    // carries the full source path.
    auto fake = render(dir / "fake" / "clip.mp4", Recipe{}, dir / "fake" / "out.mp4");
    ASSERT_FALSE(fake);
    EXPECT_EQ(fake.error(), "unsupported format: Not a readable video: " + (dir / "fake" / "clip.mp4").string());
    EXPECT_EQ(folder_names(dir / "fake"), std::vector<std::string>{"clip.mp4"});
}

// Output and source are the same path. render asks for Collision::Replace, so this refusal must
// hold even where overwriting is otherwise allowed; the unchanged size shows the file was not
// rewritten.
TEST_F(RealVideoExport, TheSourceIsNeverReplaced) {
    const fs::path source = clip("clip.mp4", {"testsrc=size=320x240:rate=10", 0.3, ClipSound::None});
    const auto size = fs::file_size(source);
    auto replaced = render(source, Recipe{}, source);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), "An export never replaces its original file.");
    EXPECT_EQ(fs::file_size(source), size);
}

}  // namespace
}  // namespace vantorel::ui::video
