/*
 * Holds the table definitions for small Lightroom catalogs and the helpers for filling SQLite
 * files. sql_text and sql_blob turn values into literals that are pasted into a statement,
 * zlib_compress makes compressed content for such values, and run_sql executes the finished text.
 * Errors from SQLite come back as text, with an empty string for success.
 */
#include "vantorel/testing/lightroom_catalog.hpp"

#include <sqlite3.h>
#include <zlib.h>

namespace vantorel::testing {

// Columns without a type, such as rating, keep a value just as it is inserted, so a test can store
// a number, a text or NULL there.
const char* const kLightroomImageTables = R"sql(
CREATE TABLE AgLibraryRootFolder(id_local INTEGER PRIMARY KEY, absolutePath TEXT);
CREATE TABLE AgLibraryFolder(id_local INTEGER PRIMARY KEY, rootFolder INTEGER, pathFromRoot TEXT);
CREATE TABLE AgLibraryFile(id_local INTEGER PRIMARY KEY, folder INTEGER, idx_filename TEXT, baseName TEXT,
                           extension TEXT);
CREATE TABLE Adobe_images(id_local INTEGER PRIMARY KEY, rootFile INTEGER, rating, pick, colorLabels,
                          masterImage INTEGER);
)sql";

// These tables are a script of their own, so a catalog can be built with or without them.
const char* const kLightroomOptionalTables = R"sql(
CREATE TABLE Adobe_imageDevelopSettings(id_local INTEGER PRIMARY KEY, image INTEGER, text);
CREATE TABLE AgLibraryIPTC(id_local INTEGER PRIMARY KEY, image INTEGER, caption, copyright);
CREATE TABLE AgInternedIptcCreator(id_local INTEGER PRIMARY KEY, value);
CREATE TABLE AgHarvestedIptcMetadata(id_local INTEGER PRIMARY KEY, image INTEGER, creatorRef INTEGER);
CREATE TABLE AgLibraryKeyword(id_local INTEGER PRIMARY KEY, name, parent INTEGER);
CREATE TABLE AgLibraryKeywordImage(id_local INTEGER PRIMARY KEY, image INTEGER, tag INTEGER);
CREATE TABLE AgLibraryCollection(id_local INTEGER PRIMARY KEY, name, creationId, systemOnly);
CREATE TABLE AgLibraryCollectionImage(id_local INTEGER PRIMARY KEY, collection INTEGER, image INTEGER,
                                      positionInCollection);
)sql";

// Runs any number of statements and stops at the first that fails. The file is created if it does
// not exist.
std::string run_sql(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before closing.
        std::string text = sqlite3_errmsg(db);
        sqlite3_close(db);
        return text;
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // SQLite may fail without giving a message; the general text for the code is used then, so a
    // failure does not look like success.
    std::string text = rc == SQLITE_OK ? "" : message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    sqlite3_close(db);
    return text;
}

std::string sql_blob(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "X'";
    // The bytes are taken as unsigned, since a negative value would index outside the digits.
    // Bytes 01 and AF become X'01AF'.
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out + "'";
}

std::string sql_text(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // A quote inside the literal is written twice: O'Hare becomes 'O''Hare'.
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// Compresses `bytes` repeated `repeat` times as one stream without building the long input in
// memory. A repeat of 0 gives an empty string.
std::string zlib_compress(std::string_view bytes, std::size_t repeat) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string out;
    char chunk[65536];
    for (std::size_t i = 0; i < repeat; ++i) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        // Only the last round may finish the stream; doing so earlier would end it before the
        // remaining repeats.
        const int flush = i + 1 == repeat ? Z_FINISH : Z_NO_FLUSH;
        int rc = Z_OK;
        // A full chunk means that more output may be waiting, so deflate is called again. The last
        // round goes on until the stream's end has been written.
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk);
            z.avail_out = sizeof chunk;
            rc = deflate(&z, flush);
            out.append(chunk, sizeof chunk - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    return out;
}

}  // namespace vantorel::testing
