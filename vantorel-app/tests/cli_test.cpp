#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantorel/app/cli.hpp"

namespace {

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST(CliHelp, HasTwelveLinesWithTheSpaceOptionsIndentedUnderExport) {
    auto lines = lines_of(vantorel::app::cli::help_text());
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front(), "Vantorel Studio Native CLI:");
    EXPECT_EQ(lines[7], std::string(29, ' ') + "[--space srgb|p3|adobergb|prophoto|rec2020] [--bits 8|16|32]");
    EXPECT_EQ(lines.back(), "  vantorel-native cli mcp      (needs Settings > Allow agents (MCP))");
    EXPECT_NE(vantorel::app::cli::help_text().back(), '\n');
}

}  // namespace
