/*
 * Checks how ONNX sessions are built, cached, run and opened by model name, using small models
 * whose results can be worked out by hand. The cache tests count entries and builds to tell a
 * reused session from a rebuilt one. The run tests address inputs and outputs by name or position
 * and compare exact values or exact error texts. Two tests park a run inside a hook set with
 * hold_runs and check what other calls can still do meanwhile: the hook signals one promise, waits
 * on another, and the test releases it once the other calls have been tried.
 */
#include "vantorel/ai/sessions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "session_access.hpp"
#include "runtime_required.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::testing::copy_stand_in;
using vantorel::testing::TempDir;
namespace sessions = vantorel::ai::sessions;

namespace {


// 0, 0.5, 1, ... as many as asked.
std::vector<float> ramp(std::size_t count) {
    // Multiples of 0.5 this small are exact in float, and so are their doubles, halves and sums
    // with 1. That is why results can be compared with == instead of a tolerance.
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = 0.5f * static_cast<float>(i);
    return values;
}

std::vector<float> mapped(const std::vector<float>& values, float scale, float offset) {
    std::vector<float> out;
    for (float v : values) out.push_back(v * scale + offset);
    return out;
}

sessions::Input float_input(sessions::Slot slot, std::vector<std::int64_t> shape, std::vector<float> values) {
    return {std::move(slot), {std::move(shape), std::move(values)}};
}

std::vector<sessions::Input> inputs_of(sessions::Input input) {
    // Built with push_back because the elements of a braced initializer list are const and would
    // be copied, values included, rather than moved.
    std::vector<sessions::Input> inputs;
    inputs.push_back(std::move(input));
    return inputs;
}

// Upper limit for waits that should end quickly. It turns a call stuck behind a held run into a
// failed expectation; a passing test does not use it up.
constexpr std::chrono::seconds kPatience{60};

}  // namespace

TEST(SessionCache, OneSessionAndOneBuildForEveryWayOfWritingThePath) {
    REQUIRE_RUNTIME();
    TempDir dir;
    fs::create_directory(dir / "d");
    copy_stand_in("two_outputs.onnx", dir / "d", "a.onnx");
    // The paths below are relative, so the folder must stay the working folder while they are
    // looked up; in_dir lives until the end of the test.
    vantorel::testing::InFolder in_dir(dir.path());

    sessions::SessionCache cache;
    auto first = cache.get("d/a.onnx", 2);
    ASSERT_TRUE(first) << first.error().message();
    for (const char* spelling : {"d//a.onnx", "d/./a.onnx", "./d/a.onnx"}) {
        // The second argument is 4 here and was 2 in the first call. The same session must come
        // back, so that number is not part of the cache key and the first caller's value stands.
        auto again = cache.get(spelling, 4);
        ASSERT_TRUE(again) << spelling;
        EXPECT_EQ(*again, *first) << spelling;
    }
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.builds(), 1u);

    // Another file is another entry.
    copy_stand_in("two_outputs.onnx", dir / "d", "b.onnx");
    // Both files are copies of one model, yet they get separate sessions: entries are told apart
    // by path, not by content.
    auto other = cache.get("d/b.onnx", 2);
    ASSERT_TRUE(other);
    EXPECT_FALSE(*other == *first);
    EXPECT_EQ(cache.size(), 2u);
}

TEST(SessionCache, TwoThreadsMissingOneModelBothSucceedWithOneEntry) {
    REQUIRE_RUNTIME();
    TempDir dir;
    fs::path model = copy_stand_in("two_outputs.onnx", dir.path(), "depth-small.onnx");
    sessions::SessionCache cache;
    // Holds each thread until both have arrived, so that the two lookups start as close together
    // as possible and are likely to miss at the same time.
    std::latch start(2);
    auto ask = [&] {
        start.arrive_and_wait();
        return cache.get(model, 4);
    };
    auto a = std::async(std::launch::async, ask);
    auto b = std::async(std::launch::async, ask);
    auto first = a.get();
    auto second = b.get();
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(cache.size(), 1u);
    // One build if the second thread finds the first one's entry, two if both miss and build in
    // parallel. In both cases one entry remains and both callers receive that same session.
    EXPECT_GE(cache.builds(), 1u);
    EXPECT_LE(cache.builds(), 2u);
}

