/*
 * Brings picture files into the catalog. Paths the catalog already holds are dropped first, then
 * the remaining files are read in parallel without touching the database, and last their rows,
 * keywords, search text and stacks are written in one transaction. Reading before the transaction
 * begins keeps the write lock short. A separate pass, done once per catalog, fills in camera facts
 * for images that have none, with the same split between reading and writing.
 */
#include "vantorel/catalog/import.hpp"

#include <sys/stat.h>

#include <tbb/parallel_for.h>

#include <unordered_set>

#include "clock.hpp"
#include "search_text.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/utf8.hpp"
#include "vantorel/catalog/file_facts.hpp"
#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/contract/text.hpp"

namespace vantorel::catalog {
namespace {

// The text after the last "." of a file name, unless that "." is its first character.
std::optional<std::string> extension_of(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    // "a.b.NEF" gives "NEF", and a name that ends in "." gives an empty text.
    return name.substr(dot + 1);
}

// Gathers what a photo row needs from the file alone; it uses no connection, so it can run on many
// threads at once. The cheap extension test comes before any file access. Nothing is returned for
// an unknown extension, a failed stat or a path that is not a regular file.
std::optional<ImportProbe> probe_file(const std::filesystem::path& path, std::int64_t now) {
    const std::string native_name = path.filename().native();
    auto ext = extension_of(native_name);
    if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
    auto kind = kind_from_ext(*ext);
    if (!kind) return std::nullopt;
    struct stat st {};
    // stat follows symbolic links, so a link named by the caller counts as the file it points to.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

    ImportProbe p;
    p.path = path_text(path);
    p.name = path_text(path.filename());
    p.ext = ascii_lower(*ext);
    p.folder = path.has_parent_path() ? path_text(path.parent_path()) : std::string();
    p.bytes = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds become milliseconds: 5 s and 250000000 ns give 5250. A time before
    // 1970 is replaced by the import time.
    const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    p.mtime = mtime < 0 ? now : mtime;
    p.kind = *kind;
    auto hash = hash_file(path, p.bytes);
    // A file that cannot be hashed is still imported, with the hash left as the probe was created.
    if (hash) p.hash = std::move(*hash);
    p.info = codecs::read_photo_info(path);
    p.sidecar = xmp::read_sidecar(path);
    return p;
}

}  // namespace

// Moves the walk on to the next file that fits and returns it, or nothing once the walk is used
// up. The position lives in the caller's iterator, so repeated calls go through the whole tree.
std::optional<std::filesystem::path> next_picture_file(std::filesystem::recursive_directory_iterator& walk) {
    const std::filesystem::recursive_directory_iterator end;
    while (walk != end) {
        // Copied because the walk moves on before the entry is tested; each "continue" below can
        // then go straight to the next entry.
        const std::filesystem::directory_entry entry = *walk;
        std::error_code ec;
        walk.increment(ec);
        // A failed step ends the walk, but the entry already copied is still tested and may be
        // returned.
        if (ec) walk = end;
        std::error_code status_ec;
        // Looks at the entry itself and not at a link's target, so symbolic links are passed over
        // here, as directories are.
        const auto status = entry.symlink_status(status_ec);
        if (status_ec || status.type() != std::filesystem::file_type::regular) continue;
        const std::string name = entry.path().filename().native();
        if (name.starts_with('.')) continue;
        auto ext = extension_of(name);
        if (!ext || !is_valid_utf8(*ext) || !kind_from_ext(*ext)) continue;
        return entry.path();
    }
    return std::nullopt;
}

Result<std::unordered_set<std::string>> Catalog::original_paths() {
    // A path left out would let import add a second row for a file the catalog holds.
    auto stmt = conn_->prepare("SELECT path FROM photo WHERE copy_of IS NULL");
    if (!stmt) return std::unexpected(stmt.error());
    std::unordered_set<std::string> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        auto path = stmt->text(0);
        // One unreadable path fails the whole call, so that the set cannot come back with a gap.
        if (!path) return std::unexpected(path.error());
        out.insert(std::move(*path));
    }
}

