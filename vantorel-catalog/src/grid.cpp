#include "vantorel/catalog/grid.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "clock.hpp"
#include "photo_rows.hpp"
#include "sql_values.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/utf8.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/stacks.hpp"
#include "vantorel/contract/json_record.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vantorel::catalog {
namespace {

constexpr std::int64_t kWeekMs = 604'800'000;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

class Conditions {
public:
    void add(std::string text) { texts_.push_back(std::move(text)); }
    template <class... V>
    void add(std::string text, V&&... values) {
        texts_.push_back(std::move(text));
        (params_.emplace_back(std::forward<V>(values)), ...);
    }
    void add(SqlCondition condition) {
        texts_.push_back(std::move(condition.sql));
        params_.insert(params_.end(), std::make_move_iterator(condition.params.begin()),
                       std::make_move_iterator(condition.params.end()));
    }

    std::string joined() const {
        std::string out;
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            if (i > 0) out += " AND ";
            out += texts_[i];
        }
        return out;
    }
    const std::vector<SqlValue>& params() const { return params_; }

private:
    std::vector<std::string> texts_;
    std::vector<SqlValue> params_;
};

// The day itself, or every day that begins with the text and a hyphen.
void add_day_prefix(Conditions& where, const std::string& text) {
    where.add("(p.day = ? OR p.day LIKE ? ESCAPE '\\')", text, escape_like(text) + "-%");
}

Result<void> add_source(Conditions& where, sql::Connection& conn, const GridSource& source, std::int64_t now) {
    Result<void> added;
    std::visit(Overloaded{
                   [&](const source::All&) { where.add("p.trashed = 0"); },
                   [&](const source::Recent&) {
                       where.add("p.trashed = 0 AND p.added >= ?", now - kWeekMs);
                   },
                   [&](const source::LastImport&) {
                       where.add("p.trashed = 0 AND p.batch = (SELECT COALESCE(MAX(batch), 0) FROM photo WHERE trashed = 0)");
                   },
                   [&](const source::Favorites&) { where.add("p.trashed = 0 AND p.favorite = 1"); },
                   [&](const source::Edited&) { where.add("p.trashed = 0 AND p.edited = 1"); },
                   [&](const source::DaySuffix&) { where.add("p.trashed = 0 AND p.day LIKE '%' || ?", day_suffix(now)); },
                   [&](const source::Trash&) { where.add("p.trashed = 1"); },
                   [&](const source::Folder& f) {
                       if (!f.with_subfolders) {
                           where.add("p.trashed = 0 AND p.folder = ?", f.path);
                           return;
                       }
                       // The folder and the texts that begin with it and "/": byte-wise, so that
                       // neither wildcards nor letter case widen the match ("0" follows "/").
                       where.add("p.trashed = 0 AND (p.folder = ? OR (p.folder >= ? AND p.folder < ?))", f.path,
                                 f.path + "/", f.path + "0");
                   },
                   [&](const source::Album& a) {
                       auto album = Catalog::album_sql(conn, a.id, 0);
                       if (!album) {
                           added = std::unexpected(std::move(album.error()));
                           return;
                       }
                       album->sql = "p.trashed = 0 AND (" + album->sql + ")";
                       where.add(std::move(*album));
                   },
                   [&](const source::Person& p) {
                       where.add("p.trashed = 0 AND EXISTS(SELECT 1 FROM face f WHERE f.photo = p.id AND f.person = ? AND f.hidden = 0)",
                                 p.id);
                   },
                   [&](const source::Date& d) {
                       if (d.text.empty()) {
                           where.add("p.trashed = 0 AND (p.day IS NULL OR p.day = '')");
                           return;
                       }
                       where.add("p.trashed = 0 AND (p.day = ? OR p.day LIKE ? ESCAPE '\\')", d.text,
                                 escape_like(d.text) + "-%");
                   },
               },
               source);
    return added;
}

void add_filters(Conditions& where, const GridQuery& q) {
    if (q.flag) where.add("p.flag = ?", std::string(name_of(*q.flag)));
    if (q.unrated_only)
        where.add("p.rating = 0");
    else if (q.min_rating > 0)
        where.add("p.rating >= ?", static_cast<std::int64_t>(q.min_rating));
    if (q.label) where.add("p.label = ?", *q.label);
    if (q.edited_only) where.add("p.edited = 1");
    if (q.camera) where.add("p.camera = ?", *q.camera);
    if (q.lens) where.add("p.lens = ?", *q.lens);
    if (q.keyword)
        where.add("EXISTS(SELECT 1 FROM photo_keyword pk JOIN keyword k ON k.id = pk.keyword WHERE pk.photo = p.id AND k.name = ?)",
                  *q.keyword);
    if (q.day_prefix) add_day_prefix(where, *q.day_prefix);
    const std::pair<const char*, const std::optional<Range>*> ranges[] = {
        {"p.iso", &q.iso}, {"p.aperture", &q.aperture}, {"p.focal", &q.focal}};
    for (const auto& [column, range] : ranges)
        if (*range) where.add(fmt::format("{} BETWEEN ? AND ?", column), (*range)->first, (*range)->second);
}

