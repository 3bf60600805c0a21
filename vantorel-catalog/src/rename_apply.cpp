#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <unordered_set>

#include "names_on_disk.hpp"
#include "rename_journal.hpp"
#include "sidecar_share.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/file_facts.hpp"
#include "vantorel/catalog/rename.hpp"
#include "vantorel/catalog/utf8.hpp"
#include "vantorel/catalog/xmp.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/contract/try.hpp"

namespace vantorel::catalog::rename {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEmptyName = "The name is empty. Add {name} or {seq} to it.";

std::string text_of(const fs::path& path) { return utf8_lossy(path.native()); }

// The move that never replaces: a taken target is the error "File exists".
Result<bool> move(const fs::path& from, const fs::path& to) {
    auto moved = files::move_no_replace(from, to);
    if (!moved) return std::unexpected(CatalogError::io(moved.error()));
    return *moved;
}

Result<void> move_file(const fs::path& from, const fs::path& to) {
    auto moved = move(from, to);
    if (!moved) return std::unexpected(moved.error());
    if (!*moved) return std::unexpected(CatalogError::io(std::make_error_code(std::errc::file_exists)));
    return {};
}

// One file under its new name, and its sidecar when that moved too: what moving back needs.
struct Moved {
    fs::path old_path, new_path;
    std::string old_text, new_text, old_name, new_name;
    bool sidecar = false;
};

// The catalog step of one rename, inside the caller's transaction: every row of the old path
// takes the new path and name, and the file name in each row's search text is replaced in both
// lowered forms it may hold (SQLite's ASCII lower() after a metadata change, full Unicode lowering
// after an import). A savepoint makes it all or nothing.
class RowUpdate {
public:
    static Result<RowUpdate> prepare(sql::Connection& conn) {
        auto ids = conn.prepare("SELECT id FROM photo WHERE path = ?1");
        if (!ids) return std::unexpected(ids.error());
        auto update = conn.prepare("UPDATE photo SET path = ?1, name = ?2, name_key = ?3 WHERE path = ?4");
        if (!update) return std::unexpected(update.error());
        auto replace = conn.prepare("UPDATE photo_text SET text = replace(text, ?1, ?2) WHERE id = ?3");
        if (!replace) return std::unexpected(replace.error());
        return RowUpdate(conn, std::move(*ids), std::move(*update), std::move(*replace));
    }

    Result<void> store(const Moved& m) {
        VANTOREL_TRY(conn_->exec("SAVEPOINT rename_file"));
        auto stored = store_rows(m);
        if (!stored) (void)conn_->exec("ROLLBACK TO rename_file");
        (void)conn_->exec("RELEASE rename_file");
        return stored;
    }

private:
    RowUpdate(sql::Connection& conn, sql::Statement ids, sql::Statement update, sql::Statement replace)
        : conn_(&conn), ids_(std::move(ids)), update_(std::move(update)), replace_(std::move(replace)) {}

    Result<void> store_rows(const Moved& m) {
        VANTOREL_TRY(ids_.rebind(m.old_text));
        auto ids = sql::integer_column(ids_);
        if (!ids) return std::unexpected(ids.error());
        VANTOREL_TRY(update_.rebind(m.new_text, m.new_name, name_key(m.new_name), m.old_text));
        VANTOREL_TRY(update_.run());
        std::vector<std::pair<std::string, std::string>> forms{{ascii_lower(m.old_name), ascii_lower(m.new_name)}};
        if (std::string lowered = unicode_lower(m.old_name); lowered != forms.front().first)
            forms.emplace_back(std::move(lowered), unicode_lower(m.new_name));
        for (const std::int64_t id : *ids)
            for (const auto& [from, to] : forms) {
                VANTOREL_TRY(replace_.rebind(from, to, id));
                VANTOREL_TRY(replace_.run());
            }
        return {};
    }

