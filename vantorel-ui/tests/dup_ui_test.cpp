/*
 * Checks the search for duplicate photos at three levels: the plain functions that divide work and
 * decide what is kept, the scan worker run directly on the test's thread, and the Duplicates view
 * driven through real App frames. The scan and view tests make picture files from seeds, import
 * them into a catalog on disk and read the outcome back from it with SQL of their own. In the view
 * tests the first frame starts the scan, so frames have to be drawn until its result has arrived
 * before anything can be clicked. Clicks land on positions that helpers work out again from the
 * view's layout constants and the current font and style, so a change of layout has to be followed
 * there.
 */
#include "vantorel/ui/views/review/dup_ui.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library_undo_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/codecs/decode/dhash.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace du = ui::views::dup_ui;
using catalog::DuplicateGroup;
using catalog::DuplicateKind;
using Ids = std::vector<std::int64_t>;
using testing_text::frame_text;
using testing_text::without_spaces;

// ---- Pure functions ----

TEST(DupSplitRuns, AtMostFourRunsOfEqualLengthTheLastShorter) {
    struct Case {
        std::size_t n;
        std::vector<std::size_t> runs;
    };
    // The run length is n / 4 rounded up, and the last run takes what is left: 10 items give a
    // length of 3 and so 3, 3, 3, 1. Rounding up can also leave fewer than four runs: 9 items fill
    // three runs of 3.
    const Case cases[] = {{0, {}},        {1, {1}},          {3, {1, 1, 1}}, {4, {1, 1, 1, 1}},
                          {5, {2, 2, 1}}, {8, {2, 2, 2, 2}}, {9, {3, 3, 3}}, {10, {3, 3, 3, 1}}};
    for (const Case& c : cases) {
        std::vector<du::WorkItem> items;
        for (std::size_t i = 0; i < c.n; ++i) items.emplace_back(static_cast<std::int64_t>(i + 1), "x");
        const auto runs = du::split_runs(items);
        std::vector<std::size_t> lengths;
        std::size_t next = 0;
        for (const auto& run : runs) {
            lengths.push_back(run.size());
            // Comparing addresses, not values, shows that a run is a view into the items: nothing
            // is copied, so the items must outlive their runs.
            EXPECT_EQ(run.data(), items.data() + next) << c.n << ": consecutive, in order";
            next += run.size();
        }
        EXPECT_EQ(lengths, c.runs) << c.n;
    }
}

TEST(DupLetGoIds, EachGroupsIdsOutsideItsKeepSetInGroupOrder) {
    const DuplicateGroup a{DuplicateKind::Exact, {3, 1, 2}, 1};
    const DuplicateGroup b{DuplicateKind::Near, {7, 5}, 7};
    const DuplicateGroup c{DuplicateKind::Near, {9, 8}, 9};
    const DuplicateGroup d{DuplicateKind::Near, {11, 10}, 11};
    // Keyed by the smallest id: 1, 5, 8; d has none, c an empty set.
    const std::map<std::int64_t, std::set<std::int64_t>> keep = {{1, {1}}, {5, {5, 7}}, {8, {}}};
    const DuplicateGroup* groups[] = {&a, &b, &c, &d};
    // Group a keeps 1, so 3 and 2 go, in the order of its ids and not sorted. Group b keeps both
    // of its photos. An empty keep set (c) and a missing one (d) let nothing go, so a group
    // without a choice never loses its photos.
    EXPECT_EQ(du::let_go_ids(groups, keep), (Ids{3, 2}));
    // A group without ids has no smallest id; its key is 0 instead of a read past the end.
    EXPECT_EQ(du::group_key(DuplicateGroup{DuplicateKind::Exact, {}, 0}), 0);
    EXPECT_EQ(du::group_key(a), 1);
}

TEST(DupCompareRequest, TheKeeperIsComparedAndOpened) {
    struct Case {
        Ids ids;
        std::int64_t keeper;
        Ids want;
    };
    // The request holds at most four ids. A keeper among the first four leaves them as they are
    // (keeper 3 gives 1, 2, 3, 4); a keeper further back takes the fourth place (keeper 6 gives 1,
    // 2, 3, 6), so the photo to open is part of the comparison.
    const Case cases[] = {
        {{1, 2, 3}, 2, {1, 2, 3}},
        {{1, 2, 3, 4, 5, 6}, 3, {1, 2, 3, 4}},
        {{1, 2, 3, 4, 5, 6}, 6, {1, 2, 3, 6}},
        {{1, 2, 3, 4, 5}, 5, {1, 2, 3, 5}},
    };
    for (const Case& c : cases) {
        const du::CompareRequest r = du::compare_request({DuplicateKind::Exact, c.ids, c.keeper});
        EXPECT_EQ(r.ids, c.want) << c.keeper;
        EXPECT_EQ(r.open, c.keeper);
    }
}

TEST(DupFolderLine, TheLastTwoPartsOfTheFolder) {
    // Both kinds of slash separate parts, whatever the platform, since "a/b\c" mixes them. A
    // leading slash has an empty part before it, which is why "/Photos" becomes " / Photos" while
    // "Photos" stays alone.
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\Photos\\2024\\Trip", "2024 / Trip"}, {"/home/anna/Pictures", "anna / Pictures"},
        {"Photos", "Photos"},                      {"/Photos", " / Photos"},
        {"a/b\\c", "b / c"},                       {"", ""},
    };
    for (const auto& [folder, want] : cases) EXPECT_EQ(du::folder_line(folder), want) << folder;
}

TEST(DupToggleKeep, TheLastKeptPhotoOfAGroupStaysKept) {
    du::DuplicatesState st = du::DuplicatesState::new_();
    st.keep[1] = {1};
    // Photo 1 is the one kept photo of group 1, so this toggle is refused; the same call further
    // down succeeds because photo 2 is kept by then.
    du::toggle_keep(st, 1, 1);
    EXPECT_EQ(st.keep[1], (std::set<std::int64_t>{1}));
    du::toggle_keep(st, 1, 2);
    EXPECT_EQ(st.keep[1], (std::set<std::int64_t>{1, 2}));
    du::toggle_keep(st, 1, 1);
    EXPECT_EQ(st.keep[1], (std::set<std::int64_t>{2}));
    // Group 4 has no keep set yet: the toggle makes one that holds just photo 5.
    du::toggle_keep(st, 4, 5);
    EXPECT_EQ(st.keep[4], (std::set<std::int64_t>{5}));
}

// ---- Photo files ----

