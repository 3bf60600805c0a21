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
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vantorel/catalog/albums.hpp"
#include "vantorel/catalog/error.hpp"
#include "vantorel/catalog/backup.hpp"
#include "vantorel/catalog/face.hpp"
#include "vantorel/catalog/grid.hpp"
#include "vantorel/catalog/metadata.hpp"
#include "vantorel/catalog/photo.hpp"
#include "vantorel/catalog/sidebar.hpp"
#include "vantorel/catalog/smart.hpp"
#include "vantorel/catalog/stacks.hpp"
#include "vantorel/catalog/tree.hpp"
#include "vantorel/catalog/xmp.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::catalog {

namespace sql {
class Connection;
}

// The migration steps this program knows; a file that records more is refused.
inline constexpr std::uint64_t kCatalogSteps = 3;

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
    bool operator==(const SnapshotEntry&) const = default;
};

class Catalog {
public:
    // Creates the missing folders above `path` and the file when missing, configures the
    // connection (WAL, foreign keys, busy wait of 5 s), brings the schema up to date and settles
    // what a batch rename stopped half-way left (a failure there is logged; the next batch retries).
    static Result<Catalog> open(const std::filesystem::path& path);

    // Applies the missing migration steps, each in its own IMMEDIATE transaction, counting the
    // applied steps again inside it so that connections racing on a new file each apply a step once.
    static Result<void> migrate(sql::Connection& conn);

    // Once per catalog (the meta key "capture_facts" marks it done; a catalog without such pictures
    // is left unmarked): reads camera, lens, ISO, aperture, shutter and focal length from the EXIF
    // of pictures catalogued without any of them (imports once recorded them for raw files only)
    // and refreshes their search text. Open runs it; the number of photos given facts.
    Result<std::size_t> backfill_capture_facts();

    Catalog(Catalog&& other) noexcept;
    Catalog& operator=(Catalog&& other) noexcept;
    ~Catalog();

    // The path exactly as given to open.
    const std::filesystem::path& path() const { return path_; }
    sql::Connection& conn() { return *conn_; }

    // What operations that depend on today read: ms since 1970 UTC, the system clock unless
    // replaced (tests fix it). Read once per operation.
    using Clock = std::function<std::int64_t()>;
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    std::int64_t now() const;

    // Records a library root folder (once).
    Result<void> add_root(std::string_view folder);

    // Whether agents may use the catalog: the meta key "mcp" holds exactly "1". Never fails.
    bool mcp_allowed();
    // Stores one meta setting ("mcp", "xmp"), replacing its value, in an IMMEDIATE transaction.
    Result<void> set_meta(std::string_view key, std::string_view value);

    // The current recipe of a photo; the default recipe when it has none (or none that reads).
    Result<Recipe> load_recipe(std::int64_t photo);
    // Stores a sanitised copy as the current recipe, marks the photo row, and with a label adds one
    // history step; all or nothing.
    Result<void> save_recipe(std::int64_t photo, const Recipe& recipe,
                             std::optional<std::string_view> label = std::nullopt);
    // save_recipe of each (photo, recipe) in one IMMEDIATE transaction: all or nothing.
    Result<void> save_recipes(std::span<const std::pair<std::int64_t, Recipe>> recipes,
                              std::optional<std::string_view> label = std::nullopt);
    // What one save changed, for a window that keeps the history list and the counts in memory.
    struct SavedStep {
        std::optional<HistoryEntry> entry;  // with a label: the new history row as history() reads it
        std::int64_t edited_change = 0;     // the change of SidebarCounts::edited: -1, 0 or 1
    };
    // save_recipe, telling what the save changed.
    Result<SavedStep> save_recipe_step(std::int64_t photo, const Recipe& recipe,
                                       std::optional<std::string_view> label = std::nullopt);
    // A change to a recipe in place: the history label of the step, or the change's refusal.
    using RecipeChange = std::function<std::expected<std::string, std::string>(Recipe&)>;
    // Reads the photo's recipe, applies the change and stores the result with its history step in one
    // IMMEDIATE transaction, so that a writer in another process never has its edit overwritten.
    // The outer error is the catalog's; the inner one the change's refusal (nothing is stored then).
    Result<std::expected<Recipe, std::string>> change_recipe(std::int64_t photo, const RecipeChange& change);
    // Stores a sanitised copy under `name`; returns the new snapshot as snapshots() reads it.
    Result<SnapshotEntry> save_snapshot(std::int64_t photo, std::string_view name, const Recipe& recipe);
    // The newest 100 history steps, newest first.
    Result<std::vector<HistoryEntry>> history(std::int64_t photo);
    // Every snapshot, newest first.
    Result<std::vector<SnapshotEntry>> snapshots(std::int64_t photo);

