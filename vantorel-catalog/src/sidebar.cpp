/*
 * Answers the sidebar's questions with aggregate queries over the photo table: totals, photos per
 * folder, photos per day and the value ranges of three Exif columns. Apart from the trash total,
 * the queries on photo look at rows with trashed = 0. The folder tree is built from the folder
 * counts together with the root paths, so its numbers follow the same rule.
 */
#include "vantorel/catalog/sidebar.hpp"

#include <string_view>

#include "clock.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"

namespace vantorel::catalog {
namespace {

// 7 days of 86,400,000 ms each.
constexpr std::int64_t kWeekMs = 604'800'000;

// The last component of a folder path under POSIX rules ("/a/b/" and "/a/b/." give "b"); the
// whole text for "/" or a path that ends in "..".
std::string folder_name(std::string_view folder) {
    std::string_view last;
    // For "/a/b/." the pieces are "", "a", "b" and "."; the empty one and the dot are skipped, so
    // "b" stays as the last. With a trailing "/", start equals the size once, which substr allows,
    // and yields one more empty piece.
    for (std::size_t start = 0; start <= folder.size();) {
        std::size_t end = folder.find('/', start);
        if (end == std::string_view::npos) end = folder.size();
        const std::string_view piece = folder.substr(start, end - start);
        if (!piece.empty() && piece != ".") last = piece;
        start = end + 1;
    }
    return last.empty() || last == ".." ? std::string(folder) : std::string(last);
}

}  // namespace

Result<SidebarCounts> Catalog::sidebar_counts() {
    const std::int64_t now = this->now();
    const std::string today = day_suffix(now);
    SidebarCounts out;
    // Writes the field only when the query succeeds; the first failure ends sidebar_counts with
    // that error and no partial counts.
    auto count = [&](std::int64_t& field, std::string_view sql, const auto&... values) -> Result<void> {
        auto n = conn_->value<std::int64_t>(sql, values...);
        if (!n) return std::unexpected(n.error());
        field = *n;
        return {};
    };
    VANTOREL_TRY(count(out.all, "SELECT COUNT(*) FROM photo WHERE trashed = 0"));
    VANTOREL_TRY(count(out.recent, "SELECT COUNT(*) FROM photo WHERE trashed = 0 AND added >= ?1", now - kWeekMs));
    // The newest batch is sought among photos outside the trash: with batches 3 and 7, trashing
    // the whole of batch 7 makes this count batch 3.
    VANTOREL_TRY(count(out.last_import,
                       "SELECT COUNT(*) FROM photo WHERE trashed = 0 AND batch = "
                       "(SELECT COALESCE(MAX(batch), 0) FROM photo WHERE trashed = 0)"));
    VANTOREL_TRY(count(out.favorites, "SELECT COUNT(*) FROM photo WHERE trashed = 0 AND favorite = 1"));
    VANTOREL_TRY(count(out.edited, "SELECT COUNT(*) FROM photo WHERE trashed = 0 AND edited = 1"));
    // Matches days that end in today's suffix; a NULL day makes LIKE yield NULL and is not
    // counted.
    VANTOREL_TRY(count(out.on_this_day, "SELECT COUNT(*) FROM photo WHERE trashed = 0 AND day LIKE '%' || ?1", today));
    VANTOREL_TRY(count(out.trash, "SELECT COUNT(*) FROM photo WHERE trashed = 1"));
    return out;
}

Result<std::vector<FolderCount>> Catalog::folder_counts() {
    auto rows = conn_->rows<std::string, std::int64_t>(
        "SELECT folder, COUNT(*) FROM photo WHERE trashed = 0 GROUP BY folder ORDER BY folder");
    if (!rows) return std::unexpected(rows.error());
    std::vector<FolderCount> out;
    out.reserve(rows->size());
    for (auto& [folder, count] : *rows) {
        // The name has to be taken before the folder text is moved from in the next statement.
        std::string name = folder_name(folder);
        out.push_back(FolderCount{std::move(folder), std::move(name), count});
    }
    return out;
}

Result<std::vector<FolderNode>> Catalog::folder_tree() {
    std::vector<std::string> roots;
    {
        auto stmt = conn_->prepare("SELECT path FROM root");
        if (!stmt) return std::unexpected(stmt.error());
        auto rows = sql::text_column_rows(*stmt);
        while (auto root = rows.next()) roots.push_back(std::move(*root));
    }
    auto folders = folder_counts();
    if (!folders) return std::unexpected(folders.error());
    std::vector<std::pair<std::string, std::int64_t>> counts;
    counts.reserve(folders->size());
    for (FolderCount& f : *folders) counts.emplace_back(std::move(f.folder), f.count);
    return tree::folder_tree(roots, counts);
}

Result<DayCounts> Catalog::day_counts() {
    DayCounts out;
    // Photos with a NULL or empty day are left out here and counted as undated below, so no live
    // photo falls into both groups.
    auto stmt = conn_->prepare(
        "SELECT day, COUNT(*) FROM photo WHERE trashed = 0 AND day IS NOT NULL AND day != '' GROUP BY day "
        "ORDER BY day DESC");
    if (!stmt) return std::unexpected(stmt.error());
    for (;;) {
        auto row = stmt->step();
        if (!row || !*row) break;
        auto fields = stmt->row<std::string, std::int64_t>();
        if (!fields) continue;
        auto& [day, count] = *fields;
        out.days.emplace_back(std::move(day), count);
    }
    auto undated = conn_->value<std::int64_t>("SELECT COUNT(*) FROM photo WHERE trashed = 0 AND (day IS NULL OR day = '')");
    if (!undated) return std::unexpected(undated.error());
    out.undated = *undated;
    return out;
}

ExifRanges Catalog::exif_ranges() {
    ExifRanges out;
    const std::pair<const char*, std::optional<ValueRange>*> columns[] = {
        {"iso", &out.iso}, {"aperture", &out.aperture}, {"focal", &out.focal}};
    for (const auto& [column, range] : columns) {
        const std::string c(column);
        // A column name cannot be a bound parameter, so it is spliced in, and only from the fixed
        // list above. The > 0 test drops NULL as well as zero, which would otherwise become the
        // minimum.
        auto row = conn_->first_row<std::optional<double>, std::optional<double>>(
            "SELECT MIN(" + c + "), MAX(" + c + ") FROM photo WHERE trashed = 0 AND " + c + " > 0");
        if (!row || !*row) continue;
        const auto& [low, high] = **row;
        // MIN and MAX over no rows are NULL, and the range then stays unset.
        if (low && high) *range = ValueRange{*low, *high};
    }
    return out;
}

}  // namespace vantorel::catalog
