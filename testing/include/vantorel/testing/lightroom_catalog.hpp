#pragma once

// Lightroom Classic catalogs for tests, made with SQL: the tables and columns the importer reads.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantorel::testing {

// Adobe_images, AgLibraryFile, AgLibraryFolder and AgLibraryRootFolder.
extern const char* const kLightroomImageTables;
// Develop settings, IPTC, creators, keywords and collections (with creationId and systemOnly).
extern const char* const kLightroomOptionalTables;

// Runs the statements on the SQLite file (created when missing); the error text, empty on success.
std::string run_sql(const std::filesystem::path& file, const std::string& sql);

// An SQL BLOB literal of the bytes: X'...'.
std::string sql_blob(std::string_view bytes);
// An SQL text literal, quotes doubled.
std::string sql_text(std::string_view text);

// The bytes, `repeat` times over, as one zlib stream (RFC 1950); made piece by piece, so a stream
// of much text takes little memory.
std::string zlib_compress(std::string_view bytes, std::size_t repeat = 1);

}  // namespace vantorel::testing
