#include "vantorel/ui/ai_run.hpp"

#include <gtest/gtest.h>

namespace vantorel::ui {
namespace {

TEST(AiRun, BestResultRerunIsRefusedUntilBuilt) {
    Recipe r;
    r.edits.push_back(Edit::new_("aidenoise", json::Object::from_members({{"best", true}, {"result", "x.png"}})));
    r.edits.back().tool = "aidenoise";
    r.edits.back().params = json::Object::from_members({{"best", true}, {"result", "x.png"}});
    auto got = ai_run::fill_ai_results(r, codecs::Picture{}, ai::AiContext{});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "AI best-result re-run is not part of this build yet.");
    r.edits.back().params = json::Object::from_members({{"best", false}, {"result", "x.png"}});
    auto plain = ai_run::fill_ai_results(r, codecs::Picture{}, ai::AiContext{});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->recipe, r);
    EXPECT_TRUE(plain->files.empty());
}

}  // namespace
}  // namespace vantorel::ui
