/*
 * Keeps photo recipes as JSON documents: the current one in `recipe`, labelled steps in `history`,
 * named copies in `snapshot`. Single saves, batch saves and read-change-write edits all go through
 * store_recipe, which sanitises the recipe and updates the photo row with it, and which needs its
 * caller to hold the transaction. An error returns before the commit, so that the transaction
 * rolls back with nothing half stored. The two list readers share read_entries and differ in their
 * query and in how they read the document column.
 */
#include <utility>

#include "clock.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/utf8.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/recipe_writer.hpp"

namespace vantorel::catalog {
namespace {

// The stored document of a recipe: a sanitised copy, so that every number is finite and the
// document reads back with all its edits.
std::string stored_document(const Recipe& recipe) { return recipe_to_json(Recipe::sanitize(recipe)); }

// The query must yield the id, the text and the time as columns 0 to 2, in that order; `read_json`
// gets the statement standing on the current row and fetches the document itself. One unreadable
// column fails the whole list, so a caller never gets a shortened one.
template <class Entry, class ReadJson>
Result<std::vector<Entry>> read_entries(sql::Connection& conn, std::string_view query, std::int64_t photo,
                                        ReadJson read_json) {
    auto stmt = conn.prepare(query);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(photo); !bound) return std::unexpected(bound.error());
    std::vector<Entry> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        // A step without a row is the normal end: a photo with no entries gives an empty vector,
        // not an error.
        if (!*row) break;
        auto id = stmt->integer(0);
        if (!id) return std::unexpected(id.error());
        auto text = stmt->text(1);
        if (!text) return std::unexpected(text.error());
        auto at = stmt->integer(2);
        if (!at) return std::unexpected(at.error());
        auto json = read_json(*stmt);
        if (!json) return std::unexpected(json.error());
        Entry& e = out.emplace_back();
        e.id = *id;
        // The entry types name their text field differently, `label` or `name`; the choice is made
        // at compile time, so the branch that does not fit the type is never instantiated.
        if constexpr (requires { e.label; }) {
            e.label = std::move(*text);
        } else {
            e.name = std::move(*text);
        }
        e.at = *at;
        e.recipe = Recipe::from_json(*json);
    }
    return out;
}

}  // namespace

// A photo without a stored recipe reads as a default one, so callers cannot tell "never saved"
// from an unknown id here.
Result<Recipe> Catalog::load_recipe(std::int64_t photo) {
    auto row = conn_->first_row<std::string>("SELECT json FROM recipe WHERE photo = ?1", photo);
    if (!row) return std::unexpected(row.error());
    return *row ? Recipe::from_json(std::get<0>(**row)) : Recipe();
}

namespace {

// The writes of one recipe save inside the caller's transaction; what they changed.
Result<Catalog::SavedStep> store_recipe(sql::Connection& conn, std::int64_t photo, const Recipe& recipe,
                                        std::optional<std::string_view> label) {
    // Sanitised once and used for the document, the edited flag and the history entry, so that the
    // three agree.
    Recipe clean = Recipe::sanitize(recipe);
    const std::string doc = recipe_to_json(clean);
    const std::int64_t now = now_ms();
    const std::int64_t edited = clean.is_edited() ? 1 : 0;
    // Must be read before the UPDATE below overwrites `edited`, or the change in the count would
    // come out as zero.
    auto before = conn.first_row<std::int64_t, std::int64_t>("SELECT edited, trashed FROM photo WHERE id = ?1", photo);
    if (!before) return std::unexpected(before.error());
    VANTOREL_TRY(conn.run("INSERT OR REPLACE INTO recipe(photo, json) VALUES (?1, ?2)", photo, doc));
    // Both revision counters rise on each save, even when the recipe is the same as before or has
    // gone back to unedited. An id without a photo row matches nothing, which SQLite does not
    // report as an error.
    VANTOREL_TRY(conn.run(
        "UPDATE photo SET edited = ?1, edited_at = ?2, rev = rev + 1, recipe_rev = recipe_rev + 1 WHERE id = ?3", edited,
        now, photo));
    // The change is new flag minus old flag: a first edit gives 1 - 0 = 1, a reset to unedited 0 -
    // 1 = -1, a further edit 1 - 1 = 0. A trashed or unknown photo leaves the field at its
    // default.
    Catalog::SavedStep step;
    // The sidebar counts edited photos outside the trash.
    if (*before && std::get<1>(**before) == 0) step.edited_change = (edited != 0) - (std::get<0>(**before) != 0);
    if (label) {
        // The document goes in as a BLOB, which is how history() reads it back. The new row's id
        // has to be taken before any other insert on this connection.
        VANTOREL_TRY(conn.run("INSERT INTO history(photo, label, at, json) VALUES (?1, ?2, ?3, ?4)", photo, *label, now,
                              sql::Blob{doc}));
        // The sanitised recipe is what its document reads back as, without parsing it again.
        step.entry = HistoryEntry{conn.last_insert_rowid(), std::string(*label), now, std::move(clean)};
    }
    return step;
}

}  // namespace

