/*
 * Exercises the SQLite layer against real database files: running and preparing statements,
 * reading columns by storage class, and transactions. A test makes a temporary directory, opens a
 * database in it through open_db and works on that connection, so tables do not leak between
 * tests. Calls give back a value or an error, so the tests check for success first and then the
 * value or the exact error text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sqlite.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using namespace vantorel::catalog;
using vantorel::testing::TempDir;

// ASSERT macros return without a value, so a helper that returns one has to use EXPECT. The move
// is needed because *conn is an lvalue inside the result, which would otherwise be copied.
sql::Connection open_db(const TempDir& dir) {
    auto conn = sql::Connection::open((dir / "t.sqlite").string());
    EXPECT_TRUE(conn) << conn.error().text();
    return std::move(*conn);
}

TEST(SqliteLayer, TextColumnRowsSkipRowsThatHoldNoText) {
    TempDir dir;
    auto conn = open_db(dir);
    // Column v has no declared type, so SQLite stores the values as given; in a TEXT column 7 and
    // 2.5 would become text. Row 8 has the text storage class, but its byte is not valid UTF-8.
    ASSERT_TRUE(conn.exec(
        "CREATE TABLE t(pos INTEGER, v);"
        "INSERT INTO t VALUES (1, 'a'), (2, NULL), (3, 7), (4, 2.5), (5, x'41'), (6, ''), (7, 'b'),"
        " (8, CAST(x'ff' AS TEXT));"));
    auto stmt = conn.prepare("SELECT v FROM t ORDER BY pos");
    ASSERT_TRUE(stmt);
    std::vector<std::string> got;
    auto rows = sql::text_column_rows(*stmt);
    while (auto text = rows.next()) got.push_back(*text);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "", "b"}));
    // The rows stay ended, although another step on a finished SQLite statement would start the
    // query over.
    EXPECT_FALSE(rows.next());
}

TEST(SqliteLayer, RowHelpersReadTypedRowsOrFail) {
    TempDir dir;
    auto conn = open_db(dir);
    ASSERT_TRUE(conn.run("CREATE TABLE t(id INTEGER, name, score)"));
    ASSERT_TRUE(conn.run("INSERT INTO t VALUES (?1, ?2, ?3), (2, 'b', NULL)", 1, "a", 2.5));

    auto first = conn.first_row<std::int64_t, std::string, std::optional<double>>("SELECT * FROM t WHERE id = ?1", 2);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, (std::tuple<std::int64_t, std::string, std::optional<double>>{2, "b", std::nullopt}));
    // No matching row is a success that holds no row here, while value() below reports an error
    // for the same query.
    auto none = conn.first_row<std::int64_t>("SELECT id FROM t WHERE id = 9");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    EXPECT_EQ(conn.value<std::int64_t>("SELECT COUNT(*) FROM t").value(), 2);
    EXPECT_EQ(conn.value<std::int64_t>("SELECT id FROM t WHERE id = 9").error().text(), "sqlite error: query returned no row");

    auto all = conn.rows<std::int64_t, std::optional<std::string>>("SELECT id, name FROM t ORDER BY id");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 2u);
    // One row that does not read fails the list.
    ASSERT_TRUE(conn.run("INSERT INTO t VALUES ('x', 'c', 1)"));
    // The id column is not a primary key, so SQLite keeps 'x' in it as text. By rowid that row
    // comes third, after two that read well.
    auto failed = conn.rows<std::int64_t, std::optional<std::string>>("SELECT id, name FROM t ORDER BY rowid");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "sqlite error: column 0 (id) holds text where integer is expected");

    // One statement serves several items.
    auto stmt = conn.prepare("SELECT name FROM t WHERE id = ?1", 1);
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->step().value());
    EXPECT_EQ(stmt->text(0).value(), "a");
    // SQLite refuses new bindings on a statement that has been stepped until it is reset, so
    // rebind has to cover both.
    ASSERT_TRUE(stmt->rebind(2));
    ASSERT_TRUE(stmt->step().value());
    EXPECT_EQ(stmt->text(0).value(), "b");
    EXPECT_FALSE(conn.run("INSERT INTO nowhere VALUES (1)"));
}

// SQLite starts a statement over on the step after a failure, so the rows end there rather than
// repeating from the first one.
TEST(SqliteLayer, TextColumnRowsEndAtAFailingStep) {
    TempDir dir;
    auto conn = open_db(dir);
    ASSERT_TRUE(conn.exec("CREATE TABLE t(pos INTEGER PRIMARY KEY); INSERT INTO t VALUES (1), (2), (3);"));
    // For pos 2 the argument is the lowest 64-bit integer, whose abs overflows, so that step fails
    // after row 1 was delivered.
    auto stmt = conn.prepare(
        "SELECT CASE WHEN pos = 2 THEN abs(-9223372036854775807 - (pos - 1)) ELSE 'row ' || pos END FROM t ORDER BY pos");
    ASSERT_TRUE(stmt);
    std::vector<std::string> got;
    auto rows = sql::text_column_rows(*stmt);
    while (auto text = rows.next()) {
        got.push_back(*text);
        ASSERT_LT(got.size(), 10u);
    }
    EXPECT_EQ(got, std::vector<std::string>{"row 1"});
}

TEST(SqliteLayer, ColumnReadsAcceptOnlyTheirStorageClass) {
    TempDir dir;
    auto conn = open_db(dir);
    auto stmt = conn.prepare("SELECT 5, 2.5, 'x', x'00ff', NULL");
    ASSERT_TRUE(stmt && stmt->step());
    struct Case {
        int column;
        bool integer, optional_integer, optional_real, text, optional_text, blob;
    };
    // Column 0 shows that an integer also reads as a real, column 4 that NULL passes the optional
    // readers alone, and column 5 lies past the end of the row.
    const Case cases[] = {
        {0, true, true, true, false, false, false},
        {1, false, false, true, false, false, false},
        {2, false, false, false, true, true, false},
        {3, false, false, false, false, false, true},
        {4, false, true, true, false, true, false},
        {5, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stmt->integer(c.column).has_value(), c.integer) << c.column;
        EXPECT_EQ(stmt->optional_integer(c.column).has_value(), c.optional_integer) << c.column;
        EXPECT_EQ(stmt->optional_real(c.column).has_value(), c.optional_real) << c.column;
        EXPECT_EQ(stmt->text(c.column).has_value(), c.text) << c.column;
        EXPECT_EQ(stmt->optional_text(c.column).has_value(), c.optional_text) << c.column;
        EXPECT_EQ(stmt->blob(c.column).has_value(), c.blob) << c.column;
    }
    EXPECT_EQ(*stmt->optional_real(0), 5.0);
    EXPECT_EQ(*stmt->blob(3), std::string("\x00\xff", 2));
    EXPECT_EQ(stmt->integer(2).error().text(), "sqlite error: column 2 ('x') holds text where integer is expected");
    EXPECT_EQ(stmt->integer(5).error().text(), "sqlite error: column index 5 out of range");
}

TEST(SqliteLayer, TransactionRollsBackUnlessCommitted) {
    TempDir dir;
    auto conn = open_db(dir);
    ASSERT_TRUE(conn.exec("CREATE TABLE t(v)"));
    {
        // tx leaves its scope without a commit, so the insert of 1 is rolled back.
        auto tx = sql::Transaction::begin(conn, sql::Transaction::Mode::Immediate);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (1)"));
    }
    {
        auto tx = sql::Transaction::begin(conn, sql::Transaction::Mode::Deferred);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (2)"));
        ASSERT_TRUE(tx->commit());
    }
    auto stmt = conn.prepare("SELECT group_concat(v) FROM t");
    ASSERT_TRUE(stmt && stmt->step());
    EXPECT_EQ(*stmt->text(0), "2");
}

TEST(SqliteLayer, EmptyBlobBindsAsBlob) {
    TempDir dir;
    auto conn = open_db(dir);
    // sqlite3_bind_blob binds NULL when its pointer is null, whatever the length, so an empty blob
    // needs care to arrive as a blob of length 0.
    auto stmt = conn.prepare("SELECT typeof(?1), length(?1)");
    ASSERT_TRUE(stmt && stmt->bind_all(sql::Blob{""}) && stmt->step());
    EXPECT_EQ(*stmt->text(0), "blob");
    EXPECT_EQ(*stmt->integer(1), 0);
}

}  // namespace
