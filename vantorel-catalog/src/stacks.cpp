/*
 * Groups photos into stacks by giving them the same number in their stack column, where that
 * number is the id of a photo. stack_photos and unstack take a snapshot of the rows they may
 * touch, change them inside one immediate transaction and return the snapshot, which
 * restore_stacks can write back to undo the change. repair_stacks follows once photos have moved
 * out of a stack, so that the rest is not left as a stack of one or under the id of a photo no
 * longer in it. auto_stack_folder works apart from these and fills in empty stack columns only.
 */
#include "vantorel/catalog/stacks.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "sqlite.hpp"
#include "vantorel/catalog/utf8.hpp"
#include "vantorel/catalog/catalog.hpp"

namespace vantorel::catalog {
namespace {

// An empty list becomes NULL because "stack IN (NULL)" is never true, so that half of the OR in
// stack_snapshot then matches no row.
std::string ids_or_null(std::span<const std::int64_t> ids) { return ids.empty() ? "NULL" : id_list(ids); }

// A stack of nullopt takes the photo out of its stack. An id without a row makes the UPDATE match
// nothing, which is not an error.
Result<void> set_stack(sql::Connection& conn, std::optional<std::int64_t> stack, std::int64_t photo) {
    auto stmt = conn.prepare("UPDATE photo SET stack = ?1 WHERE id = ?2");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(stack, photo); !bound) return bound;
    return stmt->run();
}

// The stem of a file name: the text before its last "." unless that is its first character.
std::string_view stem_of(std::string_view name) {
    // The last dot decides: "a.b.jpg" gives "a.b" and so does not share a stem with "a.jpg".
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

// Joins the ids for an SQL IN list: {3, 7} gives "3,7" and an empty span gives "". They go in as
// decimal text because the length of the list differs from call to call.
std::string id_list(std::span<const std::int64_t> ids) {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(ids[i]);
    }
    return out;
}

Result<std::vector<std::int64_t>> Catalog::stacks_of(std::span<const std::int64_t> ids) {
    return sql::integers(*conn_, "SELECT DISTINCT stack FROM photo WHERE stack IS NOT NULL AND id IN (" + id_list(ids) + ")");
}

Result<std::vector<StackChange>> Catalog::stack_snapshot(std::span<const std::int64_t> ids,
                                                         std::span<const std::int64_t> stacks) {
    // Takes in each member of the touched stacks besides the named photos, since unstack and
    // repair_stacks also change photos that the caller did not name.
    auto rows = conn_->rows<std::int64_t, std::optional<std::int64_t>>(
        "SELECT id, stack FROM photo WHERE id IN (" + id_list(ids) + ") OR stack IN (" + ids_or_null(stacks) + ")");
    if (!rows) return std::unexpected(rows.error());
    std::vector<StackChange> out;
    out.reserve(rows->size());
    for (const auto& [id, stack] : *rows) out.push_back({id, stack});
    return out;
}

Result<void> Catalog::repair_stacks(std::span<const std::int64_t> stacks) {
    for (const std::int64_t s : stacks) {
        // The order by id makes front() the lowest id, which becomes the new number if the stack
        // has lost the photo it is numbered after. Stack 5 with only 7 and 9 left becomes stack 7.
        auto found = sql::integers(*conn_, "SELECT id FROM photo WHERE stack = ?1 ORDER BY id", s);
        if (!found) return std::unexpected(found.error());
        const std::vector<std::int64_t>& members = *found;
        if (members.empty()) continue;
        if (members.size() == 1) {
            if (auto done = set_stack(*conn_, std::nullopt, members.front()); !done) return done;
            continue;
        }
        if (std::find(members.begin(), members.end(), s) != members.end()) continue;
        auto stmt = conn_->prepare("UPDATE photo SET stack = ?1 WHERE stack = ?2");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto bound = stmt->bind_all(members.front(), s); !bound) return bound;
        if (auto ran = stmt->run(); !ran) return ran;
    }
    return {};
}

Result<std::vector<StackChange>> Catalog::stack_photos(std::span<const std::int64_t> ids) {
    // A stack needs two photos, so a shorter list changes nothing and yields an empty snapshot.
    if (ids.size() < 2) return std::vector<StackChange>{};
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    // Must run before the UPDATE below, which overwrites the old numbers that both the snapshot
    // and repair_stacks depend on.
    auto old = stacks_of(ids);
    if (!old) return std::unexpected(old.error());
    auto changes = stack_snapshot(ids, *old);
    if (!changes) return std::unexpected(changes.error());
    // The first id given numbers the new stack. If stack 5 holds 5, 7 and 9, stacking {9, 5} puts
    // those two in stack 9, and repair_stacks then finds 7 alone in stack 5 and unstacks it.
    const std::int64_t top = ids.front();
    {
        auto stmt = conn_->prepare("UPDATE photo SET stack = ?1 WHERE id IN (" + id_list(ids) + ")");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto bound = stmt->bind_all(top); !bound) return std::unexpected(bound.error());
        if (auto ran = stmt->run(); !ran) return std::unexpected(ran.error());
    }
    // When the new stack reuses an old number it was not left behind, so it needs no repair.
    std::erase(*old, top);
    if (auto repaired = repair_stacks(*old); !repaired) return std::unexpected(repaired.error());
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return changes;
}