// A w x h JPEG of 8 x 8 blocks of grey levels drawn from the seed, lifted by `lift`: the same seed
// with another lift is the same picture a little brighter (other bytes, the same look).
void write_blocks(const fs::path& path, std::uint32_t seed, int lift = 0, std::uint32_t w = 320, std::uint32_t h = 240) {
    std::vector<std::uint8_t> levels(64);
    // The arithmetic is unsigned 32-bit and wraps by definition, so a seed gives the same 64
    // levels on each run and platform.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& l : levels) {
        state = state * 1664525u + 1013904223u;
        // The top eight bits modulo 190, plus 30, give levels from 30 to 219. A lift of up to 36
        // therefore stays below the clamp and keeps the differences between the blocks intact.
        l = static_cast<std::uint8_t>(30 + (state >> 24) % 190);
    }
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // The pixel's block is row y * 8 / h, column x * 8 / w: at 320 x 240 a block is 40 x
            // 30 pixels, so x = 100, y = 70 falls in column 2 of row 2, level 18. The sum is an
            // int, so a lift cannot wrap round before it is clamped.
            const int v = std::clamp(levels[(y * 8 / h) * 8 + x * 8 / w] + lift, 0, 255);
            const auto c = static_cast<std::uint8_t>(v);
            // Blue is the complement of the level, so the pixels are not neutral grey: level 30
            // becomes 30, 30, 225.
            rgba.insert(rgba.end(), {c, c, static_cast<std::uint8_t>(255 - c), 255});
        }
    // A failed ASSERT leaves only this function; the caller goes on without the file.
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, rgba, ExportOptions()));
}

// A catalog of the files the test writes, imported in the order named.
struct DupLibrary {
    Library lib;
    // From file name to photo id, filled by add(); tests name photos by file and never assume an
    // id.
    std::map<std::string, std::int64_t> id;

    // Each entry: file name and how to make it: a seed ("s3"), a brighter copy ("s3+4") or a byte
    // copy of a file named before ("=a.jpg"); "text" writes a text file.
    void add(const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<fs::path> paths;
        for (const auto& [name, how] : files) {
            const fs::path path = lib.photos / name;
            // The source is read from the photos folder, so it has to stand earlier in the list or
            // come from an earlier add().
            if (how.starts_with("=")) fs::copy_file(lib.photos / how.substr(1), path);
            else if (how == "text") std::ofstream(path) << "notes, not a picture\n";
            else {
                // For "s4+6" the plus is at 2, so substr(1, 2) yields "4+"; stoul stops at the
                // plus and reads seed 4, and the rest gives lift 6. Without a plus the count is
                // npos, which takes the whole remainder as the seed.
                const auto plus = how.find('+');
                write_blocks(path, static_cast<std::uint32_t>(std::stoul(how.substr(1, plus))),
                             plus == std::string::npos ? 0 : std::stoi(how.substr(plus + 1)));
            }
            // canonical() needs the file to exist, so it comes after the writing; it also resolves
            // links in the path of the test folder.
            paths.push_back(fs::canonical(path));
        }
        auto cat = catalog::Catalog::open(lib.catalog);
        ASSERT_TRUE(cat);
        auto report = catalog::import::import_files(*cat, paths);
        ASSERT_TRUE(report);
        // The loop below pairs names with new ids by position, which works only if each file was
        // added; a skipped one would shift the ids after it.
        ASSERT_EQ(report->added.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) id[files[i].first] = report->added[i];
    }
    // Writes to the catalog file directly, past the App, which learns of the change only when it
    // reads the catalog again.
    void sql(const std::string& text) { exec_sql(lib.catalog, text); }
    // The stored dhash of the photo: "NULL" when none.
    std::string dhash(const std::string& name) {
        // Uses a connection of its own, so it sees what a scan has really committed and can be
        // called while an App has the catalog open.
        sqlite3* db = nullptr;
        sqlite3_open(lib.catalog.c_str(), &db);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT dhash FROM photo WHERE id = ?1", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, id.at(name));
        // Three outcomes besides a hash must stay apart: no such row, NULL for a photo still to be
        // hashed, and the empty text for one that cannot be.
        std::string out = "<no row>";
        if (sqlite3_step(s) == SQLITE_ROW)
            out = sqlite3_column_type(s, 0) == SQLITE_NULL ? "NULL"
                                                           : reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        // The text pointer belongs to the statement and ends with it; by now the value has been
        // copied into the string.
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    }
};

// The form of a stored hash: exactly 16 lowercase hex digits. Neither the empty text nor "NULL"
// passes, so this also tells a hashed photo from the other two states.
bool is_hex16(const std::string& s) {
    return s.size() == 16 && std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One scan run on this thread through its channel: the message, the counters.
struct ScanRun {
    // Two levels: an empty optional means the worker sent nothing, while a message that is itself
    // an error means the scan ran and reported a failure. Tests check the outer one first.
    std::optional<du::DupScanResult> message;
    std::size_t done = 0, total = 0;
};
ScanRun run_scan(const fs::path& catalog, const du::HashFile& hash) {
    auto [tx, rx] = ui::channel<du::DupScanResult>();
    auto done = std::make_shared<std::atomic<std::size_t>>(0);
    auto total = std::make_shared<std::atomic<std::size_t>>(0);
    // Called directly and not on a thread of its own, so on return the message waits in the
    // channel and the counters are final; try_recv needs no waiting. The receiver lives in this
    // function, so the worker always finds it.
    du::scan_worker(tx, catalog, done, total, hash);
    ScanRun out;
    out.message = rx.try_recv();
    EXPECT_FALSE(rx.try_recv()) << "exactly one message";
    out.done = done->load();
    out.total = total->load();
    return out;
}

// codecs::dhash_file, recording the thread of each path.
struct RecordingHash {
    // The hashing threads write to the map at the same time. Tests read it without the lock, but
    // only after run_scan has returned.
    std::mutex mutex;
    std::map<std::string, std::thread::id> thread_of;
    // The returned function holds a pointer to this object, which must therefore outlive the scan
    // that calls it.
    du::HashFile fn() {
        return [this](const fs::path& path) {
            {
                std::lock_guard lock(mutex);
                thread_of[path.filename().string()] = std::this_thread::get_id();
            }
            // Hashing happens outside the lock; inside it the runs would wait for each other
            // instead of working side by side.
            return codecs::dhash_file(path);
        };
    }
};

// ---- The scan ----

TEST(DupScan, FivePhotosAreHashedInRunsOfTwoTwoAndOneOnThreeThreads) {
    DupLibrary d;
    d.add({{"a.jpg", "s1"}, {"b.jpg", "s2"}, {"c.jpg", "s3"}, {"d.jpg", "s4"}, {"e.jpg", "s5"}});
    RecordingHash rec;
    const ScanRun run = run_scan(d.lib.catalog, rec.fn());
    ASSERT_TRUE(run.message && *run.message) << (run.message ? run.message->error() : "no message");
    EXPECT_EQ(run.done, 5u);
    EXPECT_EQ(run.total, 5u);
    const auto& t = rec.thread_of;
    ASSERT_EQ(t.size(), 5u);
    // Five photos make runs of ceil(5 / 4) = 2: a b, c d, and e alone. Photos of one run share a
    // thread.
    EXPECT_EQ(t.at("a.jpg"), t.at("b.jpg"));
    EXPECT_EQ(t.at("c.jpg"), t.at("d.jpg"));
    // The test's own thread, which runs the worker, is in the set too: four different ids mean
    // three hashing threads, none of them the worker's.
    const std::set<std::thread::id> threads{t.at("a.jpg"), t.at("c.jpg"), t.at("e.jpg"), std::this_thread::get_id()};
    EXPECT_EQ(threads.size(), 4u) << "three hashing threads besides the worker";
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) {
        EXPECT_TRUE(is_hex16(d.dhash(name))) << name << ": " << d.dhash(name);
        EXPECT_EQ(d.dhash(name), *codecs::dhash_file(d.lib.photos / name)) << name;
    }
    // No duplicates among five different pictures: two empty lists.
    EXPECT_TRUE((*run.message)->groups.empty());
    // The result carries records only for photos in a group, so it has none here although the
    // catalog holds five.
    EXPECT_TRUE((*run.message)->photos.empty());
}

