/*
 * Checks how a photo becomes a mask of bytes, on the GPU or, when that attempt fails, on the
 * processor. A test sets up a models folder and a private HOME, may replace the GPU attempt with
 * canned logits, calls subject_mask, then compares the plane, the log lines and the number of GPU
 * attempts. A fallback to the processor is remembered between calls, so the cases that provoke one
 * each start from a fresh folder. The folder, hook and log scopes must stay alive during the calls
 * they serve.
 */
#include "vantorel/ai/subject.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "photos.hpp"
#include "runtime_required.hpp"
#include "subject_seam.hpp"
#include "test_scopes.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace fs = std::filesystem;
namespace sessions = vantorel::ai::sessions;
namespace subject_seam = vantorel::ai::subject_seam;
using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::codecs::Picture;
using vantorel::testing::TempDir;

namespace {

constexpr std::size_t kPlane = 1024 * 1024;

// A models folder with the channel-mean stand-in, and a private HOME for the rewritten-model cache.
struct SubjectFolder {
    // Member order matters: set_home reads home, and model is copied into models. Destruction runs
    // backwards, so HOME is restored before the folder it points to goes away.
    TempDir home;
    EnvironmentVariable set_home{"HOME", home.path().string()};
    TempDir models;
    fs::path model = vantorel::testing::copy_stand_in("subject_mean.onnx", models.path(), "birefnet-lite.onnx");
    // Each call builds a new context, so a fallback that survives from one call to the next is not
    // kept in the context.
    AiContext context() const { return {models.path(), true, {}}; }
};

// Replaces the GPU attempt while the scope lasts and counts its calls.
struct GpuSeam {
    std::atomic<int> calls{0};
    explicit GpuSeam(std::function<std::expected<sessions::Output, AiError>()> answer) {
        // The hook holds `this`, so the seam must outlive each call that may reach it.
        subject_seam::set_gpu_run([this, answer](const fs::path&, std::vector<float>) {
            ++calls;
            return answer();
        });
    }
    // An empty function takes the hook out again; left in place, it would count into a destroyed
    // object.
    ~GpuSeam() { subject_seam::set_gpu_run({}); }
};

sessions::Output logits(float value) { return {{1, 1, 1024, 1024}, std::vector<float>(kPlane, value)}; }

}  // namespace

TEST(SubjectMask, TheProcessorRunsWhenWebGpuCannotBeBuiltAndTheGpuIsNotTriedAgain) {
    REQUIRE_RUNTIME();
    SubjectFolder folder;
    LogRecords records("vantorel_ai::sessions");
    // A colour close to the ImageNet means: the stand-in's logit is about 0.003, the byte 128.
    auto plane = vantorel::ai::subject_mask(folder.context(), flat_photo(4000, 3000, 124, 116, 104));
    ASSERT_TRUE(plane) << plane.error().message();
    EXPECT_EQ(plane->width, 1024u);
    EXPECT_EQ(plane->height, 1024u);
    EXPECT_EQ(plane->pixels, std::vector<std::uint8_t>(kPlane, 128));
    auto lines = records.lines();
    ASSERT_EQ(lines.size(), 1u);
    std::string prefix = "warning|" + folder.model.string() + " on WebGPU: onnx runtime error: ";
    EXPECT_TRUE(lines[0].starts_with(prefix)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; using the processor")) << lines[0];

    // White normalises to about 2.25, 2.43 and 2.64; the mean 2.44 has a sigmoid of about 0.92, so
    // the byte is near 234.
    auto again = vantorel::ai::subject_mask(folder.context(), flat_photo(64, 48, 255, 255, 255));
    ASSERT_TRUE(again);
    // A second GPU attempt would have failed like the first and added another warning.
    EXPECT_EQ(records.lines().size(), 1u);
    EXPECT_GT(again->pixels[0], 200);  // white is the salient colour of the stand-in
}

TEST(SubjectMask, AcceptedGpuNumbersAreTheSigmoidOfTheLogits) {
    REQUIRE_RUNTIME();
    SubjectFolder folder;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float logit;
        float off_grid;  // at index 1, between the samples (step 262)
        std::uint8_t byte, off_grid_byte;
    };
    // The sigmoid of 0 is 0.5, and 127.5 rounds to 128; at 30 and -30 it saturates to 255 and 0.
    // Values off the sampling grid are not checked, so they may be infinite or NaN: infinity gives
    // 255, minus infinity and NaN give 0.
    const Case cases[] = {{0.0f, 0.0f, 128, 128}, {30.0f, inf, 255, 255}, {-30.0f, nan, 0, 0}, {0.0f, -inf, 128, 0}};
    for (const Case& c : cases) {
        GpuSeam seam([&] {
            sessions::Output output = logits(c.logit);
            output.values[1] = c.off_grid;
            return output;
        });
        // An empty log shows that the hooked output was accepted; a rejected one would leave a
        // warning.
        LogRecords records("vantorel_ai::sessions");
        auto plane = vantorel::ai::subject_mask(folder.context(), flat_photo(30, 20, 10, 200, 30));
        ASSERT_TRUE(plane) << plane.error().message();
        EXPECT_EQ(seam.calls, 1);
        EXPECT_TRUE(records.lines().empty());
        EXPECT_EQ(plane->pixels[0], c.byte) << c.logit;
        EXPECT_EQ(plane->pixels[1], c.off_grid_byte) << c.off_grid;
        EXPECT_EQ(plane->pixels[kPlane - 1], c.byte) << c.logit;
    }
}

