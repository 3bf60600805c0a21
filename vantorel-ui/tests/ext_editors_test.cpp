/*
 * Runs the worker that prepares a photo for an external editor, then the channel that brings its
 * results back to the app. A PrepareJob moves into prepare_worker on a fresh thread, and what it
 * sent is read after the join and checked for its ids, its path or its error. The worker tests
 * need a graphics device and skip themselves when there is none, a check the helpers leave to
 * them. The last test has no worker: eight threads send through the app's own channel, and one
 * drain must collect the lot.
 */
#include "vantorel/ui/export/ext_editors.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/ui_harness.hpp"

namespace vantorel::ui::ext_editors {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Runs one hand-off on a thread of its own: what it sent.
std::vector<PreparedFile> run_hand_off(PrepareJob job) {
    auto [tx, rx] = channel<PreparedFile>();
    // std::thread copies tx, so a sender is still alive here after the worker ends. The loop below
    // must therefore stop at an empty channel and not wait for a closed one; the join has already
    // put everything sent in it.
    std::thread worker(prepare_worker, std::move(job), tx);
    worker.join();
    std::vector<PreparedFile> got;
    while (auto file = rx.try_recv()) got.push_back(std::move(*file));
    return got;
}

fs::path write_grey_png(const fs::path& path, std::uint32_t w, std::uint32_t h) {
    std::vector<float> px;
    for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {0.4f, 0.4f, 0.4f, 1.0f});
    ExportOptions o;
    o.format = ExportFormat::Png;
    o.keep_metadata = false;
    auto written = codecs::export_::encode_file(path, w, h, px, o, true);
    // ASSERT_TRUE would return without a value, which a function returning a path cannot do. A
    // failed write is recorded and the path still comes back.
    EXPECT_TRUE(written) << written.error().message();
    return path;
}

// A hand-off as the window starts it, with the test process's headless device in the window's place.
PrepareJob job_for(const fs::path& source, const fs::path& prepared, std::int64_t photo, std::size_t editor) {
    std::string why;
    auto device = testing::ui_device(&why);
    PrepareJob job;
    job.device = device;
    // Without a device both pointers are null, so a test has to call ui_device and skip before it
    // runs the job.
    job.queue = device ? device->queue() : nullptr;
    job.source = source;
    // Half the width at full height: an 80 x 40 source becomes square, so a crop that was ignored
    // would show up as 20 x 10 instead of 20 x 20.
    job.recipe.geometry.crop = {0.0f, 0.0f, 0.5f, 1.0f};
    job.prepared_path = prepared;
    job.options.format = ExportFormat::Tiff;
    job.options.max_edge = 20;
    job.photo = photo;
    job.editor = editor;
    return job;
}

// A grey 80 x 40 photo handed off as photo 7 to editor 2, prepared on a thread of its own: what
// the worker pushed.
std::vector<PreparedFile> hand_off_grey(const TempDir& dir) {
    const fs::path source = write_grey_png(dir / "photo.png", 80, 40);
    return run_hand_off(job_for(source, dir / "photo-Edit.tif", 7, 2));
}

TEST(PrepareWorker, RendersOnItsOwnThreadAndPushesThePreparedFile) {
    std::string why;
    if (!testing::ui_device(&why)) GTEST_SKIP() << why;
    TempDir dir;
    std::vector<PreparedFile> got = hand_off_grey(dir);
    ASSERT_EQ(got.size(), 1u);
    // Photo and editor are different numbers, so swapping them on the way through the worker would
    // show.
    EXPECT_EQ(got[0].photo, 7);
    EXPECT_EQ(got[0].editor, 2u);
    ASSERT_TRUE(got[0].result) << got[0].result.error();
    EXPECT_EQ(*got[0].result, dir / "photo-Edit.tif");
    auto picture = codecs::decode_still(*got[0].result);
    ASSERT_TRUE(picture) << picture.error().message();
    // Half of 80 x 40 is 40 x 40, fitted to 20 on the long edge.
    EXPECT_EQ(picture->width, 20u);
    EXPECT_EQ(picture->height, 20u);
}

