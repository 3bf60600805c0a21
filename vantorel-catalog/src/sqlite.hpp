#pragma once

// A small RAII layer over SQLite: connection, statement, binding, stepping, strictly typed column
// reads and a transaction guard that rolls back unless committed.

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/catalog/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vantorel::catalog::sql {

template <class T>
using Result = std::expected<T, CatalogError>;

// Bytes bound as a BLOB rather than as text.
struct Blob {
    std::string_view bytes;
};

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    Result<void> bind(int index, std::int64_t value);
    Result<void> bind(int index, double value);
    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, Blob blob);
    Result<void> bind(int index, std::nullptr_t);
    template <std::integral I>
        requires(!std::same_as<I, std::int64_t>)
    Result<void> bind(int index, I value) {
        return bind(index, static_cast<std::int64_t>(value));
    }
    Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    template <class T>
    Result<void> bind(int index, const std::optional<T>& value) {
        if (!value) return bind(index, nullptr);
        return bind(index, *value);
    }

    // Binds the values to ?1, ?2, ... in order.
    template <class... Values>
    Result<void> bind_all(const Values&... values) {
        Result<void> result;
        int index = 0;
        ((result = result ? bind(++index, values) : result), ...);
        return result;
    }

    // True when a row is ready, false when the statement is done.
    Result<bool> step();
    // Steps until done, ignoring rows.
    Result<void> run();

    int column_count() const;
    // The number of parameters the statement expects.
    int parameter_count() const;
    // Reads of the current row. Each accepts exactly its storage class (NULL only for the optional
    // ones; an optional real also takes an integer); text must be valid UTF-8.
    Result<std::int64_t> integer(int column) const;
    Result<std::optional<std::int64_t>> optional_integer(int column) const;
    Result<std::optional<double>> optional_real(int column) const;
    Result<std::string> text(int column) const;
    Result<std::optional<std::string>> optional_text(int column) const;
    Result<std::string> blob(int column) const;

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt);

    enum class Want : std::uint8_t { Integer, Real, Text, Blob };
    // The column's storage class, or the error when it is out of range or not one accepted.
    Result<int> check(int column, Want want, bool null_ok) const;
    CatalogError error(int code) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    int columns_ = 0;  // fixed once prepared
};

class Connection {
public:
    // Read-write, created when missing, without SQLite's connection mutex, and never taken as a
    // URI: `path` is UTF-8 text.
    static Result<Connection> open(const std::string& path);
    // For files from outside (backups, other programs' catalogs): read-only, never created, never
    // a URI, defensive (no writes to the schema or shadow tables) and with the schema untrusted, so
    // views and triggers of the file cannot call functions with side effects.
    static Result<Connection> open_read_only(const std::string& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs a batch of statements that take no parameters.
    Result<void> exec(const char* sql);
    Result<Statement> prepare(std::string_view sql);

    // Replaces this database's contents with the source's in one step (SQLite's online backup):
    // one write transaction under the busy timeout, so other connections see the old or the new
    // contents, and a failure changes nothing.
    Result<void> copy_from(Connection& source);

    std::int64_t last_insert_rowid() const;
    void set_busy_timeout(int ms);

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    static Result<Connection> open_with(const std::string& path, int flags);
    CatalogError error(int code) const;

    sqlite3* db_ = nullptr;
};

// Begun on construction; rolled back on destruction unless committed (a failed rollback is not
// reported).
class Transaction {
public:
    enum class Mode : std::uint8_t { Deferred, Immediate };

    static Result<Transaction> begin(Connection& conn, Mode mode);

    Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    Result<void> commit();

private:
    explicit Transaction(Connection& conn) : conn_(&conn) {}
    Connection* conn_;
};

// Whether the error is SQLite's "database is locked" (any of its extended forms).
bool is_busy(const CatalogError& error);

// Over the rows of a prepared one-column query: each row's value as text. Rows that hold no text
// (NULL, a number, a BLOB, invalid UTF-8) are skipped; a failing step ends the rows, since SQLite
// would start the query over on the next step.
class TextColumnRows {
public:
    explicit TextColumnRows(Statement& rows) : rows_(&rows) {}
    std::optional<std::string> next();

private:
    Statement* rows_;
    bool done_ = false;
};

inline TextColumnRows text_column_rows(Statement& rows) { return TextColumnRows(rows); }

}  // namespace vantorel::catalog::sql
