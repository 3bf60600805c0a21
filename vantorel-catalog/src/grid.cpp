#include "vantorel/catalog/grid.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "clock.hpp"
#include "photo_rows.hpp"
#include "sql_values.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/utf8.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/stacks.hpp"
#include "vantorel/contract/json_record.hpp"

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

// Each stack shown once: by its top when the top is listed, else by its first member. Only the
// stacked photos and the listed photos whose id names a stack are looked up.
void fold_stacks(std::vector<PhotoRecord>& photos) {
    struct Stack {
        bool top_listed = false;
        bool shown = false;
    };
    std::unordered_map<std::int64_t, Stack> stacks;
    for (const PhotoRecord& p : photos)
        if (p.stack) stacks.try_emplace(*p.stack);
    if (stacks.empty()) return;
    for (const PhotoRecord& p : photos)
        if (auto it = stacks.find(p.id); it != stacks.end()) it->second.top_listed = true;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const PhotoRecord& p = photos[i];
        bool keep = !p.stack.has_value();
        if (!keep) {
            Stack& stack = stacks.find(*p.stack)->second;
            keep = stack.top_listed ? *p.stack == p.id : !std::exchange(stack.shown, true);
        }
        if (keep) {
            if (kept != i) photos[kept] = std::move(photos[i]);
            ++kept;
        }
    }
    photos.resize(kept);
}

// The keyword names of the listed photos only, each photo's in keyword id order as keywords_of
// gives them. The ids are the catalog's own integers, joined into the statement. The rows come in
// photo id order, so the listed photos are walked in that order beside them.
Result<void> attach_keywords(sql::Connection& conn, std::vector<PhotoRecord>& photos) {
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    order.reserve(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) order.emplace_back(photos[i].id, i);
    std::sort(order.begin(), order.end());
    std::vector<std::int64_t> ids;
    ids.reserve(order.size());
    for (const auto& entry : order) ids.push_back(entry.first);
    auto stmt = conn.prepare("SELECT pk.photo, k.name FROM photo_keyword pk JOIN keyword k ON k.id = pk.keyword "
                             "WHERE pk.photo IN (" + id_list(ids) + ") ORDER BY pk.photo, pk.keyword");
    if (!stmt) return std::unexpected(stmt.error());
    auto next = order.begin();
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
        auto fields = stmt->row<std::int64_t, std::string>();
        if (!fields) return std::unexpected(fields.error());
        auto& [photo, name] = *fields;
        next = std::lower_bound(next, order.end(), photo, [](const auto& entry, std::int64_t id) { return entry.first < id; });
        if (next != order.end() && next->first == photo) photos[next->second].keywords.push_back(std::move(name));
    }
}

}  // namespace

Result<std::vector<PhotoRecord>> Catalog::query_photos(const GridQuery& query) {
    Conditions where;
    VANTOREL_TRY(add_source(where, *conn_, query.source, now()));
    add_filters(where, query);
    add_search(where, query.search);
    const char* direction = query.descending ? "DESC" : "ASC";
    const std::string text = fmt::format("SELECT {} FROM photo p WHERE {} ORDER BY {} {}, p.id {}", PHOTO_COLUMNS,
                                         where.joined(), sort_column(query.sort), direction, direction);
    auto stmt = conn_->prepare(text);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = bind_values(*stmt, where.params()); !bound) return std::unexpected(bound.error());
    auto photos = read_photo_rows(*stmt);
    if (!photos) return std::unexpected(photos.error());
    if (!query.stacks_open) fold_stacks(*photos);
    if (!photos->empty())
        if (auto attached = attach_keywords(*conn_, *photos); !attached) return std::unexpected(attached.error());
    return photos;
}

Result<std::vector<PhotoRecord>> Catalog::photos_by_ids(std::span<const std::int64_t> ids) {
    std::string placeholders;
    for (std::size_t i = 0; i < ids.size(); ++i) placeholders += i == 0 ? "?" : ",?";
    auto stmt = conn_->prepare(fmt::format("SELECT {} FROM photo p WHERE p.id IN ({})", PHOTO_COLUMNS, placeholders));
    if (!stmt) return std::unexpected(stmt.error());
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (auto bound = stmt->bind(static_cast<int>(i) + 1, ids[i]); !bound) return std::unexpected(bound.error());
    return read_photo_rows(*stmt);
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
