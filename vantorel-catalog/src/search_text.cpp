/*
 * Computes a photo's search text in SQL and stores it in photo_text, whose triggers carry the
 * change into the full-text index, with both statements prepared once and rebound for each photo.
 */
#include "search_text.hpp"

#include <string>

#include "vantorel/contract/try.hpp"

namespace vantorel::catalog {
namespace {

// group_concat gives NULL for a photo without keywords, and a NULL operand would turn the whole ||
// chain into NULL; COALESCE puts an empty string there instead. The other columns are declared NOT
// NULL.
constexpr std::string_view kFields =
    "SELECT lower(p.name || ' ' || p.copy_name || ' ' || p.title || ' ' || p.caption || ' ' || p.camera || ' ' || p.lens || ' ' ||\n"
    "       COALESCE((SELECT group_concat(replace(k.name, '|', ' '), ' ') FROM photo_keyword pk JOIN keyword k ON k.id = pk.keyword WHERE pk.photo = p.id), ''))\n"
    "       FROM photo p WHERE p.id = ?1";

}  // namespace

sql::Result<SearchTextWriter> SearchTextWriter::prepare(sql::Connection& conn) {
    auto query = conn.prepare(kFields);
    if (!query) return std::unexpected(query.error());
    auto store = conn.prepare(
        "INSERT INTO photo_text(id, text) VALUES (?1, ?2) ON CONFLICT(id) DO UPDATE SET text = excluded.text "
        "WHERE text <> excluded.text");
    if (!store) return std::unexpected(store.error());
    return SearchTextWriter(std::move(*query), std::move(*store));
}

sql::Result<void> SearchTextWriter::write(std::int64_t photo) {
    VANTOREL_TRY(query_.rebind(photo));
    auto row = query_.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(sql::no_row());
    auto text = query_.text(0);
    if (!text) return std::unexpected(text.error());
    VANTOREL_TRY(store_.rebind(photo, *text));
    return store_.run();
}

}  // namespace vantorel::catalog
