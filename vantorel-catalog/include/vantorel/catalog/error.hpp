#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>

namespace vantorel::catalog {

// The error of every catalog operation.
class CatalogError {
public:
    enum class Kind : std::uint8_t {
        Sqlite,  // a failed open, prepare, bind, step or column read
        Io,      // an operating-system input/output failure, or a plain message carried as one
        Newer,   // the file records more migration steps than this program knows
    };

    // `code` is SQLite's extended result code, or -1 when the failure is the binding's own.
    static CatalogError sqlite(int code, std::string message);
    static CatalogError io(std::error_code code);
    static CatalogError io(std::string message);
    static CatalogError newer(std::uint64_t steps);

    Kind kind() const { return kind_; }
    int sqlite_code() const { return sqlite_code_; }
    const std::error_code& io_code() const { return io_code_; }
    std::uint64_t steps() const { return steps_; }
    // The cause alone: SQLite's or the system's message.
    const std::string& message() const { return message_; }

    // "sqlite error: ...", "io error: ..." or "catalog version N is newer than supported".
    std::string text() const;
    // The variant and its inner value, as start-up failures print it: Sql(code, "message"),
    // Io("message") or NewerSchema(N).
    std::string debug() const;

private:
    CatalogError(Kind kind) : kind_(kind) {}

    Kind kind_;
    int sqlite_code_ = 0;
    std::error_code io_code_;
    std::uint64_t steps_ = 0;
    std::string message_;
};

template <class T>
using Result = std::expected<T, CatalogError>;

}  // namespace vantorel::catalog
