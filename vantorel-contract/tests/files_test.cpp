/*
 * Exercises the file layer on a real file system: whole-file reads, replacement through a
 * temporary file, setting damaged files aside, moves that refuse to overwrite, and private
 * folders. Tests that touch the disk work in a temporary folder of their own, and several list its
 * contents afterwards, because a leftover file is as much a failure as a wrong byte. The private
 * folder test also changes an environment variable of the whole process and has to put it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vantorel/contract/files.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;

// The stream is a temporary, so it is flushed and closed when the statement ends, and the bytes
// can be read by the next line.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Directory iteration has no defined order; sorting lets callers compare with a fixed list and
// index into the result.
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
    // A folder is a case apart from a missing file: on Linux, opening one for reading can succeed
    // and the failure then comes with the first read.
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
    // The message must contain the path, or the user could not tell which file failed.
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
    // The caller decides what counts as damaged: a file whose present content fails this check is
    // kept aside, one that passes is simply replaced. Here a leading bracket is enough.
    auto reads = [](std::string_view text) { return text.starts_with("["); };

    ASSERT_TRUE(files::save_settings_file(path, "[1]", reads));  // no file yet
    std::filesystem::path kept;
    ASSERT_TRUE(files::save_settings_file(path, "[2]", reads, &kept));  // a good file is replaced
    // The output path is left alone when nothing was set aside, so a caller can test it for
    // emptiness.
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"presets.json"});

    put(path, "{broken");
    ASSERT_TRUE(files::save_settings_file(path, "[3]", reads, &kept));
    auto names = names_in(dir.path());
    ASSERT_EQ(names.size(), 2u);
    // The plain name sorts before the longer one that begins with it, so index 1 is the copy kept
    // aside.
    EXPECT_EQ(kept, dir / names[1]);
    EXPECT_EQ(names[0], "presets.json");
    EXPECT_TRUE(names[1].starts_with("presets.json.damaged-")) << names[1];
    // Compares length only, since the sixteen-character time stamp changes from run to run.
    EXPECT_EQ(names[1].size(), std::string("presets.json.damaged-20261221T093000Z").size());
    EXPECT_EQ(files::read_file(dir / names[1]), "{broken");
    EXPECT_EQ(files::read_file(path), "[3]");
}

// Three outcomes must stay distinct: true for moved, false for a name already taken, and an error
// for anything else, such as a missing source. A taken name leaves both files as they were.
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

TEST(PrivateFolder, IsMadePrivateInTheTemporaryFolderAndRemovedWithItsContents) {
    vantorel::testing::TempDir temp;
    const char* old = std::getenv("TMPDIR");
    // Copied before the variable is changed, because setenv may invalidate the pointer that getenv
    // returned.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    auto folder = files::PrivateFolder::make("vantorel-test-");
    // Restored before the first assertion: a failing one returns at once and would leave later
    // tests pointing at a deleted folder. A variable that was unset is unset again rather than
    // made empty.
    if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
    ASSERT_TRUE(folder) << folder.error();
    const fs::path path = folder->path();
    EXPECT_EQ(path.parent_path(), temp.path());
    EXPECT_TRUE(path.filename().string().starts_with("vantorel-test-"));
    EXPECT_NE(path.filename().string(), "vantorel-test-XXXXXX");
    struct stat info {};
    // lstat does not follow a symbolic link, so the mode and owner checked belong to the path
    // itself.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_TRUE(files::is_private_folder(path));

    fs::create_directory(path / "inner");
    put(path / "inner" / "result.png", "bytes");
    // A move hands the folder over; only the last owner removes it.
    files::PrivateFolder moved = std::move(*folder);
    EXPECT_TRUE(folder->path().empty());
    *folder = files::PrivateFolder();  // the emptied value removes nothing
    EXPECT_TRUE(fs::exists(path / "inner" / "result.png"));
    { files::PrivateFolder gone = std::move(moved); }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{});
}

TEST(PrivateFolder, AFolderOfFixedNameCountsOnlyWhileItIsThisUsersOwnAndClosed) {
    vantorel::testing::TempDir dir;
    const fs::path own = dir / "own";
    fs::create_directory(own);
    // The mode is set explicitly because the one from create_directory depends on the process's
    // umask.
    fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path open_to_all = dir / "open";
    fs::create_directory(open_to_all);
    fs::permissions(open_to_all, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    const fs::path link = dir / "link";
    fs::create_directory_symlink(own, link);
    put(dir / "file", "x");
    // With owner-only permissions on the file, its type is the one thing left to refuse it for.
    // Likewise the link points to a folder that passes, so it is refused for being a link.
    fs::permissions(dir / "file", fs::perms::owner_all, fs::perm_options::replace);
    struct Case {
        fs::path path;
        bool private_;
    };
    const Case cases[] = {
        {own, true}, {open_to_all, false}, {link, false}, {dir / "file", false}, {dir / "missing", false},
    };
    for (const Case& c : cases) EXPECT_EQ(files::is_private_folder(c.path), c.private_) << c.path;
    // Another user's folder (only root can make one here).
    if (::geteuid() == 0) {
        const fs::path foreign = dir / "foreign";
        fs::create_directory(foreign);
        // The mode matches the accepted folder's, leaving the foreign owner as the sole reason for
        // refusal.
        fs::permissions(foreign, fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(files::is_private_folder(foreign));
    }
}

// With process id 42 the name starts ".final.jpg.vantorel-42-" and ends ".part". The id separates
// running processes, and the part between must differ from call to call within one. Staying in the
// output's folder lets a rename onto the output remain on one file system.
TEST(TemporaryPath, IsHiddenBesideTheOutputAndNeverRepeats) {
    const fs::path a = files::temporary_path("/photos/out/final.jpg");
    const fs::path b = files::temporary_path("/photos/out/final.jpg");
    EXPECT_EQ(a.parent_path(), fs::path("/photos/out"));
    EXPECT_TRUE(a.filename().string().starts_with(".final.jpg.vantorel-" + std::to_string(::getpid()) + "-"));
    EXPECT_TRUE(a.filename().string().ends_with(".part"));
    EXPECT_NE(a, b);
}
