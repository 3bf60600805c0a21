/*
 * Checks that a rename batch cut short leaves nothing that the next open of the catalog, or the
 * next batch, can't settle. The first tests write a journal entry and a folder state by hand and
 * compare what settling makes of them. The last one starts this same test program as a child
 * process, which renames a whole library and is killed after a random delay; the parent then
 * reopens the catalog and compares rows with files. An environment variable tells the program
 * which of the two roles it has.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "photo_files.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/rename.hpp"
#include "vantorel/catalog/xmp.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/contract/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using rename::RenameItem;

class RenameJournalTest : public PhotoFilesTest {
protected:
    // A journal entry of a batch that renames `from` to `to` in the folder.
    void journal(std::string_view from, std::string_view to, std::int64_t seq = 0) {
        // The photo column stays NULL, so the entry points to its rows only through the old path.
        // Both sidecar paths are filled in whether or not a sidecar exists; what has to move can
        // be seen only on disk.
        auto added = cat.conn().run(
            "INSERT INTO rename_journal(batch, seq, photo, old_path, new_path, old_sidecar, new_sidecar) "
            "VALUES (7, ?1, NULL, ?2, ?3, ?4, ?5)",
            seq, path_of(from), path_of(to), xmp::sidecar_path(folder / from).string(),
            xmp::sidecar_path(folder / to).string());
        // A fatal assertion in a helper returns from the helper alone; the test itself runs on and
        // is marked as failed.
        ASSERT_TRUE(added) << added.error().text();
    }
    // Joins the row with its search text, so that one comparison covers both. A photo without a
    // text row yields nothing, and at(0) then throws.
    std::string path_and_text(std::int64_t id) {
        return query_texts(cat.conn(), fmt::format("SELECT p.path || '|' || t.text FROM photo p JOIN photo_text t "
                                                   "ON t.id = p.id WHERE p.id = {}", id))
            .at(0);
    }
};

// What a batch stopped at any point leaves, settled on the next open: a file under its new name
// only gives its rows the new name and takes its unshared sidecar along; the rest stays.
TEST_F(RenameJournalTest, OpeningSettlesEachFileByWhatIsOnDisk) {
    struct Case {
        const char* what;
        std::vector<const char*> photos;  // in the catalog under these names; the first is journalled
        // The folder as the interrupted batch left it, name to content. The contents tell a moved
        // file from another one that merely has the same name.
        Files on_disk;
        std::string row;  // the first photo's name afterwards
        Files after;
    };
    // The row takes the new name only when the new file exists and the old one doesn't. With both
    // present, Trip.CR2 may be someone else's file, here "else", and with neither there is nothing
    // to follow, so the row keeps IMG_1.CR2. A sidecar left behind is moved on only if no other
    // photo shares it and its new name is free.
    const Case cases[] = {
        {"moved with its sidecar", {"IMG_1.CR2"}, {{"Trip.CR2", "raw"}, {"Trip.xmp", "side"}}, "Trip.CR2",
         {{"Trip.CR2", "raw"}, {"Trip.xmp", "side"}}},
        {"moved before its sidecar", {"IMG_1.CR2"}, {{"Trip.CR2", "raw"}, {"IMG_1.xmp", "side"}}, "Trip.CR2",
         {{"Trip.CR2", "raw"}, {"Trip.xmp", "side"}}},
        {"moved without a sidecar", {"IMG_1.CR2"}, {{"Trip.CR2", "raw"}}, "Trip.CR2", {{"Trip.CR2", "raw"}}},
        {"a sidecar already at the new name stays apart", {"IMG_1.CR2"},
         {{"Trip.CR2", "raw"}, {"IMG_1.xmp", "side"}, {"Trip.xmp", "other"}}, "Trip.CR2",
         {{"Trip.CR2", "raw"}, {"IMG_1.xmp", "side"}, {"Trip.xmp", "other"}}},
        {"a sidecar shared with a same-stem picture stays", {"IMG_1.CR2", "IMG_1.JPG"},
         {{"Trip.CR2", "raw"}, {"IMG_1.JPG", "jpg"}, {"IMG_1.xmp", "side"}}, "Trip.CR2",
         {{"Trip.CR2", "raw"}, {"IMG_1.JPG", "jpg"}, {"IMG_1.xmp", "side"}}},
        {"never moved", {"IMG_1.CR2"}, {{"IMG_1.CR2", "raw"}, {"IMG_1.xmp", "side"}}, "IMG_1.CR2",
         {{"IMG_1.CR2", "raw"}, {"IMG_1.xmp", "side"}}},
        {"both names taken", {"IMG_1.CR2"}, {{"IMG_1.CR2", "raw"}, {"Trip.CR2", "else"}}, "IMG_1.CR2",
         {{"IMG_1.CR2", "raw"}, {"Trip.CR2", "else"}}},
        {"neither name there", {"IMG_1.CR2"}, {}, "IMG_1.CR2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_TRUE(cat.conn().exec("DELETE FROM photo"));
        std::vector<std::int64_t> ids;
        // add makes the row without a file, unlike add_file; the files come from on_disk alone, so
        // a row can name a file that is gone.
        for (const char* name : c.photos) ids.push_back(add(name, "raw"));
        for (const auto& [name, content] : c.on_disk) put(name, content);
        journal(c.photos.front(), "Trip.CR2");

        // Opening the catalog settles the journal. The new connection is opened before the
        // assignment closes the old one, so the old one must not hold a write lock at this point.
        cat = open_or_fail(dir / "catalog.sqlite");
        EXPECT_EQ(path_and_text(ids.front()), path_of(c.row) + "|" + unicode_lower(c.row) + " canon");
        EXPECT_EQ(files_in(folder), c.after);
        // The entry goes even when nothing could be done for it, as with neither name there, so it
        // isn't tried again on each open.
        EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM rename_journal"), 0);
    }
}

// Here the catalog stays open, so the batch itself has to settle what an earlier one left. Photo a
// isn't among the items, yet its row must follow the file to Moved.jpg.
TEST_F(RenameJournalTest, ANewBatchSettlesTheLeftoverJournalFirst) {
    const std::int64_t a = add("a.jpg"), b = add_file("b.jpg");
    put("Moved.jpg");
    journal("a.jpg", "Moved.jpg");
    const RenameItem items[] = {{b, "Next"}};
    auto done = rename::apply(cat, items);
    ASSERT_TRUE(done) << done.error().error.text();
    EXPECT_EQ(path_and_text(a), path_of("Moved.jpg") + "|moved.jpg canon");
    EXPECT_EQ(path_and_text(b), path_of("Next.jpg") + "|next.jpg canon");
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM rename_journal"), 0);
}

// ---- A batch of 1,000 photos killed at random moments ----

constexpr const char* kChildLibrary = "VANTOREL_RENAME_TEST_LIBRARY";
constexpr int kPhotos = 1000;
// The child prints this just before the batch. The test framework writes its own lines to the same
// output first, so the parent looks for the marker at the end of what it has read so far.
constexpr std::string_view kReady = "rename-starts\n";

// dir/pics with IMG_<i>.CR2 ("raw <i>") and its sidecar IMG_<i>.xmp ("side <i>") for each photo,
// and the catalog dir/catalog.sqlite holding them.
void make_library(const fs::path& dir) {
    // Photo id, file number and content agree: id 7 is IMG_7.CR2 with "raw 7" and a sidecar with
    // "side 7". check_library relies on this to recognise a file whatever its name is by then.
    const fs::path pics = dir / "pics";
    fs::create_directories(pics);
    for (int i = 1; i <= kPhotos; ++i) {
        std::ofstream(pics / fmt::format("IMG_{}.CR2", i)) << "raw " << i;
        std::ofstream(pics / fmt::format("IMG_{}.xmp", i)) << "side " << i;
    }
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    // One statement counts from 1 to kPhotos and inserts all rows at once. The name key pads the
    // number to twelve digits, so photo 7 gets img_000000000007.cr2.
    const std::string rows = fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
        "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added) "
        "SELECT i, '{1}/IMG_' || i || '.CR2', 'IMG_' || i || '.CR2', printf('img_%012d.cr2', i), 'cr2', '{1}', "
        "'raw', 0 FROM n;"
        "INSERT INTO photo_text(id, text) SELECT id, lower(name) FROM photo;",
        kPhotos, pics.native());
    exec(cat.conn(), rows.c_str());
}

// The child's part: every photo renamed to Trip_<id>.
void rename_all(const fs::path& dir) {
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    std::vector<RenameItem> items;
    for (std::int64_t id = 1; id <= kPhotos; ++id) items.push_back({id, fmt::format("Trip_{}", id)});
    // Printed after the catalog is open and the list is built, so that the parent's delay counts
    // from the batch and not from the start of the program.
    std::fwrite(kReady.data(), 1, kReady.size(), stdout);
    // Output to a pipe is buffered in full. Without the flush the parent would wait for the marker
    // while the batch is already running.
    std::fflush(stdout);
    auto done = rename::apply(cat, items);
    ASSERT_TRUE(done) << done.error().error.text();
    ASSERT_EQ(done->size(), static_cast<std::size_t>(kPhotos));
}

// A child renaming the library of `dir`, once it is about to start the batch.
struct RenamingChild {
    vantorel::codecs::process::Child child;

    static std::optional<RenamingChild> start(const fs::path& dir) {
        // env sets the variable for the child only and then becomes the test program, so a kill
        // hits the renaming process itself. The link is resolved here because inside env
        // /proc/self/exe would name env. The filter keeps the child from running the other tests.
        auto child = vantorel::codecs::process::Child::spawn(
            "/usr/bin/env",
            {std::string(kChildLibrary) + "=" + dir.string(), fs::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=RenameKilled.*"},
            vantorel::codecs::process::Output::Pipe, vantorel::codecs::process::Output::Discard);
        if (!child) return std::nullopt;
        std::string seen;
        std::uint8_t byte = 0;
        while (!seen.ends_with(kReady) && child->read_stdout(&byte, 1) == 1) seen.push_back(static_cast<char>(byte));
        // The loop also ends when the output closes, so a child that stopped before the batch is
        // reported as not started.
        if (!seen.ends_with(kReady)) return std::nullopt;
        return RenamingChild{std::move(*child)};
    }
};

struct Settled {
    int renamed = 0;  // rows that name a Trip_ file
};

// The catalog reopened after the child ended: every row names an existing file with its own
// sidecar beside it, each file once, every photo file on disk has its row, and SQLite's checks pass.
Settled check_library(const fs::path& dir) {
    Settled out;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    EXPECT_TRUE(Catalog::integrity_check(cat.conn()));
    EXPECT_EQ(query_texts(cat.conn(), "PRAGMA foreign_key_check"), std::vector<std::string>{});
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM rename_journal"), 0);
    const auto paths = query_texts(cat.conn(), "SELECT path FROM photo ORDER BY id");
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(kPhotos));
    std::set<std::string> named;
    std::vector<std::string> wrong;  // the rows whose file or sidecar is missing or another's
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const fs::path path(paths[k]);
        EXPECT_TRUE(named.insert(paths[k]).second) << paths[k] << " is named twice";
        // Rows come in id order from 1, so row k must lead to the contents numbered k + 1. Either
        // name will do, IMG_5 or Trip_5 for id 5, as long as the photo and the sidecar beside it
        // are number 5.
        if (vantorel::files::read_file(path) != fmt::format("raw {}", k + 1) ||
            vantorel::files::read_file(xmp::sidecar_path(path)) != fmt::format("side {}", k + 1))
            wrong.push_back(paths[k]);
        if (path.filename().string().starts_with("Trip_")) ++out.renamed;
    }
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " rows without their file and sidecar, the first " << wrong.front();
    std::set<std::string> on_disk;
    for (const auto& entry : fs::directory_iterator(dir / "pics"))
        if (entry.path().extension() == ".CR2") on_disk.insert(entry.path().string());
    // Comparing inside EXPECT_TRUE reports two counts on failure instead of printing up to a
    // thousand paths from each set.
    EXPECT_TRUE(on_disk == named) << on_disk.size() << " photo files, " << named.size() << " named by rows";
    return out;
}

TEST(RenameKilled, AfterAKillAtAnyMomentEveryRowNamesItsFileWithItsSidecar) {
    // The child enters the same test and leaves it here. This has to come first, or the child
    // would build libraries and start children of its own.
    if (const char* library = std::getenv(kChildLibrary)) return rename_all(library);

    // One whole run gives the span the kills are spread over.
    vantorel::testing::TempDir whole;
    make_library(whole.path());
    auto run = RenamingChild::start(whole.path());
    ASSERT_TRUE(run) << "the renaming child did not start";
    const auto started = std::chrono::steady_clock::now();
    const int status = run->child.wait();
    // Runs from the marker to the child's exit, so it includes the end of the process as well as
    // the batch.
    const auto span = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the uninterrupted batch failed";
    EXPECT_EQ(check_library(whole.path()).renamed, kPhotos);

    // The fixed seed gives the same random sequence on every run, though the delays still scale
    // with the measured span.
    std::mt19937 random(62);
    const auto span_us = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
    std::uniform_int_distribution<std::int64_t> moment(0, span_us);
    int part_way = 0;
    for (int kill = 0; kill < 20; ++kill) {
        const auto delay = std::chrono::microseconds(moment(random));
        SCOPED_TRACE(fmt::format("killed {} us after the start", delay.count()));
        vantorel::testing::TempDir dir;
        make_library(dir.path());
        auto child = RenamingChild::start(dir.path());
        ASSERT_TRUE(child) << "the renaming child did not start";
        std::this_thread::sleep_for(delay);
        child->child.kill();
        // Waits until the child is really gone; otherwise it could still hold the database or move
        // files while the check reads them.
        child->child.wait();
        const Settled settled = check_library(dir.path());
        // A kill before the first rename or after the last is a valid outcome too, but only a
        // mixed library shows that a batch was interrupted in the middle.
        if (settled.renamed > 0 && settled.renamed < kPhotos) ++part_way;
        // The checks in check_library don't stop the test themselves, so this ends it at the first
        // kill that left something wrong.
        if (::testing::Test::HasFailure()) return;
    }
    // Most kills land while the files move.
    EXPECT_GT(part_way, 0);
}

}  // namespace