TEST(SessionCache, AFailedBuildLeavesNoEntryAndTheNextCallBuildsAgain) {
    REQUIRE_RUNTIME();
    TempDir dir;
    fs::path model = dir / "face-embed.onnx";
    std::ofstream(model) << "these bytes are no model";
    sessions::SessionCache cache;
    auto junk = cache.get(model, 2);
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().kind(), AiError::Kind::Runtime);
    EXPECT_FALSE(junk.error().text().empty());
    EXPECT_EQ(cache.size(), 0u);

    // Puts a valid model at the very path that has just failed. If the failure had been cached,
    // the next call would return the old error.
    copy_stand_in("two_outputs.onnx", dir.path(), "face-embed.onnx");
    auto built = cache.get(model, 2);
    ASSERT_TRUE(built) << built.error().message();
    EXPECT_EQ(cache.size(), 1u);
    // The failed attempt counts as a build too: one for the junk file and one for the valid model.
    EXPECT_EQ(cache.builds(), 2u);
}

TEST(SessionCache, TheProcessWideCacheServesCachedSession) {
    REQUIRE_RUNTIME();
    TempDir dir;
    fs::path model = copy_stand_in("two_outputs.onnx", dir.path(), "face-detect.onnx");
    auto first = sessions::cached_session(model, 2);
    ASSERT_TRUE(first) << first.error().message();
    // Goes through session_cache() and a different spelling of the path, which shows that
    // cached_session uses this same cache and no separate one.
    auto again = sessions::session_cache().get(dir.path() / "." / "face-detect.onnx", 2);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
}

TEST(SessionRuns, InputsAndOutputsByNameAndByPosition) {
    REQUIRE_RUNTIME();
    auto built = sessions::build_session(vantorel::testing::stand_in_model("two_outputs.onnx"), 2, false);
    ASSERT_TRUE(built) << built.error().message();
    EXPECT_EQ(built->input_names(), std::vector<std::string>{"x"});
    EXPECT_EQ(built->output_names(), (std::vector<std::string>{"doubled", "plus_one"}));

    // x is 0, 0.5, 1, 1.5, 2, 2.5, so doubled is 0 to 5 in steps of 1 and plus_one is 1 to 3.5 in
    // steps of 0.5.
    const std::vector<float> x = ramp(6);
    const std::vector<std::int64_t> shape{1, 3, 1, 2};
    const sessions::Output doubled{shape, mapped(x, 2.0f, 0.0f)};
    const sessions::Output plus_one{shape, mapped(x, 1.0f, 1.0f)};

    // Asks for the outputs in the reverse of the model's order, one by name and one by position.
    // Results must follow the order of the request, so plus_one comes first.
    const sessions::Slot both[] = {std::string("plus_one"), std::size_t{0}};
    auto by_name = built->run(inputs_of(float_input(std::string("x"), shape, x)), both);
    ASSERT_TRUE(by_name) << by_name.error().message();
    EXPECT_EQ(*by_name, (std::vector<sessions::Output>{plus_one, doubled}));

    // The span skips the first slot and leaves just position 0, the doubled output.
    auto by_position = built->run(inputs_of(float_input(std::size_t{0}, shape, x)), std::span(both + 1, 1));
    ASSERT_TRUE(by_position) << by_position.error().message();
    EXPECT_EQ(*by_position, std::vector<sessions::Output>{doubled});

    struct Failure {
        sessions::Slot input;
        sessions::Slot output;
        std::string text;
    };
    const Failure failures[] = {
        {std::string("y"), std::size_t{0}, "the model has no input named \"y\""},
        {std::size_t{1}, std::size_t{0}, "the model has no input 1 (it has 1)"},
        {std::string("x"), std::string("mask"), "the model has no output named \"mask\""},
        {std::string("x"), std::size_t{2}, "the model has no output 2 (it has 2)"},
    };
    // These failures must leave the session usable, as the same one is moved into a SharedSession
    // afterwards and has to run correctly.
    for (const Failure& f : failures) {
        auto failed = built->run(inputs_of(float_input(f.input, shape, x)), std::span(&f.output, 1));
        ASSERT_FALSE(failed) << f.text;
        EXPECT_EQ(failed.error(), AiError::runtime(f.text));
    }

    // Takes over the session, so built must not be used from here on.
    auto shared = sessions::SharedSession(std::move(*built));
    // The empty name stands for a caller that does not know what the input is called; for this
    // model with its single input it must give the same result as "x".
    for (std::optional<std::string_view> name : {std::optional<std::string_view>("x"), std::optional<std::string_view>()}) {
        auto first = sessions::run_shared(shared, name, {1, 3, 1, 2}, x);
        ASSERT_TRUE(first) << first.error().message();
        EXPECT_EQ(*first, doubled);
    }
}

