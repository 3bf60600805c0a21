/*
 * Checks how the text of a version answer turns into an update verdict, and how the settings file
 * holds the updates flag and the site address. The parser and the verdict are first called
 * directly with text; then the whole check runs against an HTTP server inside the test process,
 * which also shows the size and time limits. The settings tests work on a real file in a temporary
 * folder of their own and follow it through load, change and write. No state passes from one test
 * to the next.
 */
#include "vantorel/ui/online/updates.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fstream>

#include "vantorel/contract/files.hpp"
#include "http_reply.hpp"
#include "vantorel/testing/http_server.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::ui_test {
namespace {

using testing::HttpServer;
using testing::TempDir;
using ui::UpdateStatus;

// A field that is not wholly a number counts as 0 and leaves its neighbours alone: "1.2 .3" gives
// {1, 0, 3} because of the space. A hyphen suffix does not spoil the field before it, and a fourth
// field is ignored. 18446744073709551615 is the largest 64-bit value; one more reads as 0 instead
// of wrapping or clamping.
TEST(UpdateVersion, TripleReadsEachFieldOrZero) {
    struct Case {
        const char* text;
        std::array<std::uint64_t, 3> triple;
    };
    const Case cases[] = {
        {"1.2.3-beta.1", {1, 2, 3}}, {"1.2", {1, 2, 0}},       {"+1.2.3", {1, 2, 3}},
        {"1..3", {1, 0, 3}},         {"x1.2.3", {0, 2, 3}},    {"1.2.3.4", {1, 2, 3}},
        {"", {0, 0, 0}},             {"123456789012345678901.1.1", {0, 1, 1}},
        {"18446744073709551615.0.1", {18446744073709551615ull, 0, 1}},
        {"18446744073709551616.0.1", {0, 0, 1}}, {"+.2.3", {0, 2, 3}}, {"01.0.1", {1, 0, 1}},
        {"1.2 .3", {1, 0, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::updates::version_triple(c.text), c.triple) << c.text;
}

// The verdict is stricter than version_triple: "1.1" would read as {1, 1, 0}, which is above
// 1.0.0, yet it is no update because an offered version needs three plain numeric fields. Leading
// zeros pass, and the text is reported as sent.
TEST(UpdateVerdict, FromResponseOverStatusesAndVersionForms) {
    const auto available = [](const char* v) { return UpdateStatus::available(v); };
    struct Case {
        long status;
        std::string body;
        UpdateStatus verdict;
    };
    // The status is judged first: 2xx bodies are read, 404 and 410 mean nothing newer, and the
    // other codes here fail whatever the body says. A 2xx body that is not one complete JSON
    // object with a string version also counts as nothing newer.
    const std::vector<Case> cases = {
        {200, R"({"version": "1.0.1"})", available("1.0.1")},
        {200, R"({"version": "1.10.0", "notes": [1]})", available("1.10.0")},
        {204, R"( {"version": "01.0.1"} )", available("01.0.1")},
        {299, R"({"version": "2.0.0"})", available("2.0.0")},
        {200, R"({"version": "1.0.0"})", UpdateStatus::up_to_date()},
        {200, R"({"version": "0.9.12"})", UpdateStatus::up_to_date()},
        {200, R"({"version": "1.0"})", UpdateStatus::up_to_date()},
        {200, R"({"version": "1.1"})", UpdateStatus::up_to_date()},
        {200, R"({"version": "1.1.0-rc1"})", UpdateStatus::up_to_date()},
        {200, R"({"version": "1.2.3.4"})", UpdateStatus::up_to_date()},
        {200, R"({"version": "v1.2.3"})", UpdateStatus::up_to_date()},
        {200, R"({"version": "1..3"})", UpdateStatus::up_to_date()},
        {200, R"({"version": "+1.2.3"})", UpdateStatus::up_to_date()},
        {200, R"({"version": 2})", UpdateStatus::up_to_date()},
        {200, R"(["1.0.1"])", UpdateStatus::up_to_date()},
        {200, R"({"version": "1.0.1"} x)", UpdateStatus::up_to_date()},
        {200, "", UpdateStatus::up_to_date()},
        {404, R"({"version": "9.0.0"})", UpdateStatus::up_to_date()},
        {410, "", UpdateStatus::up_to_date()},
        {500, R"({"version": "9.0.0"})", UpdateStatus::failed(true)},
        {403, "", UpdateStatus::failed(true)},
        {503, "", UpdateStatus::failed(true)},
        {301, "", UpdateStatus::failed(true)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateStatus::from_response(c.status, c.body, "1.0.0"), c.verdict) << c.status << " " << c.body;
    // The flag of failed() picks the wording: true when a server was reached but gave no usable
    // status, false when no connection came about.
    EXPECT_EQ(UpdateStatus::available("1.0.1").message(), "Version 1.0.1 is available.");
    EXPECT_EQ(UpdateStatus::up_to_date().message(), "You have the newest version.");
    EXPECT_EQ(UpdateStatus::failed(true).message(), "The update server did not answer. Try again later.");
    EXPECT_EQ(UpdateStatus::failed(false).message(), "The update check needs an internet connection. Try again later.");
}

// A port nothing listens on: bound, then closed.
std::uint16_t closed_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays zero from the initialiser, which lets the kernel pick a free one at bind.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads this as the buffer size and writes back the length used; the call is what
    // reveals the chosen port.
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// {"version": v, "pad": "xx…"} of exactly `size` bytes.
std::string padded(const std::string& version, std::size_t size) {
    // The 2 below stands for the closing quote and brace. With version 1.0.1 the head is 29 bytes,
    // so a size of 65536 takes 65505 fill bytes. The size must be at least the head plus 2, or the
    // unsigned subtraction wraps.
    const std::string head = R"({"version": ")" + version + R"(", "pad": ")";
    std::string body = head + std::string(size - head.size() - 2, 'x') + "\"}";
    EXPECT_EQ(body.size(), size);
    return body;
}

TEST(UpdateCheckRequest, AnswersOfALocalServer) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        UpdateStatus verdict;
    };
    // The body limit is 65536 bytes inclusive: one byte more and the newer version inside is not
    // reported. For the 503 the status decides, although its body is over the limit too.
    const std::vector<Case> cases = {
        {"newer", 200, R"({"version": "1.0.1"})", UpdateStatus::available("1.0.1")},
        {"missing", 404, "Not Found", UpdateStatus::up_to_date()},
        {"broken", 500, "oops", UpdateStatus::failed(true)},
        {"one byte over", 200, padded("1.0.1", 65'537), UpdateStatus::up_to_date()},
        {"at the limit", 200, padded("1.0.2", 65'536), UpdateStatus::available("1.0.2")},
        {"oversized error", 503, std::string(70'000, 'x'), UpdateStatus::failed(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler holds a reference to the case, which is fine because the server is destroyed
        // at the end of the same round.
        HttpServer server([&](const testing::HttpRequest&) { return reply(c.status, c.body); },
                          std::chrono::seconds(20));
        EXPECT_EQ(ui::check_latest_version(server.origin(), "1.0.0"), c.verdict);
        const auto requests = server.requests();
        // Exactly one request, also after the 500: the check does not retry by itself.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].target, "/latest.json");
    }
    // Neither address may use up a long timeout: the refused port and the plain http address of a
    // non-loopback host must both fail within 5 seconds in total.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ui::check_latest_version("http://127.0.0.1:" + std::to_string(closed_port()), "1.0.0"),
              UpdateStatus::failed(false));
    EXPECT_EQ(ui::check_latest_version("http://example.com", "1.0.0"), UpdateStatus::failed(false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(UpdateCheckRequest, AStalledAnswerEndsWithinTheWholeRequestLimit) {
    HttpServer server(
        [](const testing::HttpRequest&) {
            return reply(200, R"({"version": "1.0.1"})", 3);
        },
        std::chrono::seconds(30));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ui::check_latest_version(server.origin(), "1.0.0"), UpdateStatus::up_to_date());
    const auto took = std::chrono::steady_clock::now() - start;
    // The two bounds bracket the limit: the check has to wait about ten seconds for the rest of
    // the answer, then give up, and the unfinished answer counts as nothing newer.
    EXPECT_GE(took, std::chrono::seconds(9));
    EXPECT_LT(took, std::chrono::seconds(13));
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next call reads it.
void write(const std::filesystem::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// Only a JSON false inside an object that fills the whole file turns updates off; 0, "false",
// broken text and a missing file leave them on.
TEST(AppSettingsFile, UpdatesFlagDefaultsOnAndWritesKeepOtherKeys) {
    TempDir dir;
    const auto file = dir / "app-settings.json";
    struct Case {
        const char* text;  // null: no file
        bool on;
    };
    const Case cases[] = {
        {nullptr, true},          {"{", true},  {"[1]", true}, {"{\"updates\": false} {}", true},
        {"{\"updates\": 0}", true}, {"{\"updates\": \"false\"}", true}, {"{}", true},
        {" {\"updates\": false}\n", false}, {"{\"updates\": true}", true},
    };
    for (const Case& c : cases) {
        // Clears the file of the round before, so that the null case really finds none; removing a
        // missing file is no error.
        std::filesystem::remove(file);
        if (c.text) write(file, c.text);
        EXPECT_EQ(ui::AppSettings::updates_on(ui::AppSettings::load(file)), c.on) << (c.text ? c.text : "none");
    }
    EXPECT_EQ(ui::AppSettings::path_for("cat/catalog.sqlite"), std::filesystem::path("cat/app-settings.json"));
    // Paths compare element by element, so the leading dot is part of what is expected here.
    EXPECT_EQ(ui::AppSettings::path_for("catalog.sqlite"), std::filesystem::path("./app-settings.json"));

    write(file, "{\"x\": 1}");
    EXPECT_EQ(ui::AppSettings::set_updates(file, false), std::nullopt);
    // Compared byte for byte: two-space indentation, the new key ahead of the old one, no newline
    // at the end.
    EXPECT_EQ(files::read_file(file), "{\n  \"updates\": false,\n  \"x\": 1\n}");
    EXPECT_FALSE(ui::AppSettings::updates_on(ui::AppSettings::load(file)));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left
}

TEST(AppSettingsFile, ADamagedFileIsKeptAsideBeforeTheWrite) {
    TempDir dir;
    const auto file = dir / "app-settings.json";
    write(file, "{\"updates\": false,");
    // No error is reported for a damaged file; the write starts from an empty object, so the new
    // file holds just the flag.
    EXPECT_EQ(ui::AppSettings::set_updates(file, true), std::nullopt);
    EXPECT_EQ(files::read_file(file), "{\n  \"updates\": true\n}");
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path() != file) aside.push_back(e.path().filename().string());
    ASSERT_EQ(aside.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test; the rest
    // of the name varies.
    EXPECT_EQ(aside[0].rfind("app-settings.json.damaged-", 0), 0u) << aside[0];
    EXPECT_EQ(files::read_file(dir / aside[0]), "{\"updates\": false,");
    // A folder that does not exist: the error text, nothing written.
    EXPECT_NE(ui::AppSettings::set_updates(dir / "missing" / "app-settings.json", true), std::nullopt);
}

// https is accepted for a named host, plain http only for the loopback forms, and a trailing slash
// is refused. A refused value falls back to the built-in address.
TEST(AppSettingsFile, SiteAcceptedAndRefusedForms) {
    TempDir dir;
    const auto file = dir / "app-settings.json";
    struct Case {
        const char* site_json;
        const char* site;  // null: the built-in address
    };
    const Case cases[] = {
        {"\"https://example.org/vantorel\"", "https://example.org/vantorel"},
        {"\"http://127.0.0.1:8080\"", "http://127.0.0.1:8080"},
        {"\"http://localhost:9\"", "http://localhost:9"},
        {"\"http://[::1]:9\"", "http://[::1]:9"},
        {"\"https://example.org/\"", nullptr},
        {"\"http://example.org\"", nullptr},
        {"\"file:///etc\"", nullptr},
        {"\"javascript:alert(1)\"", nullptr},
        {"\"\"", nullptr},
        {"7", nullptr},
    };
    // No file has been written yet, so this is the fallback for a missing one.
    EXPECT_EQ(ui::site_address(file), ui::default_site_address());
    EXPECT_TRUE(ui::is_site_address(ui::default_site_address()));
    for (const Case& c : cases) {
        // The case text carries its own quotes, which lets the number 7 go in as a value of the
        // wrong type.
        write(file, std::string("{\"site\": ") + c.site_json + "}");
        EXPECT_EQ(ui::site_address(file), c.site ? std::string(c.site) : std::string(ui::default_site_address()))
            << c.site_json;
    }
}

}  // namespace
}  // namespace vantorel::ui_test
