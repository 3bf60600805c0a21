#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>

#include "names_on_disk.hpp"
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

// Commits the renames. When the commit fails, their files go back under the old names, newest
// first; the ones that cannot go back have their rows written again in a transaction of their own
// and stay in `done`, which then holds only the renames that took effect.
Result<void> commit_renames(sql::Connection& conn, sql::Transaction tx, Renamer& renamer, std::vector<Moved>& done) {
    auto committed = tx.commit();
    if (committed) return {};
    { const sql::Transaction ended = std::move(tx); }  // rolled back
    std::vector<Moved> stuck;
    for (auto it = done.rbegin(); it != done.rend(); ++it)
        if (!move_back(*it)) stuck.insert(stuck.begin(), std::move(*it));
    done = std::move(stuck);
    if (!done.empty()) {
        auto again = sql::Transaction::begin(conn, sql::Transaction::Mode::Immediate);
        bool stored = again.has_value();
        for (const Moved& m : done) stored = stored && renamer.rows().store(m).has_value();
        if (!stored || !again->commit())
            logger()->error("the catalog still holds the old names of {} renamed files", done.size());
    }
    return committed;
}

std::vector<FileRename> file_renames(const std::vector<Moved>& done) {
    std::vector<FileRename> out;
    out.reserve(done.size());
    for (const Moved& m : done) out.push_back({m.old_path, m.new_path});
    return out;
}

// The file name's own extension as written (after its last "." unless that is its first
// character); none without one.
std::optional<std::string> own_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

}  // namespace

Result<void> apply_one(Catalog& catalog, const std::filesystem::path& old_path, const std::filesystem::path& new_path) {
    auto tx = sql::Transaction::begin(catalog.conn(), sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    auto renamer = Renamer::prepare(catalog.conn());
    if (!renamer) return std::unexpected(renamer.error());
    Outcome outcome = renamer->rename(old_path, new_path);
    std::vector<Moved> done;
    if (outcome.moved) done.push_back(std::move(*outcome.moved));
    auto committed = commit_renames(catalog.conn(), std::move(*tx), *renamer, done);
    if (outcome.error) return std::unexpected(std::move(*outcome.error));
    return committed;
}

// One transaction for the batch, each file's rows in a savepoint of it: the renames before a
// failing item are committed, and a failed commit moves their files back.
std::expected<std::vector<FileRename>, RenameFailure> apply(Catalog& catalog, std::span<const RenameItem> items) {
    auto tx = sql::Transaction::begin(catalog.conn(), sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(RenameFailure{tx.error(), {}});
    auto renamer = Renamer::prepare(catalog.conn());
    if (!renamer) return std::unexpected(RenameFailure{renamer.error(), {}});

    std::vector<Moved> done;
    std::optional<CatalogError> failure;
    std::unordered_set<std::string> taken;    // lower-cased candidates
    std::unordered_set<std::string> renamed;  // new paths of this batch, as written
    for (const RenameItem& item : items) {
        auto fields = catalog.conn().first_row<std::string, std::string>("SELECT path, ext FROM photo WHERE id = ?1", item.photo);
        if (!fields || !*fields) {
            failure = fields ? sql::no_row() : fields.error();
            break;
        }
        const auto& [current_text, stored_ext] = **fields;
        // A virtual copy of a photo this batch renamed: the shared file is renamed once.
        if (renamed.contains(current_text)) continue;

        const fs::path current(current_text);
        const fs::path folder = current.parent_path();
        const std::string extension = own_extension(text_of(current.filename())).value_or(stored_ext);
        const std::string stem = clean_name(item.name);
        // An empty stem would make a hidden ".ext" file.
        if (stem.empty()) {
            failure = CatalogError::io(std::string(kEmptyName));
            break;
        }

        fs::path candidate;
        for (std::uint64_t n = 1;; ++n) {
            const std::string suffix = n == 1 ? std::string() : "-" + std::to_string(n);
            candidate = folder / (stem + suffix + "." + extension);
            const std::string text = text_of(candidate);
            if (taken.contains(unicode_lower(text))) continue;
            if (text == current_text || !name_on_disk(candidate)) break;
        }
        const std::string candidate_text = text_of(candidate);
        taken.insert(unicode_lower(candidate_text));
        if (candidate_text == current_text) continue;

        Outcome outcome = renamer->rename(current, candidate);
        if (outcome.moved) {
            done.push_back(std::move(*outcome.moved));
            renamed.insert(candidate_text);
        }
        if (outcome.error) {
            failure = std::move(outcome.error);
            break;
        }
    }
    auto committed = commit_renames(catalog.conn(), std::move(*tx), *renamer, done);
    if (!failure && !committed) failure = committed.error();
    if (failure) return std::unexpected(RenameFailure{std::move(*failure), file_renames(done)});
    return file_renames(done);
}

}  // namespace vantorel::catalog::rename
