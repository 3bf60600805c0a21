/*
 * Wraps the SQLite C API so that handles are released by destructors and failures come back as
 * CatalogError values instead of raw result codes. A Connection is opened first and prepares
 * Statements; these are bound, then stepped, and their columns are read while a row is current.
 * Column reads check the index and storage class before touching the value. A Transaction keeps a
 * pointer to its Connection, so the Connection must stay in place until the guard ends.
 */
#include "sqlite.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <utility>

#include "vantorel/catalog/utf8.hpp"

namespace vantorel::catalog::sql {
namespace {

// SQLITE_NULL falls to the default, so a NULL column is named too.
const char* class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "integer";
        case SQLITE_FLOAT: return "real";
        case SQLITE_TEXT: return "text";
        case SQLITE_BLOB: return "blob";
        default: return "null";
    }
}

// A null db leaves only the code to describe the failure; otherwise the extended code is read from
// the connection. Call it before another SQLite call on that connection replaces the stored error.
CatalogError message_error(sqlite3* db, int code) {
    // The connection's message belongs to its latest failure; fall back to the code's own text.
    const char* msg = db != nullptr && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return CatalogError::sqlite(db != nullptr ? sqlite3_extended_errcode(db) : code, msg);
}

}  // namespace

// ---- Statement ----

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt), columns_(sqlite3_column_count(stmt)) {}

// The source is left with null handles and zero columns: its destructor finalizes nothing, and a
// column read on it is refused as out of range.
Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      columns_(std::exchange(other.columns_, 0)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far must be finalized before its pointer is overwritten, or it
        // would leak; finalizing null does nothing.
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        columns_ = std::exchange(other.columns_, 0);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

CatalogError Statement::error(int code) const { return message_error(db_, code); }

Result<void> Statement::bind(int index, std::int64_t value) {
    if (int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) return std::unexpected(error(rc));
    return {};
}

Result<void> Statement::bind(int index, double value) {
    if (int rc = sqlite3_bind_double(stmt_, index, value); rc != SQLITE_OK) return std::unexpected(error(rc));
    return {};
}

Result<void> Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the caller's text may be
    // a temporary.
    int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) return std::unexpected(error(rc));
    return {};
}

Result<void> Statement::bind(int index, Blob blob) {
    // A zero-length BLOB still binds as a BLOB, not as NULL.
    static const char empty = 0;
    const void* data = blob.bytes.empty() ? &empty : blob.bytes.data();
    int rc = sqlite3_bind_blob64(stmt_, index, data, blob.bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return std::unexpected(error(rc));
    return {};
}

Result<void> Statement::bind(int index, std::nullptr_t) {
    if (int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) return std::unexpected(error(rc));
    return {};
}

// A failed step has reported its error already; reset repeats it.
void Statement::reset() { (void)sqlite3_reset(stmt_); }

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Lock conflicts arrive here as errors like the rest; is_busy tells them apart.
    return std::unexpected(error(rc));
}

Result<void> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
    }
}

int Statement::column_count() const { return columns_; }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

// Meant for a column that accepted has turned down. The range test comes first because the name
// and type lookups need a real column. Text in column 2, named size, gives "column 2 (size) holds
// text where integer is expected".
CatalogError Statement::refused(int column, Want want) const {
    if (column < 0 || column >= columns_)
        return CatalogError::sqlite(SQLITE_RANGE, fmt::format("column index {} out of range", column));
    // Indexed by the value of Want, so the order must match its enumerators: Integer 0, Real 1,
    // Text 2, Blob 3.
    static constexpr const char* wanted[] = {"integer", "real", "text", "blob"};
    const char* name = sqlite3_column_name(stmt_, column);
    return CatalogError::sqlite(SQLITE_MISMATCH,
                                fmt::format("column {} ({}) holds {} where {} is expected", column,
                                            name != nullptr ? name : "?", class_name(sqlite3_column_type(stmt_, column)),
                                            wanted[static_cast<int>(want)]));
}