    // ---- Ratings, flags, labels, metadata and keywords ----
    // Each change adds one to the photo's rev and is followed by its sidecar (when syncing is on);
    // a sidecar that cannot be written never fails the change.

    // Ratings above 5 are stored as 5. A photo id without a row changes nothing and succeeds.
    Result<void> set_rating(std::int64_t photo, std::uint8_t rating);
    Result<void> set_flag(std::int64_t photo, PickFlag flag);
    // The label text as given; the empty text clears it.
    Result<void> set_label(std::int64_t photo, std::string_view label);
    // The favourite mark; no sidecar carries it, so none is written.
    Result<void> set_favorite(std::int64_t photo, bool favorite);
    // The four texts, trimmed, on every photo in one transaction (all or nothing), then the search
    // texts and sidecars; a failure of that last step is returned with the metadata saved.
    Result<void> set_metadata(std::span<const std::int64_t> photos, const PhotoMetadata& metadata);
    // Replaces the keywords of every photo by the normalised names (a name differing from a stored
    // keyword only in ASCII case links that keyword) and removes keywords no photo uses; one
    // transaction, then the search texts and sidecars as set_metadata.
    Result<void> set_keywords(std::span<const std::int64_t> photos, std::span<const std::string> names);
    // Rebuilds each photo's search text, in order, each its own statement; an unchanged text is not
    // written. The first failure, a photo id without a row among them, ends it.
    Result<void> refresh_search_text(std::span<const std::int64_t> photos);
    // The search texts, then the sidecars (sync_sidecars).
    Result<void> refresh_text_and_sidecars(std::span<const std::int64_t> photos);

    // ---- Albums and the grid ----

    // A plain album, or with a filter text (stored unchanged) a smart one; the name trimmed.
    // Gives the new album's id.
    Result<std::int64_t> create_album(std::string_view name, std::optional<std::string_view> filter = std::nullopt);
    // Adds the photos at the end of the album in one transaction: the ids that became members, in
    // the given order; on a failure (an id without a row) nothing is added and the error returned.
    Result<std::vector<std::int64_t>> add_to_album(std::int64_t album, std::span<const std::int64_t> photos);
    // Takes the photos out of the album in one transaction (ids that are no members change nothing);
    // on a failure nothing is removed.
    Result<void> remove_from_album(std::int64_t album, std::span<const std::int64_t> photos);
    // Replaces a smart album's filter; other albums and unknown ids are left as they are.
    Result<void> set_smart_filter(std::int64_t album, std::string_view filter);
    // Stores the name as given; an unknown id changes nothing.
    Result<void> rename_album(std::int64_t album, std::string_view name);
    // Deletes the album with its membership rows (the photos stay); its child albums lose their parent.
    Result<void> delete_album(std::int64_t album);
    // Every album by name (ASCII case ignored), then id, with its count. Never fails: an unreadable
    // row is left out, a smart album whose count fails counts 0.
    std::vector<AlbumEntry> albums();

    // The membership condition of an album: a plain album's photos, a smart album's rules, a
    // group's children (nesting ends at depth 9); "0" for an album id without a row. A failing
    // read of the album, its children or a keyword rule's keywords is the error.
    static Result<SqlCondition> album_sql(sql::Connection& conn, std::int64_t album, std::uint8_t depth = 0);

    // The photos of the query in its order, stacks folded unless open, keywords attached.
    Result<std::vector<PhotoRecord>> query_photos(const GridQuery& query);
    // The photos with the given ids, read in statements of at most kIdsPerRead ids, each in the
    // database's order; keyword lists empty.
    static constexpr std::size_t kIdsPerRead = 500;
    Result<std::vector<PhotoRecord>> photos_by_ids(std::span<const std::int64_t> ids);
    // The keyword names of one photo, in the order query_photos attaches them.
    Result<std::vector<std::string>> keywords_of(std::int64_t photo);
    // Column 0 of every row of a query without parameters, as text; rows without text skipped.
    std::vector<std::string> query_texts(std::string_view sql);

