/*
 * Checks which model file masks_for_target needs for a target, and in what order it and
 * face_landmarks report an unready runtime, a missing file and a file that won't load. Until the
 * last test no working model is used: put_models writes dummy files, and the AiContext names the
 * folder, says whether the runtime is ready and may carry the cause if it isn't. A test can
 * therefore claim a state without bringing it about. kRoutes drives the tests that walk over
 * targets. The last test runs working models, so it starts the runtime first and is skipped when
 * that fails.
 */
#include "vantorel/ai/dispatch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "test_scopes.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using vantorel::AiTarget;
using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::codecs::Picture;

namespace {

// These six names fill a folder completely; the absent-model test leaves out one of them at a
// time.
const std::vector<std::string_view> kAllModels{"depth-small.onnx", "pp-mobileseg-base.onnx", "birefnet-lite.onnx",
                                               "face-parsing.onnx", "face-detect.onnx", "face-landmarks.onnx"};

// The four bytes written are enough for a file to exist but not to load as a model. Each stream is
// a temporary that closes at the end of its statement, so the files are complete when this
// returns.
void put_models(const fs::path& folder, const std::vector<std::string_view>& names) {
    fs::create_directories(folder);
    for (std::string_view name : names) std::ofstream(folder / name) << "onnx";
}

// 4 x 3 pixels of 4 bytes make 48 bytes, all 200, alpha included. The result is dereferenced
// unchecked, so the byte count has to match the size.
Picture small_photo() {
    std::vector<std::uint8_t> bytes(4 * 3 * 4, 200);
    return *Picture::from_srgb8(4, 3, bytes);
}

// The model name also serves as subfolder name and as label in failure messages.
struct Route {
    AiTarget target;
    std::string_view model;
};

// Every target but landmarks, with the model file of the run that serves it.
const Route kRoutes[] = {
    {AiTarget::Depth, "depth-small.onnx"},
    {AiTarget::Subject, "birefnet-lite.onnx"},
    {AiTarget::Sky, "pp-mobileseg-base.onnx"},
    {AiTarget::Person, "pp-mobileseg-base.onnx"},
    {AiTarget::Water, "pp-mobileseg-base.onnx"},
    {AiTarget::Plants, "pp-mobileseg-base.onnx"},
    {AiTarget::Building, "pp-mobileseg-base.onnx"},
    {AiTarget::Vehicle, "pp-mobileseg-base.onnx"},
    {AiTarget::Mountain, "pp-mobileseg-base.onnx"},
    {AiTarget::Ground, "pp-mobileseg-base.onnx"},
    {AiTarget::Skin, "face-parsing.onnx"},
    {AiTarget::Hair, "face-parsing.onnx"},
    {AiTarget::Eyes, "face-parsing.onnx"},
    {AiTarget::Lips, "face-parsing.onnx"},
};

}  // namespace

TEST(MasksForTarget, LandmarksGivesAnEmptyMapWhateverTheFolderHolds) {
    vantorel::testing::TempDir dir;
    put_models(dir / "full", kAllModels);
    // The fields are the model folder, whether the runtime is ready, and the reason if it is not.
    // The "empty" folder is never created, so the last two rows also cover a path that does not
    // exist.
    const AiContext contexts[] = {
        {dir / "full", false, {}},
        {dir / "full", true, {}},
        {dir / "empty", true, {}},
        {dir / "empty", false, "the ONNX Runtime library could not be loaded"},
    };
    for (const AiContext& context : contexts) {
        auto planes = vantorel::ai::masks_for_target(context, AiTarget::Landmarks, small_photo());
        ASSERT_TRUE(planes.has_value()) << planes.error().message();
        EXPECT_TRUE(planes->empty());
    }
}

TEST(MasksForTarget, WithoutTheRuntimeEveryOtherTargetFailsWithTheRuntimeError) {
    vantorel::testing::TempDir dir;
    // With all six files in place, a missing model cannot be the cause of the failures below.
    put_models(dir.path(), kAllModels);
    AiContext unknown_cause{dir.path(), false, {}};
    AiContext known_cause{dir.path(), false, "the ONNX Runtime library could not be loaded"};
    for (const Route& route : kRoutes) {
        auto planes = vantorel::ai::masks_for_target(unknown_cause, route.target, small_photo());
        ASSERT_FALSE(planes.has_value()) << route.model;
        EXPECT_EQ(planes.error().kind(), AiError::Kind::Runtime);
        // An empty cause falls back to this general text; a given cause, as in the second half of
        // the loop, replaces it after the same prefix.
        EXPECT_EQ(planes.error().message(), "onnx runtime error: ONNX Runtime library not initialized");

        planes = vantorel::ai::masks_for_target(known_cause, route.target, small_photo());
        ASSERT_FALSE(planes.has_value()) << route.model;
        EXPECT_EQ(planes.error().message(), "onnx runtime error: the ONNX Runtime library could not be loaded");
    }
}

TEST(MasksForTarget, WithTheRuntimeAnAbsentModelIsAMissingModelFile) {
    vantorel::testing::TempDir dir;
    // Every model but the one the target needs is there.
    for (const Route& route : kRoutes) {
        // Targets that share a model share this folder too. Refilling it writes the same five
        // files again, so the needed one stays absent.
        fs::path folder = dir / std::string(route.model);
        std::vector<std::string_view> others;
        for (std::string_view name : kAllModels)
            if (name != route.model) others.push_back(name);
        put_models(folder, others);

        auto planes = vantorel::ai::masks_for_target(AiContext{folder, true, {}}, route.target, small_photo());
        ASSERT_FALSE(planes.has_value()) << route.model;
        // Comparing the whole error pins the file name as well: a target routed to another model
        // would find its file and fail differently.
        EXPECT_EQ(planes.error(), AiError::missing_model(std::string(route.model)));
        EXPECT_EQ(planes.error().message(), "missing model file: " + std::string(route.model));
    }
}

