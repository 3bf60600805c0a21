#pragma once

// The catalog: one SQLite file with the photo library, opened by one thread at a time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/catalog/error.hpp"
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

    // Whether agents may use the catalog: the meta key "mcp" holds exactly "1". Never fails.
    bool mcp_allowed();

    // The current recipe of a photo; the default recipe when it has none (or none that reads).
    Result<Recipe> load_recipe(std::int64_t photo);
    // Stores a sanitised copy as the current recipe, marks the photo row, and with a label adds one
    // history step; all or nothing.
    Result<void> save_recipe(std::int64_t photo, const Recipe& recipe,
                             std::optional<std::string_view> label = std::nullopt);
    // Stores a sanitised copy under `name`; returns the new snapshot's id.
    Result<std::int64_t> save_snapshot(std::int64_t photo, std::string_view name, const Recipe& recipe);
    // The newest 100 history steps, newest first.
    Result<std::vector<HistoryEntry>> history(std::int64_t photo);
    // Every snapshot, newest first.
    Result<std::vector<SnapshotEntry>> snapshots(std::int64_t photo);

private:
    Catalog(std::filesystem::path path, std::unique_ptr<sql::Connection> conn);

    std::filesystem::path path_;
    std::unique_ptr<sql::Connection> conn_;
};

}  // namespace vantorel::catalog