void add_search(Conditions& where, std::string_view search) {
    const std::string text = utf8_lossy(trim_unicode(search));
    if (text.empty()) return;
    if (count_chars(text) < 3) {
        const std::string pattern = "%" + escape_like(text) + "%";
        where.add("(p.name LIKE ? ESCAPE '\\' OR p.camera LIKE ? ESCAPE '\\')", pattern, pattern);
        return;
    }
    std::string phrase = "\"";
    for (char ch : text) {
        if (ch == '"') phrase += '"';
        phrase += ch;
    }
    phrase += '"';
    where.add("p.id IN (SELECT rowid FROM photo_fts WHERE photo_fts MATCH ?)", std::move(phrase));
}

const char* sort_column(GridSort sort) {
    switch (sort) {
        case GridSort::Taken: return "p.taken";
        case GridSort::Added: return "p.added";
        case GridSort::Name: return "p.name_key";
        case GridSort::Rating: return "p.rating";
        case GridSort::Edited: return "p.edited_at";
    }
    return "p.taken";
}

// The listed photos in result order, from the sort's covering index: what folding and keyword
// matching need before any record is built.
struct Listing {
    std::vector<std::int64_t> ids;
    std::vector<std::optional<std::int64_t>> stacks;
};

// Steps the statement over "p.id, p.stack". A stack value that is not an integer is taken as
// none: the row mapper refuses that row later, which fails the whole list.
Result<Listing> list_photos(sql::Statement& stmt) {
    Listing listed;
    for (;;) {
        auto row = stmt.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return listed;
        auto id = stmt.integer(0);
        if (!id) return std::unexpected(id.error());
        auto stack = stmt.optional_integer(1);
        listed.ids.push_back(*id);
        listed.stacks.push_back(stack ? *stack : std::nullopt);
    }
}

// (id, row) of every listed photo, by id. Dense ids, the usual case (the catalog numbers photos
// in turn), are placed by value in one pass; others are sorted.
std::vector<std::pair<std::int64_t, std::size_t>> by_id(const std::vector<std::int64_t>& ids) {
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    order.reserve(ids.size());
    if (ids.empty()) return order;
    const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
    const std::uint64_t span = static_cast<std::uint64_t>(*hi) - static_cast<std::uint64_t>(*lo);
    if (span / 4 < ids.size()) {
        constexpr std::size_t kNone = static_cast<std::size_t>(-1);
        std::vector<std::size_t> row(static_cast<std::size_t>(span) + 1, kNone);
        bool unique = true;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            std::size_t& at = row[static_cast<std::uint64_t>(ids[i]) - static_cast<std::uint64_t>(*lo)];
            unique = unique && at == kNone;
            at = i;
        }
        if (unique) {
            for (std::size_t k = 0; k < row.size(); ++k)
                if (row[k] != kNone) order.emplace_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(*lo) + k), row[k]);
            return order;
        }
    }
    for (std::size_t i = 0; i < ids.size(); ++i) order.emplace_back(ids[i], i);
    std::sort(order.begin(), order.end());
    return order;
}

// Which rows stay when each stack is shown once: a photo outside stacks always; a stacked photo
// when it is the top of its stack (its id is the stack's) and the top is listed, or when the top
// is not listed and it is the first listed member of its stack.
std::vector<char> fold_stacks(const Listing& listed, const std::vector<std::pair<std::int64_t, std::size_t>>& order) {
    std::vector<char> keep(listed.ids.size(), 1);
    std::vector<std::pair<std::int64_t, std::size_t>> stacked;  // (stack, row), by stack, then row
    for (std::size_t i = 0; i < listed.stacks.size(); ++i)
        if (listed.stacks[i]) stacked.emplace_back(*listed.stacks[i], i);
    std::sort(stacked.begin(), stacked.end());
    const auto id_less = [](const auto& entry, std::int64_t id) { return entry.first < id; };
    for (auto group = stacked.begin(); group != stacked.end();) {
        const std::int64_t stack = group->first;
        auto end = group;
        while (end != stacked.end() && end->first == stack) ++end;
        auto top = std::lower_bound(order.begin(), order.end(), stack, id_less);
        const bool top_listed = top != order.end() && top->first == stack;
        for (auto member = group; member != end; ++member)
            keep[member->second] = top_listed ? listed.ids[member->second] == stack : member == group;
        group = end;
    }
    return keep;
}

