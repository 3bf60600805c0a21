#pragma once

// A small RAII layer over SQLite: connection, statement, binding, stepping, strictly typed column
// reads and a transaction guard that rolls back unless committed.

#include <concepts>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <sqlite3.h>

#include "vantorel/catalog/error.hpp"
#include "vantorel/catalog/utf8.hpp"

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

    // Back to before the first step with new values bound to ?1, ?2, ..., so that one statement
    // serves every item of a call.
    template <class... Values>
    Result<void> rebind(const Values&... values) {
        reset();
        return bind_all(values...);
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
    // The same reads into an existing string, reusing its storage.
    Result<void> text_into(int column, std::string& out) const;
    Result<void> optional_text_into(int column, std::optional<std::string>& out) const;
    Result<std::string> blob(int column) const;
    // The blob's bytes where SQLite holds them: valid until the statement steps, resets or ends.
    Result<std::string_view> blob_view(int column) const;

    // The column read as T: std::int64_t, std::string, or std::optional of std::int64_t, double or
    // std::string, with the reads above.
    template <class T>
    Result<T> get(int column) const;
    // Columns 0, 1, ... of the current row read as the given types.
    template <class... T>
    Result<std::tuple<T...>> row() const;

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt);

    void reset();

    enum class Want : std::uint8_t { Integer, Real, Text, Blob };
    // The column's storage class, or the error when it is out of range or not one accepted.
    Result<int> check(int column, Want want, bool null_ok) const;
    // The same test without the error, inline because rows are read column by column: the
    // storage class, or -1 when refused.
    int accepted(int column, Want want, bool null_ok) const;
    // Why `accepted` refused the column: its index out of range, or the class it holds.
    CatalogError refused(int column, Want want) const;
    // The bytes of a text column, empty when SQLite gives none.
    std::string_view text_bytes(int column) const;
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
    // a URI, defensive (no writes to the schema or shadow tables), with the schema untrusted and the
    // file's views and triggers disabled, so nothing the file defines runs, and cell sizes checked.
    static Result<Connection> open_read_only(const std::string& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs a batch of statements that take no parameters.
    Result<void> exec(const char* sql);
    Result<Statement> prepare(std::string_view sql);
    // Prepared with the values bound to ?1, ?2, ... in order.
    template <class... V>
    Result<Statement> prepare(std::string_view sql, const V&... values);

    // Runs one statement with the values bound, ignoring rows.
    template <class... V>
    Result<void> run(std::string_view sql, const V&... values);
    // The first row of the query read as the column types T..., or none when it gives no row.
    template <class... T, class... V>
    Result<std::optional<std::tuple<T...>>> first_row(std::string_view sql, const V&... values);
    // The one value of a query that always gives a row (a count, an aggregate); no row is an error.
    template <class T, class... V>
    Result<T> value(std::string_view sql, const V&... values);
    // Every row of the query read as the column types T...; the first row that cannot be read
    // fails the whole list.
    template <class... T, class... V>
    Result<std::vector<std::tuple<T...>>> rows(std::string_view sql, const V&... values);

    // Replaces this database's contents with the source's in one step (SQLite's online backup):
    // one write transaction under the busy timeout, so other connections see the old or the new
    // contents, and a failure changes nothing.
    Result<void> copy_from(Connection& source);

    std::int64_t last_insert_rowid() const;
    // The rows the latest INSERT, UPDATE or DELETE changed.
    std::int64_t changes() const;
    // Whether a transaction is open on the connection.
    bool in_transaction() const;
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

// The error of a query expected to give a row that gave none.
inline CatalogError no_row() { return CatalogError::sqlite(-1, "query returned no row"); }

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

// Column 0 of every row of a prepared query that holds an integer; other rows are skipped, a
// failing step fails the list.
Result<std::vector<std::int64_t>> integer_column(Statement& rows);

// Column 0 of every row of the query as an integer; a row that holds none fails the list.
template <class... V>
Result<std::vector<std::int64_t>> integers(Connection& conn, std::string_view sql, const V&... values);

// ---- Inline column reads ----

inline int Statement::accepted(int column, Want want, bool null_ok) const {
    if (column < 0 || column >= columns_) return -1;
    const int type = sqlite3_column_type(stmt_, column);
    bool ok = false;
    switch (want) {
        case Want::Integer: ok = type == SQLITE_INTEGER; break;
        case Want::Real: ok = type == SQLITE_FLOAT || type == SQLITE_INTEGER; break;
        case Want::Text: ok = type == SQLITE_TEXT; break;
        case Want::Blob: ok = type == SQLITE_BLOB; break;
    }
    return ok || (type == SQLITE_NULL && null_ok) ? type : -1;
}

inline std::string_view Statement::text_bytes(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return data != nullptr ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

// The error of a text column that is not valid UTF-8.
CatalogError not_utf8(int column);

// Plain ASCII, nearly every stored text, passes inline; anything else takes the full check.
inline bool valid_text(std::string_view bytes) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        high |= word;
    }
    for (; i < bytes.size(); ++i) high |= static_cast<std::uint8_t>(bytes[i]);
    return (high & 0x8080808080808080ULL) == 0 || is_valid_utf8(bytes);
}

