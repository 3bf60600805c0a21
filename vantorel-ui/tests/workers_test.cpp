/*
 * Runs the catalog check worker on the test's own thread against a fresh catalog in a temporary
 * folder. Each case then looks at what the worker left behind: the message sent down a channel,
 * the files under Backups, or both. The message holds the check's result or error text, plus a
 * backup note that is expected only when a backup was made or failed. A damaged or unreadable
 * catalog must not be backed up.
 */
#include "app/workers.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::ui::workers {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct CheckCatalog {
    TempDir dir{"vantorel-check"};
    // Must stay below dir: members are initialized in declaration order and this initializer reads
    // dir.
    fs::path path = dir / "catalog.sqlite";

    // The opened catalog is a local that goes away with the constructor, so the tests hand the
    // worker nothing but the path.
    CheckCatalog() {
        auto cat = catalog::Catalog::open(path);
        EXPECT_TRUE(cat);
    }

    // Runs the worker on this thread and returns its one message.
    CatalogCheckMsg run(bool do_backup) const {
        auto [tx, rx] = channel<CatalogCheckMsg>();
        catalog_check_worker(tx, path, do_backup);
        // The worker has already returned, so its message is waiting and a non-blocking receive is
        // enough.
        auto msg = rx.try_recv();
        EXPECT_TRUE(msg);
        EXPECT_FALSE(rx.try_recv()) << "exactly one message";
        return msg ? std::move(*msg) : CatalogCheckMsg{};
    }
    std::vector<fs::path> backups() const {
        std::vector<fs::path> files;
        std::error_code ec;
        // directory_iterator throws on a missing folder, so a catalog with no Backups folder gives
        // an empty list instead.
        if (!fs::is_directory(dir / "Backups", ec)) return files;
        for (const auto& entry : fs::directory_iterator(dir / "Backups")) files.push_back(entry.path());
        return files;
    }
};

TEST(CatalogCheckWorker, WithoutTheBackupFlagNoBackupIsMadeEvenWhenDue) {
    CheckCatalog c;  // no backup yet and the weekly default: one is due
    CatalogCheckMsg msg = c.run(false);
    EXPECT_TRUE(msg.check);
    EXPECT_FALSE(msg.backup_note);
    EXPECT_TRUE(c.backups().empty());
}

TEST(CatalogCheckWorker, DueBackupIsMadeAndNoted) {
    CheckCatalog c;
    CatalogCheckMsg msg = c.run(true);
    ASSERT_TRUE(msg.check) << msg.check.error();
    const std::vector<fs::path> made = c.backups();
    ASSERT_EQ(made.size(), 1u);
    ASSERT_TRUE(msg.backup_note);
    EXPECT_EQ(*msg.backup_note, "Backup made: " + catalog::path_text(made.front()));
    // The next check finds the backup fresh and makes none.
    CatalogCheckMsg again = c.run(true);
    EXPECT_TRUE(again.check);
    EXPECT_FALSE(again.backup_note);
    EXPECT_EQ(c.backups().size(), 1u);
}

TEST(CatalogCheckWorker, DamagedCatalogFailsItsCheckAndGetsNoBackup) {
    CheckCatalog c;
    // An index whose stored definition no longer matches its entries.
    testing::exec_sql(c.path,
                      "CREATE TABLE t(a, b); CREATE INDEX t_a ON t(a);"
                      "INSERT INTO t VALUES (1, 10), (2, 20), (3, 30);"
                      "PRAGMA writable_schema = ON;"
                      "UPDATE sqlite_schema SET sql = 'CREATE INDEX t_a ON t(b)' WHERE name = 't_a';");
    // The entries were built from a (1, 2, 3) but the rewritten schema says b (10, 20, 30), so the
    // check should name t_a.
    CatalogCheckMsg msg = c.run(true);
    ASSERT_FALSE(msg.check);
    EXPECT_NE(msg.check.error().find("t_a"), std::string::npos) << msg.check.error();
    EXPECT_FALSE(msg.backup_note);
    EXPECT_TRUE(c.backups().empty());
}

TEST(CatalogCheckWorker, BackupThatCannotBeWrittenIsReported) {
    CheckCatalog c;
    std::ofstream(c.dir / "Backups") << "a file where the folder belongs";
    CatalogCheckMsg msg = c.run(true);
    EXPECT_TRUE(msg.check);
    ASSERT_TRUE(msg.backup_note);
    const std::string prefix = "The scheduled backup failed: io error: ";
    // rfind from position 0 can match only at the start, which makes this a starts-with test.
    EXPECT_EQ(msg.backup_note->rfind(prefix, 0), 0u) << *msg.backup_note;
    EXPECT_GT(msg.backup_note->size(), prefix.size());
}

TEST(CatalogCheckWorker, CatalogThatDoesNotOpenGivesItsErrorText) {
    CheckCatalog c;
    // Records a migration step one past kCatalogSteps, as a newer program would leave it.
    testing::exec_sql(c.path, "INSERT INTO migration(module, step, at) VALUES ('catalog', " +
                                  std::to_string(catalog::kCatalogSteps + 1) + ", 0)");
    CatalogCheckMsg msg = c.run(true);
    ASSERT_FALSE(msg.check);
    EXPECT_EQ(msg.check.error(),
              "catalog version " + std::to_string(catalog::kCatalogSteps + 1) + " is newer than supported");
    EXPECT_FALSE(msg.backup_note);
    EXPECT_TRUE(c.backups().empty());
}

TEST(CatalogCheckWorker, NobodyListeningDropsTheMessageQuietly) {
    CheckCatalog c;
    auto [tx, rx] = channel<CatalogCheckMsg>();
    { auto gone = std::move(rx); }
    // The receiver died with the inner scope, so the send reaches nobody, yet the backup must
    // still be made.
    catalog_check_worker(tx, c.path, true);
    EXPECT_EQ(c.backups().size(), 1u);
}

}  // namespace
}  // namespace vantorel::ui::workers
