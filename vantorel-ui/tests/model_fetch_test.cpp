/*
 * Runs model downloads against a small HTTP server on this machine and checks three things after
 * each: the result text, what is left in the models folder, and which requests the server saw.
 * Data arrives in a side file named after the model plus ".part", which a later attempt resumes
 * with a Range header and which is renamed only once its digest matches. Failures of the network
 * are retried after growing pauses, while a cancel, an unknown digest, a refused address or a disk
 * fault ends the download at once. The last tests take the HTTP client alone: allowed addresses,
 * redirects, reuse of connections, time-outs and certificates. The pauses are real time, so limits
 * on elapsed time leave some slack.
 */
#include "vantorel/ui/online/model_fetch.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model_server.hpp"
#include "vantorel/testing/http_server.hpp"
#include "vantorel/testing/private_mount.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace fs = std::filesystem;
namespace fetch = vantorel::ui::model_fetch;
using vantorel::testing::HttpReply;
using vantorel::testing::HttpRequest;
using vantorel::testing::HttpServer;
using vantorel::testing::TempDir;
using vantorel::ui::model_catalog::ModelFile;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using vantorel::ui_test::answer;
using vantorel::ui_test::payload;
using vantorel::ui_test::range_start;
using vantorel::ui_test::read_file;
using vantorel::ui_test::serve_with_ranges;
using vantorel::ui_test::sha256sum;
using vantorel::ui_test::TestModel;
using vantorel::ui_test::write_file;

namespace {

// Short limits keep the failing tests quick. The idle time-out of 300 ms also enters the expected
// gaps of the stalled case below, as its idle_wait of 0.3 s, so the two must change together.
fetch::HttpSettings quick_settings() {
    fetch::HttpSettings s;
    s.connect_timeout = 2s;
    s.head_timeout = 2s;
    s.idle_timeout = 300ms;
    return s;
}

// What one call of run_download leaves for the checks. Progress keeps the reported byte counts in
// the order they came.
struct Download {
    std::expected<void, std::string> result;
    std::vector<std::uint64_t> progress;
    // Taken on the downloading thread as the call returns, so a cancel is timed without the delay
    // of handing the result to the test's thread.
    Clock::time_point ended;
};

// Each run gets a client of its own, so no connection is carried over from an earlier run. The
// cancel flag is shared, which lets a test set it from its own thread while the download runs.
Download run_download(const HttpServer& server, const fs::path& models, const ModelFile& file,
                      std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false),
                      fetch::HttpSettings settings = quick_settings()) {
    fetch::HttpClient client(settings);
    Download d;
    // The progress callback holds a reference to the local d, so it must not be called after the
    // download function has returned.
    d.result = fetch::download_file_from(server.origin(), client, models, file, cancel,
                                         [&](std::uint64_t held) { d.progress.push_back(held); });
    d.ended = Clock::now();
    return d;
}

// The sentence shown when the attempts are used up, with the reason of the last one in brackets.
// Errors that end a download without a retry are compared without this wrapping.
std::string failed(std::string_view last) {
    return "The model could not be downloaded. Check the internet connection and try again. (" + std::string(last) +
           ")";
}

// After a failure the folder holds nothing under the model's own name.
void expect_not_installed(const fs::path& models, std::string_view name) {
    // The folder itself must exist, because directory_iterator throws on a missing one. A side
    // file is allowed here; whether it should be there is for the caller to check.
    EXPECT_FALSE(fs::exists(models / name));
    for (const auto& entry : fs::directory_iterator(models))
        EXPECT_EQ(entry.path().filename(), std::string(name) + ".part");
}

