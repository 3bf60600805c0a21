#include "vantorel/ui/app/dialogs.hpp"

#include <gtest/gtest.h>

namespace vantorel::ui {
namespace {

namespace fs = std::filesystem;
using dialogs::Kind;
using dialogs::Request;

// Every call records what it asked for and takes the scripted answers in order; a cancel once
// they run out; a failure stays an error with its text.
TEST(ScriptedDialogs, EachCallTakesTheNextAnswerAndRecordsItsRequest) {
    dialogs::Scripted script;
    script.answer_paths({"/a", "/b"});
    script.answer_paths({"/one folder"});
    script.answer_cancel();
    script.answer_failure();
    script.answer_paths({"/photos/x.jpg", "/photos/y.jpg"});
    script.answer_paths({"/out/saved.jpg"});

    const auto folders = dialogs::pick_folders("Open folders");
    ASSERT_TRUE(folders);
    EXPECT_EQ(*folders, (std::vector<fs::path>{"/a", "/b"}));
    const auto folder = dialogs::pick_folder("Copy photos to");
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, std::optional<fs::path>("/one folder"));
    const dialogs::Filter lrcat{"Lightroom Catalog", {"lrcat"}};
    const auto cancelled = dialogs::pick_file({}, lrcat);
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->has_value());
    const auto failed = dialogs::pick_files();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "The file dialog could not be opened.");
    // A one-file call given several takes the first.
    const auto first = dialogs::pick_file();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, std::optional<fs::path>("/photos/x.jpg"));
    const auto saved = dialogs::save_file("photo.jpg", "Save a copy", dialogs::Filter{"JPEG", {"jpg", "jpeg"}});
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, std::optional<fs::path>("/out/saved.jpg"));
    // Out of answers: a cancel.
    const auto more = dialogs::pick_folders();
    ASSERT_TRUE(more);
    EXPECT_TRUE(more->empty());

    const std::vector<Request> want{
        {Kind::Folders, "Open folders", {}, ""},
        {Kind::Folder, "Copy photos to", {}, ""},
        {Kind::File, {}, lrcat, ""},
        {Kind::Files, {}, {}, ""},
        {Kind::File, {}, {}, ""},
        {Kind::Save, "Save a copy", dialogs::Filter{"JPEG", {"jpg", "jpeg"}}, "photo.jpg"},
        {Kind::Folders, {}, {}, ""},
    };
    EXPECT_EQ(script.requests(), want);
}

}  // namespace
}  // namespace vantorel::ui