TEST(PrepareWorker, AFileAtTheProposedNameStaysAndTheCopyTakesTheNextName) {
    std::string why;
    if (!testing::ui_device(&why)) GTEST_SKIP() << why;
    TempDir dir;
    // The temporary stream closes at the end of this statement, so the name is taken, bytes and
    // all, before the worker starts.
    std::ofstream(dir / "photo-Edit.tif") << "made meanwhile by someone else";
    PrepareJob job = job_for(write_grey_png(dir / "photo.png", 80, 40), dir / "photo-Edit.tif", 7, 0);
    job.editor_name = "Fake";
    job.program = "/opt/fake";
    std::vector<PreparedFile> got = run_hand_off(std::move(job));
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].result) << got[0].result.error();
    EXPECT_EQ(*got[0].result, dir / "photo-Edit-2.tif");
    EXPECT_EQ(testing::file_bytes(dir / "photo-Edit.tif"), "made meanwhile by someone else");
    EXPECT_TRUE(codecs::decode_still(*got[0].result));
    EXPECT_EQ(got[0].editor_name, "Fake");
    EXPECT_EQ(got[0].program, "/opt/fake");
}

// On Linux this list names the files mapped into the process, so a shared library appears in it
// once it is loaded.
bool ai_runtime_loaded() {
    return testing::file_bytes("/proc/self/maps").find("libonnxruntime") != std::string::npos;
}

// The AI runtime, and its telemetry with it, starts with a model run only.
TEST(PrepareWorker, AHandOffWithoutAModelLoadsNoAiRuntime) {
    std::string why;
    if (!testing::ui_device(&why)) GTEST_SKIP() << why;
    // With the runtime mapped already, the check after the hand-off could not tell who loaded it.
    if (ai_runtime_loaded()) GTEST_SKIP() << "an earlier test of this process loaded the AI runtime";
    TempDir dir;
    std::vector<PreparedFile> got = hand_off_grey(dir);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].result) << got[0].result.error();
    EXPECT_FALSE(ai_runtime_loaded());
}

TEST(PrepareWorker, FailuresArePushedWithTheRenderersSentence) {
    std::string why;
    if (!testing::ui_device(&why)) GTEST_SKIP() << why;
    TempDir dir;
    std::ofstream(dir / "clip.mp4") << "a video the hand-off cannot render yet";
    struct Case {
        fs::path source;
        const char* error;
    };
    const Case cases[] = {
        {dir / "moved.png", "The original file is missing. It may have been moved or deleted."},
        {dir / "clip.mp4", "A video is exported as MP4. Name the output file .mp4."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string());
        std::vector<PreparedFile> got = run_hand_off(job_for(c.source, dir / "handed-Edit.tif", 9, 1));
        // A failure is sent like a success, one file per job, so the receiver can tell which photo
        // and editor it belongs to.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].photo, 9);
        EXPECT_EQ(got[0].editor, 1u);
        ASSERT_FALSE(got[0].result);
        EXPECT_EQ(got[0].result.error(), c.error);
        EXPECT_FALSE(fs::exists(dir / "handed-Edit.tif"));
    }
}

TEST(EditorState, EveryFileSentFromManyThreadsArrivesInTheAppsStateAtTheDrain) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    ui_test::OpenApp open(harness);
    App& app = *open.app;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&app, i] {
            const Sender<PreparedFile> tx = app.editor_channel.first;
            // The thread's number travels as the photo and the running count as the editor, so the
            // receiver can check order per thread. Eight threads times 50 files make the 400
            // expected below.
            for (int k = 0; k < 50; ++k) tx.send({std::unexpected(std::string("x")), i, static_cast<std::size_t>(k), "", ""});
        });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(app.editor_state.prepared.empty()) << "nothing arrives before the frame's drain";
    actions::drain_jobs(app, harness.gui());
    ASSERT_EQ(app.editor_state.prepared.size(), 400u);
    // Each thread's files keep their order.
    std::vector<std::size_t> next(8, 0);
    // Threads may interleave freely, but within one photo the editors must read 0, 1, 2 and so on;
    // the increment moves that photo's expected number along.
    for (const PreparedFile& f : app.editor_state.prepared) EXPECT_EQ(f.editor, next.at(static_cast<std::size_t>(f.photo))++);
}

}  // namespace
}  // namespace vantorel::ui::ext_editors