TEST(Sha256File, DigestsAsLowerCaseHexInBlocks) {
    TempDir dir;
    struct Case {
        std::string bytes;
        std::string digest;
    };
    // An empty digest in a row asks for the value of the sha256sum helper instead. The last row
    // has 3 * 1048576 + 17 = 3145745 bytes, so the final read is a short one.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Three blocks and a bit.
        {payload(3 * (1 << 20) + 17), ""},
    };
    for (const Case& c : cases) {
        write_file(dir / "f", c.bytes);
        auto digest = fetch::sha256_file(dir / "f");
        ASSERT_TRUE(digest) << digest.error().message();
        EXPECT_EQ(*digest, c.digest.empty() ? sha256sum(c.bytes) : c.digest);
    }
    // A missing file comes back as an error code and not as an exception.
    auto missing = fetch::sha256_file(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST(VerifyAndInstall, RenamesOverTheOldFileOnlyWhenTheDigestMatches) {
    TempDir dir;
    write_file(dir / "m.part", "new bytes");
    write_file(dir / "m", "old bytes");
    // The failed check removes the new file and leaves the old model usable, so a bad update costs
    // nothing but the download.
    EXPECT_EQ(fetch::verify_and_install(dir / "m.part", dir / "m", sha256sum("other")).error(),
              "The file arrived damaged.");
    EXPECT_FALSE(fs::exists(dir / "m.part"));
    EXPECT_EQ(read_file(dir / "m"), "old bytes");
    write_file(dir / "m.part", "new bytes");
    // The target exists at this point, so this also shows that the rename replaces it.
    ASSERT_TRUE(fetch::verify_and_install(dir / "m.part", dir / "m", sha256sum("new bytes")));
    EXPECT_EQ(read_file(dir / "m"), "new bytes");
    EXPECT_FALSE(fs::exists(dir / "m.part"));
    // When the side file cannot be read the text is the system's own, not the one about damage.
    EXPECT_EQ(fetch::verify_and_install(dir / "none.part", dir / "none", sha256sum("")).error(),
              std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST(ModelDownload, FreshDownloadInstallsWithoutRangeAsVantorelStudio) {
    TempDir dir;
    TestModel model(payload(300'000));
    HttpServer server([&](const HttpRequest& r) { return serve_with_ranges(model.bytes, r); });
    // Neither of the two folders exists beforehand; the download makes both.
    Download d = run_download(server, dir / "models" / "nested", model.file);
    ASSERT_TRUE(d.result) << d.result.error();
    EXPECT_EQ(read_file(dir / "models" / "nested" / "model.bin"), model.bytes);
    EXPECT_FALSE(fs::exists(dir / "models" / "nested" / "model.bin.part"));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // Host and repo come first, then "/resolve/main/", then the file's path at the source. Only
    // the file's own name is used on disk.
    EXPECT_EQ(requests[0].target, "/owner/pack/resolve/main/files/model.bin");
    EXPECT_EQ(requests[0].header("user-agent"), "Vantorel Studio");
    // Without a side file there is nothing to resume, so the header is left out rather than sent
    // as "bytes=0-".
    EXPECT_EQ(requests[0].header("range"), std::nullopt);
    ASSERT_FALSE(d.progress.empty());
    // Reports may repeat a count but never go back within one attempt, and the last one is the
    // full size.
    EXPECT_TRUE(std::is_sorted(d.progress.begin(), d.progress.end()));
    EXPECT_EQ(d.progress.back(), model.bytes.size());
}

// The client learns from the status whether its Range was honoured. A 206 continues the held 70000
// bytes, and a 200 carries the whole file, so the side file has to be emptied first. Appending
// there would give 270000 bytes with the wrong start.
TEST(ModelDownload, ResumedRequestAppendsOn206AndRewritesOn200) {
    TestModel model(payload(200'000));
    for (const bool server_honours_ranges : {true, false}) {
        TempDir dir;
        // The held part is right for 206; for 200 it is garbage that must not survive.
        write_file(dir / "model.bin.part",
                   server_honours_ranges ? model.bytes.substr(0, 70'000) : std::string(70'000, 'x'));
        HttpServer server([&](const HttpRequest& r) {
            return server_honours_ranges ? serve_with_ranges(model.bytes, r) : answer(200, model.bytes);
        });
        Download d = run_download(server, dir.path(), model.file);
        ASSERT_TRUE(d.result) << d.result.error();
        EXPECT_EQ(read_file(dir / "model.bin"), model.bytes);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        // Offsets count from zero, so with bytes 0 to 69999 held the first one still needed is
        // 70000. The header is the same in both rounds, since the server's habit is not known in
        // advance.
        EXPECT_EQ(requests[0].header("range"), "bytes=70000-");
        ASSERT_FALSE(d.progress.empty());
        // Progress counts the resumed bytes on 206, and starts again on 200.
        if (server_honours_ranges)
            EXPECT_GT(d.progress.front(), 70'000u);
        else
            EXPECT_LE(d.progress.front(), 65'536u);
        EXPECT_EQ(d.progress.back(), model.bytes.size());
    }
}

// A side file of the full length has nothing left to ask for. This happens when a run ended after
// the last byte and before the rename.
TEST(ModelDownload, CompleteSideFileIsVerifiedWithoutARequest) {
    TestModel model(payload(50'000));
    TempDir dir;
    write_file(dir / "model.bin.part", model.bytes);
    HttpServer server([&](const HttpRequest& r) { return serve_with_ranges(model.bytes, r); });
    Download d = run_download(server, dir.path(), model.file);
    ASSERT_TRUE(d.result) << d.result.error();
    EXPECT_EQ(read_file(dir / "model.bin"), model.bytes);
    EXPECT_FALSE(fs::exists(dir / "model.bin.part"));
    EXPECT_TRUE(server.requests().empty());
}

// A pack removed while its last file is hashed must not come back installed: the flag is tested
// once the digest is known, before the rename, and the side file stays for the caller to delete.
TEST(ModelDownload, ACancelFlagSetBeforeTheRenameInstallsNothing) {
    TestModel model(payload(50'000));
    TempDir dir;
    write_file(dir / "model.bin.part", model.bytes);
    HttpServer server([&](const HttpRequest& r) { return serve_with_ranges(model.bytes, r); });
    // The flag is set from the start, yet the held file is complete, so no transfer stands between
    // the start and the digest check.
    Download d = run_download(server, dir.path(), model.file, std::make_shared<std::atomic<bool>>(true));
    ASSERT_FALSE(d.result);
    EXPECT_EQ(d.result.error(), "The download was cancelled.");
    EXPECT_FALSE(fs::exists(dir / "model.bin"));
    EXPECT_EQ(read_file(dir / "model.bin.part"), model.bytes);
    EXPECT_TRUE(server.requests().empty());
    const std::atomic<bool> set{true};
    // The digest matches here, so the flag alone holds back the rename, and the side file is left
    // for the next call.
    EXPECT_EQ(fetch::verify_and_install(dir / "model.bin.part", dir / "model.bin", model.digest, &set).error(),
              "The download was cancelled.");
    EXPECT_FALSE(fs::exists(dir / "model.bin"));
    // A damaged file is deleted whatever the flag says.
    EXPECT_EQ(fetch::verify_and_install(dir / "model.bin.part", dir / "model.bin", sha256sum("x"), &set).error(),
              "The file arrived damaged.");
    EXPECT_FALSE(fs::exists(dir / "model.bin.part"));
}

// A usable digest is needed in every row that may download. Beyond that either the file's own url
// is enough, or both host and repo must be there.
TEST(ModelDownload, CanDownloadNeedsTheDigestFormAndAnAddress) {
    TestModel model(payload(10));
    std::string upper = model.digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The rows hold views into model.digest and upper, so both strings must stay unchanged until
    // the loop is done.
    const std::string_view digest = model.digest;
    struct Case {
        const char* what;
        std::string_view sha256, repo;
        std::optional<std::string_view> url;
        std::string_view host;
        bool expected;
    };
    const Case cases[] = {
        {"host and repo", digest, "owner/pack", std::nullopt, "https://models.example", true},
        {"own url, no host, no repo", digest, "", "https://files.example/m.onnx", "", true},
        {"63 digits", digest.substr(0, 63), "owner/pack", std::nullopt, "https://models.example", false},
        {"upper case", upper, "owner/pack", std::nullopt, "https://models.example", false},
        {"no digest", "", "owner/pack", "https://files.example/m.onnx", "https://models.example", false},
        {"no host", digest, "owner/pack", std::nullopt, "", false},
        {"no repo", digest, "", std::nullopt, "https://models.example", false},
        {"an empty url is none", digest, "", "", "https://models.example", false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so a field set for one row cannot leak into the next.
        ModelFile file = model.file;
        file.sha256 = c.sha256;
        file.repo = c.repo;
        file.url = c.url;
        EXPECT_EQ(fetch::can_download(file, c.host), c.expected) << c.what;
    }
    // This build ships no digests: none of its files can be downloaded.
    for (const auto& pack : vantorel::ui::model_catalog::packs())
        for (const ModelFile& f : pack.files)
            EXPECT_FALSE(fetch::can_download(f, vantorel::ui::model_catalog::model_host())) << f.file;
}

// A side file that cannot be resumed is deleted and the file fetched from its start: a complete
// one with a wrong digest (after the first pause), and one longer than the file (at once).
TEST(ModelDownload, UnusableSideFileIsDeletedAndFetchedWithoutRange) {
    TestModel model(payload(50'000));
    std::string wrong = model.bytes;
    // One flipped bit keeps the length right, so the side file looks complete and only the digest
    // can tell.
    wrong[100] ^= 1;
    for (const std::string& held : {wrong, model.bytes + "tail"}) {
        TempDir dir;
        write_file(dir / "model.bin.part", held);
        HttpServer server([&](const HttpRequest& r) { return serve_with_ranges(model.bytes, r); });
        Download d = run_download(server, dir.path(), model.file);
        ASSERT_TRUE(d.result) << d.result.error();
        EXPECT_EQ(read_file(dir / "model.bin"), model.bytes);
        auto requests = server.requests();
        // One request for both side files: the check of the complete but wrong one uses up an
        // attempt without reaching the server.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("range"), std::nullopt);
    }
}

TEST(ModelDownload, ShortBodyIsInterruptedAndTheNextAttemptResumes) {
    TempDir dir;
    TestModel model(payload(150'000));
    // Atomic because the handler runs on the server's side while the test thread is busy with the
    // download.
    std::atomic<int> served{0};
    HttpServer server([&](const HttpRequest& r) {
        HttpReply reply = serve_with_ranges(model.bytes, r);
        // The count is raised on every request but compared before the increase, so only the first
        // reply is cut.
        if (served++ == 0) reply.close_after = model.bytes.size() - 1;  // one byte short, then cut
        return reply;
    });
    Download d = run_download(server, dir.path(), model.file);
    ASSERT_TRUE(d.result) << d.result.error();
    EXPECT_EQ(read_file(dir / "model.bin"), model.bytes);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("range"), std::nullopt);
    // 149999 of 150000 bytes are held after the cut, so the second request asks for the last byte
    // alone.
    EXPECT_EQ(requests[1].header("range"), "bytes=" + std::to_string(model.bytes.size() - 1) + "-");
    // Measured between arrivals at the server, so it covers the pause plus the short end of the
    // first attempt.
    const double pause = std::chrono::duration<double>(requests[1].received - requests[0].received).count();
    EXPECT_NEAR(pause, 1.5, 0.4);
}

// One way for a server to fail, and the traces it must leave after four attempts.
struct Failing {
    const char* what;
    std::function<HttpReply(const TestModel&, const HttpRequest&)> reply;
    std::string last_text;
    bool side_file_kept;
    double idle_wait = 0.0;  // seconds each attempt waits before it fails
    // The offset each attempt asks for, none meaning no Range header. The default fits failures
    // that leave nothing to resume.
    std::vector<std::optional<std::size_t>> range_starts = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
};

// Every attempt fails: four requests about 1.5, 3 and 4.5 s apart, then the final sentence. The
// cases run at the same time, each with its own server and folder.
TEST(ModelDownload, FailuresAreTriedFourTimesWithGrowingPauses) {
    const std::vector<Failing> cases = {
        {"404", [](const TestModel&, const HttpRequest&) { return answer(404, "no such file"); },
         "The server answered 404.", false},
        {"416", [](const TestModel&, const HttpRequest&) { return answer(416, ""); },
         "The server answered 416.", false},
        {"damaged",
         [](const TestModel& m, const HttpRequest&) {
             std::string bytes = m.bytes;
             // Length and status are right, so this fault shows only in the digest, and the side
             // file must go because resuming it could not mend it.
             bytes[bytes.size() / 2] ^= 0x40;
             return answer(200, bytes);
         },
         "The file arrived damaged.", false},
        {"one byte long",
         [](const TestModel& m, const HttpRequest&) { return answer(200, m.bytes + "!"); },
         "The file arrived damaged.", false},
        {"stalled",
         [](const TestModel& m, const HttpRequest& r) {
             HttpReply reply = serve_with_ranges(m.bytes, r);
             // Each reply sends 1000 more bytes and then falls silent until the idle time-out. The
             // side file grows with every attempt, so the requests start at none, 1000, 2000 and
             // 3000.
             reply.stall_after = 1000;
             return reply;
         },
         "The connection was interrupted.", true, 0.3, {std::nullopt, 1000, 2000, 3000}},
        {"cut",
         [](const TestModel& m, const HttpRequest& r) {
             HttpReply reply = serve_with_ranges(m.bytes, r);
             // The first reply loses the last of 100000 bytes. Later ones hold that single byte,
             // so 1 - 1 = 0 bytes arrive and the offset stays at 99999. The test for an empty body
             // keeps the unsigned subtraction from wrapping.
             reply.close_after = reply.body.empty() ? 0 : reply.body.size() - 1;
             return reply;
         },
         "The connection was interrupted.", true, 0.0, {std::nullopt, 99'999, 99'999, 99'999}},
    };
    TestModel model(payload(100'000));
    // Members are destroyed from the last to the first, and a future from std::async waits for its
    // task. So an early end of the test first lets the download finish, then stops its server,
    // then removes the folder.
    struct Run {
        std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
        std::unique_ptr<HttpServer> server;
        std::future<Download> download;
    };
    // Sized once and never grown, because the tasks reach their entry through a reference to this
    // vector.
    std::vector<Run> runs(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        runs[i].server = std::make_unique<HttpServer>([&, i](const HttpRequest& r) { return cases[i].reply(model, r); });
        // The index is captured by value, since the loop variable moves on while the task runs.
        // The pauses alone take 1.5 + 3 + 4.5 = 9 s per case, which is why the six run side by
        // side.
        runs[i].download = std::async(std::launch::async, [&, i] {
            return run_download(*runs[i].server, runs[i].dir->path(), model.file);
        });
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        Download d = runs[i].download.get();
        ASSERT_FALSE(d.result);
        EXPECT_EQ(d.result.error(), failed(cases[i].last_text));
        auto requests = runs[i].server->requests();
        ASSERT_EQ(requests.size(), 4u);
        const double expected[] = {1.5, 3.0, 4.5};
        for (std::size_t k = 0; k < requests.size(); ++k) {
            // Every attempt resumes from what the side file then holds.
            EXPECT_EQ(range_start(requests[k]), cases[i].range_starts[k]) << k;
            if (k == 0) continue;
            const double gap = std::chrono::duration<double>(requests[k].received - requests[k - 1].received).count();
            // The gap holds the failing attempt as well as the pause. For the stalled case the
            // first gap is 1.5 + 0.3 = 1.8 s.
            EXPECT_NEAR(gap, expected[k - 1] + cases[i].idle_wait, 0.45) << k;
        }
        const fs::path& models = runs[i].dir->path();
        expect_not_installed(models, "model.bin");
        EXPECT_EQ(fs::exists(models / "model.bin.part"), cases[i].side_file_kept);
    }
}

// The pause has to watch the flag while it waits. A plain sleep would hold back the cancel for the
// 0.8 s left of the first pause.
TEST(ModelDownload, CancelDuringAPauseEndsWithinATenthOfASecond) {
    TempDir dir;
    TestModel model(payload(10'000));
    HttpServer server([](const HttpRequest&) { return answer(404, ""); });
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto download = std::async(std::launch::async, [&] { return run_download(server, dir.path(), model.file, cancel); });
    while (server.requests().empty()) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(700ms);  // inside the first pause of 1.5 s
    // Read before the flag is set, so the measured time includes the whole reaction.
    const auto set = Clock::now();
    cancel->store(true);
    Download d = download.get();
    ASSERT_FALSE(d.result);
    EXPECT_EQ(d.result.error(), "The download was cancelled.");
    EXPECT_LT(d.ended - set, 100ms);
    // The cancel must end the retries too, not just cut the pause short.
    EXPECT_EQ(server.requests().size(), 1u);
    expect_not_installed(dir.path(), "model.bin");
}

// Here the transfer itself is waiting for data that does not come, so the flag has to be noticed
// inside a blocked read and not only between chunks.
TEST(ModelDownload, CancelDuringAStalledBodyEndsWithinASecond) {
    TempDir dir;
    TestModel model(payload(200'000));
    HttpServer server([&](const HttpRequest& r) {
        HttpReply reply = serve_with_ranges(model.bytes, r);
        reply.stall_after = 70'000;
        return reply;
    });
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The default idle time-out of 30 s: only the cancel can end this attempt soon.
    auto download = std::async(std::launch::async,
                               [&] { return run_download(server, dir.path(), model.file, cancel, fetch::HttpSettings{}); });
    while (server.requests().empty()) std::this_thread::sleep_for(5ms);
    // Gives the 70000 bytes time to arrive and be written, since the contents of the side file are
    // checked below.
    std::this_thread::sleep_for(500ms);
    const auto set = Clock::now();
    cancel->store(true);
    Download d = download.get();
    ASSERT_FALSE(d.result);
    EXPECT_EQ(d.result.error(), "The download was cancelled.");
    EXPECT_LT(d.ended - set, 1s);
    // What arrived stays for the next run to resume.
    EXPECT_EQ(read_file(dir / "model.bin.part"), model.bytes.substr(0, 70'000));
    expect_not_installed(dir.path(), "model.bin");
}

TEST(ModelDownload, AnAddressTheClientRefusesFailsAtOnceWithItsOwnText) {
    TempDir dir;
    TestModel model(payload(10));
    fetch::HttpClient client(quick_settings());
    const auto no_cancel = std::make_shared<std::atomic<bool>>(false);
    struct Case {
        std::string_view host;
        std::optional<std::string_view> url;
        std::string expected;
    };
    // A file's own url wins over the host, so the first row is refused although its host is https.
    // An empty host leaves only the path, which has no scheme and is refused for that.
    const Case cases[] = {
        {"https://models.example", "http://example.com/model.bin",
         "Only https addresses are fetched: http://example.com/model.bin"},
        {"", std::nullopt, "Only https addresses are fetched: /owner/pack/resolve/main/files/model.bin"},
        {"ftp://models.example", std::nullopt,
         "Only https addresses are fetched: ftp://models.example/owner/pack/resolve/main/files/model.bin"},
    };
    for (const Case& c : cases) {
        ModelFile file = model.file;
        file.url = c.url;
        // The last argument is an empty progress callback, which the download must accept.
        auto result = fetch::download_file_from(c.host, client, dir / "models", file, no_cancel, {});
        ASSERT_FALSE(result) << c.expected;
        // A configuration fault, not a network one: its own text, not the retries' network advice.
        EXPECT_EQ(result.error(), c.expected);
        // This walks through the folder and would throw if it were missing, so the folder is made
        // before the address is judged.
        expect_not_installed(dir / "models", "model.bin");
    }
}

// A digest that cannot be checked ends the download before it touches the network or the disk. The
// order matters: a test after the transfer would spend the download on a file that could not be
// installed.
TEST(ModelDownload, UnknownDigestIsRefusedBeforeAnyRequest) {
    TempDir dir;
    HttpServer server([](const HttpRequest&) { return answer(200, "x"); });
    const vantorel::ui::model_catalog::ModelPack* pack = vantorel::ui::model_catalog::pack_by_id("upscale");
    ASSERT_NE(pack, nullptr);
    // The built-in table as this build ships it, and digests not of the 64-digit lower-case form.
    TestModel upper(payload(10));
    std::string upper_digest = upper.digest;
    for (char& c : upper_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<ModelFile> files;
    // Takes only table entries whose digest has the wrong length, so the test also holds for a
    // table that has digests filled in.
    for (const ModelFile& f : pack->files)
        if (f.sha256.size() != 64) files.push_back(f);
    ModelFile upper_file = upper.file;
    upper_file.sha256 = upper_digest;
    ModelFile short_file = upper.file;
    short_file.sha256 = std::string_view(upper.digest).substr(0, 63);
    files.push_back(upper_file);
    files.push_back(short_file);
    for (const ModelFile& f : files) {
        Download d = run_download(server, dir / "models", f);
        ASSERT_FALSE(d.result);
        EXPECT_EQ(d.result.error(), "This model cannot be downloaded in this build: its checksum is not known.");
    }
    fetch::HttpClient client(quick_settings());
    // The variant without a host argument must apply the same check. It is skipped below if the
    // entry has a digest of full length.
    auto built_in = fetch::download_file(client, dir / "models", pack->files[0], std::make_shared<std::atomic<bool>>(false), {});
    if (pack->files[0].sha256.size() != 64) {
        ASSERT_FALSE(built_in);
        EXPECT_EQ(built_in.error(), "This model cannot be downloaded in this build: its checksum is not known.");
    }
    EXPECT_TRUE(server.requests().empty());
    // Unlike a refused address, an unknown digest does not even leave an empty folder behind.
    EXPECT_FALSE(fs::exists(dir / "models"));
}

// The parent of the wanted folder is a regular file, so creating it fails with "not a directory".
// Waiting would not change that, so the text comes back without the advice about the network.
TEST(ModelDownload, FolderThatCannotBeMadeIsNotRetried) {
    TempDir dir;
    write_file(dir / "file", "not a folder");
    TestModel model(payload(10));
    HttpServer server([&](const HttpRequest& r) { return serve_with_ranges(model.bytes, r); });
    Download d = run_download(server, dir / "file" / "models", model.file);
    ASSERT_FALSE(d.result);
    EXPECT_EQ(d.result.error(),
              "The models folder could not be made: " + std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_TRUE(server.requests().empty());
}

// A full disk: the models folder on a tiny tmpfs in a private mount namespace (the test program
// runs itself once more under `unshare -m`).
constexpr const char* kInNamespace = "VANTOREL_FETCH_TEST_PRIVATE_MOUNT";

// This body runs in two roles. The outer run finds the variable unset and starts the program again
// for this one test; the inner run finds the folder's path in the variable and does the real check
// there.
TEST(ModelDownload, FullDiskEndsAtOnceWithoutRetry) {
    if (const char* folder = std::getenv(kInNamespace)) {
        // 64 KiB are 65536 bytes, well below the 400000 of the model, so writing must fail partway
        // through the body.
        ASSERT_EQ(::mount("tmpfs", folder, "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        TestModel model(payload(400'000));
        HttpServer server([&](const HttpRequest& r) { return serve_with_ranges(model.bytes, r); });
        Download d = run_download(server, folder, model.file);
        ASSERT_FALSE(d.result);
        EXPECT_EQ(d.result.error(), "The disk is full. Make some room and try again.");
        // A second request would mean that the full disk was treated like a network fault.
        EXPECT_EQ(server.requests().size(), 1u);
        expect_not_installed(folder, "model.bin");
        ::umount(folder);
        return;
    }
    TempDir dir("vantorel-full-disk");
    // The text has to match this test's suite and name. After a renaming it would select nothing.
    auto result = vantorel::testing::run_in_private_mount("ModelDownload.FullDiskEndsAtOnceWithoutRetry", kInNamespace,
                                                          dir.path());
    // A machine that does not allow private mounts skips the test instead of failing it.
    if (!result) GTEST_SKIP() << result.error();
    EXPECT_EQ(result->status, 0) << result->out << result->err;
    // A filter that matches no test also ends with status 0, so the output must show that one test
    // really ran.
    EXPECT_NE(result->out.find("[  PASSED  ] 1 test"), std::string::npos) << result->out;
    // The mount belongs to the inner run's namespace, so nothing written there may show up in the
    // folder seen from here.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(HttpClient, PlainHttpOnlyToLoopbackAndRedirectsOnlyToHttps) {
    struct Case {
        std::string url;
        bool allowed;
    };
    const Case cases[] = {{"https://models.example/a", true}, {"http://127.0.0.1:8/a", true},
                          {"http://localhost/a", true},        {"http://[::1]:80/a", true},
                          {"http://example.com/a", false},     {"http://127.0.0.2/a", false},
                          {"ftp://127.0.0.1/a", false},        {"file:///etc/passwd", false},
                          {"not an address", false}};
    for (const Case& c : cases) EXPECT_EQ(fetch::is_allowed_address(c.url), c.allowed) << c.url;

    fetch::HttpClient client(quick_settings());
    auto refused = client.get_text("http://example.com/latest.json", 1000);
    ASSERT_FALSE(refused);
    // Refused marks an address turned down by the rule itself, as against Failed for a request
    // that went wrong on the way.
    EXPECT_EQ(refused.error().kind, fetch::HttpError::Kind::Refused);

    HttpServer server([](const HttpRequest& r) {
        if (r.target == "/moved") {
            HttpReply moved = answer(302, "");
            moved.headers = {{"Location", "/elsewhere"}};
            return moved;
        }
        if (r.target == "/big") return answer(200, std::string(70'000, 'b'));
        return answer(404, "not here");
    });
    // An error status is an answer, with its body.
    auto missing = client.get_text(server.origin() + "/latest.json", 1000);
    ASSERT_TRUE(missing) << missing.error().text;
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "not here");
    // A redirect from plain http stays on plain http: refused.
    auto moved = client.get_text(server.origin() + "/moved", 1000);
    ASSERT_FALSE(moved);
    // The first address was allowed, so a forbidden redirect counts as Failed and not as Refused.
    EXPECT_EQ(moved.error().kind, fetch::HttpError::Kind::Failed);
    // The requests for /latest.json and /moved; a third would show that the redirect to /elsewhere
    // was followed.
    EXPECT_EQ(server.requests().size(), 2u);
    auto big = client.get_text(server.origin() + "/big", 65'536);
    ASSERT_FALSE(big);
    // The second argument of get_text caps the body. 70000 bytes exceed 65536, and the caller gets
    // an error rather than a shortened text.
    EXPECT_EQ(big.error().kind, fetch::HttpError::Kind::TooLarge);
    // https to a server that speaks no TLS fails in the handshake.
    auto tls = client.get_text("https://127.0.0.1:" + std::to_string(server.port()) + "/latest.json", 1000);
    ASSERT_FALSE(tls);
    EXPECT_EQ(tls.error().kind, fetch::HttpError::Kind::Failed);
    EXPECT_FALSE(tls.error().text.empty());
}

// Three requests through one client must share one connection, which spares a new handshake for
// each file when the server speaks TLS.
TEST(HttpClient, ConnectionsAreReusedBetweenRequests) {
    TestModel model(payload(100'000));
    HttpServer server([&](const HttpRequest& r) { return serve_with_ranges(model.bytes, r); });
    fetch::HttpClient client(quick_settings());
    for (int i = 0; i < 3; ++i) {
        // The cap equals the size of the body, so a body of exactly that length still has to pass.
        auto answer = client.get_text(server.origin() + "/model.bin", model.bytes.size());
        ASSERT_TRUE(answer) << answer.error().text;
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, model.bytes);
    }
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.connections(), 1u);
    // A second client has connections of its own.
    fetch::HttpClient other(quick_settings());
    ASSERT_TRUE(other.get_text(server.origin() + "/model.bin", model.bytes.size()));
    EXPECT_EQ(server.connections(), 2u);
}

TEST(HttpClient, SilentServerEndsAtTheHeadTimeOut) {
    // A listener that accepts and never answers: the head time-out ends the request.
    HttpServer server([](const HttpRequest&) {
        std::this_thread::sleep_for(1500ms);
        return answer(200, "late");
    });
    fetch::HttpSettings settings = quick_settings();
    // Must stay below the server's delay of 1.5 s. The 2 s of quick_settings would let the late
    // answer through.
    settings.head_timeout = 500ms;
    fetch::HttpClient client(settings);
    const auto start = Clock::now();
    auto answer = client.get_text(server.origin() + "/slow", 100);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, fetch::HttpError::Kind::Failed);
    EXPECT_EQ(answer.error().text, "The server sent no answer within 500 ms.");
    // Less than the server's 1.5 s, so the client cannot have waited for the answer.
    EXPECT_LT(Clock::now() - start, 1200ms);
}

// A TLS server on 127.0.0.1 with a certificate no authority signed: it answers 200 to a client
// that completes the handshake, which a client checking certificates never does.
class SelfSignedServer {
public:
    // Sets up key, certificate, TLS context and listener in this order, since each step uses an
    // earlier one, and starts the thread last, when everything it reads is in place.
    SelfSignedServer() {
        key_ = EVP_EC_gen("P-256");
        cert_ = X509_new();
        // X.509 counts versions from zero, so 2 stands for version 3.
        X509_set_version(cert_, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
        // Valid from a minute ago for an hour, so that the dates give the client no reason to
        // refuse and only the missing authority is left.
        X509_gmtime_adj(X509_getm_notBefore(cert_), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
        X509_set_pubkey(cert_, key_);
        X509_NAME* name = X509_get_subject_name(cert_);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name, which makes the certificate self-signed. Signing
        // comes after this because the signature covers the fields set so far.
        X509_set_issuer_name(cert_, name);
        X509_sign(cert_, key_, EVP_sha256());
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context_, cert_);
        SSL_CTX_use_PrivateKey(context_, key_);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        // The port was left at 0, so the system picked a free one at bind, and getsockname reads
        // it back for origin().
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve_one(); });
    }
    ~SelfSignedServer() {
        // The thread uses the listener and the context, so it must have ended before either is
        // released. The time limits in serve_one keep this wait finite.
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
        X509_free(cert_);
        EVP_PKEY_free(key_);
    }

    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    bool answered() const { return answered_; }

private:
    // Takes a single connection and then ends, so one object serves one request of a test.
    void serve_one() {
        pollfd p{listener_, POLLIN, 0};
        // Gives up after 10 s without a client; otherwise the destructor would wait forever for a
        // test that never connected.
        if (::poll(&p, 1, 10'000) <= 0) return;
        const int socket = ::accept(listener_, nullptr, nullptr);
        // Bounds each read from the socket at 5 s, in the handshake as well, in case the client
        // connects and then says nothing.
        timeval limit{5, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, socket);
        // The result is 1 only for a completed handshake. A client that rejects the certificate
        // breaks off before that, and answered_ stays false.
        if (SSL_accept(ssl) == 1) {
            char request[4096];
            SSL_read(ssl, request, sizeof request);
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            answered_ = SSL_write(ssl, reply.data(), static_cast<int>(reply.size())) > 0;
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(socket);
    }

    EVP_PKEY* key_ = nullptr;
    X509* cert_ = nullptr;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    // Written by the server thread and read by the test while that thread may still be running.
    std::atomic<bool> answered_{false};
    std::thread thread_;
};

// Both ends are checked: the client must report the certificate as the cause, and the server must
// not have got as far as sending an answer.
TEST(HttpClient, CertificatesAreChecked) {
    SelfSignedServer server;
    fetch::HttpClient client(quick_settings());
    auto answer = client.get_text(server.origin() + "/latest.json", 100);
    ASSERT_FALSE(answer) << answer->body;
    EXPECT_EQ(answer.error().kind, fetch::HttpError::Kind::Failed);
    EXPECT_NE(answer.error().text.find("certificate"), std::string::npos) << answer.error().text;
    EXPECT_FALSE(server.answered());
}

}  // namespace