TEST(SubjectMask, WrongGpuNumbersAreLoggedOnceAndTheModelStaysOnTheProcessor) {
    REQUIRE_RUNTIME();
    struct Case {
        const char* what;
        sessions::Output output;
    };
    // The other logits are 5, which would give byte 253, so a plane of 128 can only come from the
    // processor's own run.
    sessions::Output nan_first = logits(5.0f);
    nan_first.values[0] = std::numeric_limits<float>::quiet_NaN();
    sessions::Output inf_on_grid = logits(5.0f);
    // Index 1834 is the seventh step of 262 after index 0, so the check does look at it.
    inf_on_grid.values[262 * 7] = std::numeric_limits<float>::infinity();
    const Case cases[] = {{"NaN first", nan_first}, {"infinity on the grid", inf_on_grid}, {"empty", {{1, 1, 0, 0}, {}}}};
    for (const Case& c : cases) {
        // A new folder gives the model a new path. With a shared one, the first case's fallback
        // would keep the later cases from reaching the hook.
        SubjectFolder folder;
        GpuSeam seam([&] { return c.output; });
        LogRecords records("vantorel_ai::sessions");
        Picture photo = flat_photo(40, 30, 124, 116, 104);
        auto plane = vantorel::ai::subject_mask(folder.context(), photo);
        ASSERT_TRUE(plane) << c.what << ": " << plane.error().message();
        EXPECT_EQ(plane->pixels, std::vector<std::uint8_t>(kPlane, 128)) << c.what;  // the processor's
        EXPECT_EQ(records.lines(),
                  std::vector<std::string>{"warning|" + folder.model.string() + " on WebGPU: wrong numbers; using the processor"})
            << c.what;
        // The second call must succeed without touching the hook: the count stays at 1 and no new
        // warning appears.
        ASSERT_TRUE(vantorel::ai::subject_mask(folder.context(), photo));
        EXPECT_EQ(seam.calls, 1) << c.what;
        EXPECT_EQ(records.lines().size(), 1u) << c.what;
    }
}

TEST(SubjectMask, AGpuOutputOfOtherShapeGivesItsOwnGridOrAnError) {
    REQUIRE_RUNTIME();
    SubjectFolder folder;
    struct Case {
        sessions::Output output;
        std::optional<std::string> error;
        std::uint32_t width, height;
    };
    // The last two dimensions are height, then width, so {1, 1, 4, 6} is a plane 6 wide and 4
    // high. Finite values in a bad shape do not cause a fallback: the error goes to the caller,
    // and the shared folder stays usable on the GPU for the next case.
    const Case cases[] = {
        {{{1, 1, 4, 6}, std::vector<float>(24, 0.0f)}, std::nullopt, 6, 4},
        {{{1, 1, 4, 6}, std::vector<float>(20, 0.0f)}, "model gave 20 values, expected 24", 0, 0},
        {{{24}, std::vector<float>(24, 0.0f)}, "model gave an output of 1 dimensions, expected at least 2", 0, 0},
    };
    for (const Case& c : cases) {
        GpuSeam seam([&] { return c.output; });
        auto plane = vantorel::ai::subject_mask(folder.context(), flat_photo(8, 8, 1, 2, 3));
        if (c.error) {
            ASSERT_FALSE(plane);
            EXPECT_EQ(plane.error(), AiError::runtime(*c.error));
            continue;
        }
        ASSERT_TRUE(plane) << plane.error().message();
        EXPECT_EQ(plane->width, c.width);
        EXPECT_EQ(plane->height, c.height);
        EXPECT_EQ(plane->pixels, std::vector<std::uint8_t>(24, 128));
    }
}
