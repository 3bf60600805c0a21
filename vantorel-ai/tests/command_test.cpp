#include <gtest/gtest.h>

#include "vantorel/ai/command.hpp"

namespace vantorel::ai::command {
namespace {

TEST(Smoke, BrighterWarmer) {
    Recipe recipe;
    auto lines = run_command(recipe, "brighter, warmer");
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_EQ(applied_text(*lines), "Applied: Exposure 0 → 0.40, Temperature 0 → 16");
}

}  // namespace
}  // namespace vantorel::ai::command
