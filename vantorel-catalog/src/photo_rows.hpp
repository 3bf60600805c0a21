#pragma once

#include <vector>

#include "sqlite.hpp"
#include "vantorel/catalog/photo.hpp"

namespace vantorel::catalog {

// Every row of a statement that selects PHOTO_COLUMNS, in row order; the first row that cannot be
// read fails the whole list.
sql::Result<std::vector<PhotoRecord>> read_photo_rows(sql::Statement& rows);

}  // namespace vantorel::catalog
