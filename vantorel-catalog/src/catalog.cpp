#include "vantorel/catalog/catalog.hpp"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "clock.hpp"
#include "rename_journal.hpp"
#include "schema.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/utf8.hpp"
#include "vantorel/contract/log.hpp"

namespace vantorel::catalog {
namespace {

// Write-ahead logging, normal sync, enforced foreign keys, 16 MiB page cache, 5 s busy wait,
// temporary tables in memory, 64 MiB memory map.
constexpr const char* kPragmas =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA foreign_keys = ON;"
    "PRAGMA cache_size = -16384;"
    "PRAGMA busy_timeout = 5000;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA mmap_size = 67108864;";

constexpr int kBusyTimeoutMs = 5000;

// The count doubles as the number of the last step applied. That holds because migrate records the
// steps one at a time from 1, without gaps.
Result<std::uint64_t> applied_steps(sql::Connection& conn) {
    auto n = conn.value<std::int64_t>("SELECT COUNT(*) FROM migration WHERE module = 'catalog'");
    if (!n) return std::unexpected(n.error());
    return static_cast<std::uint64_t>(*n);
}

// Switching a new file to WAL takes its lock without SQLite's busy wait, so a connection racing
// another on the same new file is refused at once; the batch (which is idempotent) is then run
// again until the busy timeout has passed.
Result<void> configure(sql::Connection& conn) {
    using clock = std::chrono::steady_clock;
    // Set on the connection first, because the batch reaches its own busy_timeout only at the
    // fifth statement and the ones before it may already meet a lock.
    conn.set_busy_timeout(kBusyTimeoutMs);
    const auto deadline = clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        auto configured = conn.exec(kPragmas);
        // The deadline is looked at only after a try, so the batch runs at least once, and a busy
        // error that outlasts it is what the caller gets. Errors other than busy are returned at
        // once.
        if (configured || !sql::is_busy(configured.error()) || clock::now() >= deadline) return configured;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

Catalog::Catalog(std::filesystem::path path, std::unique_ptr<sql::Connection> conn)
    : path_(std::move(path)), conn_(std::move(conn)) {}

Catalog::Catalog(Catalog&& other) noexcept = default;
Catalog& Catalog::operator=(Catalog&& other) noexcept = default;
Catalog::~Catalog() = default;

Result<Catalog> Catalog::open(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    // A bare file name such as "photos.db" has no parent path, so there is no folder to create.
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return std::unexpected(CatalogError::io(ec));
    }
    const std::string& native = path.native();
    // SQLite takes file names as UTF-8. The code -1 is none of SQLite's own result codes, so it
    // marks an error raised here.
    if (!is_valid_utf8(native))
        return std::unexpected(CatalogError::sqlite(-1, "path is not valid UTF-8: " + utf8_lossy(native)));

    auto conn = sql::Connection::open(native);
    if (!conn) return std::unexpected(conn.error());
    if (auto configured = configure(*conn); !configured) return std::unexpected(configured.error());
    // Has to come before the journal and the capture facts, so that both find the newest tables.
    if (auto migrated = migrate(*conn); !migrated) return std::unexpected(migrated.error());
    if (auto settled = rename::settle_journal(*conn); !settled)
        log::get("vantorel_catalog::lib")->warn("the rename journal could not be settled: {}", settled.error().text());
    // The connection moves to the heap, so its address stays the same when the Catalog itself is
    // moved.
    Catalog cat(path, std::make_unique<sql::Connection>(std::move(*conn)));
    // A failed upkeep leaves the photos as they were and is tried again at the next open.
    if (auto filled = cat.backfill_capture_facts(); !filled)
        log::get("vantorel_catalog::lib")->error("reading the capture facts of catalogued pictures failed: {}",
                                                 filled.error().text());
    return cat;
}

// Each step and its record share one transaction, so the record cannot claim a step that was not
// applied. With 3 steps recorded, the loop runs step 4, records 4 and goes on until kCatalogSteps
// is reached.
Result<void> Catalog::migrate(sql::Connection& conn) {
    auto created = conn.exec(
        "CREATE TABLE IF NOT EXISTS migration(module TEXT NOT NULL, step INTEGER NOT NULL, "
        "at INTEGER NOT NULL, PRIMARY KEY(module, step)) WITHOUT ROWID;");
    if (!created) return created;
    auto n = applied_steps(conn);
    if (!n) return std::unexpected(n.error());
    // Without this check the loop would simply be skipped for a file with more steps than this
    // build knows, and the file would be opened as if it were current.
    if (*n > kCatalogSteps) return std::unexpected(CatalogError::newer(*n));

    while (*n < kCatalogSteps) {
        // An immediate transaction takes the write lock at its start, so the count read next stays
        // true until the commit.
        auto tx = sql::Transaction::begin(conn, sql::Transaction::Mode::Immediate);
        if (!tx) return std::unexpected(tx.error());
        // Another connection may have applied steps between the count and the write lock.
        n = applied_steps(conn);
        if (!n) return std::unexpected(n.error());
        if (*n > kCatalogSteps) return std::unexpected(CatalogError::newer(*n));
        // Another connection has done the remaining steps. This transaction has written nothing,
        // so there is nothing to commit.
        if (*n == kCatalogSteps) break;

        const int step = static_cast<int>(*n) + 1;
        if (auto applied = conn.exec(schema::step_sql(step)); !applied) {
            log::get("vantorel_catalog::lib")->error("catalog migration step {} failed: {}", step, applied.error().text());
            return applied;
        }
        VANTOREL_TRY(conn.run("INSERT INTO migration(module, step, at) VALUES ('catalog', ?1, ?2)", step, now_ms()));
        if (auto committed = tx->commit(); !committed) return committed;
        *n = static_cast<std::uint64_t>(step);
    }
    return {};
}

// A failed query, a missing row, a NULL and any text but exactly "1" all count as not allowed, so
// errors never grant access.
bool Catalog::mcp_allowed() {
    auto stmt = conn_->prepare("SELECT value FROM meta WHERE key = 'mcp'");
    if (!stmt) return false;
    auto row = stmt->step();
    if (!row || !*row) return false;
    auto value = stmt->optional_text(0);
    return value && *value && **value == "1";
}

Result<void> Catalog::set_meta(std::string_view key, std::string_view value) {
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    VANTOREL_TRY(conn_->run("INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)", key, value));
    return tx->commit();
}

// A clock set on the object takes the place of the system clock. The migration records do not go
// through here and use the system time directly.
std::int64_t Catalog::now() const { return clock_ ? clock_() : now_ms(); }

// A folder that is already a root is ignored and still reported as success. The text is stored as
// given, so "/photos" and "/photos/" are two different values.
Result<void> Catalog::add_root(std::string_view folder) {
    return conn_->run("INSERT OR IGNORE INTO root(path) VALUES (?1)", folder);
}

}  // namespace vantorel::catalog
