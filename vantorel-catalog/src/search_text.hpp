#pragma once

#include <cstdint>

#include "sqlite.hpp"

namespace vantorel::catalog {

// The one writer of a photo's search text, for import and for every metadata or keyword change:
// name, copy name, title, caption, camera and lens, then the keyword names with each "|" turned
// into a space, joined by single spaces (an empty field leaves two side by side), lower-cased by
// SQLite's lower() (ASCII letters; the full-text index folds the others itself). A text that did
// not change is not written, so the full-text index is left alone.
class SearchTextWriter {
public:
    static sql::Result<SearchTextWriter> prepare(sql::Connection& conn);

    // A photo id without a row is the error "query returned no row".
    sql::Result<void> write(std::int64_t photo);

private:
    SearchTextWriter(sql::Statement query, sql::Statement store) : query_(std::move(query)), store_(std::move(store)) {}
    sql::Statement query_, store_;
};

}  // namespace vantorel::catalog