TEST(DupScan, AllHashedMeansNothingToCountAndNoThread) {
    DupLibrary d;
    d.add({{"a.jpg", "s1"}, {"b.jpg", "=a.jpg"}});
    // With no NULL left there is nothing to hash, whatever the stored values are.
    d.sql("UPDATE photo SET dhash = '00ff00ff00ff00ff'");
    // Atomic because the scan may call the hash function from several threads at once.
    std::atomic<int> calls = 0;
    const ScanRun run = run_scan(d.lib.catalog, [&](const fs::path& p) {
        ++calls;
        return codecs::dhash_file(p);
    });
    ASSERT_TRUE(run.message && *run.message);
    EXPECT_EQ(run.total, 0u);
    EXPECT_EQ(run.done, 0u);
    EXPECT_EQ(calls.load(), 0);
    // The byte copies make one "Same file" group, with both records.
    ASSERT_EQ((*run.message)->groups.size(), 1u);
    // The two photos also share a dhash, yet they appear once, as an exact group and not as a near
    // one as well. With nothing to prefer between them the first photo is the keeper.
    EXPECT_EQ((*run.message)->groups[0], (DuplicateGroup{DuplicateKind::Exact, {d.id["a.jpg"], d.id["b.jpg"]}, d.id["a.jpg"]}));
    EXPECT_EQ((*run.message)->photos.size(), 2u);
}

TEST(DupScan, ANonPictureGetsTheEmptyTextAMissingFileNothingUntilItIsBack) {
    DupLibrary d;
    d.add({{"a.jpg", "s1"}, {"notes.jpg", "text"}, {"away.jpg", "s2"}});
    // Moved away only after the import, which needs the file in its place; the catalog still
    // points to the old path.
    fs::rename(d.lib.photos / "away.jpg", d.lib.dir / "away.jpg");
    RecordingHash rec;
    ScanRun run = run_scan(d.lib.catalog, rec.fn());
    ASSERT_TRUE(run.message && *run.message);
    // The counter covers photos that were tried, including the two without a hash, so progress
    // reaches its total.
    EXPECT_EQ(run.done, 3u);
    EXPECT_TRUE(is_hex16(d.dhash("a.jpg")));
    // The empty text records that the file was read and is no picture. It is not NULL, so later
    // scans leave the photo alone, as the total of 1 in the second scan shows.
    EXPECT_EQ(d.dhash("notes.jpg"), "");
    EXPECT_EQ(d.dhash("away.jpg"), "NULL") << "not readable now: tried again later";

    // The recorder is used for several scans; without clearing it, names from the scan before
    // would count as hashed again.
    rec.thread_of.clear();
    run = run_scan(d.lib.catalog, rec.fn());
    EXPECT_EQ(run.total, 1u);
    EXPECT_EQ(rec.thread_of.count("away.jpg"), 1u);
    EXPECT_EQ(d.dhash("away.jpg"), "NULL");

    fs::rename(d.lib.dir / "away.jpg", d.lib.photos / "away.jpg");
    rec.thread_of.clear();
    run = run_scan(d.lib.catalog, rec.fn());
    EXPECT_EQ(run.total, 1u) << "only the photo that is back";
    EXPECT_EQ(rec.thread_of.size(), 1u);
    EXPECT_TRUE(is_hex16(d.dhash("away.jpg")));
    run = run_scan(d.lib.catalog, rec.fn());
    EXPECT_EQ(run.total, 0u) << "every photo hashed once";
}

TEST(DupScan, ARunThatThrowsLeavesItsPhotosForTheNextScanTheOthersAreStored) {
    DupLibrary d;
    d.add({{"a.jpg", "s1"}, {"b.jpg", "s2"}, {"c.jpg", "s3"}, {"d.jpg", "s4"}, {"e.jpg", "s5"}});
    // The return type has to be written out: the throwing path gives the compiler nothing to
    // deduce, and the result must be the type HashFile expects.
    const ScanRun run = run_scan(d.lib.catalog, [](const fs::path& p) -> std::expected<std::string, codecs::CodecError> {
        if (p.filename() == "d.jpg") throw std::runtime_error("decoder crashed");
        return codecs::dhash_file(p);
    });
    ASSERT_TRUE(run.message && *run.message) << "the result arrives";
    // The runs: a b | c d | e; the second threw after c.
    for (const char* name : {"a.jpg", "b.jpg", "e.jpg"}) EXPECT_TRUE(is_hex16(d.dhash(name))) << name;
    // c was hashed before d threw, but its value is lost with the run: the values of a run are
    // kept only when the whole run completes. NULL makes both photos candidates for the next scan.
    EXPECT_EQ(d.dhash("c.jpg"), "NULL");
    EXPECT_EQ(d.dhash("d.jpg"), "NULL");
}

TEST(DupScan, ACatalogOfANewerVersionGivesItsErrorAndStoresNothing) {
    DupLibrary d;
    d.add({{"a.jpg", "s1"}});
    // A step far above those this program knows makes the catalog look as if a newer program had
    // written it.
    d.sql("INSERT INTO migration(module, step, at) VALUES ('catalog', 9999, 0)");
    const ScanRun run = run_scan(d.lib.catalog, codecs::dhash_file);
    // The worker must send its error instead of just ending; otherwise the view would wait for a
    // result for ever.
    ASSERT_TRUE(run.message);
    ASSERT_FALSE(*run.message);
    EXPECT_TRUE(run.message->error().starts_with("catalog version ")) << run.message->error();
    EXPECT_TRUE(run.message->error().ends_with(" is newer than supported")) << run.message->error();
    EXPECT_EQ(d.dhash("a.jpg"), "NULL");
}

// ---- The view ----

constexpr std::uint32_t kW = 1280, kH = 800;
constexpr float kHeaderTop = ui::views::kTopBarHeight + du::kMargin;

// An App showing Duplicates over the files, its frames running App::ui_frame.
struct DupApp {
    // Declared before the App, so it is destroyed after it: the App ends its work on the catalog
    // while the library is still there.
    DupLibrary d;
    testing::UiHarness& harness;
    std::unique_ptr<ui::App> app;

