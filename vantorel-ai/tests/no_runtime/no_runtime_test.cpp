// A program with no ONNX Runtime library beside it: every opener answers with the runtime error.

#include <gtest/gtest.h>

#include <filesystem>

#include "vantorel/ai/runtime.hpp"
#include "vantorel/ai/sessions.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using vantorel::ai::AiContext;
using vantorel::ai::AiError;
namespace sessions = vantorel::ai::sessions;

// Each opener has to fail on the missing runtime before it looks at the model, so a present and an
// absent file must give the same error.
TEST(OpenersWithoutARuntime, AnswerTheRuntimeErrorAndTouchNoFile) {
    if (vantorel::ai::init_onnx_runtime())
        GTEST_SKIP() << "the system loader finds an ONNX Runtime library by its bare name";
    vantorel::testing::TempDir dir;
    fs::path model = vantorel::testing::copy_stand_in("two_outputs.onnx", dir.path(), "depth-small.onnx");
    const AiError not_initialized = AiError::runtime("ONNX Runtime library not initialized");

    for (bool gpu : {false, true}) EXPECT_EQ(sessions::build_session(model, 4, gpu).error(), not_initialized);
    // No such file exists, yet the error is the runtime's: that check comes before any reading.
    EXPECT_EQ(sessions::build_session(dir / "absent.onnx", 4, false).error(), not_initialized);
    EXPECT_EQ(sessions::cached_session(model, 4).error(), not_initialized);
    EXPECT_EQ(sessions::session_cache().size(), 0u);
    // The failed cached_session call counts as one build but stores nothing, and the direct
    // build_session calls above are not counted. The count runs for the whole process, so another
    // test using the cache earlier would shift it.
    EXPECT_EQ(sessions::session_cache().builds(), 1u);

    // Not ready and with no reason of its own, so the general message is used.
    AiContext plain{dir.path(), false, {}};
    EXPECT_EQ(sessions::open_model(plain, "depth-small.onnx").error(), not_initialized);
    EXPECT_EQ(sessions::open_model(plain, "birefnet-lite.onnx", true).error(), not_initialized);
    EXPECT_EQ(vantorel::ai::open_model_session(plain, "depth-small.onnx", 2).error(), not_initialized);

    // A context from the runtime search carries the search's own reason.
    AiContext searched = AiContext::with_runtime(dir.path());
    ASSERT_FALSE(searched.runtime_ready);
    const AiError search_error = AiError::runtime("the ONNX Runtime library could not be loaded");
    EXPECT_EQ(searched.runtime_error(), search_error);
    EXPECT_EQ(sessions::open_model(searched, "depth-small.onnx").error(), search_error);
    // This model was never copied into the folder, and the search's reason still comes first.
    EXPECT_EQ(vantorel::ai::open_model_session(searched, "clip-text.onnx", 2).error(), search_error);
    // The openers stop before the cache.
    EXPECT_EQ(sessions::session_cache().builds(), 1u);
}