// Returns how many photos gained facts. The mark in meta is written in the same transaction as the
// updates, so a run that fails before the commit is tried again by a later call.
Result<std::size_t> Catalog::backfill_capture_facts() {
    constexpr std::string_view kDone = "SELECT 1 FROM meta WHERE key = 'capture_facts' AND value = '1'";
    auto done = conn_->first_row<std::int64_t>(kDone);
    if (!done) return std::unexpected(done.error());
    if (*done) return 0;
    constexpr std::string_view kWithout =
        "kind = 'image' AND camera = '' AND lens = '' AND iso IS NULL AND aperture IS NULL AND shutter IS NULL "
        "AND focal IS NULL";
    auto rows = conn_->rows<std::int64_t, std::string>("SELECT id, path FROM photo WHERE " + std::string(kWithout));
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return 0;  // nothing to look at: a new catalog stays as it was made
    // The files are read before the write lock is taken: other connections go on meanwhile.
    std::vector<codecs::PhotoInfo> facts(rows->size());
    // Each task writes only its own element of facts, so no lock is needed; the connection is not
    // used inside.
    tbb::parallel_for(std::size_t{0}, rows->size(),
                      [&](std::size_t i) { facts[i] = codecs::read_photo_info(std::get<1>((*rows)[i])); });

    // Immediate takes the write lock at once, so the mark checked next cannot be changed by
    // another connection before the commit.
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    done = conn_->first_row<std::int64_t>(kDone);  // another connection may have done it meanwhile
    if (!done) return std::unexpected(done.error());
    if (*done) return 0;
    std::vector<std::int64_t> filled;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const codecs::PhotoInfo& f = facts[i];
        // A file without any facts gets no update, yet the mark set below covers it too, so it is
        // not read again on the next call.
        if (f.camera.empty() && f.lens.empty() && !f.iso && !f.aperture && !f.shutter && !f.focal) continue;
        const std::int64_t id = std::get<0>((*rows)[i]);
        // Repeats the condition of the first query: a row that gained a value while the files were
        // read is left as it is, and changes() is then 0.
        VANTOREL_TRY(conn_->run("UPDATE photo SET camera = ?1, lens = ?2, iso = ?3, aperture = ?4, shutter = ?5, "
                                "focal = ?6 WHERE id = ?7 AND " + std::string(kWithout),
                                f.camera, f.lens, f.iso, f.aperture, f.shutter, f.focal, id));
        if (conn_->changes() > 0) filled.push_back(id);
    }
    // Only rows that were changed get new search text, and it is committed together with them.
    VANTOREL_TRY(refresh_search_text(filled));
    VANTOREL_TRY(conn_->run("INSERT OR REPLACE INTO meta(key, value) VALUES ('capture_facts', '1')"));
    VANTOREL_TRY(tx->commit());
    return filled.size();
}

namespace import {

// Each probe goes into the slot of its path, so the result keeps the order of the input however
// the threads run; rejected files are then left out.
std::vector<ImportProbe> par_scan_import_files(std::span<const std::filesystem::path> paths, std::int64_t now) {
    std::vector<std::optional<ImportProbe>> probes(paths.size());
    tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t i) { probes[i] = probe_file(paths[i], now); });
    std::vector<ImportProbe> out;
    out.reserve(paths.size());
    for (auto& p : probes)
        if (p) out.push_back(std::move(*p));
    return out;
}

// Writes one photo through several statements and starts no transaction itself; add_new_files
// supplies one, so that a failure halfway leaves no partial photo. Returns the new id and the
// folder, which the caller needs for stacking.
Result<std::pair<std::int64_t, std::string>> insert_probe(sql::Connection& conn, const ImportProbe& p,
                                                          std::int64_t batch, std::int64_t now) {
    const codecs::PhotoInfo& info = p.info;
    // The day stays null when there is no capture time or day_from_ms refuses the year.
    const std::optional<std::string> day = info.taken ? day_from_ms(*info.taken) : std::nullopt;
    VANTOREL_TRY(conn.run(
        "INSERT INTO photo(path, name, name_key, ext, folder, kind, width, height, orientation, bytes, mtime, hash, "
        "dhash, taken, day, added, batch, camera, lens, iso, aperture, shutter, focal, rating, label)\n"
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25)",
        p.path, p.name, name_key(p.name), p.ext, p.folder, name_of(p.kind), static_cast<std::int64_t>(info.width),
        static_cast<std::int64_t>(info.height), static_cast<std::int64_t>(info.orientation),
        static_cast<std::int64_t>(p.bytes), p.mtime, p.hash, info.dhash, info.taken, day, now, batch, info.camera,
        info.lens, info.iso, info.aperture, info.shutter, info.focal,
        static_cast<std::int64_t>(p.sidecar ? p.sidecar->rating : 0), p.sidecar ? p.sidecar->label : std::string()));
    // Must be read before the keyword inserts below, which would replace it with their own row id.
    const std::int64_t id = conn.last_insert_rowid();

    if (const auto& s = p.sidecar) {
        // An empty flag in the sidecar is stored as "none".
        VANTOREL_TRY(conn.run("UPDATE photo SET title = ?1, caption = ?2, creator = ?3, copyright = ?4, flag = ?5 WHERE id = ?6",
                              s->title, s->caption, s->creator, s->copyright,
                              s->flag.empty() ? std::string("none") : s->flag, id));
        for (const std::string& keyword : s->keywords) {
            VANTOREL_TRY(conn.run("INSERT OR IGNORE INTO keyword(name) VALUES (?1)", keyword));
            // Looked up by name because an ignored insert does not set the last row id.
            auto keyword_id = conn.value<std::int64_t>("SELECT id FROM keyword WHERE name = ?1", keyword);
            if (!keyword_id) return std::unexpected(keyword_id.error());
            VANTOREL_TRY(conn.run("INSERT OR IGNORE INTO photo_keyword(photo, keyword) VALUES (?1, ?2)", id, *keyword_id));
        }
    }
    // Comes last because write is given only the id: the row, its sidecar texts and its keywords
    // have to be stored by then.
    auto search_text = SearchTextWriter::prepare(conn);
    if (!search_text) return std::unexpected(search_text.error());
    VANTOREL_TRY(search_text->write(id));
    return std::pair{id, p.folder};
}