    DupApp(testing::UiHarness& h, const std::vector<std::pair<std::string, std::string>>& files,
           const std::function<void(DupApp&)>& before = {})
        : harness(h) {
        d.add(files);
        // Runs between the import and the making of the App, so its changes are in place before
        // the first scan. The App pointer is still null at this point; a callback may use only
        // `d`.
        if (before) before(*this);
        auto o = d.lib.options();
        o.view = ui::ViewMode::Duplicates;
        auto made = make_app(harness, o);
        EXPECT_TRUE(made);
        app = std::move(*made);
        // The body holds `this`, so a DupApp must stay where it was built, and no frame may be
        // drawn after its end until another body is set, as happens where a test builds a second
        // one on the same harness.
        harness.set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {false}); });
    }
    du::DuplicatesState& st() { return app->duplicates_state; }
    std::int64_t id(const std::string& name) { return d.id.at(name); }
    // Frames until the condition holds (scan results and thumbnails arrive between frames); at most 10 s.
    template <class Cond>
    bool frames_until(Cond cond) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // The frame comes before the check, so at least one is drawn even if the condition
            // already holds; that first frame is what starts the scan in a new App.
            harness.frame();
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool scanned() {
        // True for a failed scan as well, since an error ends the search too. A new App has
        // neither result nor error, so it does not pass as scanned before its first frame.
        return frames_until([&] { return !st().receiver && (st().groups || st().error); });
    }
    // The view with every shown thumbnail in.
    bool settled() {
        // Ready can become true during a frame whose drawing still lacks the last thumbnail; one
        // more frame puts it on the screen before pixels are compared. The comma expression makes
        // the result true after that frame.
        return frames_until([&] { return du::duplicates_ready(*app); }) && (harness.frame(), true);
    }
    std::string text() {
        ImGui::SetCurrentContext(harness.gui().context());
        return frame_text().text;
    }
    // Searches the frame last drawn, so a change of state shows here only after another frame. The
    // match is a substring without regard to spacing.
    bool shows(std::string_view wanted) { return text().find(without_spaces(wanted)) != std::string::npos; }
    std::int64_t trashed(const std::string& name) {
        // The query selects the column itself, so the number returned is the flag of this photo, 0
        // or 1, and not a count of rows.
        return count_rows(d.lib.catalog, fmt::format("SELECT trashed FROM photo WHERE id = {}", id(name)));
    }
};

// The header's buttons from the right edge, as the view lays them out.
std::map<std::string, ImVec2> header_spots(testing::UiHarness& harness, std::optional<std::size_t> move) {
    namespace w = ui::widgets;
    // Style, font and button sizes are read from ImGui's current context, so the harness's own has
    // to be made current before any of them is asked for.
    ImGui::SetCurrentContext(harness.gui().context());
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float y = kHeaderTop + ImGui::GetFrameHeight() / 2;
    float right = static_cast<float>(kW) - du::kMargin;
    std::map<std::string, ImVec2> out;
    // Notes the button's centre, then moves the right edge past it: with right = 1000, a width of
    // 100 and a spacing of 8 the centre is 950 and the next button ends at 892. The calls must
    // therefore follow the order on screen from right to left.
    const auto add = [&](const std::string& name, float width) {
        out[name] = ImVec2(right - width / 2, y);
        right -= width + spacing;
    };
    add("back", w::pill_button_size(ui::icons::Icon::Back, "Back to Grid", false).x);
    // The move button shifts those added after it to the left, and its width depends on the digits
    // of the number. Callers pass the number now shown, or nullopt when nothing is to be let go.
    if (move) add("move", w::icon_text_button_size(ui::icons::Icon::None, fmt::format("Move {} to Trash", *move)).x);
    add("again", w::theme_button_size("Look again").x);
    add("alike", w::theme_button_size("Look alike").x);
    add("same", w::theme_button_size("Same file").x);
    add("all", w::theme_button_size("All").x);
    return out;
}

float body_top(testing::UiHarness& harness) {
    ImGui::SetCurrentContext(harness.gui().context());
    return kHeaderTop + ImGui::GetFrameHeight() + du::kBodyGap;
}
// The taller of a framed row and the Compare button. It reads the current ImGui context, so the
// caller has to set that first.
float group_header_height() { return std::max(ImGui::GetFrameHeight(), ui::widgets::theme_button_size("Compare").y); }

// The first group box's parts: its buttons (from the right) and card k's top-left.
struct FirstBox {
    std::map<std::string, ImVec2> buttons;
    // Cards stand in one row with equal steps of width plus gap; a card that wraps onto a second
    // row is not covered.
    ImVec2 card(std::size_t k) const { return {card0.x + static_cast<float>(k) * (du::kCardWidth + du::kCardGap), card0.y}; }
    ImVec2 card_middle(std::size_t k) const { return {card(k).x + 90, card(k).y + 93}; }
    ImVec2 card0;
};
FirstBox first_box(testing::UiHarness& harness, std::optional<std::size_t> move) {
    namespace w = ui::widgets;
    ImGui::SetCurrentContext(harness.gui().context());
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float top = body_top(harness) + du::kBoxMargin, hh = group_header_height();
    // The box lies kMargin inside the window and its content kBoxMargin inside the box, so both
    // come off the right edge, as they are added on the left for the first card.
    float right = static_cast<float>(kW) - du::kMargin - du::kBoxMargin;
    FirstBox out;
    const auto add = [&](const std::string& name, float width) {
        out.buttons[name] = ImVec2(right - width / 2, top + hh / 2);
        right -= width + spacing;
    };
    // Nearest to the right edge, so its presence and its number decide where Keep all and Compare
    // are. The cards do not depend on it.
    if (move) add("move", w::theme_button_size(fmt::format("Move {} to Trash", *move)).x);
    add("keep all", w::theme_button_size("Keep all").x);
    add("compare", w::theme_button_size("Compare").x);
    out.card0 = ImVec2(du::kMargin + du::kBoxMargin, top + hh + du::kCardTextGap);
    return out;
}

// Three byte copies (the first the keeper by its rating) and an unrelated picture.
const std::vector<std::pair<std::string, std::string>> kThree = {
    {"a.jpg", "s1"}, {"b.jpg", "=a.jpg"}, {"c.jpg", "=a.jpg"}, {"x.jpg", "s9"}};
// Meant as the `before` step, hence it touches only the library. Without the rating the first
// photo would still win here, but only for being first.
void rate_first(DupApp& a) { a.d.sql(fmt::format("UPDATE photo SET rating = 3 WHERE id = {}", a.d.id["a.jpg"])); }

