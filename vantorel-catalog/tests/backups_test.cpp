/*
 * Checks how catalog backups are made, scheduled, listed and restored, using real SQLite files in
 * a temporary folder. The first fixture opens a catalog there; the restore fixture builds on it,
 * and its tests typically take a backup, change the live rows and compare the paths before and
 * after. The schedule and the listing go by file modification times, which the tests set by hand,
 * and not by the times in the file names. The last test starts the program again in a private
 * mount namespace, where it can fill a very small disk.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <thread>

#include "catalog_fixture.hpp"
#include "clock.hpp"
#include "integrity.hpp"
#include "schema.hpp"
#include "vantorel/testing/private_mount.hpp"
#include "vantorel/testing/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using vantorel::testing::TempDir;

constexpr std::int64_t kHourMs = 3'600'000;

void set_mtime(const fs::path& path, std::int64_t ms) {
    timespec times[2];
    for (timespec& t : times) {
        // Rounds down for times before 1970 too, because the nanoseconds must lie between 0 and
        // 999,999,999. For -1 ms this gives second -1 and 999,000,000 ns; plain division would
        // give second 0 and a negative remainder.
        t.tv_sec = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
        t.tv_nsec = static_cast<long>((ms - static_cast<std::int64_t>(t.tv_sec) * 1000) * 1'000'000);
    }
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << std::strerror(errno);
}

// Creates missing parent folders and replaces the content of an existing file.
void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A missing folder gives an empty list, since the error code keeps the iterator from throwing on
// opening. Sorting is needed because directory order is not defined.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> photo_paths(sql::Connection& conn) {
    return query_texts(conn, "SELECT path FROM photo ORDER BY id");
}

// The UTC time in a backup name, as ms since 1970.
std::int64_t name_time(const std::string& name) {
    std::tm tm{};
    int ms = 0;
    // The field widths split the run of six digits for hours, minutes and seconds, which has no
    // separators. All seven numbers must be read.
    EXPECT_EQ(std::sscanf(name.c_str(), "catalog-%4d-%2d-%2d-%2d%2d%2d.%3d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                          &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms),
              7)
        << name;
    // The tm structure counts years from 1900 and months from 0. timegm then reads the fields as
    // UTC, where mktime would use the local zone.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<std::int64_t>(::timegm(&tm)) * 1000 + ms;
}

class Backups : public ::testing::Test {
protected:
    // The order of these members matters: the path is built from the folder, and destruction runs
    // backwards, so the catalog closes before its folder goes away.
    TempDir dir;
    fs::path path = dir / "catalog.sqlite";
    Catalog cat = open_or_fail(path);

    // The upper bound is left out, so (0, 3) followed by (3, 6) adds six different paths.
    void add_photos(int from, int to) {
        for (int i = from; i < to; ++i) insert_photo(cat.conn(), "/p/" + std::to_string(i) + ".jpg");
    }
    // Can be called repeatedly, since an existing row is updated. A null pointer stores SQL NULL,
    // which is a different case from a missing row.
    void set_every(const char* value) {
        auto stmt = cat.conn().prepare("INSERT INTO meta(key, value) VALUES ('backup.every', ?1) "
                                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        ASSERT_TRUE(stmt);
        if (value != nullptr)
            ASSERT_TRUE(stmt->bind_all(value));
        else
            ASSERT_TRUE(stmt->bind_all(nullptr));
        ASSERT_TRUE(stmt->run());
    }
};

TEST_F(Backups, FirstAutomaticBackupMakesTheFolderAndAUtcMillisecondName) {
    add_photos(0, 3);
    EXPECT_EQ(cat.backups_dir(), dir / "Backups");
    EXPECT_TRUE(cat.backups().empty());
    EXPECT_EQ(cat.backup_every(), "weekly");

    // Reading the clock on both sides of the call lets the time in the name be checked without a
    // fake clock.
    const std::int64_t before = now_ms();
    auto made = cat.auto_backup();
    const std::int64_t after = now_ms();
    ASSERT_TRUE(made) << made.error().text();
    // The result has two layers: the outer one holds an error, the inner one is empty when no
    // backup is due. That is why the path needs two dereferences.
    ASSERT_TRUE(made->has_value());
    const fs::path backup = **made;
    EXPECT_EQ(backup.parent_path(), dir / "Backups");
    const std::string name = backup.filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(catalog-\d{4}-\d{2}-\d{2}-\d{6}\.\d{3}-auto\.sqlite)"))) << name;
    EXPECT_GE(name_time(name), before);
    EXPECT_LE(name_time(name), after);
    EXPECT_EQ(names_in(dir / "Backups"), std::vector<std::string>{name});

    auto copy = sql::Connection::open_read_only(backup.string());
    ASSERT_TRUE(copy);
    EXPECT_EQ(photo_paths(*copy), photo_paths(cat.conn()));
    EXPECT_TRUE(Catalog::integrity_check(*copy));
    // The new backup postpones the next one.
    auto again = cat.auto_backup();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->has_value());
}

TEST_F(Backups, ScheduleIsJudgedByTheNewestBackupOfAnyReason) {
    struct Case {
        const char* every;          // nullptr: stored as NULL
        std::optional<std::int64_t> newest_age;  // ms before now; none: no backup yet
        bool made;
    };
    // The limit itself counts as due: 24 hours is enough for daily, 23 is not. An unknown word
    // such as "hourly" is reported back unchanged but never leads to a backup, even when none
    // exists, while NULL behaves as weekly.
    const Case cases[] = {
        {"daily", 23 * kHourMs, false},
        {"weekly", 23 * kHourMs, false},
        {"daily", 24 * kHourMs, true},
        {"weekly", 24 * kHourMs, false},
        {"weekly", 7 * 24 * kHourMs, true},
        {"daily", -kHourMs, false},  // a time in the future
        {"manual", std::nullopt, false},
        {"manual", 30 * 24 * kHourMs, false},
        {"hourly", std::nullopt, false},
        {nullptr, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.every ? c.every : "NULL") + " " + (c.newest_age ? std::to_string(*c.newest_age) : "none"));
        // Each case has to start without the backups of the one before, or their newer times would
        // decide the result.
        fs::remove_all(dir / "Backups");
        set_every(c.every);
        EXPECT_EQ(cat.backup_every(), c.every ? c.every : "weekly");
        if (c.newest_age) {
            // The name claims 2020 and a manual backup, yet the age comes from the file time set
            // below, and a manual backup postpones an automatic one as well. The content is no
            // database, which listing does not mind.
            const fs::path old = dir / "Backups" / "catalog-2020-01-01-000000.000-manual.sqlite";
            write_file(old, "x");
            set_mtime(old, now_ms() - *c.newest_age);
        }
        auto made = cat.auto_backup();
        ASSERT_TRUE(made) << made.error().text();
        EXPECT_EQ(made->has_value(), c.made);
        EXPECT_EQ(cat.backups().size(), (c.newest_age ? 1u : 0u) + (c.made ? 1u : 0u));
    }
}

TEST_F(Backups, ListingSkipsOtherNamesAndOrdersNewestThenGreaterPath) {
    const fs::path folder = dir / "Backups";
    const std::int64_t t = 1'700'000'000'123;
    struct File {
        const char* name;
        std::int64_t mtime;
        std::string_view bytes;
    };
    // The names to be skipped carry the newest time, so they would head the list if let through.
    // They cover a wrong ending, an ending in capitals, an ending with nothing before it and a
    // name without a dot. "a" and "b" share a time, which leaves the path to decide.
    const File files[] = {
        {"notes.txt", t + 5000, "n"},   {"catalog.SQLITE", t + 5000, "n"}, {".sqlite", t + 5000, "n"},
        {"sqlite", t + 5000, "n"},      {"catalog-x.sqlite", t + 2000, "hand"}, {"a.sqlite", t, "aa"},
        {"b.sqlite", t, "bbb"},         {"old.sqlite", t - 1000, "o"},
    };
    for (const File& f : files) {
        write_file(folder / f.name, f.bytes);
        set_mtime(folder / f.name, f.mtime);
    }
    fs::create_directory(folder / "unreadable.sqlite.d");
    // The last number is the size in bytes, so "hand" gives 4.
    const std::vector<BackupEntry> expected = {
        {folder / "catalog-x.sqlite", t + 2000, 4},
        {folder / "b.sqlite", t, 3},
        {folder / "a.sqlite", t, 2},
        {folder / "old.sqlite", t - 1000, 1},
    };
    EXPECT_EQ(cat.backups(), expected);

    // A time before 1970 leaves the file out, where the file system can hold one.
    write_file(folder / "ancient.sqlite", "z");
    set_mtime(folder / "ancient.sqlite", -5000);
    struct stat st{};
    ASSERT_EQ(::stat((folder / "ancient.sqlite").c_str(), &st), 0);
    if (st.st_mtim.tv_sec < 0) {
        EXPECT_EQ(cat.backups(), expected);
    }
}

TEST_F(Backups, BackupToATakenNameFailsAsSqliteDoesAndLeavesNoTemporaryFile) {
    add_photos(0, 2);
    const fs::path target = dir / "out" / "copy.sqlite";
    // The "out" folder does not exist yet; the call has to create it.
    ASSERT_TRUE(cat.backup_to(target));
    // Kept to show that the refused second backup leaves the first file as it was.
    const auto size = fs::file_size(target);
    auto again = cat.backup_to(target);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "sqlite error: output file already exists");
    EXPECT_EQ(fs::file_size(target), size);
    // An empty file is written over, as "VACUUM INTO" itself does.
    write_file(dir / "out" / "empty.sqlite", "");
    ASSERT_TRUE(cat.backup_to(dir / "out" / "empty.sqlite"));
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"copy.sqlite", "empty.sqlite"}));
    auto copy = sql::Connection::open_read_only((dir / "out" / "empty.sqlite").string());
    ASSERT_TRUE(copy);
    EXPECT_EQ(photo_paths(*copy), photo_paths(cat.conn()));
}

TEST_F(Backups, RelativeFileColonTargetIsAFileNotAUri) {
    vantorel::testing::InFolder here(dir.path());
    // Read as a URI, this name would mean a database in memory and no file would appear. The
    // relative path matters, since an absolute one would not begin with "file:".
    ASSERT_TRUE(cat.backup_to("file:copy.sqlite?mode=memory"));
    EXPECT_TRUE(fs::is_regular_file(dir / "file:copy.sqlite?mode=memory"));
}

TEST(IntegrityVerdict, PassesOnlyOnASingleOk) {
    struct Case {
        std::vector<std::string> texts;
        std::optional<std::string> problem;  // none: passed
    };
    // SQLite reports a healthy database as a single row "ok", so two such rows, no rows at all or
    // "OK" in capitals are all failures. The problem text is the rows joined with "; ", which is
    // empty when there are none.
    const Case cases[] = {
        {{"ok"}, std::nullopt},
        {{"ok", "ok"}, "ok; ok"},
        {{}, ""},
        {{"*** in database main ***", "Page 3: btree page has a bad flag"},
         "*** in database main ***; Page 3: btree page has a bad flag"},
        {{"OK"}, "OK"},
    };
    for (const Case& c : cases) {
        auto verdict = integrity_verdict(c.texts);
        EXPECT_EQ(verdict.has_value(), !c.problem);
        if (c.problem && !verdict) {
            EXPECT_EQ(verdict.error(), *c.problem);
        }
    }
}

TEST_F(Backups, HealthyCatalogPassesTheCheck) {
    add_photos(0, 50);
    EXPECT_TRUE(Catalog::integrity_check(cat.conn()));
}

// ---- Restore ----

class Restore : public Backups {
protected:
    // The photos stay in the live catalog as well, so a test must change something afterwards for
    // a restore to have a visible effect. A failed backup gives an empty path.
    fs::path backup_with(int photos) {
        add_photos(0, photos);
        auto made = cat.make_backup("manual");
        EXPECT_TRUE(made) << made.error().text();
        return made ? *made : fs::path();
    }
    // An empty result shows that a restore was turned down before it made its safety copy.
    std::vector<std::string> before_restore_files() {
        std::vector<std::string> out;
        for (const std::string& name : names_in(cat.backups_dir()))
            if (name.ends_with("-before-restore.sqlite")) out.push_back(name);
        return out;
    }
};

TEST_F(Restore, RoundTripGivesTheBackupsRowsAndKeepsASafetyCopy) {
    const fs::path backup = backup_with(3);
    const auto saved = photo_paths(cat.conn());
    // Rows are both added and deleted, so the restore has to remove some and bring one back.
    add_photos(3, 6);
    exec(cat.conn(), "DELETE FROM photo WHERE id = 1");
    // The state just before the restore, which the safety copy must hold.
    const auto changed = photo_paths(cat.conn());

    auto safety = cat.restore_backup(backup);
    ASSERT_TRUE(safety) << safety.error().text();
    EXPECT_EQ(photo_paths(cat.conn()), saved);
    EXPECT_TRUE(safety->filename().string().ends_with("-before-restore.sqlite")) << *safety;
    EXPECT_EQ(safety->parent_path(), cat.backups_dir());
    auto kept = sql::Connection::open_read_only(safety->string());
    ASSERT_TRUE(kept);
    EXPECT_EQ(photo_paths(*kept), changed);
    // The catalog stays in WAL mode and writable, and a fresh connection reads the restored rows.
    EXPECT_EQ(query_texts(cat.conn(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    add_photos(10, 11);
    Catalog other = open_or_fail(path);
    EXPECT_EQ(photo_paths(other.conn()), photo_paths(cat.conn()));
    EXPECT_TRUE(Catalog::integrity_check(cat.conn()));
}

TEST_F(Restore, OtherConnectionsReadingStayConsistentAndThenSeeTheRestoredRows) {
    const fs::path backup = backup_with(2);
    add_photos(2, 40);
    Catalog reader = open_or_fail(path);

    // One read transaction held open across the restore sees the old rows to its end.
    std::optional<sql::Statement> held;
    auto prepared = reader.conn().prepare("SELECT path FROM photo ORDER BY id");
    ASSERT_TRUE(prepared);
    held.emplace(std::move(*prepared));
    // The read transaction begins with this first step, not when the statement is prepared.
    // Leaving the statement unfinished keeps its view of the 40 rows fixed.
    auto first = held->step();
    ASSERT_TRUE(first && *first);

    std::atomic<bool> done{false};
    std::atomic<int> bad_counts{0}, reads{0};
    std::thread watcher([&] {
        Catalog watching = open_or_fail(path);
        while (!done) {
            const std::int64_t n = query_int(watching.conn(), "SELECT COUNT(*) FROM photo");
            // Only the count before the restore, 40, or after it, 2, may be seen. Anything else
            // would mean a half-restored catalog was visible.
            if (n != 2 && n != 40) ++bad_counts;
            ++reads;
        }
    });
    auto safety = cat.restore_backup(backup);
    done = true;
    // The thread must be joined before the next ASSERT, which returns from the test on failure:
    // destroying a thread that is still joinable ends the whole program.
    watcher.join();
    ASSERT_TRUE(safety) << safety.error().text();
    EXPECT_EQ(bad_counts, 0);
    EXPECT_GT(reads, 0);

    // Starts at 1 for the row already read by the first step.
    int rest = 1;
    for (;;) {
        auto row = held->step();
        ASSERT_TRUE(row) << row.error().text();
        if (!*row) break;
        ++rest;
    }
    EXPECT_EQ(rest, 40);
    // Ends the old read transaction. Until then this connection would go on seeing the 40 rows.
    held.reset();
    EXPECT_EQ(photo_paths(reader.conn()), photo_paths(cat.conn()));
    EXPECT_EQ(photo_paths(reader.conn()).size(), 2u);
}

TEST_F(Restore, WriterHoldingTheLockPastTheTimeoutGivesTheRefusalAndChangesNothing) {
    const fs::path backup = backup_with(2);
    add_photos(2, 5);
    const auto current = photo_paths(cat.conn());
    Catalog writer = open_or_fail(path);
    // Takes the write lock at once, so the restore meets a writer with an uncommitted row.
    exec(writer.conn(), "BEGIN IMMEDIATE");
    insert_photo(writer.conn(), "/p/pending.jpg");
    // Shortens the wait for the lock to 200 ms, so that the test does not sit through a longer
    // timeout.
    cat.conn().set_busy_timeout(200);

    auto refused = cat.restore_backup(backup);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "io error: the catalog is open elsewhere; close other windows first");
    exec(writer.conn(), "COMMIT");
    auto expected = current;
    // The row was pending during the refused restore and must come through the later commit
    // intact, on both connections.
    expected.push_back("/p/pending.jpg");
    EXPECT_EQ(photo_paths(cat.conn()), expected);
    EXPECT_EQ(photo_paths(writer.conn()), expected);
}

TEST_F(Restore, BackupOfTheOlderSchemaComesBackMigrated) {
    const fs::path old = dir / "old.sqlite";
    {
        // The enclosing block closes this connection before the file is used as a backup.
        auto conn = sql::Connection::open(old.string());
        ASSERT_TRUE(conn);
        exec(*conn,
             "CREATE TABLE migration(module TEXT NOT NULL, step INTEGER NOT NULL, at INTEGER NOT NULL, "
             "PRIMARY KEY(module, step)) WITHOUT ROWID;");
        // Builds only the first schema step and records it as done, so the restore has steps 2 and
        // 3 left to apply.
        exec(*conn, schema::step_sql(1));
        exec(*conn, "INSERT INTO migration VALUES ('catalog', 1, 0)");
        insert_photo(*conn, "/old/one.jpg");
    }
    add_photos(0, 2);
    auto safety = cat.restore_backup(old);
    ASSERT_TRUE(safety) << safety.error().text();
    EXPECT_EQ(photo_paths(cat.conn()), std::vector<std::string>{"/old/one.jpg"});
    EXPECT_EQ(query_texts(cat.conn(), "SELECT CAST(step AS TEXT) FROM migration ORDER BY step"),
              (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'undo_step'"), 1);
}

TEST_F(Restore, UnusableBackupsFailBeforeAnyChange) {
    const fs::path good = backup_with(30);
    add_photos(30, 33);
    const auto current = photo_paths(cat.conn());

    // A page in the middle of a good copy overwritten.
    const fs::path damaged = dir / "damaged.sqlite";
    ASSERT_TRUE(cat.backup_to(damaged));
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // Skips two pages of 4096 bytes and overwrites exactly the third. The header in the first
        // page stays whole, so the file still looks like a database and the damage has to be found
        // by checking its content.
        f.seekp(4096 * 2);
        const std::string junk(4096, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const fs::path text_file = dir / "notes.sqlite";
    write_file(text_file, std::string(2000, 'n'));
    const fs::path big_pages = dir / "big-pages.sqlite";
    {
        auto conn = sql::Connection::open(big_pages.string());
        ASSERT_TRUE(conn);
        // The page size has to be set before the first table is created, as it is fixed once the
        // database has content. The file is valid but cannot be copied page for page into a
        // catalog with 4096-byte pages.
        exec(*conn, "PRAGMA page_size = 8192; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    }
    const fs::path newer = dir / "newer.sqlite";
    ASSERT_TRUE(cat.backup_to(newer));
    {
        auto conn = sql::Connection::open(newer.string());
        ASSERT_TRUE(conn);
        // The catalog knows steps 1 to 3, so a recorded step 4 marks the file as coming from a
        // newer program.
        exec(*conn, "INSERT INTO migration VALUES ('catalog', 4, 0)");
    }

    struct Case {
        fs::path file;
        std::string text;  // the whole error text, or its start when `prefix`
        bool prefix;
    };
    const Case cases[] = {
        {text_file, "io error: backup is damaged: file is not a database", false},
        {damaged, "io error: backup is damaged: ", true},
        {dir / "missing.sqlite", "sqlite error: unable to open database file", false},
        {big_pages,
         "io error: the backup's page size (8192 bytes) differs from the catalog's (4096 bytes), so it cannot be "
         "restored into the open catalog",
         false},
        {newer, "catalog version 4 is newer than supported", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        auto failed = cat.restore_backup(c.file);
        ASSERT_FALSE(failed);
        const std::string text = failed.error().text();
        if (c.prefix) {
            EXPECT_TRUE(text.starts_with(c.text)) << text;
            // Some detail must follow the fixed start; its wording is left open.
            EXPECT_GT(text.size(), c.text.size()) << text;
        } else {
            EXPECT_EQ(text, c.text);
        }
        // Neither the rows nor the backups folder may show a trace of the failed attempt.
        EXPECT_EQ(photo_paths(cat.conn()), current);
        EXPECT_TRUE(before_restore_files().empty());
    }
    // Opening a database for writing can create the file, so a missing backup must not have come
    // into being.
    EXPECT_FALSE(fs::exists(dir / "missing.sqlite"));
    // The good backup still restores.
    ASSERT_TRUE(cat.restore_backup(good));
    EXPECT_EQ(photo_paths(cat.conn()).size(), 30u);
}

// A full disk: a tiny tmpfs over the backups folder, in a private mount namespace (the test
// program runs itself once more under `unshare -m`).
constexpr const char* kInNamespace = "VANTOREL_BACKUP_TEST_PRIVATE_MOUNT";

TEST(BackupFullDisk, InterruptedBackupLeavesNoFileAndIsNotListed) {
    // The variable is set only in the second run, and its value is the folder to work in. The
    // first run skips this block and starts the second one further down.
    if (const char* folder = std::getenv(kInNamespace)) {
        const fs::path root(folder);
        Catalog cat = open_or_fail(root / "catalog.sqlite");
        exec(cat.conn(), "BEGIN");
        // Each path has at least 32 characters, so 3000 of them take 96,000 bytes or more, well
        // over the 65,536 bytes of the small disk mounted below.
        for (int i = 0; i < 3000; ++i) insert_photo(cat.conn(), "/p/some/longer/folder/name/" + std::to_string(i) + ".jpg");
        exec(cat.conn(), "COMMIT");
        // A mount needs an existing folder to sit on.
        fs::create_directory(cat.backups_dir());
        ASSERT_EQ(::mount("tmpfs", cat.backups_dir().c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        auto made = cat.make_backup("manual");
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().text(), "sqlite error: database or disk is full");
        EXPECT_TRUE(cat.backups().empty());
        EXPECT_TRUE(fs::is_empty(cat.backups_dir()));
        // The failed attempt left nothing in the list, so a backup is still due and this call
        // tries again. It must report an error, not an empty success.
        auto automatic = cat.auto_backup();
        ASSERT_FALSE(automatic);
        EXPECT_TRUE(fs::is_empty(cat.backups_dir()));
        ::umount(cat.backups_dir().c_str());
        return;
    }
    TempDir dir("vantorel-full-disk");
    // The name must match this very test, since it selects what the second run executes.
    auto result = vantorel::testing::run_in_private_mount("BackupFullDisk.InterruptedBackupLeavesNoFileAndIsNotListed",
                                                          kInNamespace, dir.path());
    // Where no private mount can be set up, the test is skipped and not failed.
    if (!result) GTEST_SKIP() << result.error();
    EXPECT_EQ(result->status, 0) << result->out << result->err;
    // The second run made this folder before mounting over it, so it exists here too. It would
    // hold files only if something had been written beneath the mount.
    EXPECT_TRUE(fs::is_empty(dir / "Backups"));
}

}  // namespace