// Falls back in steps: the canonical path with links resolved, then the absolute path when that
// fails, as for a missing file, and last the path as given.
std::filesystem::path resolved_path(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (!ec) return canonical;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute;
}

std::vector<std::filesystem::path> import_candidates(const std::filesystem::path& root) {
    std::error_code ec;
    // A root that is not a directory is returned unchecked; probe_file later decides whether it is
    // a picture.
    if (!std::filesystem::is_directory(root, ec)) return {root};
    std::vector<std::filesystem::path> files;
    std::filesystem::recursive_directory_iterator walk(root, std::filesystem::directory_options::skip_permission_denied,
                                                       ec);
    if (!ec)
        while (auto file = next_picture_file(walk)) files.push_back(std::move(*file));
    return files;
}

// Returns the paths that original_paths does not hold. The number of different paths met is also
// stored when distinct is not null.
Result<std::vector<std::filesystem::path>> unknown_paths(Catalog& cat, std::span<const std::filesystem::path> paths,
                                                        std::size_t* distinct) {
    // Read once up front, so the loop compares against a set in memory instead of running a query
    // per path.
    auto known = cat.original_paths();
    if (!known) return std::unexpected(known.error());
    std::vector<std::filesystem::path> candidates;
    std::unordered_set<std::string> seen;
    std::span<const std::filesystem::path> remaining = paths;
    while (auto next = next_unknown_path(remaining, seen, *known)) candidates.push_back(std::move(*next));
    if (distinct != nullptr) *distinct = seen.size();
    return candidates;
}

// Stores the candidates and returns the ids of the rows made, in candidate order. Everything is
// committed at the end, so an error on any photo or folder means that none of them is added.
Result<std::vector<std::int64_t>> add_new_files(Catalog& cat, std::span<const std::filesystem::path> candidates,
                                                std::int64_t now) {
    std::vector<std::int64_t> ids;
    if (candidates.empty()) return ids;
    // All photos of this call share one batch number: 8 after a highest batch of 7, and 1 in an
    // empty catalog.
    auto batch = cat.conn().value<std::int64_t>("SELECT COALESCE(MAX(batch), 0) + 1 FROM photo");
    if (!batch) return std::unexpected(batch.error());

    const std::vector<ImportProbe> probes = par_scan_import_files(candidates, now);

    // IMMEDIATE: the keyword lookups read between the writes.
    auto tx = sql::Transaction::begin(cat.conn(), sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    std::unordered_set<std::string> folders;
    for (const ImportProbe& probe : probes) {
        auto inserted = insert_probe(cat.conn(), probe, *batch, now);
        if (!inserted) return std::unexpected(inserted.error());
        ids.push_back(inserted->first);
        // A set, so that a folder with many new photos is stacked once.
        folders.insert(std::move(inserted->second));
    }
    const std::unordered_set<std::int64_t> added(ids.begin(), ids.end());
    // Stacking waits until every row is in, so it sees all new photos of a folder together.
    for (const std::string& folder : folders)
        if (auto stacked = cat.auto_stack_folder(folder, added); !stacked) return std::unexpected(stacked.error());
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return ids;
}

Result<ImportReport> import_files(Catalog& cat, std::span<const std::filesystem::path> paths) {
    // Read once, so that all photos of this import carry the same time.
    const std::int64_t now = now_ms();
    ImportReport report;
    std::vector<std::filesystem::path> named;
    named.reserve(paths.size());
    for (const std::filesystem::path& path : paths) {
        if (is_valid_utf8(path.native())) named.push_back(path);
        else ++report.not_utf8;
    }
    std::size_t distinct = 0;
    auto candidates = unknown_paths(cat, named, &distinct);
    if (!candidates) return std::unexpected(candidates.error());
    // Counts different paths, so a path given twice adds nothing: with 5 distinct paths and 3
    // candidates, 2 were skipped.
    report.skipped = distinct - candidates->size();
    auto added = add_new_files(cat, *candidates, now);
    if (!added) return std::unexpected(added.error());
    report.added = std::move(*added);
    // Empty, cut-off or damaged files: kept, so that the user sees them, and counted.
    for (std::int64_t id : report.added) {
        // Videos are left out of the size test; for the other kinds a width or height of 0 counts
        // as unreadable.
        auto unread = cat.conn().value<std::int64_t>(
            "SELECT kind <> 'video' AND (width = 0 OR height = 0) FROM photo WHERE id = ?1", id);
        if (!unread) return std::unexpected(unread.error());
        report.unreadable += *unread != 0 ? 1 : 0;
    }
    return report;
}

}  // namespace import

}  // namespace vantorel::catalog
