#pragma once

// Reading a Lightroom Classic catalog (an SQLite file, opened read-only): its photos with their
// metadata and develop settings, keyword paths and collections, and the report of an import.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "vantorel/catalog/error.hpp"

namespace vantorel::catalog {

namespace sql {
class Connection;
class Statement;
}  // namespace sql

// One photo as read from the Lightroom catalog.
struct LightroomImage {
    std::string path;  // root folder, folder below it, file name
    std::string label;  // lower-cased; empty when none
    std::string caption;
    std::string copyright;
    std::string creator;
    std::optional<std::string> develop;  // the settings text (a Lua table)
    std::int64_t lightroom_id = 0;
    std::int64_t rating = 0;  // 0 to 5
    std::int64_t pick = 0;    // > 0 picked, < 0 rejected
};

struct LightroomImportReport {
    std::vector<std::string> not_brought_over;  // "name (count)", in byte order of the names
    std::uint64_t photos = 0;                    // Lightroom photos found in the catalog
    std::uint64_t edits = 0;                     // recipes saved
    std::uint64_t missing = 0;                   // files not found
    std::uint64_t keyword_tags = 0;              // keyword assignments new to the catalog
    std::uint64_t albums = 0;                    // collections brought over
};

// What one import could not bring over, by name.
struct NotBroughtOver {
    std::map<std::string, std::uint64_t> counts;
    void add(std::string_view name);
};

// Lightroom image id to its keyword paths ("Places|France|Paris"), in the order read.
using LightroomKeywords = std::unordered_map<std::int64_t, std::vector<std::string>>;

namespace lightroom {

// Whether the file has a table (not a view or anything else) of exactly that name; false also
// when the test fails, for example on a file that is no database.
bool table_exists(sql::Connection& conn, std::string_view name);

// The photos that are not virtual copies and whose file, folder and root rows exist, in ascending
// Lightroom id.
Result<std::vector<LightroomImage>> read_images(sql::Connection& lrcat);

// The keyword paths of every tagged image; empty without the keyword tables.
Result<LightroomKeywords> read_keywords(sql::Connection& lrcat);

// Plain collections become albums (matched by name) with the members brought over; smart ones are
// counted. Gives the number of collections brought over. Writes inside the caller's transaction.
Result<std::uint64_t> import_collections(sql::Connection& lrcat, sql::Connection& catalog,
                                         const std::unordered_map<std::int64_t, std::int64_t>& photo_ids,
                                         NotBroughtOver& counter);

// The next readable row of the collection query: id, name or none, creation id text; none at the
// end (or when a step fails).
std::optional<std::tuple<std::int64_t, std::optional<std::string>, std::string>> collection_rows(sql::Statement& rows);

// "Lightroom: N photos, N edits, N albums, N keyword tags", then ". Not brought over: " and the
// entries when there are any.
std::string import_summary(const LightroomImportReport& report);

// The settings text of a develop-settings blob: the zlib stream after a 4-byte prefix, else the
// zlib stream at its start, each inflating to at most 16 MiB of valid UTF-8; else the bytes as
// text with invalid sequences replaced.
std::string develop_blob_text(std::string_view blob);

}  // namespace lightroom

}  // namespace vantorel::catalog
