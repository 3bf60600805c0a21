#pragma once

// The catalog: one SQLite file with the photo library, opened by one thread at a time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vantorel/catalog/error.hpp"
#include "vantorel/catalog/grid.hpp"
#include "vantorel/catalog/photo.hpp"
#include "vantorel/catalog/smart.hpp"
#include "vantorel/catalog/stacks.hpp"
#include "vantorel/catalog/xmp.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::catalog {

namespace sql {
class Connection;
}

template <class T>
using Result = std::expected<T, CatalogError>;

// The migration steps this program knows; a file that records more is refused.
inline constexpr std::uint64_t kCatalogSteps = 2;

// One labelled recipe save.
struct HistoryEntry {
    std::int64_t id = 0;
    std::string label;
    std::int64_t at = 0;  // ms since 1970 UTC
    Recipe recipe;
};

// One named recipe snapshot.
struct SnapshotEntry {
    std::int64_t id = 0;
    std::string name;
    std::int64_t at = 0;  // ms since 1970 UTC
    Recipe recipe;
};

class Catalog {
public:
    // Creates the missing folders above `path` and the file when missing, configures the
    // connection (WAL, foreign keys, busy wait of 5 s) and brings the schema up to date.
    static Result<Catalog> open(const std::filesystem::path& path);

    // Applies the missing migration steps, each in its own IMMEDIATE transaction, counting the
    // applied steps again inside it so that connections racing on a new file each apply a step once.
    static Result<void> migrate(sql::Connection& conn);

    Catalog(Catalog&& other) noexcept;
    Catalog& operator=(Catalog&& other) noexcept;
    ~Catalog();

    // The path exactly as given to open.
    const std::filesystem::path& path() const { return path_; }
    sql::Connection& conn() { return *conn_; }

    // Records a library root folder (once).
    Result<void> add_root(std::string_view folder);

    // Whether agents may use the catalog: the meta key "mcp" holds exactly "1". Never fails.
    bool mcp_allowed();

    // The current recipe of a photo; the default recipe when it has none (or none that reads).
    Result<Recipe> load_recipe(std::int64_t photo);
    // Stores a sanitised copy as the current recipe, marks the photo row, and with a label adds one
    // history step; all or nothing.
    Result<void> save_recipe(std::int64_t photo, const Recipe& recipe,
                             std::optional<std::string_view> label = std::nullopt);
    // A change to a recipe in place: the history label of the step, or the change's refusal.
    using RecipeChange = std::function<std::expected<std::string, std::string>(Recipe&)>;
    // Reads the photo's recipe, applies the change and stores the result with its history step in one
    // IMMEDIATE transaction, so that a writer in another process never has its edit overwritten.
    // The outer error is the catalog's; the inner one the change's refusal (nothing is stored then).
    Result<std::expected<Recipe, std::string>> change_recipe(std::int64_t photo, const RecipeChange& change);
    // Stores a sanitised copy under `name`; returns the new snapshot's id.
    Result<std::int64_t> save_snapshot(std::int64_t photo, std::string_view name, const Recipe& recipe);
    // The newest 100 history steps, newest first.
    Result<std::vector<HistoryEntry>> history(std::int64_t photo);
    // Every snapshot, newest first.
    Result<std::vector<SnapshotEntry>> snapshots(std::int64_t photo);

    // ---- Albums and the grid ----

    // The membership condition of an album: a plain album's photos, a smart album's rules, a
    // group's children (nesting ends at depth 9). Reports no error: an unreadable album gives "0".
    static SqlCondition album_sql(sql::Connection& conn, std::int64_t album, std::uint8_t depth = 0);

    // The photos of the query in its order, stacks folded unless open, keywords attached.
    Result<std::vector<PhotoRecord>> query_photos(const GridQuery& query);
    // The photos with the given ids in the database's order; keyword lists empty.
    Result<std::vector<PhotoRecord>> photos_by_ids(std::span<const std::int64_t> ids);
    // The keyword names of one photo, in the order query_photos attaches them.
    Result<std::vector<std::string>> keywords_of(std::int64_t photo);
    // Column 0 of every row of a query without parameters, as text; rows without text skipped.
    std::vector<std::string> query_texts(std::string_view sql);

    // ---- Stacks ----

    // The first id becomes the top of all listed photos; returns the undo record.
    Result<std::vector<StackChange>> stack_photos(std::span<const std::int64_t> ids);
    // Dissolves every stack that holds one of the photos; returns the undo record.
    Result<std::vector<StackChange>> unstack(std::span<const std::int64_t> ids);
    Result<void> restore_stacks(std::span<const StackChange> changes);
    // The number of members not in the trash; 0 when the query fails.
    std::int64_t stack_size(std::int64_t stack);
    // Stacks each raw file of the folder with its same-stem pictures when one of them is new.
    // Opens no transaction of its own.
    Result<void> auto_stack_folder(std::string_view folder, const std::unordered_set<std::int64_t>& added);
    // The distinct stacks of the photos. Opens no transaction of its own.
    Result<std::vector<std::int64_t>> stacks_of(std::span<const std::int64_t> ids);
    // The stack of each photo and of each member of the stacks. Opens no transaction of its own.
    Result<std::vector<StackChange>> stack_snapshot(std::span<const std::int64_t> ids,
                                                    std::span<const std::int64_t> stacks);
    // Dissolves stacks left with one member and gives topless ones their lowest id as top.
    // Opens no transaction of its own.
    Result<void> repair_stacks(std::span<const std::int64_t> stacks);

    // ---- Import ----

    // The path texts of all originals (virtual copies left out).
    Result<std::unordered_set<std::string>> original_paths();

    // ---- Sidecars ----

    // The photo's file path and the values its sidecar carries; none without such a photo.
    Result<std::optional<std::pair<std::string, XmpFields>>> xmp_fields(std::int64_t photo);
    // Off only when the meta key "xmp" holds exactly "0".
    bool xmp_sync_enabled();
    // Writes the photo's sidecar when syncing is on (or forced); virtual copies write none.
    Result<void> sync_xmp(std::int64_t photo, bool force = false);

private:
    Catalog(std::filesystem::path path, std::unique_ptr<sql::Connection> conn);

    std::filesystem::path path_;
    std::unique_ptr<sql::Connection> conn_;
};

}  // namespace vantorel::catalog