TEST(DuplicatesView, AGroupOfThreeKeepsItsBestAndOffersToMoveTheOthers) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    DupApp a(harness, kThree, rate_first);
    ASSERT_TRUE(a.scanned());
    ASSERT_TRUE(a.settled());
    ASSERT_TRUE(a.st().groups);
    ASSERT_EQ(a.st().groups->size(), 1u);
    // The keeper is chosen by the scan and is at first the one photo in the keep set, so the other
    // two count as to let go.
    EXPECT_EQ(a.st().groups->front().keeper, a.id("a.jpg"));
    for (const char* t : {"Duplicates", "1 groups, 2 to let go", "Same file", "3 photos, keeping 1", "Move 2 to Trash",
                          "\u2714 Keep", ", best", "To Trash", "Compare", "Keep all", "Look again", "Back to Grid"})
        EXPECT_TRUE(a.shows(t)) << t;
    EXPECT_TRUE(a.shows("a.jpg  \u2605\u2605\u2605")) << "the name, two spaces and the rating";
    EXPECT_FALSE(a.shows("x.jpg")) << "the unrelated picture has no card";
    testing::keep_shot(harness, "duplicates_group");

    // The keeper's click changes nothing; another card's keeps it too.
    const FirstBox box = first_box(harness, 2);
    // The cards keep their places when the buttons change, so the box worked out for "Move 2"
    // serves for the later clicks too. This click is refused because a is the last kept photo.
    harness.click(box.card_middle(0));
    harness.frame();
    EXPECT_TRUE(a.shows("3 photos, keeping 1"));
    harness.click(box.card_middle(1));
    harness.frame();
    EXPECT_TRUE(a.shows("3 photos, keeping 2"));
    EXPECT_TRUE(a.shows("Move 1 to Trash"));
    EXPECT_TRUE(a.shows("1 groups, 1 to let go"));
    // The set is stored under the smallest id of the group, which is a's because it was imported
    // first.
    EXPECT_EQ(a.st().keep.at(a.id("a.jpg")), (std::set<std::int64_t>{a.id("a.jpg"), a.id("b.jpg")}));

    // All kept: no move button in the group or the header (the pointer away from the cards' hover texts).
    harness.click(box.card_middle(2));
    harness.move_to(ImVec2(5, 5));
    harness.frame();
    EXPECT_TRUE(a.shows("3 photos, keeping 3"));
    EXPECT_TRUE(a.shows("1 groups, 0 to let go"));
    EXPECT_FALSE(a.shows("to Trash")) << a.text();
    EXPECT_EQ(count_rows(a.d.lib.catalog, "SELECT COUNT(*) FROM photo WHERE trashed = 1"), 0) << "nothing written";
}

TEST(DuplicatesView, TheCardsFolderAndSizeLines) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    DupApp a(harness, {{"a.jpg", "s1"}, {"b.jpg", "=a.jpg"}}, [](DupApp& d) {
        d.d.sql(fmt::format("UPDATE photo SET folder = 'D:\\Photos\\2024\\Trip', width = 6000, height = 4000, "
                            "bytes = 12345678, edited = 1 WHERE id = {}",
                            d.d.id["a.jpg"]));
        d.d.sql(fmt::format("UPDATE photo SET folder = 'Photos', bytes = 0 WHERE id = {}", d.d.id["b.jpg"]));
    });
    ASSERT_TRUE(a.scanned());
    harness.frame();
    // Megabytes are millions of bytes: 12345678 gives 12.3, where 1024 x 1024 would give 11.8. A
    // size of 0 is printed as 0.0 MB and not left out.
    for (const char* t : {"6000\u00d74000 \u00b7 12.3 MB, edited, best", "2024 / Trip", "0.0 MB", "Photos"})
        EXPECT_TRUE(a.shows(t)) << t << " in " << a.text();
}

TEST(DuplicatesView, TheTwoNoDuplicatesBodiesAndLookAgainKeepsTheFilter) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    {
        // This App ends with its block, before the second one takes over the harness.
        DupApp a(harness, {{"a.jpg", "s1"}, {"b.jpg", "s2"}});
        ASSERT_TRUE(a.scanned());
        harness.frame();
        EXPECT_TRUE(a.shows("0 groups, 0 to let go"));
        EXPECT_TRUE(a.shows("No duplicates"));
        EXPECT_TRUE(a.shows("Every photo here is different."));
        testing::keep_shot(harness, "duplicates_none");
    }
    DupApp a(harness, {{"a.jpg", "s1"}, {"b.jpg", "=a.jpg"}});
    ASSERT_TRUE(a.scanned());
    harness.frame();
    // One photo is to be let go under the filter All, so the header has its move button and the
    // spots must allow for it. Once the filter hides the group there is none, hence nullopt in the
    // clicks that follow.
    harness.click(header_spots(harness, 1)["alike"]);
    harness.frame();
    EXPECT_EQ(a.st().filter, du::Filter::LookAlike);
    EXPECT_TRUE(a.shows("0 groups, 0 to let go"));
    EXPECT_TRUE(a.shows("None of this kind."));
    harness.click(header_spots(harness, std::nullopt)["again"]);
    EXPECT_EQ(a.st().filter, du::Filter::LookAlike) << "kept across the scan";
    ASSERT_TRUE(a.scanned());
    harness.frame();
    EXPECT_TRUE(a.shows("None of this kind."));
    // Going back to All brings the exact group into view without a new search: the filter hides
    // groups but does not remove them from the result.
    harness.click(header_spots(harness, std::nullopt)["all"]);
    harness.frame();
    EXPECT_TRUE(a.shows("1 groups, 1 to let go"));
}

TEST(DuplicatesView, LookAlikesAreFoundAmongReencodedCopies) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    // The lift of 6 changes the bytes, so the copy cannot be an exact match, but no level reaches
    // the clamp (219 + 6 = 225), so the pattern of the blocks stays. The third picture comes from
    // another seed and belongs to no group.
    DupApp a(harness, {{"a.jpg", "s4"}, {"a-bright.jpg", "s4+6"}, {"other.jpg", "s7"}});
    ASSERT_TRUE(a.scanned());
    harness.frame();
    ASSERT_TRUE(a.st().groups);
    ASSERT_EQ(a.st().groups->size(), 1u) << a.text();
    EXPECT_EQ(a.st().groups->front().kind, DuplicateKind::Near);
    EXPECT_EQ(a.st().groups->front().ids, (Ids{a.id("a.jpg"), a.id("a-bright.jpg")}));
    EXPECT_TRUE(a.shows("Look alike"));
    EXPECT_TRUE(a.shows("2 photos, keeping 1"));
}

TEST(DuplicatesView, AMoveTrashesTheLetGoPhotosInOneUndoableStep) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    DupApp a(harness, kThree, rate_first);
    ASSERT_TRUE(a.scanned());
    harness.frame();
    harness.click(first_box(harness, 2).buttons["move"]);
    EXPECT_EQ(a.trashed("a.jpg"), 0);
    EXPECT_EQ(a.trashed("b.jpg"), 1);
    EXPECT_EQ(a.trashed("c.jpg"), 1);
    EXPECT_EQ(a.app->status_text,
              "2 photos moved to Trash in the library. The files are still on the disk. \u2318Z to undo");
    ASSERT_EQ(a.app->library_undo.size(), 1u);
    // One entry holds both ids, so a single undo brings the two photos back together.
    EXPECT_EQ(a.app->library_undo.back(),
              (ui::LibraryUndo{ui::LibraryUndo::Trash{true, {a.id("b.jpg"), a.id("c.jpg")}}}));
    harness.frame();
    EXPECT_FALSE(a.st().receiver) << "the view's own move starts no scan";
    EXPECT_TRUE(a.shows("No duplicates"));
    // The view lowers its own count from 4 to 2 with the move. That is why the next frame sees no
    // difference from the catalog and starts no scan.
    EXPECT_EQ(a.st().library_count, 2u);

    // Undone in the library: the count changed, so the view scans when it is next drawn.
    harness.click(header_spots(harness, std::nullopt)["back"]);
    ASSERT_EQ(a.app->view, ui::ViewMode::Library);
    harness.frame();
    harness.key(ui::gui::Key::Z, mods::command);
    EXPECT_EQ(a.trashed("b.jpg"), 0);
    // The library has four photos again while the view still remembers two; this difference is
    // what makes it search again.
    EXPECT_EQ(a.app->sidebar_counts.all, 4);
    a.app->view = ui::ViewMode::Duplicates;
    harness.frame();
    // A small library may be scanned within the frame that starts the scan, so a finished result
    // counts as well as a running one.
    EXPECT_TRUE(a.st().receiver || a.st().groups) << "a new scan";
    ASSERT_TRUE(a.scanned());
    harness.frame();
    EXPECT_TRUE(a.shows("3 photos, keeping 1"));
}