Result<int> Statement::check(int column, Want want, bool null_ok) const {
    // SQLite's storage classes are positive numbers, so -1 can only mean refusal.
    const int type = accepted(column, want, null_ok);
    if (type < 0) return std::unexpected(refused(column, want));
    return type;
}

Result<std::string> Statement::text(int column) const {
    std::string out;
    // Going through text_into keeps the type and UTF-8 checks in one place.
    if (auto read = text_into(column, out); !read) return std::unexpected(std::move(read.error()));
    return out;
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
    std::optional<std::string> out;
    if (auto read = optional_text_into(column, out); !read) return std::unexpected(std::move(read.error()));
    return out;
}

CatalogError not_utf8(int column) {
    return CatalogError::sqlite(SQLITE_MISMATCH, fmt::format("column {} holds text that is not valid UTF-8", column));
}

// Copies the bytes, so the result outlives the next step, unlike that of blob_view.
Result<std::string> Statement::blob(int column) const {
    auto view = blob_view(column);
    if (!view) return std::unexpected(view.error());
    return std::string(*view);
}

Result<std::string_view> Statement::blob_view(int column) const {
    auto type = check(column, Want::Blob, false);
    if (!type) return std::unexpected(type.error());
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // SQLite gives a null pointer for a zero-length BLOB; a NULL column was already refused by
    // check.
    if (data == nullptr) return std::string_view();
    return std::string_view(data, static_cast<std::size_t>(size));
}

// ---- Connection ----

Result<Connection> Connection::open_with(const std::string& path, int flags) {
    // c_str() would end at the first NUL, so a path such as "a.db", NUL, "x" would open a.db
    // instead.
    if (path.find('\0') != std::string::npos)
        return std::unexpected(CatalogError::sqlite(SQLITE_MISUSE, "path holds a NUL character"));
    // SQLite may be built to read "file:" names as URIs whatever the flags; a relative path of that
    // form is made to name the file it spells.
    const std::string name = path.starts_with("file:") ? "./" + path : path;
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOMUTEX leaves locking to the caller: two threads must not use the connection at
    // the same time.
    int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a connection. Its message is read before the close,
        // which frees the handle.
        CatalogError err = message_error(db, rc);
        sqlite3_close(db);
        return std::unexpected(std::move(err));
    }
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

Result<Connection> Connection::open(const std::string& path) {
    return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

Result<Connection> Connection::open_read_only(const std::string& path) {
    auto conn = open_with(path, SQLITE_OPEN_READONLY);
    if (!conn) return conn;
    // Triggers and views off: nothing the file's schema defines runs when it is read.
    for (auto [option, value] : {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}, std::pair{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                 std::pair{SQLITE_DBCONFIG_ENABLE_TRIGGER, 0}, std::pair{SQLITE_DBCONFIG_ENABLE_VIEW, 0}}) {
        // Returning early destroys conn, so a connection with only some of these settings never
        // reaches the caller.
        if (int rc = sqlite3_db_config(conn->db_, option, value, nullptr); rc != SQLITE_OK)
            return std::unexpected(conn->error(rc));
    }
    // Checks each page's cells as they are read, so a damaged or crafted file fails cleanly.
    if (auto checked = conn->exec("PRAGMA cell_size_check = ON"); !checked) return std::unexpected(checked.error());
    return conn;
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

// With statements still alive, sqlite3_close_v2 puts off the real close until the last is
// finalized, so a Statement may be destroyed after its Connection.
Connection::~Connection() { sqlite3_close_v2(db_); }

CatalogError Connection::error(int code) const { return message_error(db_, code); }

// Stops at the first statement that fails; earlier ones keep their effect unless a surrounding
// transaction is rolled back.
Result<void> Connection::exec(const char* sql) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        // The message is allocated by SQLite, so it is copied before being freed.
        std::string text = msg != nullptr ? msg : sqlite3_errstr(rc);
        sqlite3_free(msg);
        return std::unexpected(CatalogError::sqlite(sqlite3_extended_errcode(db_), std::move(text)));
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so sql needs no terminating NUL. With no tail pointer, only the first
    // statement in the text is compiled and the rest goes unnoticed.
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(error(rc));
    }
    // Text holding only spaces or comments compiles without error to a null handle; refusing it
    // means each Statement returned here owns a real one.
    if (stmt == nullptr)
        return std::unexpected(CatalogError::sqlite(SQLITE_MISUSE, "empty statement"));
    return Statement(db_, stmt);
}