// Naming one member dissolves its whole stack, because the UPDATE selects by stack number and not
// by photo id.
Result<std::vector<StackChange>> Catalog::unstack(std::span<const std::int64_t> ids) {
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    auto old = stacks_of(ids);
    if (!old) return std::unexpected(old.error());
    auto changes = stack_snapshot(ids, *old);
    if (!changes) return std::unexpected(changes.error());
    if (!old->empty()) {
        auto stmt = conn_->prepare("UPDATE photo SET stack = NULL WHERE stack IN (" + id_list(*old) + ")");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto ran = stmt->run(); !ran) return std::unexpected(ran.error());
    }
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return changes;
}

// Writes each recorded value back as it stands, without repair_stacks, so the changes should cover
// whole stacks as stack_snapshot collects them.
Result<void> Catalog::restore_stacks(std::span<const StackChange> changes) {
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    for (const StackChange& c : changes)
        if (auto done = set_stack(*conn_, c.stack, c.photo); !done) return done;
    return tx->commit();
}

// Trashed photos are left out. A failed query gives 0, the same as a stack with nothing to count,
// whereas stack_sizes reports the error.
std::int64_t Catalog::stack_size(std::int64_t stack) {
    auto stmt = conn_->prepare("SELECT COUNT(*) FROM photo WHERE stack = ?1 AND trashed = 0");
    if (!stmt || !stmt->bind_all(stack)) return 0;
    auto row = stmt->step();
    if (!row || !*row) return 0;
    auto n = stmt->integer(0);
    return n ? *n : 0;
}

Result<std::unordered_map<std::int64_t, std::int64_t>> Catalog::stack_sizes(std::span<const std::int64_t> stacks) {
    std::unordered_map<std::int64_t, std::int64_t> sizes;
    if (stacks.empty()) return sizes;
    sizes.reserve(stacks.size());
    // Seeding with 0 gives each requested stack an entry, since GROUP BY returns no row for a
    // stack whose photos are all trashed.
    for (const std::int64_t s : stacks) sizes.emplace(s, 0);
    auto rows = conn_->rows<std::int64_t, std::int64_t>(
        "SELECT stack, COUNT(*) FROM photo WHERE stack IS NOT NULL AND stack IN (" + id_list(stacks) +
        ") AND trashed = 0 GROUP BY stack");
    if (!rows) return std::unexpected(rows.error());
    for (const auto& [stack, count] : *rows) sizes[stack] = count;
    return sizes;
}

Result<void> Catalog::auto_stack_folder(std::string_view folder, const std::unordered_set<std::int64_t>& added) {
    struct Member {
        std::int64_t id;
        bool raw;
        bool image;
        std::optional<std::int64_t> stack;
    };
    // Groups by lower-cased stem, in order of first appearance; members in id order.
    std::vector<std::vector<Member>> groups;
    {
        // The enclosing block ends this read before set_stack writes to the same table.
        auto stmt = conn_->prepare(
            "SELECT id, name, kind, stack FROM photo WHERE folder = ?1 AND copy_of IS NULL AND kind <> 'video' ORDER BY id");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto bound = stmt->bind_all(folder); !bound) return bound;
        std::unordered_map<std::string, std::size_t> by_key;
        for (;;) {
            auto row = stmt->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            auto id = stmt->integer(0);
            auto name = stmt->text(1);
            auto kind = stmt->text(2);
            auto stack = stmt->optional_integer(3);
            if (!id || !name || !kind || !stack) continue;
            // groups.size() is the index the group gets if the stem is new; a known stem keeps the
            // index stored earlier.
            auto [it, fresh] = by_key.try_emplace(unicode_lower(stem_of(*name)), groups.size());
            if (fresh) groups.emplace_back();
            groups[it->second].push_back({*id, *kind == "raw", *kind == "image", *stack});
        }
    }
    for (const std::vector<Member>& group : groups) {
        const auto raw = std::find_if(group.begin(), group.end(), [](const Member& m) { return m.raw; });
        const bool has_image = std::any_of(group.begin(), group.end(), [](const Member& m) { return m.image; });
        const bool has_new = std::any_of(group.begin(), group.end(), [&](const Member& m) { return added.contains(m.id); });
        // Requiring a newly added photo leaves groups that were already there untouched, even if
        // they were unstacked on purpose.
        if (raw == group.end() || !has_image || !has_new) continue;
        // A raw that is already stacked draws the others into its stack. Otherwise raw 10 and
        // image 11 of one stem both get stack 10.
        const std::int64_t top = raw->stack.value_or(raw->id);
        for (const Member& m : group)
            if (!m.stack)
                if (auto done = set_stack(*conn_, top, m.id); !done) return done;
    }
    return {};
}

}  // namespace vantorel::catalog