TEST(DuplicatesView, AMoveOfPhotosAlreadyInTheTrashChangesNothing) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    DupApp a(harness, kThree, rate_first);
    ASSERT_TRUE(a.scanned());
    harness.frame();
    // Moved elsewhere in the meantime; the count the view knows is not read again before the click.
    a.d.sql(fmt::format("UPDATE photo SET trashed = 1 WHERE id IN ({}, {})", a.id("b.jpg"), a.id("c.jpg")));
    harness.click(first_box(harness, 2).buttons["move"]);
    // No row changed, so there is neither a message nor an undo entry: undoing would otherwise
    // bring back photos this click never moved.
    EXPECT_EQ(a.app->status_text, "");
    EXPECT_TRUE(a.app->library_undo.empty());
    ASSERT_TRUE(a.st().groups);
    EXPECT_EQ(a.st().groups->size(), 1u);
}

TEST(DuplicatesView, AFailedTrashSaysSoMovesNothingAndKeepsTheState) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    DupApp a(harness, kThree, rate_first);
    ASSERT_TRUE(a.scanned());
    harness.frame();
    // The trigger refuses only c's row. That b is not in the trash afterwards shows that the whole
    // move is one transaction and not a series of separate updates.
    a.d.sql(fmt::format("CREATE TRIGGER no_trash BEFORE UPDATE OF trashed ON photo WHEN NEW.id = {} "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                        a.id("c.jpg")));
    const std::size_t count = a.st().library_count;
    harness.click(first_box(harness, 2).buttons["move"]);
    EXPECT_TRUE(a.app->status_text.starts_with("Trash failed: sqlite error: ")) << a.app->status_text;
    EXPECT_EQ(a.trashed("b.jpg"), 0) << "all or nothing";
    EXPECT_EQ(a.trashed("c.jpg"), 0);
    EXPECT_TRUE(a.app->library_undo.empty());
    ASSERT_TRUE(a.st().groups);
    EXPECT_EQ(a.st().groups->size(), 1u);
    EXPECT_EQ(a.st().library_count, count);
    EXPECT_EQ(a.st().keep.at(a.id("a.jpg")), (std::set<std::int64_t>{a.id("a.jpg")}));
}

TEST(DuplicatesView, KeepAllTakesOnlyThatGroupOutAndWritesNothing) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    DupApp a(harness, {{"a.jpg", "s1"}, {"b.jpg", "=a.jpg"}, {"c.jpg", "s2"}, {"d.jpg", "=c.jpg"}});
    ASSERT_TRUE(a.scanned());
    harness.frame();
    EXPECT_TRUE(a.shows("2 groups, 2 to let go"));
    // Taken before the click, which removes this group from the list.
    const std::int64_t first_key = du::group_key(a.st().groups->front());
    harness.click(first_box(harness, 1).buttons["keep all"]);
    harness.frame();
    EXPECT_TRUE(a.shows("1 groups, 1 to let go"));
    ASSERT_EQ(a.st().groups->size(), 1u);
    EXPECT_NE(du::group_key(a.st().groups->front()), first_key);
    EXPECT_TRUE(a.st().keep.contains(first_key)) << "its keep set stays";
    EXPECT_EQ(count_rows(a.d.lib.catalog, "SELECT COUNT(*) FROM photo WHERE trashed = 1"), 0);
}

TEST(DuplicatesView, AGroupedPhotoWithoutARecordHasNoCardButCountsAndMoves) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    DupApp a(harness, {{"a.jpg", "s1"}, {"b.jpg", "=a.jpg"}, {"c.jpg", "=a.jpg"}}, rate_first);
    ASSERT_TRUE(a.scanned());
    harness.frame();
    // The same group as a result whose records lack c's.
    du::DupScanFound found;
    // The groups are copied out before take_result replaces the state they come from.
    found.groups = *a.st().groups;
    for (const char* name : {"a.jpg", "b.jpg"}) found.photos.push_back(a.st().photos.at(a.id(name)));
    du::take_result(a.st(), std::move(found));
    harness.frame();
    EXPECT_TRUE(a.shows("3 photos, keeping 1"));
    // Both the count and the move go by the ids of the group and its keep set, not by the cards
    // drawn, so a photo without a record is still let go.
    EXPECT_TRUE(a.shows("1 groups, 2 to let go"));
    EXPECT_TRUE(a.shows("b.jpg"));
    EXPECT_FALSE(a.shows("c.jpg")) << "no card";
    harness.click(first_box(harness, 2).buttons["move"]);
    EXPECT_EQ(a.trashed("b.jpg"), 1);
    EXPECT_EQ(a.trashed("c.jpg"), 1) << "moved with the others";
}

TEST(DuplicatesView, ManyGroupsShowTwoHundredBoxesAndTheHeaderMovesThemAll) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    // 250 pairs of photo rows sharing a file each pair: one "Same file" group per pair.
    DupApp a(harness, {{"seed.jpg", "s1"}}, [](DupApp& d) {
        // The row of the seed goes, but its file stays as the source for the copies.
        std::string sql = "DELETE FROM photo;";
        for (int i = 0; i < 250; ++i) {
            for (int k = 0; k < 2; ++k) {
                const fs::path file = d.d.lib.photos / fmt::format("g{}-{}.jpg", i, k);
                // Each row has a file of its own. What makes a pair a group is the equal hash
                // text: ids 1000 and 1001 share h0, ids 1498 and 1499 share h249. The empty dhash
                // leaves the scan nothing to hash and keeps the pairs from also being alike by
                // look.
                fs::copy_file(d.d.lib.photos / "seed.jpg", file);
                sql += fmt::format(
                    "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, hash, dhash, width, height, bytes, "
                    "added) VALUES ({0}, '{1}', 'g{2}.jpg', 'g{2}', 'jpg', '{3}', 'image', 'h{2}', '', 320, 240, 100, "
                    "{4});",
                    1000 + i * 2 + k, file.string(), i, d.d.lib.photos.string(), 1000 + k);
            }
        }
        d.d.sql(sql);
    });
    ASSERT_TRUE(a.scanned());
    harness.frame();
    ASSERT_EQ(a.st().groups->size(), 250u);
    EXPECT_TRUE(a.shows("250 groups, 250 to let go"));
    EXPECT_FALSE(a.shows(du::kManyGroupsNote));
    // At the bottom of the list: the 200th box, then the note; no box of the 201st group.
    harness.move_to(ImVec2(640, 500));
    // Far more than the height of the list, so the scroll ends at its bottom. The pointer was put
    // over the list first because the wheel acts on what lies under it.
    harness.scroll(0, -100000);
    harness.frames(2);
    EXPECT_TRUE(a.shows(du::kManyGroupsNote)) << "below the 200th box";
    // Refers to the list inside the view's state; the move below empties that list, so the
    // reference is not used after the click.
    const auto& groups = *a.st().groups;
    const auto shown = [&](const DuplicateGroup& g) {
        return std::ranges::find(a.st().shown, g.ids.front()) != a.st().shown.end();
    };
    // Index 199 is the 200th group, the last one with a box; the loop starts at the first group
    // beyond it.
    EXPECT_TRUE(shown(groups[199]));
    for (std::size_t i = 200; i < 250; ++i) EXPECT_FALSE(shown(groups[i])) << i;
    testing::keep_shot(harness, "duplicates_many");
    harness.click(header_spots(harness, 250)["move"]);
    // One photo from each of the 250 pairs. The limit of 200 concerns drawing only, so a header
    // move also reaches groups that have no box.
    EXPECT_EQ(count_rows(a.d.lib.catalog, "SELECT COUNT(*) FROM photo WHERE trashed = 1"), 250);
    EXPECT_TRUE(a.st().groups->empty()) << "all 250 groups, those beyond the 200th too";
    EXPECT_EQ(a.app->status_text,
              "250 photos moved to Trash in the library. The files are still on the disk. \u2318Z to undo");
}