TEST(SessionRuns, SeveralInputsOfAnyRankAsFloatsAndIntegers) {
    REQUIRE_RUNTIME();
    auto built = sessions::build_session(vantorel::testing::stand_in_model("mixed_inputs.onnx"), 2, false);
    ASSERT_TRUE(built) << built.error().message();
    std::vector<sessions::Input> inputs;
    // A rank 2 tensor of 64-bit integers next to a rank 3 tensor of floats in one run. The value
    // type is chosen by the vector that is passed in.
    inputs.push_back({std::string("labels"), {{1, 3}, std::vector<std::int64_t>{1, 0, -1}}});
    inputs.push_back({std::string("points"), {{1, 3, 2}, std::vector<float>{0.25f, 0.5f, 1, 2, 3, 4}}});
    const sessions::Slot score[] = {std::string("score")};
    auto run = built->run(std::move(inputs), score);
    ASSERT_TRUE(run) << run.error().message();
    // The expected scores are the sum of a point's two coordinates plus its label: 0.25 + 0.5 + 1
    // = 1.75, 1 + 2 + 0 = 3 and 3 + 4 - 1 = 6.
    EXPECT_EQ(*run, (std::vector<sessions::Output>{{{1, 3}, {1.75f, 3.0f, 6.0f}}}));
}

TEST(SessionRuns, AnOwnedSessionRunsItsInputImage) {
    REQUIRE_RUNTIME();
    auto built = sessions::build_session(vantorel::testing::stand_in_model("input_image.onnx"), 4, false);
    ASSERT_TRUE(built) << built.error().message();
    // run_owned consumes the session and takes no input name: it feeds the input called
    // input_image, as the error text in the next test shows.
    auto output = sessions::run_owned(std::move(*built), {1, 3, 2, 1}, ramp(6));
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_EQ(*output, (sessions::Output{{1, 3, 2, 1}, mapped(ramp(6), 0.5f, 0.0f)}));
}

TEST(SessionRuns, AnIntegerOutputIsRefused) {
    REQUIRE_RUNTIME();
    auto built = sessions::build_session(vantorel::testing::stand_in_model("int_output.onnx"), 2, false);
    ASSERT_TRUE(built) << built.error().message();
    // This model's input is called x, so the call stops at the input name and does not get as far
    // as the integer output. The second half uses the right name to reach that check.
    auto output = sessions::run_owned(std::move(*built), {1, 3, 1, 1}, {1, 2, 3});
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error(), AiError::runtime("the model has no input named \"input_image\""));

    // A new session is needed because run_owned has taken the first one.
    auto shared = sessions::SharedSession(
        std::move(*sessions::build_session(vantorel::testing::stand_in_model("int_output.onnx"), 2, false)));
    auto refused = sessions::run_shared(shared, "x", {1, 3, 1, 1}, {1, 2, 3});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AiError::runtime("output \"count\" is not a float tensor"));
}

