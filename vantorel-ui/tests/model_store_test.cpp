/*
 * Runs the model store against a local HTTP server and checks three things: the pack states it
 * reports, the files it leaves on disk and the requests the server recorded. Each test describes
 * its packs by file sizes, and a rig builds the bytes, the server and the store from them.
 * Downloads run on the store's own worker, so tests poll for a state instead of expecting it right
 * after a call. Handlers hold back, stall or pace replies to make a passing state last long enough
 * to be seen. They are set before the first download starts, because the server reads them while
 * it answers.
 */
#include "vantorel/ui/online/model_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "model_server.hpp"
#include "vantorel/testing/http_server.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::ui_test {
namespace {

namespace store = ui::model_store;
using Clock = std::chrono::steady_clock;
using Kind = store::PackState::Kind;
using namespace std::chrono_literals;
using testing::HttpServer;

// The origin goes into the caller's string and the source takes its host from there, so the text
// lives as long as that string. Pass one that outlives the store built from the source.
store::Source source_of(const HttpServer& server, const TestPacks& packs, std::string& host) {
    host = server.origin();
    store::Source s;
    s.host = host;
    s.packs = packs.packs;
    // These limits are seconds long: a test that stalls a reply has to release, remove or stop it
    // before they run out.
    s.http.connect_timeout = 2s;
    s.http.head_timeout = 5s;
    s.http.idle_timeout = 5s;
    return s;
}

// Polls every 2 ms and reports a timeout as false, so callers assert on the result. Handlers also
// use it to hold a reply, where the limit keeps a failed test from blocking the server for good.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit = 10s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return done();
}

// The store's packs in a folder of the test's own, on a server of its own.
struct StoreRig {
    // Member order matters: the store is built last, from the server's origin, the packs and
    // `host`, which must already be constructed when source_of() assigns to it.
    TestPacks packs;
    TempDir dir{"vantorel-store"};
    fs::path models = dir / "models";
    std::function<HttpReply(const HttpRequest&)> handler;
    HttpServer server;
    std::string host;
    store::ModelStore store;

    // The server looks at `handler` on each request, so a test can set it after construction;
    // while it is empty, the packs are served plainly.
    explicit StoreRig(const std::vector<TestPacks::Spec>& specs)
        : packs(specs),
          server([this](const HttpRequest& r) { return handler ? handler(r) : packs.serve(r); }),
          store(source_of(server, packs, host)) {}
    // Ends the worker while the server, the host text and the packs it uses still exist.
    ~StoreRig() { store.stop(); }

    // Counts packs, as state() does, whereas put(), file() and side() count files across all
    // packs: with a of two files and b of one, b's file is model 2 but its pack is 1.
    const ui::model_catalog::ModelPack& pack(std::size_t i) const { return packs.packs.at(i); }
    store::PackState state(std::size_t i) const { return store.pack_state(models, pack(i)); }
    void start(std::initializer_list<std::string_view> ids) {
        store::start_downloads(store, models, std::vector<std::string_view>(ids));
    }
    // True says only that no worker runs, not that anything was installed; check the state
    // afterwards.
    bool settled() {
        return wait_until([&] { return !store.running(); });
    }
    std::size_t requests_for(const fs::path& name) const {
        std::size_t n = 0;
        // The leading slash makes the whole file name match, not just the end of a longer one.
        for (const HttpRequest& r : server.requests()) n += r.target.ends_with("/" + name.string()) ? 1 : 0;
        return n;
    }
    // Writes the first `length` bytes under the final name; fewer than the model's size makes a
    // file of the wrong length.
    void put(std::size_t model, std::uint64_t length) {
        fs::create_directories(models);
        write_file(models / packs.models.at(model).file.file, packs.models.at(model).bytes.substr(0, length));
    }
    fs::path file(std::size_t model) const { return models / packs.models.at(model).file.file; }
    fs::path side(std::size_t model) const { return models / (std::string(packs.models.at(model).file.file) + ".part"); }
};