    sql::Connection* conn_;
    sql::Statement ids_, update_, replace_;
};

std::shared_ptr<spdlog::logger> logger() { return log::get("vantorel_catalog::rename"); }

// The file (then its sidecar, when that moved) back under the old name; false when the file
// cannot go back.
bool move_back(const Moved& m) {
    if (auto back = move_file(m.new_path, m.old_path); !back) {
        logger()->warn("cannot move {} back after a failed rename: {}", m.new_text, back.error().text());
        return false;
    }
    if (m.sidecar)
        if (auto back = move_file(xmp::sidecar_path(m.new_path), xmp::sidecar_path(m.old_path)); !back)
            logger()->warn("cannot move the sidecar of {} back: {}", m.new_text, back.error().text());
    return true;
}

// How one rename ended: its error, if any, and the move when the file and the catalog rows both
// carry the new name (also after an error, when the file could not be moved back).
struct Outcome {
    std::optional<CatalogError> error;
    std::optional<Moved> moved;
};

class Renamer {
public:
    static Result<Renamer> prepare(sql::Connection& conn) {
        auto sharers = SidecarSharers::prepare(conn);
        if (!sharers) return std::unexpected(sharers.error());
        auto rows = RowUpdate::prepare(conn);
        if (!rows) return std::unexpected(rows.error());
        return Renamer(std::move(*sharers), std::move(*rows));
    }

    // The file, its unshared sidecar and the catalog rows, inside the caller's transaction. After a
    // failure the files are back under their old names, or, when the file cannot go back, the
    // rows take the new name.
    Outcome rename(const fs::path& old_path, const fs::path& new_path) {
        Moved m{old_path, new_path, text_of(old_path), text_of(new_path), text_of(old_path.filename()),
                text_of(new_path.filename())};
        auto shared = sharers_.shared(m.old_text);
        if (!shared) return {shared.error(), std::nullopt};
        if (auto moved = move_file(old_path, new_path); !moved) return {moved.error(), std::nullopt};

        std::optional<CatalogError> failure;
        const fs::path old_sidecar = xmp::sidecar_path(old_path), new_sidecar = xmp::sidecar_path(new_path);
        if (!*shared && name_on_disk(old_sidecar) && !name_on_disk(new_sidecar)) {
            // A sidecar that appears at the target meanwhile stays where it is, as an existing one does.
            if (auto moved = move(old_sidecar, new_sidecar)) m.sidecar = *moved;
            else failure = moved.error();
        }
        if (!failure) {
            auto stored = rows_.store(m);
            if (stored) return {std::nullopt, std::move(m)};
            failure = stored.error();
        }
        if (move_back(m)) return {failure, std::nullopt};
        auto stored = rows_.store(m);
        if (!stored) logger()->error("the catalog still names {}, now {}: {}", m.old_text, m.new_text, stored.error().text());
        return {failure, stored ? std::optional<Moved>(std::move(m)) : std::nullopt};
    }

    RowUpdate& rows() { return rows_; }

private:
    Renamer(SidecarSharers sharers, RowUpdate rows) : sharers_(std::move(sharers)), rows_(std::move(rows)) {}
    SidecarSharers sharers_;
    RowUpdate rows_;
};

std::vector<FileRename> file_renames(const std::vector<Moved>& done) {
    std::vector<FileRename> out;
    out.reserve(done.size());
    for (const Moved& m : done) out.push_back({m.old_path, m.new_path});
    return out;
}

// One file of a batch under its new name: the journal's entry, written before the file moves.
struct Planned {
    std::optional<std::int64_t> photo;  // the photo whose item named it; none for a lone file
    fs::path old_path, new_path;
};

// The renames of a batch up to its first refused item, and why that item was refused.
struct Plan {
    std::vector<Planned> entries;
    std::optional<CatalogError> failure;
};
using Planner = std::function<Plan(sql::Connection&)>;

// The journal of the batch being renamed: each file's old and new name and sidecar names,
// committed before the first file moves and cleared in the transaction that stores the new names,
// so that a batch that was stopped half-way is settled by `settle_journal`.
class Journal {
public:
    static Result<Journal> prepare(sql::Connection& conn) {
        auto add = conn.prepare(
            "INSERT INTO rename_journal(batch, seq, photo, old_path, new_path, old_sidecar, new_sidecar) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        if (!add) return std::unexpected(add.error());
        return Journal(conn, std::move(*add));
    }

    Result<void> record(std::span<const Planned> entries) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Planned& e = entries[i];
            VANTOREL_TRY(add_.rebind(batch_, static_cast<std::int64_t>(i), e.photo, text_of(e.old_path),
                                     text_of(e.new_path), text_of(xmp::sidecar_path(e.old_path)),
                                     text_of(xmp::sidecar_path(e.new_path))));
            VANTOREL_TRY(add_.run());
        }
        return {};
    }
    // Whether all the entries are still there: a settling connection that took the write lock
    // between the journal's commit and this batch's next transaction has dropped them.
    Result<bool> intact(std::size_t entries) {
        auto n = conn_->value<std::int64_t>("SELECT COUNT(*) FROM rename_journal WHERE batch = ?1", batch_);
        if (!n) return std::unexpected(n.error());
        return *n == static_cast<std::int64_t>(entries);
    }
    Result<void> clear() { return conn_->run("DELETE FROM rename_journal WHERE batch = ?1", batch_); }

private:
    Journal(sql::Connection& conn, sql::Statement add) : conn_(&conn), add_(std::move(add)) {
        std::random_device seed;
        batch_ = static_cast<std::int64_t>(std::mt19937_64((std::uint64_t{seed()} << 32) | seed())() >> 1);
    }

