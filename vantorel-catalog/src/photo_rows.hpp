#pragma once

#include <optional>
#include <vector>

#include "sqlite.hpp"
#include "vantorel/catalog/photo.hpp"

namespace vantorel::catalog {

// Maps the current row of a statement that selects PHOTO_COLUMNS into `p` in place, reusing its
// strings' storage; the error is PhotoRecord::from_row's. The keyword list is left as it was.
std::optional<CatalogError> read_photo_row(const sql::Statement& row, PhotoRecord& p);

// Every row of a statement that selects PHOTO_COLUMNS, in row order; the first row that cannot be
// read fails the whole list.
sql::Result<std::vector<PhotoRecord>> read_photo_rows(sql::Statement& rows);

}  // namespace vantorel::catalog
