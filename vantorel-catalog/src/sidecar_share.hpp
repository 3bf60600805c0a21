#pragma once

#include <string_view>

#include "sqlite.hpp"

namespace vantorel::catalog {

// Whether a photo's sidecar also belongs to another photo file: a row with another path whose
// sidecar path is the same, byte for byte (so in the same folder, with the same stem).
class SidecarSharers {
public:
    static sql::Result<SidecarSharers> prepare(sql::Connection& conn);

    // `path` is the photo's path text as the catalog stores it.
    sql::Result<bool> shared(std::string_view path);

private:
    explicit SidecarSharers(sql::Statement stmt) : stmt_(std::move(stmt)) {}
    sql::Statement stmt_;
};

}  // namespace vantorel::catalog