// A list of many photos is tens of megabytes written once: on Linux its pages are asked to be
// huge ones, so filling it faults a few dozen times instead of thousands (a hint; failure is
// harmless).
void ask_for_huge_pages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (bytes < 2 * kHuge) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Listed ids this close together share one range of photo_keyword: passing over the rows of the
// few unlisted photos between them costs less than seeking again.
constexpr std::uint64_t kRunGap = 32;

// Keyword names by id, each read once: worth it when the list has at least as many photos as the
// catalog has keywords. An unreadable name is kept as its error, which fails the list only when a
// listed photo carries that keyword.
using KeywordNames = std::vector<std::pair<std::int64_t, Result<std::string>>>;

Result<std::optional<KeywordNames>> keyword_names(sql::Connection& conn, std::size_t listed) {
    auto count = conn.value<std::int64_t>("SELECT COUNT(*) FROM keyword");
    if (!count) return std::unexpected(count.error());
    if (*count < 0 || static_cast<std::uint64_t>(*count) > listed) return std::optional<KeywordNames>();
    // The name is column 1 as in the joined statement, so a failure reads the same.
    auto stmt = conn.prepare("SELECT id, name FROM keyword ORDER BY id");
    if (!stmt) return std::unexpected(stmt.error());
    KeywordNames names;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::optional<KeywordNames>(std::move(names));
        auto id = stmt->integer(0);
        if (!id) return std::unexpected(id.error());
        names.emplace_back(*id, stmt->text(1));
    }
}

// The keyword names of the listed photos only, each photo's in keyword id order as keywords_of
// gives them. `order` holds (id, index in `photos`) by id. The ids are walked in runs without wide
// gaps; each run's rows come from one range of photo_keyword's primary key (photo, keyword) and are
// merged with the run's ids, so rows of unlisted photos inside the range are passed over unread.
// Names come from the keyword table read once, or else joined to each row.
Result<void> attach_keywords(sql::Connection& conn, std::vector<PhotoRecord>& photos,
                             const std::vector<std::pair<std::int64_t, std::size_t>>& order) {
    auto names = keyword_names(conn, photos.size());
    if (!names) return std::unexpected(names.error());
    const bool joined = !*names;
    auto stmt = conn.prepare(joined ? "SELECT pk.photo, k.name FROM photo_keyword pk CROSS JOIN keyword k ON k.id = pk.keyword "
                                      "WHERE pk.photo BETWEEN ?1 AND ?2 ORDER BY pk.photo, pk.keyword"
                                    : "SELECT photo, keyword FROM photo_keyword WHERE photo BETWEEN ?1 AND ?2 "
                                      "ORDER BY photo, keyword");
    if (!stmt) return std::unexpected(stmt.error());
    const auto id_less = [](const auto& entry, std::int64_t id) { return entry.first < id; };
    for (auto run = order.begin(); run != order.end();) {
        auto end = std::next(run);
        while (end != order.end() &&
               static_cast<std::uint64_t>(end->first) - static_cast<std::uint64_t>(std::prev(end)->first) <= kRunGap)
            ++end;
        if (auto bound = stmt->rebind(run->first, std::prev(end)->first); !bound) return bound;
        for (auto next = run;;) {
            auto row = stmt->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            // A photo value that is not an integer names no listed photo.
            auto photo = stmt->integer(0);
            if (!photo) continue;
            while (next != end && next->first < *photo) ++next;
            if (next == end) break;
            if (next->first != *photo) continue;
            std::vector<std::string>& into = photos[next->second].keywords;
            if (joined) {
                auto name = stmt->text(1);
                if (!name) return std::unexpected(name.error());
                into.push_back(std::move(*name));
                continue;
            }
            // A keyword value that names no keyword row is dropped, as the join drops it.
            auto keyword = stmt->integer(1);
            if (!keyword) continue;
            auto named = std::lower_bound((*names)->begin(), (*names)->end(), *keyword, id_less);
            if (named == (*names)->end() || named->first != *keyword) continue;
            if (!named->second) return std::unexpected(named->second.error());
            into.push_back(*named->second);
        }
        run = end;
    }
    return {};
}

}  // namespace