    // ---- Sidebar ----

    Result<SidebarCounts> sidebar_counts();
    // The folders holding photos not in the trash, in byte order of their texts.
    Result<std::vector<FolderCount>> folder_counts();
    // The folders under the catalog's roots (tree::folder_tree).
    Result<std::vector<FolderNode>> folder_tree();
    // Unreadable day rows are skipped.
    Result<DayCounts> day_counts();
    // Never fails: a column whose query fails has no range.
    ExifRanges exif_ranges();

    // ---- Stacks ----

    // The first id becomes the top of all listed photos; returns the undo record.
    Result<std::vector<StackChange>> stack_photos(std::span<const std::int64_t> ids);
    // Dissolves every stack that holds one of the photos; returns the undo record.
    Result<std::vector<StackChange>> unstack(std::span<const std::int64_t> ids);
    Result<void> restore_stacks(std::span<const StackChange> changes);
    // The number of members not in the trash; 0 when the query fails.
    std::int64_t stack_size(std::int64_t stack);
    // stack_size of every listed stack in one statement: an entry for each, 0 for a stack without
    // members outside the trash.
    Result<std::unordered_map<std::int64_t, std::int64_t>> stack_sizes(std::span<const std::int64_t> stacks);
    // Stacks each raw file of the folder with its same-stem pictures when one of them is new.
    // Opens no transaction of its own.
    Result<void> auto_stack_folder(std::string_view folder, const std::unordered_set<std::int64_t>& added);
    // The distinct stacks of the photos; a row that cannot be read fails. Opens no transaction of
    // its own.
    Result<std::vector<std::int64_t>> stacks_of(std::span<const std::int64_t> ids);
    // The stack of each photo and of each member of the stacks; a row that cannot be read fails.
    // Opens no transaction of its own.
    Result<std::vector<StackChange>> stack_snapshot(std::span<const std::int64_t> ids,
                                                    std::span<const std::int64_t> stacks);
    // Dissolves stacks left with one member and gives topless ones their lowest id as top.
    // Opens no transaction of its own.
    Result<void> repair_stacks(std::span<const std::int64_t> stacks);

    // ---- Virtual copies, trash and deletion ----

    // A further copy of the photo's original, made from the photo's fields, recipe, keywords and
    // search text, named "Copy <n + 1>" for an original with n copies, in the photo's stack (or a
    // new one topped by the original). Returns the new id.
    Result<std::int64_t> create_virtual_copy(std::int64_t photo);
    // Deletes the rows with their dependent rows; an original's lowest copy not deleted with it
    // becomes the original of the file, and the stacks are repaired. All or nothing.
    Result<void> delete_photos(std::span<const std::int64_t> ids);
    // Moves the photos into the Trash or back; the ids whose state changed, in the given order.
    // All or nothing.
    Result<std::vector<std::int64_t>> set_trashed(std::span<const std::int64_t> ids, bool trashed);
    // Every trashed photo, ascending; unreadable rows skipped.
    Result<std::vector<std::int64_t>> trashed_ids();

    // ---- Import ----

    // The path texts of all originals (virtual copies left out); a row that cannot be read fails.
    Result<std::unordered_set<std::string>> original_paths();
    // The original (not a virtual copy) stored under the path text; none without one.
    Result<std::optional<std::int64_t>> photo_id_by_path(std::string_view path);
    // The photo's `edited` value; a photo id without a row is an error.
    Result<std::int64_t> edited_state(std::int64_t photo);

    // ---- Sidecars ----

    // The photo's file path and the values its sidecar carries; none without such a photo. A
    // keyword that cannot be read fails.
    Result<std::optional<std::pair<std::string, XmpFields>>> xmp_fields(std::int64_t photo);
    // Off only when the meta key "xmp" holds exactly "0".
    bool xmp_sync_enabled();
    // Writes the photo's sidecar when syncing is on (or forced); virtual copies write none.
    Result<void> sync_xmp(std::int64_t photo, bool force = false);
    // sync_xmp of each photo, not forced, failures dropped: the fields are read here, the files
    // written on the pool; photos sharing one sidecar are written by one task in list order, so
    // the last one's fields win as when written one by one.
    void sync_sidecars(std::span<const std::int64_t> photos);
    // sync_sidecars with `meanwhile` (more catalog work) run on this thread while the pool writes
    // the files; its result.
    Result<void> sync_sidecars_while(std::span<const std::int64_t> photos,
                                     const std::function<Result<void>()>& meanwhile);