// The same save for callers that do not need the count change or the history entry.
Result<void> Catalog::save_recipe(std::int64_t photo, const Recipe& recipe, std::optional<std::string_view> label) {
    auto step = save_recipe_step(photo, recipe, label);
    if (!step) return std::unexpected(step.error());
    return {};
}

Result<Catalog::SavedStep> Catalog::save_recipe_step(std::int64_t photo, const Recipe& recipe,
                                                     std::optional<std::string_view> label) {
    // A writing transaction takes the write lock at its start, waiting out other writers.
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    auto stored = store_recipe(*conn_, photo, recipe, label);
    if (!stored) return stored;
    // The step is handed out only after the commit, so a caller never adjusts its counts for
    // writes that were rolled back.
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return stored;
}

// All or nothing: when one recipe fails, those stored before it are rolled back too. Each photo
// gets its own history row under the same label.
Result<void> Catalog::save_recipes(std::span<const std::pair<std::int64_t, Recipe>> recipes,
                                   std::optional<std::string_view> label) {
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    for (const auto& [photo, recipe] : recipes)
        if (auto stored = store_recipe(*conn_, photo, recipe, label); !stored) return std::unexpected(stored.error());
    return tx->commit();
}

// The outer error is a failure of the catalog; the inner one is the text with which `change`
// refused the edit.
Result<std::expected<Recipe, std::string>> Catalog::change_recipe(std::int64_t photo, const RecipeChange& change) {
    // The read happens under the write lock: nobody can store between the read and the save.
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    auto recipe = load_recipe(photo);
    if (!recipe) return std::unexpected(recipe.error());
    // `change` edits the loaded recipe in place and returns the label for its history step.
    auto label = change(*recipe);
    // A refusal leaves without a commit, so nothing is written although the write lock was taken.
    if (!label) return std::expected<Recipe, std::string>(std::unexpect, std::move(label.error()));
    if (auto stored = store_recipe(*conn_, photo, *recipe, *label); !stored) return std::unexpected(stored.error());
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return std::move(*recipe);
}

// Leaves the photo row, its revisions and the history alone. The returned recipe is parsed from
// the stored text, so it equals what snapshots() reads later.
Result<SnapshotEntry> Catalog::save_snapshot(std::int64_t photo, std::string_view name, const Recipe& recipe) {
    const std::string doc = stored_document(recipe);
    const std::int64_t now = now_ms();
    VANTOREL_TRY(conn_->run("INSERT INTO snapshot(photo, name, at, json) VALUES (?1, ?2, ?3, ?4)", photo, name, now, doc));
    return SnapshotEntry{conn_->last_insert_rowid(), std::string(name), now, Recipe::from_json(doc)};
}

// Newest first by row id. The limit applies to reading only: older steps stay in the table.
Result<std::vector<HistoryEntry>> Catalog::history(std::int64_t photo) {
    // The document is stored as a BLOB of its bytes; bytes that are not UTF-8 are replaced.
    return read_entries<HistoryEntry>(
        *conn_, "SELECT id, label, at, json FROM history WHERE photo = ?1 ORDER BY id DESC LIMIT 100", photo,
        [](const sql::Statement& row) -> Result<std::string> {
            auto bytes = row.blob(3);
            if (!bytes) return std::unexpected(bytes.error());
            return utf8_lossy(*bytes);
        });
}

Result<std::vector<SnapshotEntry>> Catalog::snapshots(std::int64_t photo) {
    return read_entries<SnapshotEntry>(*conn_,
                                       "SELECT id, name, at, json FROM snapshot WHERE photo = ?1 ORDER BY id DESC",
                                       photo, [](const sql::Statement& row) { return row.text(3); });
}

}  // namespace vantorel::catalog
