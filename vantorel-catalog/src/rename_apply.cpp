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

// Every row of the old path takes the new path and name; the file name in each row's search text
// is replaced in both lowered forms it may hold: SQLite's ASCII lower() after a metadata change,
// full Unicode lowering after an import.
Result<void> store_rename(sql::Connection& conn, const std::string& old_text, const std::string& new_text,
                          const std::string& old_name, const std::string& new_name) {
    auto tx = sql::Transaction::begin(conn, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    auto ids = conn.rows<std::int64_t>("SELECT id FROM photo WHERE path = ?1", old_text);
    if (!ids) return std::unexpected(ids.error());
    VANTOREL_TRY(conn.run("UPDATE photo SET path = ?1, name = ?2, name_key = ?3 WHERE path = ?4", new_text, new_name,
                          name_key(new_name), old_text));
    std::vector<std::pair<std::string, std::string>> forms{{ascii_lower(old_name), ascii_lower(new_name)}};
    if (std::string lowered = unicode_lower(old_name); lowered != forms.front().first)
        forms.emplace_back(std::move(lowered), unicode_lower(new_name));
    auto replace = conn.prepare("UPDATE photo_text SET text = replace(text, ?1, ?2) WHERE id = ?3");
    if (!replace) return std::unexpected(replace.error());
    for (const auto& [id] : *ids)
        for (const auto& [from, to] : forms) {
            VANTOREL_TRY(replace->rebind(from, to, id));
            VANTOREL_TRY(replace->run());
        }
    return tx->commit();
}

// How one rename ended: its error, if any, and whether the file and the catalog both carry the
// new name (also after an error, when the file could not be moved back).
struct Outcome {
    std::optional<CatalogError> error;
    bool renamed = false;
};

Outcome rename_file(Catalog& cat, const fs::path& old_path, const fs::path& new_path) {
    const std::string old_text = text_of(old_path), new_text = text_of(new_path);
    const std::string old_name = text_of(old_path.filename()), new_name = text_of(new_path.filename());

    auto sharers = SidecarSharers::prepare(cat.conn());
    if (!sharers) return {sharers.error()};
    auto shared = sharers->shared(old_text);
    if (!shared) return {shared.error()};

    if (auto moved = move_file(old_path, new_path); !moved) return {moved.error()};

    std::optional<CatalogError> failure;
    bool sidecar_moved = false;
    const fs::path old_sidecar = xmp::sidecar_path(old_path), new_sidecar = xmp::sidecar_path(new_path);
    if (!*shared && name_on_disk(old_sidecar) && !name_on_disk(new_sidecar)) {
        // A sidecar that appears at the target meanwhile stays where it is, as an existing one does.
        if (auto moved = move(old_sidecar, new_sidecar)) sidecar_moved = *moved;
        else failure = moved.error();
    }
    if (!failure) {
        auto stored = store_rename(cat.conn(), old_text, new_text, old_name, new_name);
        if (stored) return {std::nullopt, true};
        failure = stored.error();
    }

    // Disk and catalog back in line: the files take their old names again, or, when the file
    // cannot, the catalog takes the new one.
    const auto logger = log::get("vantorel_catalog::rename");
    if (auto back = move_file(new_path, old_path); !back) {
        logger->warn("cannot move {} back after a failed rename: {}", new_text, back.error().text());
        auto stored = store_rename(cat.conn(), old_text, new_text, old_name, new_name);
        if (!stored) logger->error("the catalog still names {}, now {}: {}", old_text, new_text, stored.error().text());
        return {failure, stored.has_value()};
    }
    if (sidecar_moved)
        if (auto back = move_file(new_sidecar, old_sidecar); !back)
            logger->warn("cannot move sidecar {} back: {}", text_of(new_sidecar), back.error().text());
    return {failure};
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
    Outcome outcome = rename_file(catalog, old_path, new_path);
    if (outcome.error) return std::unexpected(std::move(*outcome.error));
    return {};
}

std::expected<std::vector<FileRename>, RenameFailure> apply(Catalog& catalog, std::span<const RenameItem> items) {
    std::vector<FileRename> done;
    const auto fail = [&](CatalogError error) { return std::unexpected(RenameFailure{std::move(error), std::move(done)}); };
    std::unordered_set<std::string> taken;    // lower-cased candidates
    std::unordered_set<std::string> renamed;  // new paths of this batch, as written
    for (const RenameItem& item : items) {
        auto fields = catalog.conn().first_row<std::string, std::string>("SELECT path, ext FROM photo WHERE id = ?1", item.photo);
        if (!fields) return fail(fields.error());
        if (!*fields) return fail(sql::no_row());
        const auto& [current_text, stored_ext] = **fields;
        // A virtual copy of a photo this batch renamed: the shared file is renamed once.
        if (renamed.contains(current_text)) continue;

        const fs::path current(current_text);
        const fs::path folder = current.parent_path();
        const std::string extension = own_extension(text_of(current.filename())).value_or(stored_ext);
        const std::string stem = clean_name(item.name);
        // An empty stem would make a hidden ".ext" file.
        if (stem.empty()) return fail(CatalogError::io(std::string(kEmptyName)));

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

        Outcome outcome = rename_file(catalog, current, candidate);
        if (outcome.renamed) {
            done.push_back({current, candidate});
            renamed.insert(candidate_text);
        }
        if (outcome.error) return fail(std::move(*outcome.error));
    }
    return done;
}

}  // namespace vantorel::catalog::rename
