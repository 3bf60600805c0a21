#include "vantorel/catalog/error.hpp"

#include <fmt/format.h>

namespace vantorel::catalog {

CatalogError CatalogError::sqlite(int code, std::string message) {
    CatalogError e(Kind::Sqlite);
    e.sqlite_code_ = code;
    e.message_ = std::move(message);
    return e;
}

CatalogError CatalogError::io(std::error_code code) {
    CatalogError e(Kind::Io);
    e.io_code_ = code;
    e.message_ = code.message();
    return e;
}

CatalogError CatalogError::io(std::string message) {
    CatalogError e(Kind::Io);
    e.message_ = std::move(message);
    return e;
}

CatalogError CatalogError::newer(std::uint64_t steps) {
    CatalogError e(Kind::Newer);
    e.steps_ = steps;
    return e;
}

std::string CatalogError::text() const {
    switch (kind_) {
        case Kind::Sqlite: return "sqlite error: " + message_;
        case Kind::Io: return "io error: " + message_;
        case Kind::Newer: return fmt::format("catalog version {} is newer than supported", steps_);
    }
    return message_;
}

}  // namespace vantorel::catalog
