/*
 * Checks how a start is settled, from the command line and the environment to the files the
 * program uses. The first tests call the app library directly: argument lists go through
 * options_of into launch options, and adapter limits into a device request. The Program tests
 * mostly start the real binary with a prepared environment and look at its output and at the
 * folders it made. The last one instead changes this process's own environment and has to put it
 * back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "vantorel/app/entry.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::app_test {
namespace {

using ui::ViewMode;

// The parser expects a whole command line, so a program name is put in front; without it the first
// real argument would stand in that place. The two fixed names are the defaults for catalog and
// models, which a later test finds unchanged in the result.
ui::LaunchOptions options_of(std::vector<std::string> args) {
    args.insert(args.begin(), "vantorel-native");
    return app::launch_options(args, "cat.sqlite", "models");
}

TEST(LaunchOptions, FileArgumentsKeepExistingPhotoFilesOnly) {
    testing::TempDir dir;
    write_jpeg(dir / "a.jpg", 4, 4);
    write_jpeg(dir / "B.JPG", 4, 4);
    std::ofstream(dir / "notes.txt") << "text";
    std::ofstream(dir / ".hidden") << "x";
    // A folder whose name ends like a photo's, and below it a link to that folder. Both show that
    // the extension alone is not enough and that a link is judged by what it points to.
    std::filesystem::create_directory(dir / "folder.jpg");
    std::filesystem::create_directory_symlink(dir / "folder.jpg", dir / "link.jpg");
    std::filesystem::create_directory(dir / "sub");
    // Throws if the path doesn't exist, so it is called only for files written above.
    const auto canonical = [&](const char* name) { return std::filesystem::canonical(dir / name); };
    struct Case {
        std::vector<std::string> args;
        std::vector<std::filesystem::path> files;
    };
    const std::string d = dir.path().string();
    // Kept files come back as canonical paths, so the way through sub/.. is gone from the result,
    // and an upper-case extension counts as well. Whatever is dropped leaves an empty list and no
    // error.
    const Case cases[] = {
        {{d + "/a.jpg"}, {canonical("a.jpg")}},
        {{d + "/sub/../B.JPG"}, {canonical("B.JPG")}},
        {{d + "/notes.txt"}, {}},
        {{d + "/folder.jpg"}, {}},
        {{d + "/link.jpg"}, {}},
        {{d + "/missing.jpg"}, {}},
        {{".."}, {}},
        {{d + "/.hidden"}, {}},
        // Values of the value options are never files; flags are skipped.
        {{"--photo", d + "/a.jpg", "--demo-edit", d + "/B.JPG"}, {canonical("B.JPG")}},
        {{"--catalog", d + "/a.jpg"}, {}},
    };
    for (const Case& c : cases) {
        // Naming the case by its first argument requires each case to have at least one.
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(options_of(c.args).files, c.files);
    }
    // The start view: a kept file opens the editor whatever --view says.
    EXPECT_EQ(options_of({d + "/a.jpg", "--view", "people"}).view, ViewMode::Edit);
    // The missing file is dropped, so nothing forces the editor and the --view value holds.
    EXPECT_EQ(options_of({d + "/missing.jpg", "--view", "people"}).view, ViewMode::People);
}

TEST(LaunchOptions, ValuesAndFlags) {
    struct Case {
        std::vector<std::string> args;
        ViewMode view;
        bool dark, coach;
    };
    // Words are matched by exact case: WELCOME gives the default Library view, while welcome gives
    // Welcome. An unknown word, or an option with no value after it, also leaves the default in
    // place.
    const Case cases[] = {
        {{}, ViewMode::Library, true, false},
        {{"--view", "Library"}, ViewMode::Library, true, false},
        {{"--view", "WELCOME"}, ViewMode::Library, true, false},
        {{"--view", "welcome"}, ViewMode::Welcome, true, false},
        {{"--view", "duplicates"}, ViewMode::Duplicates, true, false},
        {{"--view", "compare"}, ViewMode::Compare, true, false},
        {{"--view", "merge"}, ViewMode::Merge, true, false},
        {{"--view", "edit"}, ViewMode::Edit, true, false},
        {{"--view"}, ViewMode::Library, true, false},
        {{"--theme", "light"}, ViewMode::Library, false, false},
        {{"--theme", "dark"}, ViewMode::Library, true, false},
        {{"--theme"}, ViewMode::Library, true, false},
        {{"--panel", "coach"}, ViewMode::Library, true, true},
        {{"--panel", "presets"}, ViewMode::Library, true, false},
    };
    for (const Case& c : cases) {
        const ui::LaunchOptions o = options_of(c.args);
        // The first case has no arguments, and back() on an empty vector is undefined, hence the
        // check.
        EXPECT_EQ(o.view, c.view) << (c.args.empty() ? "" : c.args.back());
        EXPECT_EQ(o.dark, c.dark);
        EXPECT_EQ(o.coach, c.coach);
    }
    // One long line tries several rules at once. --photo comes twice and the first value, x.jpg,
    // is the one kept; flags such as --export don't swallow the word after them; and --unknown is
    // passed over without harm.
    const ui::LaunchOptions o = options_of({"--photo", "x.jpg", "--open-tool", "hsl", "--import", "in", "--screenshot",
                                            "s.png", "--crop", "--mask-overlay", "--export", "--demo-edit", "--photo",
                                            "y.jpg", "--unknown"});
    EXPECT_EQ(o.catalog, "cat.sqlite");
    EXPECT_EQ(o.models, "models");
    EXPECT_EQ(o.photo, "x.jpg");
    EXPECT_EQ(o.open_tool, "hsl");
    EXPECT_EQ(o.import, std::filesystem::path("in"));
    EXPECT_EQ(o.screenshot, std::filesystem::path("s.png"));
    EXPECT_TRUE(o.crop && o.mask_overlay && o.export_ && o.demo_edit);
    // A value option at the very end has nothing to take and stays unset, which is different from
    // an empty name.
    const ui::LaunchOptions none = options_of({"--photo"});
    EXPECT_EQ(none.photo, std::nullopt);
    EXPECT_FALSE(none.crop || none.mask_overlay || none.export_ || none.demo_edit);
}

TEST(DeviceDescriptor, OpenGlKeepsTheDefaultRequestOtherBackEndsRaiseTheirTextureAndBufferLimits) {
    // An adapter above the WebGPU defaults in every limit set here. The 3D texture size and the
    // bind groups are raised too, so the test would notice if they were carried into the request.
    gpu::Limits big;
    big.max_texture_dimension_1d = 16384;
    big.max_texture_dimension_2d = 32768;
    big.max_texture_dimension_3d = 4096;
    big.max_bind_groups = 8;
    big.max_buffer_size = 1ull << 31;
    // An adapter below the defaults: 2048 against 8192 for 2D textures and 1 MiB against 256 MiB
    // for buffers. The request is still expected to ask for the defaults, not for these smaller
    // numbers.
    gpu::Limits small = gpu::Limits::defaults();
    small.max_texture_dimension_1d = 4096;
    small.max_texture_dimension_2d = 2048;
    small.max_buffer_size = 1 << 20;
    const gpu::DeviceDescriptor request{"window", std::nullopt};
    struct Case {
        const char* backend;
        gpu::Limits adapter;
        std::optional<gpu::Limits> expected;
    };
    // What a strong adapter should lead to: only the 1D and 2D texture sizes and the buffer size
    // follow it, and the rest stays at the defaults.
    gpu::Limits raised = gpu::Limits::defaults();
    raised.max_texture_dimension_1d = 16384;
    raised.max_texture_dimension_2d = 32768;
    raised.max_buffer_size = 1ull << 31;
    const Case cases[] = {
        {"OpenGL", big, std::nullopt},
        {"Vulkan", big, raised},
        // Below the floors the floors hold; the other limits stay at WebGPU's defaults.
        {"Metal", small, gpu::Limits::defaults()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backend);
        gpu::AdapterInfo info;
        info.backend = c.backend;
        const gpu::DeviceDescriptor d = app::device_descriptor(info, c.adapter, request);
        EXPECT_EQ(d.label, "window");
        EXPECT_EQ(d.required_limits, c.expected);
    }
    // Pins the floors themselves as numbers, since the cases above compare only with whatever
    // defaults() returns. The buffer floor, 268435456 bytes, is 256 MiB.
    EXPECT_EQ(gpu::Limits::defaults().max_texture_dimension_2d, 8192u);
    EXPECT_EQ(gpu::Limits::defaults().max_buffer_size, 268435456u);
}

TEST(Program, HelpAndVersionPrintWithoutADisplay) {
    struct Case {
        std::vector<std::string> args;
        std::string out_start;
    };
    const Case cases[] = {
        {{"--help"}, "Usage: vantorel-native [options] [photo files...]\n"},
        {{"-h"}, "Usage: vantorel-native [options] [photo files...]\n"},
        {{"--theme", "light", "--help"}, "Usage: vantorel-native [options] [photo files...]\n"},
        {{"--version"}, "Vantorel Studio 1.0.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        std::vector<std::string> argv{VANTOREL_NATIVE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Both display variables are removed, so a start that tried to open a window would fail
        // here instead of printing.
        const auto r = testing::run_process(argv, {"DISPLAY", "WAYLAND_DISPLAY"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out.starts_with(c.out_start)) << r.out;
        // The version line is the whole output. For help, only the first line and the pointer to
        // the command help are fixed, so options can be added without touching this test.
        if (c.args.back() == "--version") EXPECT_EQ(r.out, c.out_start);
        else EXPECT_NE(r.out.find("vantorel-native cli help"), std::string::npos) << "points to the command help";
    }
    // A value that reads like the flag is a value.
    testing::TempDir dir;
    // Here --photo takes --help as its value, so no usage text may appear. The cli list command
    // after it lets the program finish without a window.
    const auto r = testing::run_process(
        {VANTOREL_NATIVE, "--catalog", (dir / "c.sqlite").string(), "--photo", "--help", "cli", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Usage"), std::string::npos);
}

// A headless screenshot with the default catalog.
testing::ProcessResult run_process_in(const testing::TempDir& dir, const std::vector<std::string>& env) {
    // No --catalog is passed, so the catalog and the settings folder depend on the environment
    // alone. A caller has to point HOME into the test's folder, or the run would touch the user's
    // own files.
    return testing::run_process({VANTOREL_NATIVE, "--headless", "--screenshot", (dir / "shot.png").string()}, env);
}

TEST(Program, TheDefaultCatalogLiesInTheXdgDataFolder) {
    struct Case {
        const char* what;
        bool data_set;
        std::string catalog;  // under the test's folder
    };
    const Case cases[] = {
        {"XDG_DATA_HOME unset", false, "home/.local/share/Vantorel Studio Native/catalog.sqlite"},
        {"XDG_DATA_HOME set", true, "data/Vantorel Studio Native/catalog.sqlite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        // The bare XDG_CONFIG_HOME removes that variable from the child, so the settings fall back
        // to .config under the test's home. XDG_DATA_HOME is likewise either set or removed,
        // whatever the machine running the tests has.
        std::vector<std::string> env{"HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME"};
        env.push_back(c.data_set ? "XDG_DATA_HOME=" + (dir / "data").string() : std::string("XDG_DATA_HOME"));
        const auto r = testing::run_process({VANTOREL_NATIVE, "cli", "list"}, env);
        EXPECT_EQ(r.status, 0) << r.err;
        // Listing is enough to create the catalog, along with the folders above it.
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / c.catalog));
        EXPECT_FALSE(std::filesystem::exists(dir / "home" / "Library"));
        // The window's headless road opens the App with the default catalog's settings folder.
        const auto shot = run_process_in(dir, env);
        EXPECT_EQ(shot.status, 0) << shot.err;
        // Expected in both cases: XDG_DATA_HOME moves the catalog but not the settings.
        EXPECT_TRUE(std::filesystem::is_directory(dir / "home" / ".config" / "Vantorel Studio Native"));
    }
}

TEST(Program, TheDefaultCatalogsSettingsLieInTheXdgConfigFolder) {
    testing::TempDir dir;
    const char* was = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    EXPECT_EQ(app::default_settings_file(), dir / "config" / "Vantorel Studio Native" / "app-settings.json");
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // The fallback can be foretold only from an absolute HOME, so the check is left out when HOME
    // is unset or relative.
    if (home && *home == '/') {
        EXPECT_EQ(app::default_settings_file(),
                  std::filesystem::path(home) / ".config" / "Vantorel Studio Native" / "app-settings.json");
    }
    // If the variable was unset at the start, the unsetenv above has already restored that state.
    // The checks before this are EXPECT, not ASSERT, so a failed one doesn't skip this line.
    if (saved) setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
}

}  // namespace
}  // namespace vantorel::app_test