TEST(MasksForTarget, WithTheModelPresentTheTargetReachesItsRun) {
    vantorel::testing::TempDir dir;
    for (const Route& route : kRoutes) {
        fs::path folder = dir / std::string(route.model);
        // The folder holds just the routed file, so a target that looked for another one would
        // give a missing-model error instead of the Runtime kind expected below.
        put_models(folder, {route.model});
        // These bytes are no model: the runtime refuses them.
        auto planes = vantorel::ai::masks_for_target(AiContext{folder, true, {}}, route.target, small_photo());
        ASSERT_FALSE(planes.has_value()) << route.model;
        EXPECT_EQ(planes.error().kind(), AiError::Kind::Runtime) << route.model;
    }
}

TEST(FaceLandmarks, ChecksPictureRuntimeDetectorThenMesh) {
    vantorel::testing::TempDir dir;
    put_models(dir / "detector", {"face-detect.onnx"});
    put_models(dir / "both", {"face-detect.onnx", "face-landmarks.onnx"});
    put_models(dir / "mesh", {"face-landmarks.onnx"});

    // Runtime and folder are both unusable here, yet the call succeeds: an empty picture is
    // answered before either is looked at.
    auto empty = vantorel::ai::faces::face_landmarks(AiContext{dir / "none", false, {}}, Picture{});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    // An empty message means that just the error kind is compared, as the wording of a refused
    // model is not fixed here.
    struct Case {
        AiContext context;
        std::string message;
    };
    // The rows go one check further each time. With neither file present the detector is named,
    // and it is still named when the mesh file exists, so the detector is looked up first. The
    // mesh file is reported once the detector file is there.
    const Case cases[] = {
        {{dir / "both", false, {}}, "onnx runtime error: ONNX Runtime library not initialized"},
        {{dir / "none", true, {}}, "missing model file: face-detect.onnx"},
        {{dir / "mesh", true, {}}, "missing model file: face-detect.onnx"},
        {{dir / "detector", true, {}}, "missing model file: face-landmarks.onnx"},
        {{dir / "both", true, {}}, ""},  // these bytes are no model: the runtime refuses them
    };
    for (const Case& c : cases) {
        auto landmarks = vantorel::ai::faces::face_landmarks(c.context, small_photo());
        ASSERT_FALSE(landmarks.has_value()) << c.message;
        if (c.message.empty())
            EXPECT_EQ(landmarks.error().kind(), AiError::Kind::Runtime);
        else
            EXPECT_EQ(landmarks.error().message(), c.message);
    }
}

TEST(MasksForTarget, FourTargetsAtOnceGiveWhatTheyGiveOneAfterAnother) {
    if (!vantorel::ai::init_onnx_runtime()) GTEST_SKIP() << "no ONNX Runtime (scripts/setup)";
    vantorel::testing::TempDir home;
    // HOME is changed before the first run and before a thread starts, since changing the
    // environment while other threads read it is not safe on common platforms.
    EnvironmentVariable private_home("HOME", home.path().string());
    vantorel::testing::TempDir dir;
    vantorel::testing::copy_stand_in("depth_mean.onnx", dir.path(), "depth-small.onnx");
    vantorel::testing::copy_stand_in("subject_mean.onnx", dir.path(), "birefnet-lite.onnx");
    vantorel::testing::copy_stand_in("face_parsing_eyes.onnx", dir.path(), "face-parsing.onnx");
    vantorel::testing::copy_stand_in("scene_blue_sky.onnx", dir.path(), "pp-mobileseg-base.onnx");
    const AiContext context{dir.path(), true, {}};
    std::vector<std::uint8_t> bytes;
    // Red follows x (0 to 199) and blue follows y (0 to 149). Both fit a byte, so no two pixels
    // are equal and a mixed-up result would show.
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(x), 80, static_cast<std::uint8_t>(y), 255});
    const Picture photo = *Picture::from_srgb8(200, 150, bytes);
    // One target for each of the four models copied above, so the parallel calls load and run
    // different models.
    const AiTarget targets[] = {AiTarget::Depth, AiTarget::Subject, AiTarget::Hair, AiTarget::Sky};

    // The sequential results come first and serve as the reference.
    std::vector<std::expected<vantorel::ai::MaskPlanes, AiError>> alone;
    for (AiTarget target : targets) alone.push_back(vantorel::ai::masks_for_target(context, target, photo));
    std::vector<std::future<std::expected<vantorel::ai::MaskPlanes, AiError>>> together;
    // The async policy forces a thread per call; a deferred call would wait for get() and run in
    // turn. The target is captured by value because the loop variable ends with each pass. Context
    // and photo are captured by reference and are declared before the futures, whose destructors
    // wait for the threads, so an early return from a failed assertion leaves no thread with
    // dangling references.
    for (AiTarget target : targets)
        together.push_back(std::async(std::launch::async, [&, target] {
            return vantorel::ai::masks_for_target(context, target, photo);
        }));
    for (std::size_t i = 0; i < std::size(targets); ++i) {
        // A future gives its result once, so it is kept in a local for both the check and the
        // comparison.
        auto planes = together[i].get();
        ASSERT_TRUE(alone[i]) << alone[i].error().message();
        ASSERT_TRUE(planes) << planes.error().message();
        EXPECT_EQ(*planes, *alone[i]) << vantorel::name_of(targets[i]);
    }
}