    // ---- Backups, restore and the integrity check ----

    // "Backups" beside the catalog file.
    std::filesystem::path backups_dir() const;
    // The "*.sqlite" files of the backups folder, newest first; empty when it cannot be read.
    std::vector<BackupEntry> backups() const;
    // The stored schedule text; "weekly" when none is stored or it cannot be read.
    std::string backup_every();
    // Backs up into the backups folder as "catalog-<UTC time>-<reason>.sqlite"; returns its path.
    Result<std::filesystem::path> make_backup(std::string_view reason);
    // A compacted, consistent copy of the catalog at `target`, which must not exist yet. The copy
    // is written under a hidden name beside it and moved into place whole.
    Result<void> backup_to(const std::filesystem::path& target);
    // Backs up with reason "auto" when the schedule is on and its interval has passed since the
    // newest backup of any reason; none when no backup was due.
    Result<std::optional<std::filesystem::path>> auto_backup();
    // SQLite's integrity check of a catalog's or a backup's connection: passed, or the problem text.
    static std::expected<void, std::string> integrity_check(sql::Connection& conn);
    // Replaces the catalog's contents with a checked backup's, after a "before-restore" backup,
    // in one transaction that other connections see whole; then migrates. Returns the path of the
    // "before-restore" backup. Any failure before the copy changes nothing.
    Result<std::filesystem::path> restore_backup(const std::filesystem::path& backup);

    // ---- Duplicates ----

    // Originals present and outside the trash whose difference hash is not known yet, by id.
    Result<std::vector<std::pair<std::int64_t, std::string>>> photos_without_dhash();
    // Stores the photo's difference hash text (the empty text: its file gave none).
    Result<void> set_dhash(std::int64_t photo, std::string_view dhash);

    // ---- Faces, people and embeddings ----

    // The meta key "people" holds exactly "1". Never fails.
    bool people_enabled();
    // Pictures present and outside the trash without a face-scan marker, newest id first; empty
    // when the query fails.
    std::vector<std::pair<std::int64_t, std::string>> photos_to_scan_for_faces();
    // Replaces the photo's faces (each statement committed on its own) and marks it scanned;
    // returns the new face ids in the given order.
    Result<std::vector<std::int64_t>> store_faces(std::int64_t photo, std::span<const FaceRecord> faces);
    // Joins the people into the first named one (or the first); none for fewer than two ids.
    Result<std::optional<std::int64_t>> merge_person(std::span<const std::int64_t> people);
    // Gives the person the name ("" unnames it); names need not be unique.
    Result<void> rename_person(std::int64_t person, std::string_view name);
    // The person's visible face with the largest box in a photo outside the trash.
    std::optional<CoverFace> person_cover_face(std::int64_t person);
    // People with a visible face in a photo outside the trash: most photos first, then named
    // before unnamed, then by id. Empty when the query fails.
    std::vector<PersonEntry> people();
    // The stored vectors of one model key; empty when the query fails.
    std::vector<std::pair<std::int64_t, std::vector<float>>> embeddings(std::string_view model);
    // The same rows handed to `each` as they are read, each vector valid for its call only, so
    // that a scan keeps no copies; a failing query ends the scan.
    void each_embedding(std::string_view model, const std::function<void(std::int64_t, std::span<const float>)>& each);
    // Stores or replaces the photo's vector for the model key.
    Result<void> store_embedding(std::int64_t photo, std::string_view model, std::span<const float> vector);

private:
    Catalog(std::filesystem::path path, std::unique_ptr<sql::Connection> conn);
    // The photo's path and sidecar fields when its sidecar is to be written (a row, not a copy).
    Result<std::optional<std::pair<std::string, XmpFields>>> sidecar_job(std::int64_t photo);

    std::filesystem::path path_;
    std::unique_ptr<sql::Connection> conn_;
    Clock clock_;
};

}  // namespace vantorel::catalog