Result<std::vector<PhotoRecord>> Catalog::query_photos(const GridQuery& query) {
    Conditions where;
    VANTOREL_TRY(add_source(where, *conn_, query.source, now()));
    add_filters(where, query);
    add_search(where, query.search);
    const char* direction = query.descending ? "DESC" : "ASC";
    const std::string from = fmt::format(" FROM photo p WHERE {} ORDER BY {} {}, p.id {}", where.joined(),
                                         sort_column(query.sort), direction, direction);
    auto prepare = [&](std::string_view columns) -> Result<sql::Statement> {
        auto stmt = conn_->prepare(fmt::format("SELECT {}{}", columns, from));
        if (!stmt) return stmt;
        if (auto bound = bind_values(*stmt, where.params()); !bound) return std::unexpected(bound.error());
        return stmt;
    };

    // The listing, the rows and the keywords come from one snapshot of the catalog; the read
    // transaction has nothing to commit and ends by rolling back.
    std::optional<sql::Transaction> snapshot;
    if (!conn_->in_transaction()) {
        auto begun = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Deferred);
        if (!begun) return std::unexpected(begun.error());
        snapshot.emplace(std::move(*begun));
    }

    // Folding and keyword matching are decided on the listing, so each kept record is built once
    // in a list of its final size and never moved.
    auto listing = prepare("p.id, p.stack");
    if (!listing) return std::unexpected(listing.error());
    auto listed = list_photos(*listing);
    if (!listed) return std::unexpected(listed.error());
    const auto order = by_id(listed->ids);
    std::vector<char> keep = query.stacks_open ? std::vector<char>(listed->ids.size(), 1) : fold_stacks(*listed, order);
    std::vector<std::size_t> index(keep.size());  // a kept row's place in the list
    std::size_t kept = 0;
    for (std::size_t i = 0; i < keep.size(); ++i) index[i] = keep[i] ? kept++ : 0;

    // Every row is mapped, so one that cannot be read fails the list whether or not it is kept;
    // the dropped ones go into scratch space.
    auto stmt = prepare(PHOTO_COLUMNS);
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<PhotoRecord> photos;
    photos.reserve(kept);
    ask_for_huge_pages(photos.data(), kept * sizeof(PhotoRecord));
    PhotoRecord scratch;
    for (std::size_t i = 0;; ++i) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) {
            if (i != keep.size()) break;
            std::vector<std::pair<std::int64_t, std::size_t>> kept_order;
            kept_order.reserve(kept);
            for (const auto& [id, at] : order)
                if (keep[at]) kept_order.emplace_back(id, index[at]);
            if (!photos.empty())
                if (auto attached = attach_keywords(*conn_, photos, kept_order); !attached)
                    return std::unexpected(attached.error());
            return photos;
        }
        if (i >= keep.size()) break;
        PhotoRecord& record = keep[i] ? photos.emplace_back() : scratch;
        if (auto error = read_photo_row(*stmt, record)) return std::unexpected(std::move(*error));
        if (record.id != listed->ids[i]) break;
    }
    return std::unexpected(CatalogError::sqlite(-1, "the photo list changed while it was read"));
}

Result<std::vector<PhotoRecord>> Catalog::photos_by_ids(std::span<const std::int64_t> ids) {
    // SQLite caps the variables of one statement, so a long list is read a part at a time; an id
    // given twice is read once, as one IN list reads it.
    std::vector<std::int64_t> unique;
    unique.reserve(ids.size());
    std::unordered_set<std::int64_t> seen;
    for (const std::int64_t id : ids)
        if (seen.insert(id).second) unique.push_back(id);
    const std::span<const std::int64_t> all(unique);
    std::vector<PhotoRecord> photos;
    for (std::size_t first = 0; first < all.size(); first += kIdsPerRead) {
        const std::span<const std::int64_t> part = all.subspan(first, std::min(kIdsPerRead, all.size() - first));
        std::string placeholders;
        for (std::size_t i = 0; i < part.size(); ++i) placeholders += i == 0 ? "?" : ",?";
        auto stmt =
            conn_->prepare(fmt::format("SELECT {} FROM photo p WHERE p.id IN ({})", PHOTO_COLUMNS, placeholders));
        if (!stmt) return std::unexpected(stmt.error());
        for (std::size_t i = 0; i < part.size(); ++i)
            if (auto bound = stmt->bind(static_cast<int>(i) + 1, part[i]); !bound) return std::unexpected(bound.error());
        auto rows = read_photo_rows(*stmt);
        if (!rows) return std::unexpected(rows.error());
        if (photos.empty()) photos = std::move(*rows);
        else photos.insert(photos.end(), std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
    }
    return photos;
}

Result<std::vector<std::string>> Catalog::keywords_of(std::int64_t photo) {
    auto rows = conn_->rows<std::string>(
        "SELECT k.name FROM photo_keyword pk JOIN keyword k ON k.id = pk.keyword WHERE pk.photo = ?1 ORDER BY pk.keyword",
        photo);
    if (!rows) return std::unexpected(rows.error());
    std::vector<std::string> names;
    names.reserve(rows->size());
    for (auto& [name] : *rows) names.push_back(std::move(name));
    return names;
}

std::vector<std::string> Catalog::query_texts(std::string_view sql) {
    std::vector<std::string> out;
    auto stmt = conn_->prepare(sql);
    if (!stmt || stmt->parameter_count() > 0) return out;
    auto rows = sql::text_column_rows(*stmt);
    while (auto text = rows.next()) out.push_back(std::move(*text));
    return out;
}

}  // namespace vantorel::catalog
