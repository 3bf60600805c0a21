#include "sidecar_share.hpp"

#include <string>

#include "vantorel/catalog/xmp.hpp"
#include "vantorel/contract/try.hpp"

namespace vantorel::catalog {
namespace {

// The paths that can have the sidecar <base>.xmp are <base> and <base>.<ext>, all of which sort
// in [<base>., <base>/) byte by byte, as "/" follows "." and no file name holds a "/"; the index
// on `path` serves the range and the exact test sorts out <base>.d/sub and <base>.tar.gz.
constexpr std::string_view kCandidates =
    "SELECT path FROM photo WHERE (path = ?1 OR (path >= ?2 AND path < ?3)) AND path <> ?4";

std::string sidecar_text(std::string_view path) { return xmp::sidecar_path(std::string(path)).native(); }

}  // namespace

sql::Result<SidecarSharers> SidecarSharers::prepare(sql::Connection& conn) {
    auto stmt = conn.prepare(kCandidates);
    if (!stmt) return std::unexpected(stmt.error());
    return SidecarSharers(std::move(*stmt));
}

sql::Result<bool> SidecarSharers::shared(std::string_view path) {
    const std::string sidecar = sidecar_text(path);
    const std::string base = sidecar.substr(0, sidecar.size() - 4);  // without ".xmp"
    VANTOREL_TRY(stmt_.rebind(base, base + '.', base + '/', path));
    bool found = false;
    while (!found) {
        auto row = stmt_.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto other = stmt_.text(0);
        found = other && sidecar_text(*other) == sidecar;
    }
    (void)stmt_.rebind();  // ends the read at once rather than at the next call
    return found;
}

}  // namespace vantorel::catalog
