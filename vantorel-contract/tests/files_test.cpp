#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vantorel/contract/files.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReadFile, WhatCannotBeReadGivesNothing) {
    vantorel::testing::TempDir dir;
    put(dir / "text", "bytes");
    EXPECT_EQ(files::read_file(dir / "text"), "bytes");
    EXPECT_EQ(files::read_file(dir / "missing"), std::nullopt);
    fs::create_directory(dir / "folder");
    EXPECT_EQ(files::read_file(dir / "folder"), std::nullopt);
}

TEST(WriteAtomically, ReplacesTheFileAndLeavesNoTemporaryBehind) {
    vantorel::testing::TempDir dir;
    auto path = dir / "settings.json";
    ASSERT_TRUE(files::write_atomically(path, "first"));
    ASSERT_TRUE(files::write_atomically(path, "second"));
    EXPECT_EQ(files::read_file(path), "second");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(WriteAtomically, AFailureKeepsTheOldFile) {
    vantorel::testing::TempDir dir;
    auto missing = dir / "no-such-folder" / "x.json";
    auto r = files::write_atomically(missing, "data");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("no-such-folder"), std::string::npos) << r.error();

    // A folder in the way of the rename: the old content stays and nothing is left over.
    auto blocked = dir / "blocked";
    fs::create_directory(blocked);
    put(blocked / "inside", "keep");
    EXPECT_FALSE(files::write_atomically(blocked, "data"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"blocked"});
    EXPECT_EQ(files::read_file(blocked / "inside"), "keep");
}

TEST(SaveSettingsFile, ADamagedFileIsKeptAsideBeforeTheSave) {
    vantorel::testing::TempDir dir;
    auto path = dir / "presets.json";
    auto reads = [](std::string_view text) { return text.starts_with("["); };

    ASSERT_TRUE(files::save_settings_file(path, "[1]", reads));  // no file yet
    ASSERT_TRUE(files::save_settings_file(path, "[2]", reads));  // a good file is replaced
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"presets.json"});

    put(path, "{broken");
    ASSERT_TRUE(files::save_settings_file(path, "[3]", reads));
    auto names = names_in(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "presets.json");
    EXPECT_TRUE(names[1].starts_with("presets.json.damaged-")) << names[1];
    EXPECT_EQ(names[1].size(), std::string("presets.json.damaged-20261221T093000Z").size());
    EXPECT_EQ(files::read_file(dir / names[1]), "{broken");
    EXPECT_EQ(files::read_file(path), "[3]");
}

TEST(MoveNoReplace, MovesOntoAFreeNameAndNeverOverAnExistingFile) {
    vantorel::testing::TempDir dir;
    put(dir / "part", "new");
    put(dir / "taken", "old");

    auto refused = files::move_no_replace(dir / "part", dir / "taken");
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_FALSE(*refused);
    EXPECT_EQ(files::read_file(dir / "taken"), "old");
    EXPECT_EQ(files::read_file(dir / "part"), "new");

    auto moved = files::move_no_replace(dir / "part", dir / "free");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_TRUE(*moved);
    EXPECT_EQ(files::read_file(dir / "free"), "new");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"free", "taken"}));

    auto missing = files::move_no_replace(dir / "gone", dir / "other");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::error_code(ENOENT, std::generic_category()).message());
}

}  // namespace
