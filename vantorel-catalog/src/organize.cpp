/*
 * Moves the files of chosen photos to the recycle bin and then deletes their catalog rows.
 * files_to_trash works out which files may go, empty_trash moves them one by one, and rows_of
 * finds the rows that belong to the moved paths. Files go before rows, so when a move is refused
 * the rows of unmoved files are still there.
 */
#include "vantorel/catalog/organize.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "names_on_disk.hpp"
#include "vantorel/catalog/recycle_bin.hpp"
#include "sidecar_share.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/stacks.hpp"
#include "vantorel/catalog/xmp.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/contract/try.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::catalog::organize {
namespace {

namespace fs = std::filesystem;

// The ids of the moved files' rows, added to `ids`, sorted, without repeats.
Result<std::vector<std::int64_t>> rows_of(sql::Connection& conn, std::vector<std::int64_t> ids,
                                          const std::vector<fs::path>& moved) {
    auto find = conn.prepare("SELECT id FROM photo WHERE path = ?1");
    if (!find) return std::unexpected(find.error());
    for (const fs::path& file : moved) {
        VANTOREL_TRY(find->rebind(utf8_lossy(file.native())));
        // One path can have several rows, so all of them are collected; a path without a row adds
        // nothing.
        for (;;) {
            auto row = find->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            auto id = find->integer(0);
            if (!id) return std::unexpected(id.error());
            ids.push_back(*id);
        }
    }
    // std::unique drops only neighbouring repeats, so the sort must come first: 7, 3, 7 becomes 3,
    // 7.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace

// When rows 1 and 2 share a path, asking for 1 alone lists no file, while asking for both lists it
// once.
Result<std::vector<fs::path>> files_to_trash(Catalog& catalog, std::span<const std::int64_t> ids) {
    const std::string listed = id_list(ids);
    // A file goes only when none of its rows stays in the catalog.
    auto paths = catalog.conn().prepare("SELECT DISTINCT p.path FROM photo p WHERE p.id IN (" + listed +
                                        ") AND NOT EXISTS (SELECT 1 FROM photo q WHERE q.path = p.path AND q.id NOT IN (" +
                                        listed + "))");
    if (!paths) return std::unexpected(paths.error());
    std::vector<std::string> texts;
    for (auto rows = sql::text_column_rows(*paths); auto path = rows.next();) texts.push_back(std::move(*path));

    auto sharers = SidecarSharers::prepare(catalog.conn());
    if (!sharers) return std::unexpected(sharers.error());
    std::vector<fs::path> files;
    for (const std::string& text : texts) {
        const fs::path path(text);
        files.push_back(path);
        auto shared = sharers->shared(text);
        if (!shared) return std::unexpected(shared.error());
        // The sidecar follows its photo in the list only when it is not shared and is a regular
        // file; a link of that name is left out.
        if (fs::path sidecar = xmp::sidecar_path(path); !*shared && plain_file_on_disk(sidecar))
            files.push_back(std::move(sidecar));
    }
    return files;
}

// Returns the number of files moved, sidecars included, which can differ from the number of rows
// deleted.
Result<std::uint64_t> empty_trash(Catalog& catalog, std::span<const std::int64_t> ids) {
    auto files = files_to_trash(catalog, ids);
    if (!files) return std::unexpected(files.error());
    std::vector<fs::path> moved;
    std::optional<std::string> refused;
    for (const fs::path& file : *files) {
        if (!name_on_disk(file)) continue;  // missing files are dropped; their rows still go
        if (auto trashed = move_to_recycle_bin(file); !trashed) {
            refused = std::move(trashed.error());
            break;
        }
        moved.push_back(file);
    }
    // After a refusal only the rows of the files already in the bin go; the rest stay in the Trash.
    std::vector<std::int64_t> start;
    // Without a refusal every given id goes, also those whose file was missing or is kept for
    // another row. After one the list starts empty: if the second of three files is refused, only
    // the rows of the first are deleted, and a missing file passed over earlier keeps its row.
    if (!refused) start.assign(ids.begin(), ids.end());
    auto rows = rows_of(catalog.conn(), std::move(start), moved);
    auto deleted = rows ? catalog.delete_photos(*rows) : Result<void>(std::unexpected(rows.error()));
    if (refused) {
        // The caller gets the refusal as the error, so a failed delete on top of it can only be
        // logged.
        if (!deleted)
            log::get("vantorel_catalog::organize")
                ->error("the rows of {} files moved to the recycle bin stay in the catalog: {}", moved.size(),
                        deleted.error().text());
        return std::unexpected(CatalogError::io("Error during a `trash` operation: " + *refused));
    }
    if (!deleted) return std::unexpected(deleted.error());
    return moved.size();
}

}  // namespace vantorel::catalog::organize
