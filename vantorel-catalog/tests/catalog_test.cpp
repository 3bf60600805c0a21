/*
 * Checks how a catalog file is opened, migrated and constrained, working on real SQLite files in
 * temporary folders. The tests open through Catalog::open or open_or_fail, then go past the
 * catalog's own methods and query its connection with plain SQL, so they see what is really
 * stored. Schema tests compare sqlite_master with the fixed name lists below, while others provoke
 * constraint errors or deletions and read back the rows. Each test makes its own folder and shares
 * no catalog with another; where a file is opened twice, an inner scope usually closes the first
 * connection before the second open.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "catalog_fixture.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using vantorel::testing::TempDir;

// These lists are compared element by element with a query sorted by name, so a new entry must go
// in at its sorted place, not at the end.
const std::vector<std::string> kTables = {
    "album", "album_photo", "embedding", "face", "history", "keyword", "meta", "migration", "person",
    "photo", "photo_fts", "photo_keyword", "photo_text", "recipe", "rename_journal", "root", "snapshot", "undo_step"};
const std::vector<std::string> kIndexes = {
    "album_photo_p", "face_person", "face_photo", "history_photo", "photo_added", "photo_batch",
    "photo_camera", "photo_copy", "photo_day", "photo_edited", "photo_favorite", "photo_folder",
    "photo_hash", "photo_keyword_k", "photo_lens", "photo_missing", "photo_name", "photo_path",
    "photo_path_all", "photo_rating", "photo_stack", "photo_taken", "snapshot_photo", "undo_step_after",
    "undo_step_before", "undo_step_photo"};
const std::vector<std::string> kTriggers = {"photo_text_d", "photo_text_i", "photo_text_u"};

// Names of one kind of schema object, sorted. The filters drop SQLite's own objects, such as
// automatic indexes, and the helper tables behind the search index. The second pattern needs at
// least one character after "photo_fts_", so photo_fts itself stays in the result and belongs in
// kTables.
std::vector<std::string> schema_names(sql::Connection& conn, const char* type) {
    auto stmt = conn.prepare(
        "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' "
        "AND name NOT LIKE 'photo_fts_%' ORDER BY name");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind_all(type));
    std::vector<std::string> out;
    auto rows = sql::text_column_rows(*stmt);
    while (auto name = rows.next()) out.push_back(*name);
    return out;
}

TEST(CatalogOpen, NewPathInMissingFoldersCreatesTheWholeSchemaInWalMode) {
    TempDir dir;
    const auto path = dir / "a/b/c/catalog.sqlite";
    Catalog cat = open_or_fail(path);
    EXPECT_EQ(cat.path(), path);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    // Apart from the journal mode, which is stored in the file, these settings belong to the
    // connection. They must be read through cat.conn(), as a second connection would show its own
    // values.
    EXPECT_EQ(query_texts(cat.conn(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(query_int(cat.conn(), "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(query_int(cat.conn(), "PRAGMA busy_timeout"), 5000);
    // A negative cache size counts KiB rather than pages, so -16384 is 16 MiB whatever the page
    // size.
    EXPECT_EQ(query_int(cat.conn(), "PRAGMA cache_size"), -16384);
    // 1 is NORMAL, and the 2 expected for temp_store below is MEMORY.
    EXPECT_EQ(query_int(cat.conn(), "PRAGMA synchronous"), 1);
    EXPECT_EQ(query_int(cat.conn(), "PRAGMA temp_store"), 2);
    EXPECT_EQ(query_int(cat.conn(), "PRAGMA mmap_size"), 67108864);
    EXPECT_EQ(query_texts(cat.conn(), "SELECT module || ':' || step FROM migration ORDER BY step"),
              (std::vector<std::string>{"catalog:1", "catalog:2", "catalog:3"}));
    EXPECT_EQ(schema_names(cat.conn(), "table"), kTables);
    EXPECT_EQ(schema_names(cat.conn(), "index"), kIndexes);
    EXPECT_EQ(schema_names(cat.conn(), "trigger"), kTriggers);
    // A new catalog stores no settings, so whatever a setting reads as before its first write
    // comes from the code and not from a row.
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM meta"), 0);
}

// Compares the recorded time of each step as well as its number, so a step that was deleted and
// recorded again at another time would show up even though the list of steps looked the same.
TEST(CatalogOpen, ReopeningAnUpToDateCatalogChangesNothing) {
    TempDir dir;
    const auto path = dir / "catalog.sqlite";
    std::vector<std::string> before;
    {
        // The scope closes this catalog first, so the second open has only the file to go by.
        Catalog cat = open_or_fail(path);
        before = query_texts(cat.conn(), "SELECT step || '@' || at FROM migration ORDER BY step");
        insert_photo(cat.conn(), "/p/a.jpg");
    }
    Catalog cat = open_or_fail(path);
    EXPECT_EQ(query_texts(cat.conn(), "SELECT step || '@' || at FROM migration ORDER BY step"), before);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo"), 1);
}

TEST(CatalogOpen, CatalogWithOnlyStepOneGainsStepTwo) {
    TempDir dir;
    const auto path = dir / "catalog.sqlite";
    {
        Catalog cat = open_or_fail(path);
        // Winds a current catalog back by hand: two tables go, and with them their indexes, and
        // the records of steps 2 and 3. Everything else in the schema stays, so the next open has
        // to cope with a photo table and its indexes that already exist.
        exec(cat.conn(), "DROP TABLE undo_step; DROP TABLE rename_journal; DELETE FROM migration WHERE step >= 2;");
    }
    Catalog cat = open_or_fail(path);
    EXPECT_EQ(query_texts(cat.conn(), "SELECT module || ':' || step FROM migration ORDER BY step"),
              (std::vector<std::string>{"catalog:1", "catalog:2", "catalog:3"}));
    // The undo_step indexes vanished with their table, so a full match shows that they were built
    // again too.
    EXPECT_EQ(schema_names(cat.conn(), "index"), kIndexes);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'undo_step'"), 1);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'rename_journal'"), 1);
}

TEST(CatalogOpen, MoreRecordedStepsThanKnownAreRefusedAndLeaveTheFileAlone) {
    struct Case {
        int steps;
        const char* text;
    };
    // 4 is the first number past the three known steps, the closest a file can come to being
    // accepted. 12 shows that the message carries the number found, not a fixed one.
    const Case cases[] = {{4, "catalog version 4 is newer than supported"},
                          {12, "catalog version 12 is newer than supported"}};
    for (const Case& c : cases) {
        TempDir dir;
        const auto path = dir / "catalog.sqlite";
        {
            auto conn = sql::Connection::open(path.string());
            ASSERT_TRUE(conn);
            // The row of module 'other' must not count towards the version: with four catalog
            // steps the table holds five rows, yet the error has to say 4. WITHOUT ROWID also
            // keeps the primary key from adding an index entry to sqlite_master, which the count
            // of 1 below relies on.
            exec(*conn,
                 "CREATE TABLE migration(module TEXT NOT NULL, step INTEGER NOT NULL, at INTEGER NOT NULL, "
                 "PRIMARY KEY(module, step)) WITHOUT ROWID;"
                 "INSERT INTO migration VALUES ('other', 1, 0);");
            for (int k = 1; k <= c.steps; ++k) {
                auto stmt = conn->prepare("INSERT INTO migration VALUES ('catalog', ?1, 0)");
                ASSERT_TRUE(stmt && stmt->bind_all(k) && stmt->run());
            }
        }
        auto cat = Catalog::open(path);
        ASSERT_FALSE(cat);
        EXPECT_EQ(cat.error().kind(), CatalogError::Kind::Newer);
        EXPECT_EQ(cat.error().steps(), static_cast<std::uint64_t>(c.steps));
        EXPECT_EQ(cat.error().text(), c.text);
        EXPECT_EQ(cat.error().debug(), "NewerSchema(" + std::to_string(c.steps) + ")");

        // A plain connection runs no migrations, so it shows the file as the refused open left it:
        // still the one table, and its rows still the catalog steps plus the 'other' row.
        auto conn = sql::Connection::open(path.string());
        ASSERT_TRUE(conn);
        EXPECT_EQ(query_int(*conn, "SELECT COUNT(*) FROM sqlite_master"), 1);
        EXPECT_EQ(query_int(*conn, "SELECT COUNT(*) FROM migration"), c.steps + 1);
    }
}

TEST(CatalogError, DebugFormQuotesTheMessage) {
    EXPECT_EQ(CatalogError::io(std::string("a \"b\"\\\n\x01")).debug(), "Io(\"a \\\"b\\\"\\\\\\n\\u{1}\")");
}

TEST(CatalogOpen, FailuresCarryTheirKindAndText) {
    TempDir dir;
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is opened as a catalog.
        std::ofstream(dir / "not-a-db.sqlite") << std::string(4096, 'x');
        auto cat = Catalog::open(dir / "not-a-db.sqlite");
        ASSERT_FALSE(cat);
        EXPECT_EQ(cat.error().kind(), CatalogError::Kind::Sqlite);
        EXPECT_EQ(cat.error().text(), "sqlite error: file is not a database");
        EXPECT_EQ(cat.error().debug(), "Sql(26, \"file is not a database\")");
    }
    {
        std::ofstream(dir / "plain-file") << "x";
        // A regular file stands where a folder is needed, so making the parent folders fails
        // before SQLite is reached. That is why the kind is Io here and Sqlite in the blocks
        // around it.
        auto cat = Catalog::open(dir / "plain-file/sub/catalog.sqlite");
        ASSERT_FALSE(cat);
        EXPECT_EQ(cat.error().kind(), CatalogError::Kind::Io);
        EXPECT_EQ(cat.error().text(), "io error: Not a directory");
        EXPECT_EQ(cat.error().debug(), "Io(\"Not a directory\")");
    }
    {
        // The byte FF never occurs in valid UTF-8. The name has to be refused before a file is
        // created, not altered into one that fits.
        auto cat = Catalog::open(dir / std::string("bad-\xFF.sqlite"));
        ASSERT_FALSE(cat);
        EXPECT_EQ(cat.error().kind(), CatalogError::Kind::Sqlite);
        EXPECT_FALSE(std::filesystem::exists(dir / std::string("bad-\xFF.sqlite")));
    }
}

// A relative name that looks like a URI names a file of that very name.
TEST(CatalogOpen, FileNamesAreNeverReadAsUris) {
    TempDir dir;
    const auto old_cwd = std::filesystem::current_path();
    // The name has to be relative, since an absolute path would not begin with "file:". The
    // working folder belongs to the whole process, so it is put back before the temporary folder
    // goes away.
    std::filesystem::current_path(dir.path());
    {
        auto cat = Catalog::open("file:cat.sqlite?mode=ro");
        ASSERT_TRUE(cat) << cat.error().text();
        // Read as a URI, the name would mean cat.sqlite opened read-only, and this insert would
        // fail.
        EXPECT_NE(insert_photo(cat->conn(), "/p/a.jpg"), -1);
        EXPECT_EQ(query_int(cat->conn(), "SELECT COUNT(*) FROM photo"), 1);
    }
    std::filesystem::current_path(old_cwd);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "file:cat.sqlite?mode=ro"));
    EXPECT_FALSE(std::filesystem::exists(dir / "cat.sqlite"));
}

TEST(CatalogOpen, ConnectionsRacingOnANewFileAllSucceed) {
    TempDir dir;
    const auto path = dir / "new/catalog.sqlite";
    constexpr int kThreads = 6;
    std::atomic<int> ready{0};
    // Sized before the threads start and written by each at its own index only, so it needs no
    // lock. The main thread reads it after the joins.
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            // Threads wait until all six have arrived, so the opens start as close together as
            // possible and compete to create the folder, the file and the schema.
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            auto cat = Catalog::open(path);
            if (!cat) errors[t] = cat.error().text();
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(errors[t], "") << "thread " << t;
    Catalog cat = open_or_fail(path);
    // Each step appears once, so no two threads both recorded the same migration.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT module || ':' || step FROM migration ORDER BY step"),
              (std::vector<std::string>{"catalog:1", "catalog:2", "catalog:3"}));
}

TEST(CatalogSchema, PathIsUniqueAmongOriginalsOnly) {
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    const std::int64_t original = insert_photo(cat.conn(), "/p/a.jpg");
    auto dup = cat.conn().prepare(
        "INSERT INTO photo(path, name, name_key, ext, folder, kind, added) "
        "VALUES ('/p/a.jpg', 'a.jpg', 'a.jpg', 'jpg', '/p', 'image', 1)");
    ASSERT_TRUE(dup);
    // The constraint is checked when the row is written, so preparing succeeds and only the run
    // fails.
    auto ran = dup->run();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text(), "sqlite error: UNIQUE constraint failed: photo.path");
    // The same path is accepted once copy_of is set, because uniqueness covers only rows where it
    // is NULL.
    const std::int64_t copy = insert_photo(cat.conn(), "/p/a.jpg", original);
    EXPECT_GT(copy, original);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo WHERE path = '/p/a.jpg'"), 2);
}

TEST(CatalogSchema, DeletingRowsCascadesAndClearsReferences) {
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    auto& c = cat.conn();
    const std::int64_t photo = insert_photo(c, "/p/a.jpg");
    // The SQL below writes the ids out as 1 for this photo and 2 for the copy, so the test stops
    // here if numbering starts elsewhere.
    ASSERT_EQ(photo, 1);
    const std::int64_t copy = insert_photo(c, "/p/a.jpg", photo);
    exec(c,
         "INSERT INTO keyword(id, name) VALUES (1, 'sea');"
         "INSERT INTO photo_keyword VALUES (1, 1);"
         "INSERT INTO photo_text(id, text) VALUES (1, 'sea');"
         "INSERT INTO album(id, name, kind) VALUES (1, 'trip', 'album');"
         "INSERT INTO album(id, name, parent, kind) VALUES (2, 'day one', 1, 'album');"
         "INSERT INTO album_photo VALUES (1, 1, 0);"
         "INSERT INTO recipe VALUES (1, '{}');"
         "INSERT INTO history(photo, label, at, json) VALUES (1, 'x', 0, x'7b7d');"
         "INSERT INTO snapshot(photo, name, at, json) VALUES (1, 's', 0, '{}');"
         "INSERT INTO person(id, name) VALUES (1, 'Ann');"
         "INSERT INTO face(photo, person, box) VALUES (1, 1, '[0.0,0.0,1.0,1.0]');"
         "INSERT INTO face(photo, person, box) VALUES (2, 1, '[0.0,0.0,1.0,1.0]');"
         "INSERT INTO embedding VALUES (1, 'clip', 1, x'00000000');");
    // Rows that belong to the photo go with it, while the copy merely loses its reference. With
    // copy_of NULL the copy then counts as an original under the same path, which is allowed
    // because the old original is gone.
    exec(c, "DELETE FROM photo WHERE id = 1");
    for (const char* table : {"photo_keyword", "photo_text", "album_photo", "recipe", "history", "snapshot",
                              "embedding"}) {
        EXPECT_EQ(query_int(c, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    }
    // Of the two faces only the one on photo 2, the copy, is left.
    EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM face"), 1);
    EXPECT_EQ(query_texts(c, "SELECT copy_of FROM photo WHERE id = " + std::to_string(copy)),
              std::vector<std::string>{"NULL"});
    // Only the link in photo_keyword is removed; the keyword itself may serve other photos.
    EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM keyword"), 1);

    // Deleting a person or a parent album clears the reference but keeps the face and the child
    // album.
    exec(c, "DELETE FROM person WHERE id = 1");
    EXPECT_EQ(query_texts(c, "SELECT person FROM face"), std::vector<std::string>{"NULL"});
    exec(c, "DELETE FROM album WHERE id = 1");
    EXPECT_EQ(query_texts(c, "SELECT parent FROM album WHERE id = 2"), std::vector<std::string>{"NULL"});
}

TEST(CatalogSchema, SearchIndexFollowsPhotoText) {
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    auto& c = cat.conn();
    // The text row needs a photo with id 1 to refer to, which the first insert into a new catalog
    // provides.
    insert_photo(c, "/p/a.jpg");
    // COUNT(*) yields one row even without matches, so a result of 0 means nothing was found
    // rather than no row to read.
    auto matches = [&](const char* needle) {
        auto stmt = c.prepare("SELECT COUNT(*) FROM photo_fts WHERE photo_fts MATCH ?1");
        EXPECT_TRUE(stmt && stmt->bind_all(needle));
        EXPECT_TRUE(stmt->step());
        return *stmt->integer(0);
    };
    exec(c, "INSERT INTO photo_text(id, text) VALUES (1, 'harbour at dawn')");
    // "harb" is only the start of "harbour" and carries no prefix star, so the index has to match
    // parts of words.
    EXPECT_EQ(matches("harb"), 1);
    exec(c, "UPDATE photo_text SET text = 'mountain lake' WHERE id = 1");
    // The old words must leave the index on update, or searches would keep finding text the photo
    // no longer has.
    EXPECT_EQ(matches("harb"), 0);
    EXPECT_EQ(matches("lake"), 1);
    exec(c, "DELETE FROM photo_text WHERE id = 1");
    EXPECT_EQ(matches("lake"), 0);
    // This is a command to the search index, not a new row. It raises an error if the index is
    // inconsistent, which exec turns into a test failure.
    exec(c, "INSERT INTO photo_fts(photo_fts) VALUES ('integrity-check')");
}

TEST(CatalogSchema, KeywordNamesDifferingOnlyInCaseClash) {
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    exec(cat.conn(), "INSERT INTO keyword(name) VALUES ('Beach')");
    auto again = cat.conn().prepare("INSERT INTO keyword(name) VALUES (?1)");
    ASSERT_TRUE(again && again->bind_all("bEACH"));
    auto ran = again->run();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text(), "sqlite error: UNIQUE constraint failed: keyword.name");
}

// Access needs exactly the text '1'. The near misses rule out looser readings: '11' a prefix
// match, ' 1' trimming or conversion to a number, 'true' a word for yes, and the 'xmp' row a
// lookup that ignores the key.
TEST(CatalogSettings, AgentsAllowedOnlyForTheTextOne) {
    struct Case {
        const char* sql;  // how the key is stored, if at all
        bool allowed;
    };
    const Case cases[] = {
        {nullptr, false},
        {"INSERT INTO meta VALUES ('mcp', '0')", false},
        {"INSERT INTO meta VALUES ('mcp', 'true')", false},
        {"INSERT INTO meta VALUES ('mcp', '11')", false},
        {"INSERT INTO meta VALUES ('mcp', NULL)", false},
        {"INSERT INTO meta VALUES ('mcp', ' 1')", false},
        {"INSERT INTO meta VALUES ('xmp', '1')", false},
        {"INSERT INTO meta VALUES ('mcp', '1')", true},
    };
    for (const Case& c : cases) {
        // A new catalog for each case keeps one case's row from deciding the next.
        TempDir dir;
        Catalog cat = open_or_fail(dir / "catalog.sqlite");
        if (c.sql != nullptr) exec(cat.conn(), c.sql);
        EXPECT_EQ(cat.mcp_allowed(), c.allowed) << (c.sql ? c.sql : "no row");
    }
}

// The method returns a plain bool with no room for an error, so a failed read has to come out as a
// refusal.
TEST(CatalogSettings, AgentsRefusedWhenTheMetaTableCannotBeRead) {
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    exec(cat.conn(), "DROP TABLE meta");
    EXPECT_FALSE(cat.mcp_allowed());
}

TEST(CatalogSettings, SetMetaMakesOrReplacesTheRowAndAnAbortedWriteKeepsTheOldValue) {
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    ASSERT_TRUE(cat.set_meta("mcp", "1"));
    EXPECT_TRUE(cat.mcp_allowed());
    ASSERT_TRUE(cat.set_meta("mcp", "0"));
    EXPECT_FALSE(cat.mcp_allowed());
    // A quote in a value is stored as given, never read as SQL.
    ASSERT_TRUE(cat.set_meta("xmp", "0') --"));
    // Sync counts as on for this odd value and off for a plain "0". Had the quote ended the SQL
    // literal, "0" would have been stored and this would read as off.
    EXPECT_TRUE(cat.xmp_sync_enabled());
    ASSERT_TRUE(cat.set_meta("xmp", "0"));
    EXPECT_FALSE(cat.xmp_sync_enabled());
    // The trigger fires although a row for "mcp" already exists, because set_meta replaces a value
    // by way of an INSERT.
    exec(cat.conn(), "CREATE TRIGGER no_meta BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'meta is locked'); END");
    auto refused = cat.set_meta("mcp", "1");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("meta is locked"), std::string::npos) << refused.error().text();
    // The "0" written earlier must survive the aborted write.
    EXPECT_FALSE(cat.mcp_allowed());
    // A transaction left open would keep later writes on this connection from being committed on
    // their own.
    EXPECT_FALSE(cat.conn().in_transaction());
}

}  // namespace
