// Catalog backups ("VACUUM INTO" files in the "Backups" folder), the integrity check and restoring.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "clock.hpp"
#include "integrity.hpp"
#include "quick_sql.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/utf8.hpp"
#include "vantorel/contract/files.hpp"

namespace vantorel::catalog {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kWeekMs = 7 * kDayMs;

// SQLite's own refusal of a "VACUUM INTO" target that exists and is not empty.
constexpr const char* kTargetExists = "output file already exists";

// A UTF-8 path text SQLite takes as the file it spells, never as a URI.
std::string sqlite_path_text(const fs::path& path) {
    std::string text = utf8_lossy(path.native());
    return text.starts_with("file:") ? "./" + text : text;
}

// "2024-03-07-142501.093" for the given ms since 1970 UTC.
std::string backup_time(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}-{:02}{:02}{:02}.{:03}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, ms % 1000);
}

// The extension is the text after the last "."; a name that begins with that "." has none.
bool has_backup_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "sqlite") == 0;
}

bool is_empty_regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec;
}

}  // namespace

std::expected<void, std::string> integrity_verdict(const std::vector<std::string>& texts) {
    if (texts.size() == 1 && texts.front() == "ok") return {};
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i == 0 ? "" : "; ") + texts[i];
    return std::unexpected(std::move(joined));
}

fs::path Catalog::backups_dir() const {
    // A root has no parent of its own; a bare file name has an empty one.
    const fs::path parent = path_.has_relative_path() ? path_.parent_path() : fs::path(".");
    return parent.empty() ? fs::path("Backups") : parent / "Backups";
}

std::vector<BackupEntry> Catalog::backups() const {
    std::vector<BackupEntry> list;
    std::error_code ec;
    fs::directory_iterator it(backups_dir(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        if (!has_backup_extension(path.filename().string())) continue;
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) continue;
        const std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
        list.push_back({path, ms, static_cast<std::uint64_t>(st.st_size)});
    }
    std::sort(list.begin(), list.end(), [](const BackupEntry& a, const BackupEntry& b) {
        if (a.modified != b.modified) return a.modified > b.modified;
        return a.path.compare(b.path) > 0;
    });
    return list;
}

std::string Catalog::backup_every() {
    return first_text(*conn_, "SELECT value FROM meta WHERE key = 'backup.every'").value_or("weekly");
}

Result<fs::path> Catalog::make_backup(std::string_view reason) {
    const fs::path target = backups_dir() / fmt::format("catalog-{}-{}.sqlite", backup_time(now_ms()), reason);
    if (auto made = backup_to(target); !made) return std::unexpected(made.error());
    return target;
}

Result<void> Catalog::backup_to(const fs::path& target) {
    if (const fs::path parent = target.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return std::unexpected(CatalogError::io(ec));
    }
    std::error_code ec;
    if (fs::exists(target, ec) && !is_empty_regular_file(target))
        return std::unexpected(CatalogError::sqlite(1, kTargetExists));

    // SQLite writes the copy under a hidden name; only a whole copy gets the backup's name.
    const std::string temp_text = sqlite_path_text(files::temporary_path(target));
    const fs::path temp(temp_text);
    auto vacuum = conn_->prepare("VACUUM INTO ?1");
    if (!vacuum) return std::unexpected(vacuum.error());
    if (auto bound = vacuum->bind_all(temp_text); !bound) return bound;
    if (auto ran = vacuum->run(); !ran) {
        fs::remove(temp, ec);
        return ran;
    }
    auto moved = files::move_no_replace(temp, target);
    if (moved && !*moved && is_empty_regular_file(target)) {
        // An empty file is what "VACUUM INTO" itself would write over.
        fs::rename(temp, target, ec);
        if (!ec) return {};
        fs::remove(temp, ec);
        return std::unexpected(CatalogError::io(ec));
    }
    if (!moved || !*moved) fs::remove(temp, ec);
    if (!moved) return std::unexpected(CatalogError::io(moved.error()));
    if (!*moved) return std::unexpected(CatalogError::sqlite(1, kTargetExists));
    return {};
}

Result<std::optional<fs::path>> Catalog::auto_backup() {
    const std::vector<BackupEntry> list = backups();
    const std::string every = backup_every();
    std::int64_t interval = 0;
    if (every == "daily")
        interval = kDayMs;
    else if (every == "weekly")
        interval = kWeekMs;
    else
        return std::optional<fs::path>();
    if (!list.empty() && now_ms() - list.front().modified < interval) return std::optional<fs::path>();
    auto made = make_backup("auto");
    if (!made) return std::unexpected(made.error());
    return std::optional<fs::path>(std::move(*made));
}

std::expected<void, std::string> Catalog::integrity_check(sql::Connection& conn) {
    auto stmt = conn.prepare("PRAGMA integrity_check");
    if (!stmt) return std::unexpected(stmt.error().message());
    std::vector<std::string> texts;
    for (;;) {
        auto row = stmt->step();
        if (!row) {
            // A check that stops part-way is a failed one, with its cause among the texts.
            texts.push_back(row.error().message());
            break;
        }
        if (!*row) break;
        if (auto text = stmt->text(0)) texts.push_back(std::move(*text));
    }
    return integrity_verdict(texts);
}

Result<fs::path> Catalog::restore_backup(const fs::path& backup_path) {
    const std::string& native = backup_path.native();
    if (!is_valid_utf8(native))
        return std::unexpected(CatalogError::sqlite(-1, "path is not valid UTF-8: " + utf8_lossy(native)));
    auto backup = sql::Connection::open_read_only(native);
    if (!backup) return std::unexpected(backup.error());
    if (auto checked = integrity_check(*backup); !checked)
        return std::unexpected(CatalogError::io("backup is damaged: " + checked.error()));
    // SQLite cannot copy pages of another size into a catalog in WAL mode (and says the catalog
    // is read-only); a file of a later program would leave a catalog this one cannot open.
    const std::int64_t theirs = first_integer(*backup, "PRAGMA page_size").value_or(0);
    const std::int64_t ours = first_integer(*conn_, "PRAGMA page_size").value_or(0);
    if (theirs != ours)
        return std::unexpected(CatalogError::io(fmt::format(
            "the backup's page size ({} bytes) differs from the catalog's ({} bytes), so it cannot be restored "
            "into the open catalog",
            theirs, ours)));
    // A file without a migration table records no steps.
    const std::int64_t steps =
        first_integer(*backup, "SELECT COUNT(*) FROM migration WHERE module = 'catalog'").value_or(0);
    if (steps > static_cast<std::int64_t>(kCatalogSteps))
        return std::unexpected(CatalogError::newer(static_cast<std::uint64_t>(steps)));

    auto safety = make_backup("before-restore");
    if (!safety) return std::unexpected(safety.error());
    if (auto copied = conn_->copy_from(*backup); !copied) {
        if (sql::is_busy(copied.error()))
            return std::unexpected(CatalogError::io("the catalog is open elsewhere; close other windows first"));
        return std::unexpected(copied.error());
    }
    if (auto migrated = migrate(*conn_); !migrated) return std::unexpected(migrated.error());
    return std::move(*safety);
}

}  // namespace vantorel::catalog