Result<void> Connection::copy_from(Connection& source) {
    sqlite3_backup* backup = sqlite3_backup_init(db_, "main", source.db_, "main");
    // A backup that cannot start leaves its error on the destination, which is this connection.
    if (backup == nullptr) return std::unexpected(error(sqlite3_errcode(db_)));
    // A page count of -1 copies all remaining pages in this one call.
    const int stepped = sqlite3_backup_step(backup, -1);
    // Finishing reports the step's failure (and rolls its transaction back).
    const int finished = sqlite3_backup_finish(backup);
    if (stepped == SQLITE_DONE && finished == SQLITE_OK) return {};
    // The step's code comes first because a busy step does not make the finish fail: step 5
    // (SQLITE_BUSY) with finish 0 must still be reported as 5.
    const int rc = stepped != SQLITE_DONE ? stepped : finished;
    return std::unexpected(CatalogError::sqlite(rc, sqlite3_errstr(rc)));
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// BEGIN switches autocommit off until the transaction ends, so zero means one is open.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// Zero or less turns waiting off, and a locked database then fails at once.
void Connection::set_busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& conn, Mode mode) {
    // Immediate claims the write lock now, so a conflict with another writer shows up here;
    // Deferred takes no lock until the first read or write.
    auto begun = conn.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    if (!begun) return std::unexpected(begun.error());
    return Transaction(conn);
}

Transaction::~Transaction() {
    // The pointer is null after a successful commit or a move, which leaves nothing to undo.
    // ROLLBACK can fail when SQLite has already rolled back by itself.
    if (conn_ != nullptr) (void)conn_->exec("ROLLBACK");
}

// Call at most once after success, since the connection pointer is then cleared.
Result<void> Transaction::commit() {
    auto done = conn_->exec("COMMIT");
    // A failed COMMIT leaves the transaction open; the destructor rolls it back.
    if (!done) return done;
    conn_ = nullptr;
    return {};
}

// The low byte of an extended code is its primary code: 517 & 0xff is 5, SQLITE_BUSY. Negative
// codes, such as the -1 of no_row, are ruled out first.
bool is_busy(const CatalogError& error) {
    return error.kind() == CatalogError::Kind::Sqlite && error.sqlite_code() >= 0 &&
           (error.sqlite_code() & 0xff) == SQLITE_BUSY;
}

// ---- TextColumnRows ----

std::optional<std::string> TextColumnRows::next() {
    while (!done_) {
        auto row = rows_->step();
        // A failed step and the normal end look the same to the caller, and done_ keeps later
        // calls from stepping again.
        if (!row || !*row) {
            done_ = true;
            break;
        }
        auto value = rows_->text(0);
        if (value) return std::move(*value);
    }
    return std::nullopt;
}

// Starts from wherever the statement stands, without a reset, and reads it to the end.
Result<std::vector<std::int64_t>> integer_column(Statement& rows) {
    std::vector<std::int64_t> out;
    for (;;) {
        auto row = rows.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        // Refused values add nothing, so the list can be shorter than the rows: 7, NULL, 9 gives
        // 7, 9.
        if (auto value = rows.integer(0)) out.push_back(*value);
    }
}

}  // namespace vantorel::catalog::sql