TEST(ModelStore, QueuingTwiceOrWhileDownloadingChangesNothingAndAnInstalledPackStartsNoWorker) {
    StoreRig rig({{"a", {200'000}}, {"b", {1000}}, {"c", {500}}});
    std::atomic<bool> release{false};
    // Only a's reply waits, which keeps a downloading and b queued behind it during the calls
    // below.
    rig.handler = [&](const HttpRequest& r) {
        if (r.target.ends_with("/a-0.bin")) wait_until([&] { return release.load(); }, 8s);
        return rig.packs.serve(r);
    };
    // An installed pack: no worker, no request.
    rig.put(2, 500);
    rig.start({"c"});
    EXPECT_FALSE(rig.store.running());
    EXPECT_EQ(rig.state(2).kind, Kind::Installed);

    rig.start({"a", "a", "unknown"});
    ASSERT_TRUE(wait_until([&] { return rig.state(0).kind == Kind::Downloading; }));
    rig.start({"a", "b", "b"});
    rig.start({"b"});
    EXPECT_EQ(rig.state(0).kind, Kind::Downloading);
    // The reply is still held, so no byte of the body has come.
    EXPECT_EQ(rig.state(0).fraction, 0.0f);
    EXPECT_EQ(rig.state(1).kind, Kind::Queued);
    release = true;
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.state(0).kind, Kind::Installed);
    EXPECT_EQ(rig.state(1).kind, Kind::Installed);
    EXPECT_EQ(read_file(rig.file(0)), rig.packs.models[0].bytes);
    // One request each, despite the repeated ids, shows that duplicates were dropped and not
    // fetched again.
    EXPECT_EQ(rig.requests_for("a-0.bin"), 1u);
    EXPECT_EQ(rig.requests_for("b-0.bin"), 1u);
    EXPECT_EQ(rig.requests_for("c-0.bin"), 0u);
}

TEST(ModelStore, OneFileOfTheWrongLengthIsTheOnlyOneFetchedAndTheFractionWaitsForProgress) {
    StoreRig rig({{"p", {40'000, 300'000}}});
    std::atomic<bool> release{false};
    rig.handler = [&](const HttpRequest& r) {
        wait_until([&] { return release.load(); }, 8s);
        return rig.packs.serve(r);
    };
    rig.put(0, 40'000);
    rig.put(1, 1000);  // a final file of the wrong length (no side file to resume from)
    EXPECT_EQ(rig.state(0).kind, Kind::Missing);
    rig.start({"p"});
    ASSERT_TRUE(wait_until([&] { return rig.server.requests().size() == 1; }));
    // The present file's share shows only once bytes of the other arrive.
    EXPECT_EQ(rig.state(0), (store::PackState{Kind::Downloading, 0.0f, {}}));
    release = true;
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.state(0).kind, Kind::Installed);
    EXPECT_EQ(rig.requests_for("p-0.bin"), 0u);
    EXPECT_EQ(rig.requests_for("p-1.bin"), 1u);
    EXPECT_EQ(read_file(rig.file(1)), rig.packs.models[1].bytes);
}

TEST(ModelStore, TheFractionCountsPresentFilesOnceProgressComes) {
    StoreRig rig({{"p", {100'000, 100'000}}});
    rig.handler = [&](const HttpRequest& r) {
        HttpReply reply = rig.packs.serve(r);
        reply.stall_after = 50'000;
        return reply;
    };
    rig.put(0, 100'000);
    rig.start({"p"});
    // 100,000 bytes present and 50,000 received of 200,000 make 0.75, which a float holds exactly,
    // so the next line can compare for equality.
    ASSERT_TRUE(wait_until([&] { return rig.state(0).fraction >= 0.75f; }));
    EXPECT_EQ(rig.state(0), (store::PackState{Kind::Downloading, 0.75f, {}}));
    // The reply has stalled for good; removing the pack is what lets the worker end.
    rig.store.remove_pack(rig.models, "p");
    ASSERT_TRUE(rig.settled());
}

TEST(ModelStore, TheQueuedSecondPackRemovedWhileTheFirstRuns) {
    StoreRig rig({{"a", {100'000}}, {"b", {1000}}});
    std::atomic<bool> release{false};
    rig.handler = [&](const HttpRequest& r) {
        wait_until([&] { return release.load(); }, 8s);
        return rig.packs.serve(r);
    };
    rig.start({"a", "b"});
    ASSERT_TRUE(wait_until([&] { return rig.state(0).kind == Kind::Downloading; }));
    EXPECT_EQ(rig.state(1).kind, Kind::Queued);
    rig.store.remove_pack(rig.models, "b");
    EXPECT_EQ(rig.state(1).kind, Kind::Missing);
    EXPECT_EQ(rig.state(0).kind, Kind::Downloading);
    release = true;
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.state(0).kind, Kind::Installed);
    EXPECT_EQ(rig.state(1).kind, Kind::Missing);
    EXPECT_EQ(rig.requests_for("b-0.bin"), 0u);
}

TEST(ModelStore, TheRunningPackRemovedRecordsNoFailureDeletesItsFilesAndTheNextStarts) {
    // The first file arrives whole, the second stalls half-way.
    StoreRig rig({{"a", {30'000, 200'000}}, {"b", {2000}}});
    rig.handler = [&](const HttpRequest& r) {
        HttpReply reply = rig.packs.serve(r);
        if (r.target.ends_with("/a-1.bin")) reply.stall_after = 100'000;
        return reply;
    };
    rig.start({"a", "b"});
    // Exactly 100,000 bytes means the second file has reached its stall, so the first is finished
    // and has its final name.
    ASSERT_TRUE(wait_until([&] { return fs::exists(rig.side(1)) && fs::file_size(rig.side(1)) == 100'000; }));
    EXPECT_TRUE(fs::exists(rig.file(0)));
    const float expected = 130'000.0f / 230'000.0f;
    EXPECT_NEAR(rig.state(0).fraction, expected, 1e-6);
    rig.store.remove_pack(rig.models, "a");
    ASSERT_TRUE(wait_until([&] { return rig.state(1).kind == Kind::Installed; }));
    ASSERT_TRUE(rig.settled());
    // Equality with a default state covers the kind, the fraction and the error text, so a removal
    // recorded as a failure would show here.
    EXPECT_EQ(rig.state(0), store::PackState{});
    for (std::size_t m : {0u, 1u}) {
        EXPECT_FALSE(fs::exists(rig.file(m))) << m;
        EXPECT_FALSE(fs::exists(rig.side(m))) << m;
    }
}

TEST(ModelStore, AFailureInTheSecondFileKeepsTheFirstAndTryAgainFetchesOnlyTheMissingOne) {
    StoreRig rig({{"p", {20'000, 30'000}}});
    // No digest for the second file: it fails at once, without a request.
    std::vector<ui::model_catalog::ModelFile>& files = rig.packs.files[0];
    // The pack's span points into this vector, so the change reaches the store's catalogue. Change
    // elements only, and only while no worker runs: growing the vector would leave the span
    // dangling.
    files[1].sha256 = "";
    // No UI context is attached: nothing is asked to repaint and the downloads still run.
    rig.start({"p"});
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.state(0), (store::PackState{Kind::Failed, 0.0f,
                                              "This model cannot be downloaded in this build: its checksum is not known."}));
    EXPECT_EQ(read_file(rig.file(0)), rig.packs.models[0].bytes);
    files[1].sha256 = rig.packs.models[1].digest;
    rig.start({"p"});
    // The worker may already be at any later stage, so the check rules out just the old failure.
    EXPECT_NE(rig.state(0).kind, Kind::Failed);  // the error is forgotten once queued
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.state(0).kind, Kind::Installed);
    EXPECT_EQ(rig.requests_for("p-0.bin"), 1u);
    EXPECT_EQ(rig.requests_for("p-1.bin"), 1u);
}

TEST(ModelStore, RepaintsAtMostEveryTwoHundredMillisecondsBesidesEachPacksStartAndEnd) {
    // 2,621,440 bytes sent as 40 blocks with 20 ms pauses take about 800 ms.
    StoreRig rig({{"p", {64 * 1024 * 40}}});
    rig.handler = [&](const HttpRequest& r) {
        HttpReply reply = rig.packs.serve(r);
        reply.pace_block = 64 * 1024;
        reply.pace_pause = 20ms;
        return reply;
    };
    std::mutex mutex;
    std::vector<Clock::time_point> wakes;
    // Called from the thread that queues as well as from the worker, hence the lock.
    rig.store.attach_context([&] {
        std::lock_guard lock(mutex);
        wakes.push_back(Clock::now());
    });
    rig.store.attach_context([] { FAIL() << "a second context replaced the first"; });
    const auto began = Clock::now();
    rig.start({"p"});
    ASSERT_TRUE(rig.settled());
    const auto took = Clock::now() - began;
    EXPECT_EQ(rig.state(0).kind, Kind::Installed);
    std::lock_guard lock(mutex);
    // start_downloads, the pack's start, its end and the worker's end, plus the progress repaints.
    const auto progress_limit = static_cast<std::size_t>(took / 200ms) + 1;
    EXPECT_GE(wakes.size(), 4u + 2u) << "the 800 ms transfer asked for progress repaints";
    EXPECT_LE(wakes.size(), 4u + progress_limit);
    // Between the pack's start (second) and its end (second to last), wakes lie 200 ms apart.
    for (std::size_t i = 2; i + 2 < wakes.size(); ++i)
        EXPECT_GE(wakes[i] - wakes[i - 1], 199ms) << i;
}

TEST(ModelStore, QueuingAndRemovingInALoopNeverLeavesAQueueWithoutAWorker) {
    StoreRig rig({{"a", {3000}}, {"b", {2000}}, {"c", {1000}}});
    for (int round = 0; round < 150; ++round) {
        // The id repeats every three rounds and the removal every two, so each pack is sometimes
        // removed and sometimes left to run: a is removed in round 0 and kept in round 3.
        const std::string_view id = round % 3 == 0 ? "a" : round % 3 == 1 ? "b" : "c";
        rig.start({id});
        if (round % 2 == 0) rig.store.remove_pack(rig.models, id);
        if (round % 5 == 0) std::this_thread::sleep_for(1ms);
        for (std::size_t i = 0; i < 3; ++i) {
            // Read before the state. Only this thread queues, so no worker first and a queued pack
            // after means a stranded queue. In the other order the worker could finish the pack
            // between the two reads and fail the test wrongly.
            const bool running = rig.store.running();
            if (rig.state(i).kind == Kind::Queued) {
                ASSERT_TRUE(running) << round << " " << i;
            }
        }
    }
    ASSERT_TRUE(rig.settled());
    for (std::size_t i = 0; i < 3; ++i) {
        const Kind kind = rig.state(i).kind;
        EXPECT_TRUE(kind == Kind::Installed || kind == Kind::Missing) << i;
        EXPECT_FALSE(fs::exists(rig.side(i))) << i;
    }
}

TEST(ModelStore, RemovingWhileALargeFileIsHashedLeavesNoFinalFile) {
    StoreRig rig({{"big", {64 * 1000 * 1000}}});
    // 64 MB take long enough to hash for the removal to land in the middle.
    rig.start({"big"});
    const std::uint64_t size = rig.packs.models[0].bytes.size();
    // The whole side file is there: the worker now hashes it.
    ASSERT_TRUE(wait_until([&] {
        // The file may not exist yet; the error_code overload then returns the largest value,
        // which cannot equal the size, instead of throwing.
        std::error_code ec;
        return fs::file_size(rig.side(0), ec) == size;
    }, 30s));
    rig.store.remove_pack(rig.models, "big");
    ASSERT_TRUE(wait_until([&] { return !rig.store.running(); }, 30s));
    EXPECT_FALSE(fs::exists(rig.file(0)));
    EXPECT_FALSE(fs::exists(rig.side(0)));
    EXPECT_EQ(rig.state(0), store::PackState{});
}

TEST(ModelStore, StoppingMidTransferKeepsTheSideFileAndTheNextRunResumesFromIt) {
    StoreRig rig({{"p", {300'000}}});
    rig.handler = [&](const HttpRequest& r) {
        HttpReply reply = rig.packs.serve(r);
        // Only a request without a range stalls, so the resumed one runs to its end.
        if (!r.header("range")) reply.stall_after = 120'000;
        return reply;
    };
    rig.start({"p"});
    ASSERT_TRUE(wait_until([&] {
        std::error_code ec;
        return fs::file_size(rig.side(0), ec) == 120'000;
    }));
    const auto began = Clock::now();
    rig.store.stop();
    // Well under the 5 s idle timeout, so stop() has to interrupt the stalled read instead of
    // waiting it out.
    EXPECT_LT(Clock::now() - began, 2s);
    EXPECT_FALSE(rig.store.running());
    EXPECT_EQ(fs::file_size(rig.side(0)), 120'000u);
    EXPECT_EQ(rig.state(0), store::PackState{});
    // A stopped store takes nothing more; a new one resumes.
    rig.start({"p"});
    EXPECT_FALSE(rig.store.running());
    std::string host;
    store::ModelStore next(source_of(rig.server, rig.packs, host));
    store::start_downloads(next, rig.models, std::vector<std::string_view>{"p"});
    ASSERT_TRUE(wait_until([&] { return !next.running(); }));
    EXPECT_EQ(next.pack_state(rig.models, rig.pack(0)).kind, Kind::Installed);
    const auto requests = rig.server.requests();
    // The first transfer and the resumed one; the start on the stopped store sent nothing.
    ASSERT_EQ(requests.size(), 2u);
    // The offset is the length of the side file that was kept.
    EXPECT_EQ(requests[1].header("range"), "bytes=120000-");
}

}  // namespace
}  // namespace vantorel::ui_test