inline Result<std::int64_t> Statement::integer(int column) const {
    if (accepted(column, Want::Integer, false) < 0) return std::unexpected(refused(column, Want::Integer));
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

inline Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
    const int type = accepted(column, Want::Integer, true);
    if (type < 0) return std::unexpected(refused(column, Want::Integer));
    if (type == SQLITE_NULL) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

inline Result<std::optional<double>> Statement::optional_real(int column) const {
    const int type = accepted(column, Want::Real, true);
    if (type < 0) return std::unexpected(refused(column, Want::Real));
    if (type == SQLITE_NULL) return std::optional<double>();
    if (type == SQLITE_INTEGER) return std::optional<double>(static_cast<double>(sqlite3_column_int64(stmt_, column)));
    return std::optional<double>(sqlite3_column_double(stmt_, column));
}

inline Result<void> Statement::text_into(int column, std::string& out) const {
    if (accepted(column, Want::Text, false) < 0) return std::unexpected(refused(column, Want::Text));
    const std::string_view bytes = text_bytes(column);
    if (!valid_text(bytes)) return std::unexpected(not_utf8(column));
    // Many stored texts are empty, and the strings read into are mostly fresh.
    if (bytes.empty())
        out.clear();
    else
        out.assign(bytes);
    return {};
}

inline Result<void> Statement::optional_text_into(int column, std::optional<std::string>& out) const {
    const int type = accepted(column, Want::Text, true);
    if (type < 0) return std::unexpected(refused(column, Want::Text));
    if (type == SQLITE_NULL) {
        out.reset();
        return {};
    }
    const std::string_view bytes = text_bytes(column);
    if (!valid_text(bytes)) return std::unexpected(not_utf8(column));
    if (out)
        out->assign(bytes);
    else
        out.emplace(bytes);
    return {};
}

// ---- Templates ----

template <class T>
Result<T> Statement::get(int column) const {
    if constexpr (std::is_same_v<T, std::int64_t>)
        return integer(column);
    else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>)
        return optional_integer(column);
    else if constexpr (std::is_same_v<T, std::optional<double>>)
        return optional_real(column);
    else if constexpr (std::is_same_v<T, std::string>)
        return text(column);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
        return optional_text(column);
    else
        static_assert(sizeof(T) == 0, "no column read for this type");
}

template <class... T>
Result<std::tuple<T...>> Statement::row() const {
    std::tuple<T...> out;
    std::optional<CatalogError> failed;
    int column = 0;
    auto read = [&](auto& field) {
        if (failed) return;
        auto value = get<std::remove_reference_t<decltype(field)>>(column++);
        if (value)
            field = std::move(*value);
        else
            failed.emplace(std::move(value.error()));
    };
    std::apply([&](auto&... fields) { (read(fields), ...); }, out);
    if (failed) return std::unexpected(std::move(*failed));
    return out;
}

template <class... V>
Result<Statement> Connection::prepare(std::string_view sql, const V&... values) {
    auto stmt = prepare(sql);
    if (!stmt) return stmt;
    if (auto bound = stmt->bind_all(values...); !bound) return std::unexpected(std::move(bound.error()));
    return stmt;
}

template <class... V>
Result<void> Connection::run(std::string_view sql, const V&... values) {
    auto stmt = prepare(sql, values...);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return stmt->run();
}

template <class... T, class... V>
Result<std::optional<std::tuple<T...>>> Connection::first_row(std::string_view sql, const V&... values) {
    auto stmt = prepare(sql, values...);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<std::tuple<T...>>();
    auto fields = stmt->template row<T...>();
    if (!fields) return std::unexpected(std::move(fields.error()));
    return std::optional<std::tuple<T...>>(std::move(*fields));
}

template <class T, class... V>
Result<T> Connection::value(std::string_view sql, const V&... values) {
    auto row = first_row<T>(sql, values...);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(no_row());
    return std::get<0>(std::move(**row));
}

template <class... T, class... V>
Result<std::vector<std::tuple<T...>>> Connection::rows(std::string_view sql, const V&... values) {
    auto stmt = prepare(sql, values...);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    std::vector<std::tuple<T...>> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return out;
        auto fields = stmt->template row<T...>();
        if (!fields) return std::unexpected(std::move(fields.error()));
        out.push_back(std::move(*fields));
    }
}

template <class... V>
Result<std::vector<std::int64_t>> integers(Connection& conn, std::string_view sql, const V&... values) {
    auto rows = conn.rows<std::int64_t>(sql, values...);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<std::int64_t> out;
    out.reserve(rows->size());
    for (const auto& [value] : *rows) out.push_back(value);
    return out;
}

}  // namespace vantorel::catalog::sql