TEST(SessionRuns, AValueCountOffByOneFailsWithoutWaitingForTheLock) {
    REQUIRE_RUNTIME();
    auto built = sessions::build_session(vantorel::testing::stand_in_model("two_outputs.onnx"), 2, false);
    ASSERT_TRUE(built);
    sessions::SharedSession shared(std::move(*built));
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The hook keeps its own copy of the shared future but refers to the promise inside, which
    // must outlive it. A promise can be set just once, so the hook must not be entered a second
    // time.
    sessions::hold_runs(shared, [&, released] {
        inside.set_value();
        released.wait();
    });
    auto held = std::async(std::launch::async, [&] { return sessions::run_shared(shared, "x", {1, 3, 1, 1}, ramp(3)); });
    // Waits until the first run is really inside the hook. Without this the calls below could slip
    // in before the run is held and prove nothing.
    ASSERT_EQ(inside.get_future().wait_for(kPatience), std::future_status::ready);

    struct Case {
        std::vector<float> values;
        std::string text;
    };
    const Case cases[] = {
        {ramp(5), "input \"x\" has 5 values, but its shape 1 x 3 x 1 x 2 holds 6"},
        {ramp(7), "input \"x\" has 7 values, but its shape 1 x 3 x 1 x 2 holds 6"},
    };
    for (const Case& c : cases) {
        // Runs on another thread so that a call that wrongly waits for the held run shows up as a
        // timeout. The shape holds 1 * 3 * 1 * 2 = 6 values, and the cases miss that by one on
        // either side.
        auto off = std::async(std::launch::async, [&] { return sessions::run_shared(shared, "x", {1, 3, 1, 2}, c.values); });
        ASSERT_EQ(off.wait_for(kPatience), std::future_status::ready) << c.text;
        auto result = off.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), AiError::runtime(c.text));
    }
    // The product of this shape is -6 and there are 6 values, so a check that ignored the sign
    // would let it through.
    auto negative = sessions::run_shared(shared, "x", {1, -3, 1, 2}, ramp(6));
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error(), AiError::runtime("input \"x\" has 6 values, but its shape 1 x -3 x 1 x 2 holds no valid count"));

    // The held run is let go only after the bad calls have returned, which proves that the value
    // count is checked before the lock is taken.
    release.set_value();
    auto finished = held.get();
    ASSERT_TRUE(finished) << finished.error().message();
    // The rejected calls must not disturb the run in progress: 0, 0.5, 1 still come out as 0, 1,
    // 2.
    EXPECT_EQ(finished->values, mapped(ramp(3), 2.0f, 0.0f));
}

TEST(SessionRuns, AHeldRunOfOneModelNeverDelaysBuildingAndRunningAnother) {
    REQUIRE_RUNTIME();
    TempDir dir;
    fs::path model_a = copy_stand_in("two_outputs.onnx", dir.path(), "sam-encoder.onnx");
    fs::path model_b = copy_stand_in("two_outputs.onnx", dir.path(), "sam-decoder.onnx");
    auto a = sessions::cached_session(model_a, 4);
    ASSERT_TRUE(a) << a.error().message();
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Holds runs of the first model alone. The second is a copy under another name and so has a
    // session of its own.
    sessions::hold_runs(*a, [&, released] {
        inside.set_value();
        released.wait();
    });
    auto held = std::async(std::launch::async, [&] { return sessions::run_shared(*a, "x", {1, 3, 1, 1}, ramp(3)); });
    ASSERT_EQ(inside.get_future().wait_for(kPatience), std::future_status::ready);

    // Builds and runs the second model while the first is held. A lock shared by the whole cache,
    // or by all runs, would block one of these two steps.
    auto other = std::async(std::launch::async, [&]() -> std::expected<sessions::Output, AiError> {
        auto b = sessions::cached_session(model_b, 2);
        if (!b) return std::unexpected(b.error());
        return sessions::run_shared(*b, std::nullopt, {1, 3, 1, 1}, ramp(3));
    });
    bool finished_while_held = other.wait_for(kPatience) == std::future_status::ready;
    // Released before the assertion on purpose. A failing ASSERT leaves the function, and the
    // futures from std::async wait for their threads when destroyed, so a run still held would
    // hang the test instead of failing it.
    release.set_value();
    ASSERT_TRUE(finished_while_held);
    auto b_output = other.get();
    ASSERT_TRUE(b_output) << b_output.error().message();
    EXPECT_EQ(b_output->values, mapped(ramp(3), 2.0f, 0.0f));
    EXPECT_TRUE(held.get());
}