    sql::Connection* conn_;
    sql::Statement add_;
    std::int64_t batch_ = 0;
};

// Plans the batch, commits its journal, then holds the write lock while the files move and their
// rows take the new names, one savepoint per file, until the first failure; the journal goes in
// the same commit. When the commit fails, the files go back newest first and the journal is
// settled, so that only files that could not go back keep their new name, with their rows.
std::expected<std::vector<Moved>, RenameFailure> run_batch(Catalog& catalog, const Planner& planner) {
    sql::Connection& conn = catalog.conn();
    auto fail = [](CatalogError error) { return std::unexpected(RenameFailure{std::move(error), {}}); };
    if (auto settled = settle_journal(conn); !settled) return fail(settled.error());
    auto journal = Journal::prepare(conn);
    if (!journal) return fail(journal.error());

    Plan plan;
    std::optional<sql::Transaction> tx;
    for (int attempt = 0; !tx; ++attempt) {
        {
            auto planning = sql::Transaction::begin(conn, sql::Transaction::Mode::Immediate);
            if (!planning) return fail(planning.error());
            plan = planner(conn);
            if (plan.entries.empty()) {
                if (plan.failure) return fail(std::move(*plan.failure));
                return std::vector<Moved>{};
            }
            if (auto recorded = journal->record(plan.entries); !recorded) return fail(recorded.error());
            if (auto committed = planning->commit(); !committed) return fail(committed.error());
        }
        auto moving = sql::Transaction::begin(conn, sql::Transaction::Mode::Immediate);
        if (!moving) return fail(moving.error());
        auto intact = journal->intact(plan.entries.size());
        if (!intact) return fail(intact.error());
        if (*intact) tx.emplace(std::move(*moving));
        else if (attempt == 2) return fail(CatalogError::sqlite(SQLITE_BUSY, "the rename journal was settled by another connection"));
    }

    auto renamer = Renamer::prepare(conn);
    if (!renamer) return fail(renamer.error());
    std::vector<Moved> done;
    std::optional<CatalogError> failure = std::move(plan.failure);
    for (const Planned& entry : plan.entries) {
        Outcome outcome = renamer->rename(entry.old_path, entry.new_path);
        if (outcome.moved) done.push_back(std::move(*outcome.moved));
        if (outcome.error) {
            failure = std::move(outcome.error);
            break;
        }
    }
    auto committed = journal->clear();
    if (committed) committed = tx->commit();
    if (!committed) {
        tx.reset();  // rolled back; the journal is as committed before the first move
        std::vector<Moved> stuck;
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            if (!move_back(*it)) stuck.insert(stuck.begin(), std::move(*it));
        done = std::move(stuck);
        if (auto settled = settle_journal(conn); !settled)
            logger()->error("the catalog still holds the old names of {} renamed files: {}", done.size(),
                            settled.error().text());
        if (!failure) failure = committed.error();
    }
    if (failure) return std::unexpected(RenameFailure{std::move(*failure), file_renames(done)});
    return done;
}

