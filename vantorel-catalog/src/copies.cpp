/*
 * Makes virtual copies, deletes photos and moves photos in and out of the trash. A virtual copy is
 * a photo row of its own that shares the path of its source and names its original in copy_of;
 * both creation and deletion keep this one level deep, so a copy points at an original and not at
 * another copy. Each change runs in an immediate transaction, so what it reads first still holds
 * when it writes.
 */
#include <string>

#include "sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/try.hpp"

namespace vantorel::catalog {
namespace {

// The fields a virtual copy takes from the photo it is made from.
constexpr std::string_view kCopiedColumns =
    "path, name, name_key, ext, folder, kind, width, height, orientation, bytes, mtime, hash, dhash, taken, day, "
    "batch, camera, lens, iso, aperture, shutter, focal, lat, lon, rating, flag, label, favorite, title, caption, "
    "creator, copyright, edited, edited_at, missing, trashed";

}  // namespace

// The field values come from the given photo, even if it is a copy itself, while copy_of and the
// numbering go by the original. Copying photo 9, whose copy_of is 4, gives a row with the edits of
// 9 and copy_of 4.
Result<std::int64_t> Catalog::create_virtual_copy(std::int64_t photo) {
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    auto row = conn_->first_row<std::optional<std::int64_t>, std::optional<std::int64_t>>(
        "SELECT copy_of, stack FROM photo WHERE id = ?1", photo);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(sql::no_row());
    const auto [copy_of, stack] = **row;
    const std::int64_t original = copy_of.value_or(photo);
    auto copies = conn_->value<std::int64_t>("SELECT COUNT(*) FROM photo WHERE copy_of = ?1", original);
    if (!copies) return std::unexpected(copies.error());
    // The copy joins the stack of its source. Without one, the id of the original serves as the
    // stack number.
    const std::int64_t top = stack.value_or(original);
    // An original in no stack becomes the top of a new one; one already in a stack stays there.
    VANTOREL_TRY(conn_->run("UPDATE photo SET stack = ?1 WHERE id = ?2 AND stack IS NULL", top, original));
    // With two copies of the original present, the new one is "Copy 3".
    const std::string name = "Copy " + std::to_string(*copies + 1);
    const std::string columns(kCopiedColumns);
    // The same column list stands in the INSERT and the SELECT, so the values line up by position;
    // the four columns named after it take ?1 to ?4.
    VANTOREL_TRY(conn_->run("INSERT INTO photo(" + columns + ", added, copy_of, copy_name, stack) SELECT " + columns +
                                ", ?1, ?2, ?3, ?4 FROM photo WHERE id = ?5",
                            now(), original, name, top, photo));
    // Read before the inserts below, since those may change the connection's last row id.
    const std::int64_t copy = conn_->last_insert_rowid();
    // A photo without a recipe, keywords or text selects no rows, so nothing is inserted for it.
    for (const std::string_view statement :
         {"INSERT INTO recipe(photo, json) SELECT ?1, json FROM recipe WHERE photo = ?2",
          "INSERT INTO photo_keyword(photo, keyword) SELECT ?1, keyword FROM photo_keyword WHERE photo = ?2",
          "INSERT INTO photo_text(id, text) SELECT ?1, text FROM photo_text WHERE id = ?2"})
        VANTOREL_TRY(conn_->run(statement, copy, photo));
    VANTOREL_TRY(tx->commit());
    return copy;
}

// The surviving copy with the lowest id takes over from a deleted original. Take original 4 with
// copies 7, 8 and 9, and ids 4 and 7: the heir is 8, so 7 and 9 are pointed at 8, 4 is deleted and
// 8 becomes an original; 7 goes when its own turn comes.
Result<void> Catalog::delete_photos(std::span<const std::int64_t> ids) {
    if (ids.empty()) return {};
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    // Read before the deletion, because afterwards the rows no longer tell which stacks they were
    // in.
    auto stacks = stacks_of(ids);
    if (!stacks) return std::unexpected(stacks.error());
    const std::string listed = id_list(ids);
    // MIN gives a row even when no copy survives, with NULL in it, so the value is read as
    // optional.
    auto heir = conn_->prepare("SELECT MIN(id) FROM photo WHERE copy_of = ?1 AND id NOT IN (" + listed + ")");
    if (!heir) return std::unexpected(heir.error());
    auto repoint = conn_->prepare("UPDATE photo SET copy_of = ?1 WHERE copy_of = ?2 AND id <> ?1");
    if (!repoint) return std::unexpected(repoint.error());
    auto drop_copies = conn_->prepare("DELETE FROM photo WHERE copy_of = ?1 AND id IN (" + listed + ")");
    if (!drop_copies) return std::unexpected(drop_copies.error());
    auto drop = conn_->prepare("DELETE FROM photo WHERE id = ?1");
    if (!drop) return std::unexpected(drop.error());
    auto promote = conn_->prepare("UPDATE photo SET copy_of = NULL, copy_name = '' WHERE id = ?1");
    if (!promote) return std::unexpected(promote.error());

    for (const std::int64_t photo : ids) {
        // A failing heir query counts as no heir: the foreign key then frees the copies.
        std::optional<std::int64_t> successor;
        if (heir->rebind(photo))
            if (auto row = heir->step(); row && *row)
                if (auto id = heir->optional_integer(0)) successor = *id;
        if (successor) {
            VANTOREL_TRY(repoint->rebind(*successor, photo));
            VANTOREL_TRY(repoint->run());
        }
        // Copies deleted before their original, so that none is left as a second original.
        VANTOREL_TRY(drop_copies->rebind(photo));
        VANTOREL_TRY(drop_copies->run());
        VANTOREL_TRY(drop->rebind(photo));
        VANTOREL_TRY(drop->run());
        if (successor) {
            // Clearing the copy name matters as much as clearing copy_of, which the foreign key
            // may have done already.
            VANTOREL_TRY(promote->rebind(*successor));
            VANTOREL_TRY(promote->run());
        }
    }
    // Run once after the loop, as several deleted photos may share a stack, and before the commit,
    // so that deletion and repair take effect together.
    VANTOREL_TRY(repair_stacks(*stacks));
    return tx->commit();
}

// Returns only the ids whose state really changed. Trashing 3 and 5 when 5 is in the trash already
// returns just 3; unknown ids are left out, and an id given twice is listed once.
Result<std::vector<std::int64_t>> Catalog::set_trashed(std::span<const std::int64_t> ids, bool trashed) {
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    auto update = conn_->prepare("UPDATE photo SET trashed = ?1 WHERE id = ?2 AND trashed = ?3");
    if (!update) return std::unexpected(update.error());
    std::vector<std::int64_t> changed;
    for (const std::int64_t photo : ids) {
        VANTOREL_TRY(update->rebind(trashed ? 1 : 0, photo, trashed ? 0 : 1));
        VANTOREL_TRY(update->run());
        // The count belongs to the latest statement, so it has to be read before the next update.
        if (conn_->changes() > 0) changed.push_back(photo);
    }
    VANTOREL_TRY(tx->commit());
    return changed;
}

Result<std::vector<std::int64_t>> Catalog::trashed_ids() {
    auto stmt = conn_->prepare("SELECT id FROM photo WHERE trashed = 1 ORDER BY id");
    if (!stmt) return std::unexpected(stmt.error());
    return sql::integer_column(*stmt);
}

}  // namespace vantorel::catalog