TEST(DuplicatesView, CompareSelectsTheFirstThreeAndTheKeeperAndOpensIt) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    DupApp a(harness, {{"p1.jpg", "s1"}, {"p2.jpg", "=p1.jpg"}, {"p3.jpg", "=p1.jpg"}, {"p4.jpg", "=p1.jpg"},
                       {"p5.jpg", "=p1.jpg"}, {"p6.jpg", "=p1.jpg"}},
             [](DupApp& d) { d.d.sql(fmt::format("UPDATE photo SET rating = 5 WHERE id = {}", d.d.id["p6.jpg"])); });
    ASSERT_TRUE(a.scanned());
    harness.frame();
    ASSERT_EQ(a.st().groups->front().keeper, a.id("p6.jpg"));
    // Six photos with one kept leave five to move, and the box's layout has to be worked out with
    // that number.
    harness.click(first_box(harness, 5).buttons["compare"]);
    // p6 is the sixth photo, so it takes p4's place among the four.
    EXPECT_EQ(a.app->selection, (std::set<std::int64_t>{a.id("p1.jpg"), a.id("p2.jpg"), a.id("p3.jpg"), a.id("p6.jpg")}));
    EXPECT_EQ(a.app->view, ui::ViewMode::Compare);
    // Two frames let the Compare view take over the selection before its own state is checked.
    harness.frames(2);
    EXPECT_EQ(a.app->open_photo_id, a.id("p6.jpg")) << "the keeper stays open in Compare";
    const std::set<std::int64_t> compared(a.app->compare_state.ids.begin(), a.app->compare_state.ids.end());
    EXPECT_EQ(compared, (std::set<std::int64_t>{a.id("p1.jpg"), a.id("p2.jpg"), a.id("p3.jpg"), a.id("p6.jpg")}));
}

// Lets a held hash function go when the test ends, so that the App's workers can be joined.
struct Releaser {
    // References to locals of the test, which must be declared before this object so that they
    // still exist when it is destroyed.
    std::mutex& mutex;
    std::condition_variable& cv;
    bool& release;
    ~Releaser() {
        {
            // Setting the flag under the lock keeps a waiting thread from testing it just before
            // the change and then sleeping through the notification.
            std::lock_guard lock(mutex);
            release = true;
        }
        cv.notify_all();
    }
};

TEST(DuplicatesView, TheRepaintIsAskedForOnlyWhileAScanRuns) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    DupApp a(harness, {{"a.jpg", "s1"}, {"b.jpg", "=a.jpg"}});
    // Declared after the App: the held hash is let go before the App joins its workers.
    const Releaser releaser{mutex, cv, release};
    // Set before the first frame, since that frame starts the scan with whatever function is
    // there. The lambda refers to locals declared before the App, so they are still alive while
    // its workers use them.
    a.app->duplicate_hash = [&](const fs::path& p) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        return codecs::dhash_file(p);
    };
    // Not scanned: a scan starts in the first frame; scanning: the progress card, a repaint in 120 ms.
    EXPECT_FALSE(a.st().receiver);
    harness.frame();
    ASSERT_TRUE(a.st().receiver);
    // The total is known before the first hash is finished; with the hashes held back, the counter
    // stays at 0 of 2 for as long as the test needs.
    EXPECT_TRUE(a.frames_until([&] { return a.st().total->load() == 2; }));
    harness.frame();
    EXPECT_TRUE(a.shows("Comparing photos\u2026"));
    EXPECT_TRUE(a.shows("Looking at pictures: 0 of 2"));
    EXPECT_FALSE(du::duplicates_ready(*a.app));
    ASSERT_TRUE(harness.repaints().back());
    // An upper bound and not an equality, because another part of the frame may ask for an earlier
    // repaint.
    EXPECT_LE(*harness.repaints().back(), du::kScanRepaint);
    testing::keep_shot(harness, "duplicates_scanning");
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    // Result: the group list, and no more repaints of the view's own.
    ASSERT_TRUE(a.scanned());
    ASSERT_TRUE(a.settled());
    harness.frames(3);
    EXPECT_TRUE(a.shows("1 groups, 1 to let go"));
    const auto& r = harness.repaints();
    // Rejects only a delay above 0 and up to the scan's own interval. No request, an immediate one
    // or a longer delay can come from elsewhere in the App.
    EXPECT_FALSE(r.back() && *r.back() > 0 && *r.back() <= du::kScanRepaint + 1e-9) << *r.back();

    // Failed: the error under its title, no scan by itself, not even on a changed count.
    a.st().groups.reset();
    a.st().error = "sqlite error: disk I/O error";
    // A count that differs from the catalog's two photos would normally set off a scan; the error
    // must hold it back until the user asks.
    a.st().library_count = 99;
    harness.frames(2);
    EXPECT_TRUE(a.shows("The search did not work"));
    EXPECT_TRUE(a.shows("sqlite error: disk I/O error"));
    EXPECT_FALSE(a.st().receiver);
    EXPECT_TRUE(du::duplicates_ready(*a.app));
}