// The file name's own extension as written (after its last "." unless that is its first
// character); none without one.
std::optional<std::string> own_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// The batch's new names in item order, up to the first item that cannot be named. A name is free
// when no earlier item took it (case ignored) and nothing has it on disk, or an earlier item of
// the batch moves away from it.
Plan plan_batch(sql::Connection& conn, std::span<const RenameItem> items) {
    Plan plan;
    std::unordered_set<std::string> taken;     // lower-cased candidates
    std::unordered_set<std::string> vacated;   // old paths of this batch, as written
    for (const RenameItem& item : items) {
        auto fields = conn.first_row<std::string, std::string>("SELECT path, ext FROM photo WHERE id = ?1", item.photo);
        if (!fields || !*fields) {
            plan.failure = fields ? sql::no_row() : fields.error();
            break;
        }
        const auto& [current_text, stored_ext] = **fields;
        // A virtual copy of a photo this batch renames: the shared file is renamed once.
        if (vacated.contains(current_text)) continue;

        const fs::path current(current_text);
        const fs::path folder = current.parent_path();
        const std::string extension = own_extension(text_of(current.filename())).value_or(stored_ext);
        const std::string stem = clean_name(item.name);
        // An empty stem would make a hidden ".ext" file.
        if (stem.empty()) {
            plan.failure = CatalogError::io(std::string(kEmptyName));
            break;
        }

        fs::path candidate;
        for (std::uint64_t n = 1;; ++n) {
            const std::string suffix = n == 1 ? std::string() : "-" + std::to_string(n);
            candidate = folder / (stem + suffix + "." + extension);
            const std::string text = text_of(candidate);
            if (taken.contains(unicode_lower(text))) continue;
            if (text == current_text || vacated.contains(text) || !name_on_disk(candidate)) break;
        }
        const std::string candidate_text = text_of(candidate);
        taken.insert(unicode_lower(candidate_text));
        if (candidate_text == current_text) continue;
        vacated.insert(current_text);
        plan.entries.push_back({item.photo, current, candidate});
    }
    return plan;
}

}  // namespace

Result<void> settle_journal(sql::Connection& conn) {
    auto pending = conn.first_row<std::int64_t>("SELECT 1 FROM rename_journal LIMIT 1");
    if (!pending) return std::unexpected(pending.error());
    if (!*pending) return {};
    auto tx = sql::Transaction::begin(conn, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    auto entries = conn.rows<std::string, std::string, std::string, std::string>(
        "SELECT old_path, new_path, old_sidecar, new_sidecar FROM rename_journal ORDER BY batch, seq");
    if (!entries) return std::unexpected(entries.error());
    auto sharers = SidecarSharers::prepare(conn);
    if (!sharers) return std::unexpected(sharers.error());
    auto rows = RowUpdate::prepare(conn);
    if (!rows) return std::unexpected(rows.error());
    std::size_t moved_files = 0;
    for (const auto& [old_text, new_text, old_sidecar, new_sidecar] : *entries) {
        const fs::path old_path(old_text), new_path(new_text);
        // Where the old name is still there the file never moved (or went back): the row keeps it.
        if (name_on_disk(old_path) || !name_on_disk(new_path)) continue;
        Moved m{old_path, new_path, old_text, new_text, text_of(old_path.filename()), text_of(new_path.filename())};
        auto shared = sharers->shared(old_text);
        if (!shared) return std::unexpected(shared.error());
        if (!*shared && name_on_disk(old_sidecar) && !name_on_disk(new_sidecar))
            if (auto moved = move(fs::path(old_sidecar), fs::path(new_sidecar)); !moved)
                logger()->warn("cannot move the sidecar of {} after it: {}", new_text, moved.error().text());
        VANTOREL_TRY(rows->store(m));
        ++moved_files;
    }
    VANTOREL_TRY(conn.exec("DELETE FROM rename_journal"));
    VANTOREL_TRY(tx->commit());
    logger()->info("a stopped batch rename settled: {} of its {} files had their new names", moved_files, entries->size());
    return {};
}

Result<void> apply_one(Catalog& catalog, const std::filesystem::path& old_path, const std::filesystem::path& new_path) {
    auto done = run_batch(catalog, [&](sql::Connection& conn) {
        Plan plan;
        auto photo = conn.first_row<std::int64_t>("SELECT id FROM photo WHERE path = ?1 ORDER BY id LIMIT 1", text_of(old_path));
        if (!photo) plan.failure = photo.error();
        else plan.entries.push_back({*photo ? std::optional(std::get<0>(**photo)) : std::nullopt, old_path, new_path});
        return plan;
    });
    if (!done) return std::unexpected(std::move(done.error().error));
    return {};
}

std::expected<std::vector<FileRename>, RenameFailure> apply(Catalog& catalog, std::span<const RenameItem> items) {
    auto done = run_batch(catalog, [&](sql::Connection& conn) { return plan_batch(conn, items); });
    if (!done) return std::unexpected(std::move(done.error()));
    return file_renames(*done);
}

}  // namespace vantorel::catalog::rename
