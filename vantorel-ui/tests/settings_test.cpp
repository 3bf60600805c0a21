/*
 * Drives the settings window through simulated clicks and frames, then checks each effect where it
 * lands: pixels, status text, catalog rows, sidecar files, a recorded opener call or requests at a
 * local HTTP server. The window tests begin with start(), which must run before app, harness or
 * flags() are used. Controls are looked up by the flag they edit or by their label, and the point
 * returned is what gets clicked. Tests without a window cover the generated agent snippets and the
 * rules for opening web addresses. Two clocks are in play: the harness clock moves by advance()
 * and frames, while server replies and opener processes need real time.
 */
#include "vantorel/ui/views/settings/settings.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <fstream>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/utf8.hpp"
#include "http_reply.hpp"
#include "settings_window.hpp"
#include "vantorel/testing/http_server.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/ui/app/layout.hpp"

namespace vantorel::ui_test {
namespace {

namespace settings = ui::settings;
namespace views = ui::views;

TEST(SettingsSnippets, McpConfigDoublesBackslashesAndTheCommandLineKeepsThem) {
    const std::string exe = R"(C:\Program Files\Vantorel\vantorel-native.exe)";
    const std::string cat = R"(D:\Photos\catalog "main".sqlite)";
    EXPECT_EQ(ui::mcp_client_config(exe, cat),
              "{\n"
              "  \"mcpServers\": {\n"
              "    \"vantorel-studio\": {\n"
              "      \"args\": [\n"
              "        \"--catalog\",\n"
              "        \"D:\\\\Photos\\\\catalog \\\"main\\\".sqlite\",\n"
              "        \"cli\",\n"
              "        \"mcp\"\n"
              "      ],\n"
              "      \"command\": \"C:\\\\Program Files\\\\Vantorel\\\\vantorel-native.exe\"\n"
              "    }\n"
              "  }\n"
              "}");
    // On a command line the backslashes stay single. Both paths are wrapped in quotes, without
    // which the space in Program Files would split the first one.
    EXPECT_EQ(ui::cli_snippet(exe, R"(D:\Photos\catalog.sqlite)"),
              R"("C:\Program Files\Vantorel\vantorel-native.exe" --catalog "D:\Photos\catalog.sqlite" cli)");
}

TEST_F(FakeOpener, OpenUrlRefusesOtherSchemesAndHandsTheAddressOverAsOneArgument) {
    install();
    // Plain http is refused along with local paths, an option-like word and a script scheme; the
    // message must repeat the refused text unchanged.
    for (const char* refused : {"file:///etc/passwd", "http://example.org/x", "ftp://example.org", "/usr/bin/xterm",
                                "--help", "javascript:alert(1)"}) {
        auto error = ui::open_url(refused);
        ASSERT_TRUE(error) << refused;
        EXPECT_EQ(*error, std::string("only https addresses are opened, not ") + refused);
    }
    // An opener runs as its own process, so one started by mistake gets a moment to write its
    // record before the file's absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(record_));
    // The characters $ ( ) ; ' and & all mean something to a shell. The record equals the address
    // plus one newline only if the whole text arrived as a single untouched argument.
    const std::string address = "https://example.org/a?x=$(touch%20pwned);y='id'&z=1";
    EXPECT_EQ(ui::open_url(address), std::nullopt);
    EXPECT_EQ(recorded(), address + "\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

TEST_F(FakeOpener, WithoutAnOpenerThePageReportsWhy) {
    only_empty_path();
    auto opened = ui::open_site_page("https://example.org/v", ui::SitePage::Privacy);
    ASSERT_FALSE(opened);
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with". The privacy page is the site address followed by /support#privacy.
    EXPECT_EQ(opened.error().rfind("The page https://example.org/v/support#privacy could not be opened: ", 0), 0u)
        << opened.error();
    // Longer than the bare prefix means that a reason follows it; its wording is left open.
    EXPECT_GT(opened.error().size(), std::string("The page https://example.org/v/support#privacy could not be opened: ").size());
}

TEST_F(SettingsWindow, ThemeSwitchAndTopBarShareOneFlag) {
    start();
    if (const char* shot = std::getenv("VANTOREL_SETTINGS_SHOT")) {
        flags();
        harness->frames(2);
        (void)harness->write_png(std::string(shot) + "-dark.png");
        app->dark = false;
        harness->frames(2);
        (void)harness->write_png(std::string(shot) + "-light.png");
        // Back to dark before the test proper, which expects the first click to turn the flag off.
        app->dark = true;
        harness->frames(1);
    }
    const auto at = find_switch(app->dark);
    ASSERT_TRUE(at);
    harness->click(*at);
    EXPECT_FALSE(app->dark);
    // The click has changed the flag; one more frame draws the canvas in the light palette before
    // the pixel is read.
    harness->frames(1);
    EXPECT_EQ(harness->pixel(500, 690), testing::pixel_of(ui::theme::light_palette().canvas));
    app->dark = true;  // as the top bar's button does
    harness->frames(1);
    harness->click(*find_switch(app->dark));
    EXPECT_FALSE(app->dark);
}

TEST_F(SettingsWindow, TheWindowIsOutlinedInTheStrongBorderAndItsFieldsInTheBorder) {
    start();
    for (bool dark : {true, false}) {
        app->dark = dark;
        harness->frames(2);
        const auto& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        ImGuiWindow* w = window();
        ASSERT_NE(w, nullptr);
        const auto x0 = static_cast<std::uint32_t>(w->Pos.x), y0 = static_cast<std::uint32_t>(w->Pos.y);
        // The last column inside the window is position plus size minus one: a window at x 100
        // that is 400 wide ends at column 499.
        const auto x1 = static_cast<std::uint32_t>(w->Pos.x + w->Size.x) - 1;
        const auto y1 = static_cast<std::uint32_t>(w->Pos.y + w->Size.y) - 1;
        const std::uint32_t mid_y = (y0 + y1) / 2, mid_x = (x0 + x1) / 2;
        // Middles of the left, right and bottom edges, away from the corners.
        for (const auto& [x, y] : {std::pair{x0, mid_y}, std::pair{x1, mid_y}, std::pair{mid_x, y1}})
            EXPECT_EQ(harness->pixel(x, y), testing::pixel_of(p.border_strong))
                << x << "," << y << " dark " << dark << " " << harness->pixel(x, y) << " " << w->Pos.x << " " << w->Size.x;
        // The toolkit's widgets inside keep the border colour.
        EXPECT_EQ(ImGui::GetStyleColorVec4(ImGuiCol_Border).x, ui::gui::to_toolkit_vec(p.border).x);
    }
}

TEST_F(SettingsWindow, SectionsInTheirOrder) {
    start();
    settings::SwitchFlags& f = flags();
    // Each item lower in the column than the one before: its place on screen plus the scroll.
    const std::function<std::optional<ImVec2>()> items[] = {
        [&] { return find_switch(app->dark); },
        [&] { return find_switch(f.xmp); },
        [&] { return find_switch(f.agents); },
        [&] { return find_switch(f.updates); },
        [&] { return find_button("Check for updates", 80); },
        [&] { return find_button("Read the privacy page"); },
        [&] { return find_button("Website", -20); },
        [&] { return find_button("Open", -20); },
    };
    // Below any possible position, so the first item passes and each later one must be strictly
    // lower.
    float last = -1;
    for (std::size_t i = 0; i < std::size(items); ++i) {
        const auto at = items[i]();
        ASSERT_TRUE(at) << i;
        // Finding an item may scroll the column, so screen positions alone don't compare. An item
        // at y 300 with scroll 0 lies at 300; a later one at y 200 with scroll 400 lies at 600 and
        // is correctly lower.
        const float y = at->y + found_scroll;
        EXPECT_GT(y, last) << i;
        last = y;
    }
}

TEST_F(SettingsWindow, AgentsSwitchStoresTheSettingAndShowsTheSnippets) {
    start();
    // The setting has no stored value at first, which is distinct from the "0" written when the
    // switch is turned off again below.
    EXPECT_EQ(meta("mcp"), "(none)");
    EXPECT_FALSE(flags().agents);
    // Rebuilds the button's toolkit ID by hand: the window's ID seeds the hash of "mcp-snippet",
    // which in turn seeds the hash of "Copy". Changing that nesting or either label changes the
    // ID, and the button is no longer found.
    const ImGuiID copy_mcp = ImHashStr("Copy", 0, ImHashStr("mcp-snippet", 0, window()->ID));
    EXPECT_FALSE(find(copy_mcp, 4));
    const auto at = find_switch(flags().agents);
    ASSERT_TRUE(at);
    harness->click(*at);
    EXPECT_EQ(meta("mcp"), "1");
    EXPECT_EQ(app->status_text, "Agents on this computer may now use the library");
    EXPECT_TRUE(app->catalog.mcp_allowed());
    // Asks for the photo list the way an agent would, so the stored setting is tested by its
    // effect and not only by its value.
    const auto served = list_photos_reply();
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(served.out.rfind(R"({"id":1,"jsonrpc":"2.0","result":{"content":[)", 0), 0u) << served.out;
    const auto copy = find(copy_mcp, 4);
    ASSERT_TRUE(copy);
    harness->click(*copy);
    EXPECT_EQ(harness->gui().clipboard(),
              ui::mcp_client_config(ui::executable_text(), vantorel::utf8_lossy(lib.catalog.native())));
    harness->click(*find_switch(flags().agents));
    EXPECT_EQ(meta("mcp"), "0");
    EXPECT_EQ(app->status_text, "Agents are turned off");
    EXPECT_FALSE(find(copy_mcp, 4));
    const auto refused = list_photos_reply();
    // A refusal has to show in three places: a non-zero status, nothing on standard output, where
    // a client expects JSON, and the reason on the error stream.
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("Agents may not use this catalog yet."), std::string::npos) << refused.err;
}

TEST_F(SettingsWindow, AFailedWriteReportsAndShowsTheStoredValueAgain) {
    start();
    // The trigger aborts every insert into meta with a known text, which the status line must then
    // carry.
    testing::exec_sql(lib.catalog,
                      "CREATE TRIGGER locked_in BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'meta is locked'); END");
    struct Case {
        const char* name;
        // A pointer to member lets one loop body read either flag from whatever flags() returns at
        // that moment.
        bool settings::SwitchFlags::*flag;
        bool stored;
    };
    // The two stored values differ, so the switch is seen falling back both to off and to on.
    const Case cases[] = {{"agents", &settings::SwitchFlags::agents, false}, {"xmp", &settings::SwitchFlags::xmp, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->status_text.clear();
        const auto at = find_switch(flags().*c.flag);
        ASSERT_TRUE(at);
        harness->click(*at);
        EXPECT_EQ(app->status_text.rfind("The setting was not saved: ", 0), 0u) << app->status_text;
        EXPECT_NE(app->status_text.find("meta is locked"), std::string::npos) << app->status_text;
        // The flag is compared after a further frame, once the window has had the chance to show
        // the stored value again.
        harness->frames(1);
        EXPECT_EQ(flags().*c.flag, c.stored);
    }
    // The updates switch over a settings file whose folder cannot take a new file: a full
    // one-block file system is not at hand, so the catalog's folder is swapped for a file.
    const auto folder = lib.catalog.parent_path();
    const auto moved = lib.dir / "cat-moved";
    std::filesystem::rename(folder, moved);
    // With a plain file under the folder's name, no path below it can be opened or created, so the
    // write must fail.
    std::ofstream(folder.native()) << "not a folder";
    app->status_text.clear();
    harness->click(*find_switch(flags().updates));
    EXPECT_EQ(app->status_text.rfind("The setting was not saved: ", 0), 0u) << app->status_text;
    harness->frames(1);
    EXPECT_TRUE(flags().updates);
    // The plain file has to go first, since a folder cannot be renamed onto an existing file.
    std::filesystem::remove(folder);
    std::filesystem::rename(moved, folder);
}

TEST_F(SettingsWindow, XmpSwitchAndSavingTheSelection) {
    start({"a.jpg", "b.jpg", "c.jpg"});
    const auto at = find_switch(flags().xmp);
    ASSERT_TRUE(at);
    harness->click(*at);
    EXPECT_EQ(meta("xmp"), "0");
    harness->click(*at);
    EXPECT_EQ(meta("xmp"), "1");
    // The label carries the number of selected photos, and with nothing selected the button is not
    // offered under this one.
    EXPECT_FALSE(find_button("Save metadata to XMP now (3)"));
    app->selection = {ids.begin(), ids.end()};
    auto button = find_button("Save metadata to XMP now (3)");
    ASSERT_TRUE(button);
    harness->click(*button);
    EXPECT_EQ(app->status_text, "Saved 3 XMP sidecars");
    for (const char* n : {"a.xmp", "b.xmp", "c.xmp"}) EXPECT_TRUE(std::filesystem::exists(lib.photos / n)) << n;
    // Two sidecars blocked by folders of their names; a virtual copy counts as written.
    for (const char* n : {"a.xmp", "b.xmp"}) {
        std::filesystem::remove(lib.photos / n);
        // The inner folder x keeps the blocking folder non-empty, so it cannot simply be replaced
        // by a file.
        std::filesystem::create_directories(lib.photos / n / "x");
    }
    auto copy = app->catalog.create_virtual_copy(ids[2]);
    ASSERT_TRUE(copy);
    app->selection = {ids.begin(), ids.end()};
    // Three photos and the copy make the 4 in the label. Only a.xmp and b.xmp are blocked, hence 2
    // failures in the status text.
    app->selection.insert(*copy);
    button = find_button("Save metadata to XMP now (4)");
    ASSERT_TRUE(button);
    harness->click(*button);
    EXPECT_EQ(app->status_text, "2 XMP sidecars could not be written");
}

TEST_F(SettingsWindow, PageButtonsOpenTheSitePages) {
    start();
    install();
    app->site = "https://example.org/v";
    const auto website = find_button("Website", -20);
    ASSERT_TRUE(website);
    harness->click(*website);
    EXPECT_EQ(recorded(), "https://example.org/v\n");
    // Each record is removed before the next click, so that an address left from the previous page
    // cannot satisfy the next check.
    std::filesystem::remove(record_);
    harness->click(*find_button("Read the privacy page"));
    EXPECT_EQ(recorded(), "https://example.org/v/support#privacy\n");
    std::filesystem::remove(record_);
    harness->click(*find_button("Open", -20));
    EXPECT_EQ(recorded(), "https://example.org/v/support\n");
    only_empty_path();
    app->status_text.clear();
    harness->click(*find_button("Open", -20));
    EXPECT_EQ(app->status_text.rfind("The page https://example.org/v/support could not be opened: ", 0), 0u);
}

TEST_F(SettingsWindow, UpdateChecksOnTheInputClock) {
    start();
    testing::HttpServer server(
        [](const testing::HttpRequest&) {
            // Slow enough that a click on the button lands while the check is in flight.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return reply(200, R"({"version": "1.0.1"})");
        },
        std::chrono::seconds(60));
    // Both the version check and the site pages point at the local server, which is why the
    // download page opened later starts with its origin.
    app->update_check.address = server.origin();
    app->site = server.origin();
    // The first frames planned it 20 s ahead, with a repaint asked for at that time.
    ASSERT_TRUE(app->update_check.due);
    const double due = *app->update_check.due;
    EXPECT_NEAR(due - harness->time(), 20.0, 0.2);
    // Stops one second short of the due time, so the next frame must plan a repaint but send
    // nothing.
    harness->advance(due - harness->time() - 1);
    // Read before the frame runs, because the repaint delay is measured from the time at which
    // that frame starts.
    const double before = harness->time();
    harness->frames(1);
    ASSERT_TRUE(poll_repaint);
    EXPECT_NEAR(*poll_repaint, due - before, 1e-9);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(app->update_check.automatic_done);
    // The automatic check: no status text, the button stays enabled, a repaint every 250 ms.
    harness->advance(1.0);
    harness->frames(1);
    EXPECT_TRUE(app->update_check.automatic_done);
    EXPECT_EQ(app->update_check.in_flight, 1u);
    EXPECT_FALSE(app->update_check.checking);
    EXPECT_EQ(poll_repaint, 0.25);
    EXPECT_FALSE(app->update_check.available);
    // Frames until every check in flight has answered, 15 s at most.
    const auto answered = [&] {
        // The server answers in real time, so the limit uses the steady clock and not the harness
        // clock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (app->update_check.in_flight > 0 && std::chrono::steady_clock::now() < deadline) harness->frames(1);
    };
    answered();
    EXPECT_EQ(poll_repaint, std::nullopt);
    EXPECT_EQ(app->update_check.available, "1.0.1");
    // The top bar's notice.
    const auto notice = hover_span(*harness, views::kTopBarId, "Version 1.0.1", 19, 500, 1000, 2);
    ASSERT_TRUE(notice);
    EXPECT_EQ(app->status_text, "");
    EXPECT_EQ(server.requests().size(), 1u);
    // "Get version 1.0.1" offers the download page; a manual check reads "Checking…" until answered.
    install();
    // The button is tried at two horizontal offsets, 200 and then 250, and has to be found at one
    // of them.
    auto get = find_button("Get version 1.0.1", 200);
    if (!get) get = find_button("Get version 1.0.1", 250);
    ASSERT_TRUE(get);
    harness->click(*get);
    EXPECT_EQ(recorded(), server.origin() + "/download\n");
    const auto check = find_button("Check for updates", 80);
    ASSERT_TRUE(check);
    harness->click(*check);
    EXPECT_TRUE(app->update_check.checking);
    // Disabled while it runs: a second click starts nothing.
    harness->click(*check);
    EXPECT_EQ(app->update_check.in_flight, 1u);
    answered();
    EXPECT_FALSE(app->update_check.checking);
    EXPECT_EQ(app->status_text, "Version 1.0.1 is available.");
    // One automatic and one manual request; the click on the disabled button added none.
    EXPECT_EQ(server.requests().size(), 2u);
    // A failed download page open.
    only_empty_path();
    app->open_download_page();
    EXPECT_EQ(app->status_text.rfind("The download page could not be opened: ", 0), 0u) << app->status_text;
}

TEST_F(SettingsWindow, NoAutomaticCheckWithAScreenshotPathOrUpdatesOff) {
    // Variant 0 sets a screenshot path, variant 1 turns updates off in the settings file; either
    // alone must hold the check back.
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        start();
        testing::HttpServer server(
            [](const testing::HttpRequest&) { return reply(200, "{}"); },
            std::chrono::seconds(30));
        app->update_check.address = server.origin();
        if (variant == 0) app->screenshot = lib.dir / "shot.png";
        else ASSERT_EQ(ui::AppSettings::set_updates(app->settings_path(), false), std::nullopt);
        // Well past the 20 seconds at which an automatic check would fall due.
        harness->advance(30);
        harness->frames(3);
        // The automatic check counts as done although no request was made, so it is not left
        // waiting for a later frame.
        EXPECT_TRUE(app->update_check.automatic_done);
        EXPECT_EQ(app->update_check.in_flight, 0u);
        // Real time for a request sent by mistake to reach the server.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(server.requests().empty());
        // Both are dropped so that the second variant starts afresh, without the first one's
        // screenshot path or finished check.
        app.reset();
        harness.reset();
    }
}

}  // namespace
}  // namespace vantorel::ui_test
