// The real GTK file chooser, shown by a probe program on the test's own X server and answered
// with keys as a user answers it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "vantorel/contract/files.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// The probe's answer file once it has ended, for up to 30 s.
std::string answer_of(testing::DrivenWindow& probe, const fs::path& answer) {
    if (!probe.wait_for(std::chrono::seconds(30))) return "the probe did not end";
    return files::read_file(answer).value_or("no answer written");
}

TEST(FileDialog, EscapeCancelsAndATypedPathComesBack) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "chosen photo.jpg";
    std::ofstream(photo) << "x";
    {
        const fs::path answer = dir / "cancel.txt";
        auto made = testing::DrivenWindow::start(x, VANTOREL_DIALOG_PROBE, {"file", "Pick one photo", answer.string()},
                                                 "^Pick one photo$");
        ASSERT_TRUE(made) << made.error();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE((*made)->key("Escape"));
        EXPECT_EQ(answer_of(**made, answer), "cancel\n");
    }
    {
        const fs::path answer = dir / "path.txt";
        auto made = testing::DrivenWindow::start(x, VANTOREL_DIALOG_PROBE, {"file", "Pick one photo", answer.string()},
                                                 "^Pick one photo$");
        ASSERT_TRUE(made) << made.error();
        testing::DrivenWindow& chooser = **made;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // The location field opens with Ctrl+L, held as a keyboard holds it so a loaded dialog sees both keys.
        ASSERT_TRUE(chooser.key_held("ctrl+l", std::chrono::milliseconds(150)));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(chooser.type(photo.string()));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        ASSERT_TRUE(chooser.key("Return"));
        EXPECT_EQ(answer_of(chooser, answer), "path: " + photo.string() + "\n");
    }
}

TEST(FileDialog, WithoutADisplayTheCallReportsTheError) {
    vantorel::testing::TempDir dir;
    const fs::path answer = dir / "answer.txt";
    const auto r = testing::run_process({VANTOREL_DIALOG_PROBE, "file", "Pick one photo", answer.string()},
                                        {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files::read_file(answer).value_or(""), "error: The file dialog could not be opened.\n");
}

}  // namespace
}  // namespace vantorel::app_test
