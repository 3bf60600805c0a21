#pragma once

// File and folder import: new files probed in parallel, then inserted in one transaction with
// their sidecar values, keywords and search text, raw files stacked with their pictures.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/lightroom/catalog_reader.hpp"
#include "vantorel/catalog/photo.hpp"
#include "vantorel/catalog/xmp.hpp"
#include "vantorel/codecs/photo_info.hpp"

namespace vantorel::catalog {

// The facts of one new file.
struct ImportProbe {
    codecs::PhotoInfo info;
    std::string path;
    std::string name;
    std::string ext;     // ASCII lower case
    std::string folder;  // '' without a parent
    std::string hash;    // '' when hashing failed
    std::uint64_t bytes = 0;
    std::int64_t mtime = 0;  // ms since 1970; the import's start when earlier
    PhotoKind kind = PhotoKind::Image;
    std::optional<XmpFields> sidecar;
};

struct ImportReport {
    std::vector<std::int64_t> added;  // in the order of the given paths
    std::uint64_t skipped = 0;        // distinct given paths the catalog already holds
    std::uint64_t not_utf8 = 0;       // given paths left out: a path that is not UTF-8 could not be stored
    std::uint64_t unreadable = 0;     // added pictures and raw files whose size could not be read
};

// The next regular, not hidden file of the walk whose extension names a kind the catalog takes;
// entries that cannot be read are passed over.
std::optional<std::filesystem::path> next_picture_file(std::filesystem::recursive_directory_iterator& walk);

namespace import {

// Probes the files on the process-wide pool; results in the given order, dropped files left out.
// Files that are not regular files are dropped, so that nothing waits on a FIFO or device.
std::vector<ImportProbe> par_scan_import_files(std::span<const std::filesystem::path> paths, std::int64_t now);

// Inserts one probe with its sidecar values, keywords and search text inside the caller's
// transaction; gives the new id and the probe's folder.
Result<std::pair<std::int64_t, std::string>> insert_probe(sql::Connection& conn, const ImportProbe& probe,
                                                          std::int64_t batch, std::int64_t now);

// The path in its canonical form when the system can resolve it, else made absolute (else as given).
std::filesystem::path resolved_path(const std::filesystem::path& path);

// The files an import of `root` takes: every picture, raw or video file below a folder that is not
// hidden, in walking order (links below it not followed); a root that is no folder is taken itself.
std::vector<std::filesystem::path> import_candidates(const std::filesystem::path& root);

// The paths to add, in order: each path text once, none the catalog holds (next_unknown_path);
// `distinct`, when given, receives the number of distinct path texts.
Result<std::vector<std::filesystem::path>> unknown_paths(Catalog& cat, std::span<const std::filesystem::path> paths,
                                                        std::size_t* distinct = nullptr);

// Takes the next batch number, probes the candidates in parallel and inserts them in one
// transaction, stacking raw files of their folders; gives the new ids in candidate order. The
// candidates must be new to the catalog (next_unknown_path); none takes no batch number.
Result<std::vector<std::int64_t>> add_new_files(Catalog& cat, std::span<const std::filesystem::path> candidates,
                                                std::int64_t now);

// Adds the files the catalog does not hold yet, all or nothing. Paths that are not UTF-8 are left
// out and counted: stored as text they would name no file.
Result<ImportReport> import_files(Catalog& cat, std::span<const std::filesystem::path> paths);

// Brings a Lightroom Classic catalog's photos, metadata, keywords, collections and develop settings
// into the catalog; the file is only read.
Result<LightroomImportReport> import_lightroom(Catalog& cat, const std::filesystem::path& lrcat);

}  // namespace import

}  // namespace vantorel::catalog