TEST(BuildSession, TheGpuFlagFailsWithoutTheWebGpuProviderNeverFallingBack) {
    REQUIRE_RUNTIME();
    fs::path model = vantorel::testing::stand_in_model("input_image.onnx");
    auto gpu = sessions::build_session(model, 4, true);
    // This build of the runtime has no WebGPU provider.
    ASSERT_FALSE(gpu);
    EXPECT_EQ(gpu.error().kind(), AiError::Kind::Runtime);
    EXPECT_NE(gpu.error().text().find("WebGPU"), std::string::npos) << gpu.error().text();
    // The same file builds without the GPU flag, so the failure above comes from the flag and not
    // from the model.
    EXPECT_TRUE(sessions::build_session(model, 4, false));

    // A file that does not exist is a plain runtime error at this level. The missing_model error
    // comes from the functions that open a model by name in a context.
    auto missing = sessions::build_session(model.parent_path() / "absent.onnx", 4, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), AiError::Kind::Runtime);
}

TEST(OpenModel, CachedOrFreshByTheModelFilesPlanAfterTheContextsChecks) {
    REQUIRE_RUNTIME();
    TempDir dir;
    copy_stand_in("two_outputs.onnx", dir.path(), "pp-mobileseg-base.onnx");
    copy_stand_in("input_image.onnx", dir.path(), "birefnet-lite.onnx");
    copy_stand_in("two_outputs.onnx", dir.path(), "clip-vision.onnx");
    AiContext context{dir.path(), true, {}};

    auto scene = sessions::open_model(context, "pp-mobileseg-base.onnx");
    ASSERT_TRUE(scene) << scene.error().message();
    // Whether a session is kept depends on the model's file name: this one is cached, while
    // birefnet-lite.onnx below is built fresh. The caller uses the returned object the same way in
    // both cases.
    EXPECT_TRUE(scene->cached());
    auto cached = sessions::cached_session(dir / "pp-mobileseg-base.onnx", 4);
    ASSERT_TRUE(cached);
    auto output = scene->run_first_output("x", {1, 3, 1, 1}, ramp(3));
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_EQ(output->values, mapped(ramp(3), 2.0f, 0.0f));

    auto subject = sessions::open_model(context, "birefnet-lite.onnx");
    ASSERT_TRUE(subject) << subject.error().message();
    EXPECT_FALSE(subject->cached());
    EXPECT_FALSE(sessions::open_model(context, "birefnet-lite.onnx", true));  // no WebGPU here

    // Gives the session itself rather than the wrapper open_model returns, so its output names can
    // be read directly.
    auto vision = vantorel::ai::open_model_session(context, "clip-vision.onnx", 4);
    ASSERT_TRUE(vision) << vision.error().message();
    EXPECT_EQ(vision->output_names(), (std::vector<std::string>{"doubled", "plus_one"}));

    EXPECT_EQ(sessions::open_model(context, "depth-small.onnx").error(), AiError::missing_model("depth-small.onnx"));
    EXPECT_EQ(vantorel::ai::open_model_session(context, "clip-text.onnx", 2).error(),
              AiError::missing_model("clip-text.onnx"));
    // The folder and the file are the ones that worked above. The false flag alone, meaning that
    // the runtime is not initialized, must stop the call.
    AiContext not_ready{dir.path(), false, {}};
    EXPECT_EQ(vantorel::ai::open_model_session(not_ready, "clip-vision.onnx", 4).error(),
              AiError::runtime("ONNX Runtime library not initialized"));
}
