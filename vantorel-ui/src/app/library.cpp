// The library's state as read from the catalog: the photo list of the query, the stack sizes, the
// counts, the trees, the albums, the people and the facet lists.

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vantorel/contract/log.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

namespace {

// The facet lists: the whole catalog outside the trash, whatever the query.
constexpr std::string_view kCamerasSql =
    "SELECT DISTINCT camera FROM photo WHERE trashed = 0 AND camera != '' ORDER BY camera";
constexpr std::string_view kLensesSql = "SELECT DISTINCT lens FROM photo WHERE trashed = 0 AND lens != '' ORDER BY lens";
constexpr std::string_view kDaysSql =
    "SELECT DISTINCT day FROM photo WHERE trashed = 0 AND day != '' ORDER BY day DESC LIMIT 60";
constexpr std::string_view kKeywordsSql = "SELECT name FROM keyword ORDER BY name";

std::shared_ptr<spdlog::logger> library_log() { return log::get("vantorel_ui::library"); }

// The rows of `result` ids that `rows` holds, in the result's order, each taken once.
std::vector<catalog::PhotoRecord> in_result_order(std::vector<catalog::PhotoRecord> rows,
                                                  const std::vector<std::int64_t>& result) {
    std::unordered_map<std::int64_t, std::size_t> position;
    position.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) position.emplace(rows[i].id, i);
    std::vector<catalog::PhotoRecord> out;
    out.reserve(std::min(rows.size(), result.size()));
    for (const std::int64_t id : result) {
        auto it = position.find(id);
        if (it == position.end()) continue;
        out.push_back(std::move(rows[it->second]));
        position.erase(it);
    }
    return out;
}

}  // namespace

void App::reload_photos() {
    listing_everything_ = false;
    const auto log = library_log();

    // The photo list. While the search text is a description, the list is the query's photos
    // without the text, in the order of the result computed for exactly that text; none until
    // that result arrives.
    const std::string text(trim_unicode(query.search));
    const bool by_description = !text.empty() && search_state.describe_mode;
    catalog::GridQuery asked = query;
    if (by_description) asked.search.clear();
    auto rows = catalog.query_photos(asked);
    if (!rows) {
        log->error("the photo list could not be read: {}", rows.error().text());
        photos.clear();
    } else if (!by_description) {
        photos = std::move(*rows);
    } else {
        const auto& result = search_state.last_result;
        photos = result && result->first == text ? in_result_order(std::move(*rows), result->second)
                                                 : std::vector<catalog::PhotoRecord>{};
    }

    // Stack sizes of the listed stacks, in one read.
    std::vector<std::int64_t> stacks;
    {
        std::unordered_set<std::int64_t> seen;
        for (const catalog::PhotoRecord& p : photos)
            if (p.stack && seen.insert(*p.stack).second) stacks.push_back(*p.stack);
    }
    auto sizes = catalog.stack_sizes(stacks);
    if (!sizes) log->error("the stack sizes could not be read: {}", sizes.error().text());
    library.stack_sizes = sizes ? std::move(*sizes) : std::unordered_map<std::int64_t, std::int64_t>{};

    sidebar_counts = {};
    reload_sidebar_counts();
    auto folders = catalog.folder_counts();
    if (!folders) log->error("the folder counts could not be read: {}", folders.error().text());
    folder_counts = folders ? std::move(*folders) : std::vector<catalog::FolderCount>{};
    rebuild_trees();
    albums = catalog.albums();
    people_state.people = catalog.people();
    cameras = catalog.query_texts(kCamerasSql);
    lenses = catalog.query_texts(kLensesSql);
    days = catalog.query_texts(kDaysSql);
    keywords = catalog.query_texts(kKeywordsSql);
}

void App::rebuild_trees() {
    const auto log = library_log();
    auto counts = catalog.day_counts();
    if (!counts) log->error("the capture days could not be read: {}", counts.error().text());
    date_tree = counts ? catalog::tree::date_tree(counts->days) : std::vector<catalog::DateNode>{};
    undated_count = counts ? counts->undated : 0;
    auto folders = catalog.folder_tree();
    if (!folders) log->error("the folder tree could not be read: {}", folders.error().text());
    folder_tree = folders ? std::move(*folders) : std::vector<catalog::FolderNode>{};
}

std::int64_t App::hidden_in_stacks(std::span<const catalog::PhotoRecord> listed) const {
    const auto& sizes = library.stack_sizes;
    if (sizes.empty()) return 0;
    std::unordered_map<std::int64_t, std::int64_t> shown;
    for (const catalog::PhotoRecord& p : listed)
        if (p.stack) ++shown[*p.stack];
    std::int64_t hidden = 0;
    for (const auto& [stack, count] : shown) {
        auto size = sizes.find(stack);
        if (size != sizes.end() && size->second > count) hidden += size->second - count;
    }
    return hidden;
}

}  // namespace vantorel::ui
