/*
 * Builds the catalog's errors and turns them into words. Each factory sets the kind and only the
 * fields that belong to it, and the two output methods choose by that kind: text gives a readable
 * sentence, debug a compact form with the message quoted and escaped.
 */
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

// Leaves the error code at its default, as there is only a message to report.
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
    // Reached only if the kind is none of the three listed.
    return message_;
}

namespace {

// A text as a quoted literal: backslash, quote and control characters escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // Read as unsigned so that the bytes of multi-byte UTF-8 characters, 0x80 and up, do not turn
    // negative and pass for control characters; they are copied unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

std::string CatalogError::debug() const {
    switch (kind_) {
        case Kind::Sqlite: return fmt::format("Sql({}, {})", sqlite_code_, quoted(message_));
        case Kind::Io: return "Io(" + quoted(message_) + ")";
        case Kind::Newer: return fmt::format("NewerSchema({})", steps_);
    }
    return quoted(message_);
}

}  // namespace vantorel::catalog