TEST(DuplicatesView, LookAgainDuringAScanShowsOnlyTheSecondScansResult) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    DupApp a(harness, {{"a.jpg", "s1"}, {"b.jpg", "=a.jpg"}, {"c.jpg", "s2"}});
    // Declared after the App: the held hash is let go before the App joins its workers.
    const Releaser releaser{mutex, cv, release};
    // The first scan's hashes make every photo look alike; it waits until the test lets it go.
    a.app->duplicate_hash = [&](const fs::path&) -> std::expected<std::string, codecs::CodecError> {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        return "00ff00ff00ff00ff";
    };
    harness.frame();
    ASSERT_TRUE(a.st().receiver);
    // Reaches only the scan started next: the one under way goes on with the function it was
    // given, as its stored values show further down.
    a.app->duplicate_hash = codecs::dhash_file;
    harness.click(header_spots(harness, std::nullopt)["again"]);
    // The second scan finishes while the first is still held, so the late result has every chance
    // to replace the newer one.
    ASSERT_TRUE(a.scanned());
    harness.frame();
    EXPECT_TRUE(a.shows("1 groups, 1 to let go"));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    // The first worker stores its values, then finds its receiving end gone.
    EXPECT_TRUE(a.frames_until([&] { return a.d.dhash("c.jpg") == "00ff00ff00ff00ff"; }));
    // The first result would be sent after the values are stored, so frames go on for a while to
    // give it time to appear.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end) harness.frame();
    ASSERT_TRUE(a.st().groups);
    EXPECT_EQ(a.st().groups->size(), 1u) << "the first scan's two groups never shown";
    EXPECT_TRUE(a.shows("1 groups, 1 to let go"));
}

TEST(DuplicatesView, ARestoreSetsTheViewBackToNotScanned) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    DupApp a(harness, kThree, rate_first);
    ASSERT_TRUE(a.scanned());
    harness.frame();
    // Not the default, so that the check at the end can tell a reset filter from an untouched one.
    a.st().filter = du::Filter::SameFile;
    a.app->back_up_catalog();
    const auto backups = a.app->catalog.backups();
    ASSERT_FALSE(backups.empty()) << a.app->backup_note;
    // With the Library showing, no frame draws Duplicates and starts a new scan before the state
    // is looked at.
    a.app->view = ui::ViewMode::Library;
    a.app->restore_catalog_backup(backups.front().path, harness.gui());
    EXPECT_FALSE(a.st().receiver);
    EXPECT_FALSE(a.st().groups);
    EXPECT_FALSE(a.st().error);
    EXPECT_TRUE(a.st().keep.empty());
    // Unlike Look again, which keeps the filter, a restore puts back the whole starting state: the
    // ids and choices belonged to the catalog that was replaced.
    EXPECT_EQ(a.st().filter, du::Filter::All);
}

TEST(DuplicatesView, KeptAndLetGoCardsInTheirColours) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    DupApp a(harness, {{"a.jpg", "s1"}, {"b.jpg", "=a.jpg"}}, rate_first);
    ASSERT_TRUE(a.scanned());
    ASSERT_TRUE(a.settled());
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const FirstBox box = first_box(harness, 1);
    const ImVec2 kept = box.card(0), gone = box.card(1);
    const auto px = [&](float x, float y) {
        return harness.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    };
    // Outlines along the top edge, away from the rounded corners and the badge.
    EXPECT_EQ(px(kept.x + 120, kept.y), testing::pixel_of(p.accent));
    EXPECT_EQ(px(kept.x + 120, kept.y + 1), testing::pixel_of(p.accent)) << "2 px";
    EXPECT_EQ(px(kept.x + 120, kept.y + 2), testing::pixel_of(p.surface));
    EXPECT_EQ(px(gone.x + 120, gone.y), testing::pixel_of(p.line));
    EXPECT_EQ(px(gone.x + 120, gone.y + 1), testing::pixel_of(p.surface)) << "1 px";
    // The badges' fills left of their texts.
    EXPECT_EQ(px(kept.x + 7, kept.y + 15), testing::pixel_of(p.accent));
    // The let-go badge is translucent, so the expected colour is its dark fill blended over the
    // card's surface.
    EXPECT_EQ(px(gone.x + 7, gone.y + 15), testing::over(ui::gui::Rgba{13, 13, 13, 210}, p.surface));
    // The same picture on both: the let-go one tinted by 150/255 (right of the badges, mid-height).
    const testing::Pixel k = px(kept.x + 90, kept.y + 60), g = px(gone.x + 90, gone.y + 60);
    // The photos are byte copies, so the same spot has the same colour before tinting. A channel
    // of 200 should become 117.6; the tolerance of 1.5 allows for rounding in the blend.
    for (const auto& [kc, gc] : {std::pair{k.r, g.r}, std::pair{k.g, g.g}, std::pair{k.b, g.b}})
        EXPECT_NEAR(gc, kc * 150 / 255.0, 1.5) << int(kc) << " " << int(gc);
    testing::keep_shot(harness, "duplicates_cards");
}

TEST(DuplicatesView, TheMessageCardsIconIsInTheAccent) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    DupApp a(harness, {{"a.jpg", "s1"}});
    ASSERT_TRUE(a.scanned());
    harness.frame();
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The icon's 32 px square centred at the card's top, below its 28 px margin.
    const float y0 = body_top(harness) + du::kMessageMargin, mid = kW / 2.0f;
    // Counts matching pixels instead of testing fixed ones, with a tolerance of 8 for softened
    // edges, so the test holds whatever the exact outline of the icon: more than 20 of the 1024
    // pixels are enough.
    int accent = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = -16; x < 16; ++x)
            if (harness.pixel(static_cast<std::uint32_t>(mid + x), static_cast<std::uint32_t>(y0 + y))
                    .near(testing::pixel_of(p.accent), 8))
                ++accent;
    EXPECT_GT(accent, 20);
}

TEST(DuplicatesView, TheHeadlessScreenshotShowsTheGroupWithItsThumbnails) {
    DupLibrary d;
    d.add(kThree);
    d.sql(fmt::format("UPDATE photo SET rating = 3 WHERE id = {}", d.id["a.jpg"]));
    auto o = d.lib.options();
    o.view = ui::ViewMode::Duplicates;
    const fs::path path = d.lib.dir / "duplicates.png";
    VANTOREL_SCREENSHOT(shot, o, path, 1440, 900);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The first card's top edge down the column right of its badge: the kept card's accent
    // outline, the second card's line outline on the same row.
    const int x = static_cast<int>(du::kMargin + du::kBoxMargin + 120);
    int top = -1;
    // The screenshot leaves no harness to measure the header with, so the row is found by looking
    // down the column for the first accent pixel. If there is none, top stays -1 and the check
    // below stops the test.
    for (int y = 40; y < 300 && top < 0; ++y)
        if (shot.at(x, y) == testing::pixel_of(p.accent)) top = y;
    ASSERT_GE(top, 0) << "the kept card's outline";
    EXPECT_EQ(shot.at(x + static_cast<int>(du::kCardWidth + du::kCardGap), top), testing::pixel_of(p.line));
    EXPECT_EQ(shot.at(x + 2 * static_cast<int>(du::kCardWidth + du::kCardGap), top), testing::pixel_of(p.line));
    // The thumbnails are in: the card's middle is not its bare fill.
    EXPECT_NE(shot.at(static_cast<int>(du::kMargin + du::kBoxMargin + 90), top + 60), testing::pixel_of(p.surface));
    // The picture is kept only if the variable names a folder, which must already exist because
    // copy_file does not create it. An earlier picture of that name is replaced.
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"); keep && *keep)
        fs::copy_file(path, fs::path(keep) / "duplicates_headless.png", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace vantorel::ui_test
