/*
 * Imports a Lightroom catalog file into the app's own catalog and prints the report's counts; a
 * failure comes back as text with nothing printed.
 */
#include "cli_lrcat.hpp"

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"

namespace vantorel::app::cli {

std::expected<void, std::string> lrcat_command(const std::filesystem::path& catalog,
                                               std::span<const std::string> pos, const std::string& usage,
                                               std::ostream& out) {
    // pos[0] is the command name, so two entries mean one file; further arguments are not looked
    // at.
    if (pos.size() < 2) return std::unexpected(usage);
    auto cat = catalog::Catalog::open(catalog);
    if (!cat) return std::unexpected(cat.error().text());
    auto report = catalog::import::import_lightroom(*cat, pos[1]);
    if (!report) return std::unexpected(report.error().text());
    out << "Lightroom import: " << report->photos << " photos, " << report->edits << " recipes (" << report->missing
        << " missing)\n";
    return {};
}

}  // namespace vantorel::app::cli
