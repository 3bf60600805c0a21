// Faces, people and image embeddings as the catalog stores them.

#include <cmath>

#include "float_blob.hpp"
#include "quick_sql.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe_writer.hpp"

namespace vantorel::catalog {
namespace {

// The embedding row of this key marks a photo as scanned; its vector holds the face count.
constexpr const char* kFaceScanModel = "faces-yunet-sface";

// Each value rounded to 5 decimals in 32-bit floats, halves away from zero.
std::string rounded_box_text(const std::array<float, 4>& box) {
    std::array<float, 4> rounded{};
    for (std::size_t i = 0; i < 4; ++i) rounded[i] = std::round(box[i] * 100000.0f) / 100000.0f;
    return box_to_json(rounded);
}

// A JSON array of exactly four numbers.
std::optional<std::array<float, 4>> read_box(std::string_view text) {
    // Text that is not JSON, is no array, has another length or holds a non-number gives no box,
    // never a partly filled one.
    auto value = json::parse(text);
    if (!value) return std::nullopt;
    const json::Array* items = value->as_array();
    if (items == nullptr || items->size() != 4) return std::nullopt;
    std::array<float, 4> box{};
    for (std::size_t i = 0; i < 4; ++i) {
        const json::Number* n = (*items)[i].as_number();
        if (n == nullptr) return std::nullopt;
        box[i] = json::nearest_f32(n->to_f64());
    }
    return box;
}

// Rows of (id, text) with unreadable ones skipped; empty when the query fails.
std::vector<std::pair<std::int64_t, std::string>> id_text_rows(sql::Statement& stmt) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (;;) {
        auto row = stmt.step();
        // A step that fails midway ends the list just as the last row does, so the rows read until
        // then are still returned.
        if (!row || !*row) return out;
        auto id = stmt.integer(0);
        auto text = stmt.text(1);
        if (id && text) out.emplace_back(*id, std::move(*text));
    }
}

}  // namespace

// Only the exact text "1" turns this on.
bool Catalog::people_enabled() {
    return first_text(*conn_, "SELECT value FROM meta WHERE key = 'people'") == "1";
}

// A photo drops out of this list once it has the marker row that store_faces writes last. Higher
// ids come first. A failed query looks the same as nothing left to scan.
std::vector<std::pair<std::int64_t, std::string>> Catalog::photos_to_scan_for_faces() {
    auto stmt = conn_->prepare(
        "SELECT p.id, p.path FROM photo p WHERE p.kind <> 'video' AND p.missing = 0 AND p.trashed = 0\n"
        "AND NOT EXISTS (SELECT 1 FROM embedding e WHERE e.photo = p.id AND e.model = ?1) ORDER BY p.id DESC");
    if (!stmt || !stmt->bind_all(kFaceScanModel)) return {};
    return id_text_rows(*stmt);
}

// Replaces the photo's faces and returns the new row ids in the order of `faces`. The old rows
// take their person links with them, and new faces start without a person.
Result<std::vector<std::int64_t>> Catalog::store_faces(std::int64_t photo, std::span<const FaceRecord> faces) {
    // No transaction: each statement stands alone, and a photo whose marker is missing is scanned again.
    if (auto cleared = conn_->run("DELETE FROM face WHERE photo = ?1", photo); !cleared)
        return std::unexpected(cleared.error());
    std::vector<std::int64_t> ids;
    for (const FaceRecord& face : faces) {
        const std::string blob = floats_to_blob(face.embedding);
        auto inserted = conn_->run("INSERT INTO face(photo, person, box, vector) VALUES (?1, NULL, ?2, ?3)",
                                      photo, rounded_box_text(face.box), sql::Blob{blob});
        if (!inserted) return std::unexpected(inserted.error());
        // Must be read right after its own insert, because the next insert on this connection
        // changes it.
        ids.push_back(conn_->last_insert_rowid());
    }

    // The marker is written for zero faces too, as a vector holding 0, so a photo without faces is
    // not scanned over and over.
    const float count = static_cast<float>(faces.size());
    if (auto marked = store_embedding(photo, kFaceScanModel, std::span<const float>(&count, 1)); !marked)
        return std::unexpected(marked.error());
    return ids;
}

// Joins several people into one and returns the id that was kept, or an empty optional when fewer
// than two ids are given and nothing changes.
Result<std::optional<std::int64_t>> Catalog::merge_person(std::span<const std::int64_t> people) {
    if (people.size() < 2) return std::optional<std::int64_t>();
    // The names are read and then written on: the write lock is taken first.
    auto tx = sql::Transaction::begin(*conn_, sql::Transaction::Mode::Immediate);
    if (!tx) return std::unexpected(tx.error());

    // An id without a person row is passed over.
    std::int64_t kept = people.front();
    for (std::int64_t id : people) {
        auto name = conn_->prepare("SELECT name FROM person WHERE id = ?1");
        if (!name || !name->bind_all(id)) continue;
        auto row = name->step();
        if (!row || !*row) continue;
        auto text = name->text(0);
        if (text && !text->empty()) {
            kept = id;
            break;
        }
    }
    for (std::int64_t id : people) {
        // Without this skip the kept person's own row would be deleted below.
        if (id == kept) continue;
        // The faces move before the person row goes, so no face is left pointing at a deleted
        // person.
        if (auto moved = conn_->run("UPDATE face SET person = ?1 WHERE person = ?2", kept, id); !moved)
            return std::unexpected(moved.error());
        if (auto removed = conn_->run("DELETE FROM person WHERE id = ?1", id); !removed)
            return std::unexpected(removed.error());
    }
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return std::optional<std::int64_t>(kept);
}

// An empty name is stored as given; merge_person and the ordering in people() then treat the
// person as unnamed.
Result<void> Catalog::rename_person(std::int64_t person, std::string_view name) {
    return conn_->run("UPDATE person SET name = ?1 WHERE id = ?2", name, person);
}

// Picks the visible face with the largest product of the third and fourth box values, among photos
// that are not in the trash.
std::optional<CoverFace> Catalog::person_cover_face(std::int64_t person) {
    auto stmt = conn_->prepare(
        "SELECT f.photo, x.path, f.box FROM face f JOIN photo x ON x.id = f.photo AND x.trashed = 0 WHERE "
        "f.person = ?1 AND f.hidden = 0\n"
        "ORDER BY json_extract(f.box, '$[2]') * json_extract(f.box, '$[3]') DESC LIMIT 1");
    if (!stmt || !stmt->bind_all(person)) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    auto photo = stmt->integer(0);
    auto path = stmt->text(1);
    auto box_text = stmt->text(2);
    if (!photo || !path || !box_text) return std::nullopt;
    // The query returns a single row, so a box that cannot be read means no cover at all rather
    // than the next largest face.
    auto box = read_box(*box_text);
    if (!box) return std::nullopt;
    return CoverFace{*photo, std::move(*path), *box};
}

// The inner joins leave out people without a visible face in an untrashed photo. Photos are
// counted, not faces: three faces of one person in one photo count as 1. People with the most
// photos come first; on a tie `p.name = ''` is 0 for named and 1 for unnamed people, which puts
// the named ones ahead, and the id settles the rest.
std::vector<PersonEntry> Catalog::people() {
    auto stmt = conn_->prepare(
        "SELECT p.id, p.name, COUNT(DISTINCT f.photo) n, MIN(f.photo) FROM person p JOIN face f ON f.person = "
        "p.id AND f.hidden = 0\n"
        "JOIN photo x ON x.id = f.photo AND x.trashed = 0 GROUP BY p.id ORDER BY n DESC, p.name = '', p.id");
    if (!stmt) return {};
    std::vector<PersonEntry> out;
    for (;;) {
        auto row = stmt->step();
        if (!row || !*row) return out;
        auto id = stmt->integer(0);
        auto name = stmt->text(1);
        auto count = stmt->integer(2);
        auto first = stmt->optional_integer(3);
        if (id && name && count && first) out.push_back({*id, std::move(*name), *count, *first});
    }
}

std::vector<std::pair<std::int64_t, std::vector<float>>> Catalog::embeddings(std::string_view model) {
    std::vector<std::pair<std::int64_t, std::vector<float>>> out;
    each_embedding(model, [&](std::int64_t photo, std::span<const float> vector) {
        // The vector is copied because each_embedding reuses its buffer for the next row.
        out.emplace_back(photo, std::vector<float>(vector.begin(), vector.end()));
    });
    return out;
}

// The span given to `each` is valid only during that call, since the next row overwrites the
// buffer. A failed query or step ends the loop without telling the caller, while a row that cannot
// be read is skipped.
void Catalog::each_embedding(std::string_view model,
                             const std::function<void(std::int64_t, std::span<const float>)>& each) {
    auto stmt = conn_->prepare("SELECT photo, vector FROM embedding WHERE model = ?1");
    if (!stmt || !stmt->bind_all(model)) return;
    std::vector<float> vector;  // one buffer for every row, read from SQLite's bytes of the row
    for (;;) {
        auto row = stmt->step();
        if (!row || !*row) return;
        auto photo = stmt->integer(0);
        auto blob = stmt->blob_view(1);
        if (!photo || !blob) continue;
        blob_into_floats(*blob, vector);
        each(*photo, vector);
    }
}

// OR REPLACE removes a row that conflicts on a unique key instead of failing. `rev` is written as
// 1 every time. store_faces also uses this for its scan marker.
Result<void> Catalog::store_embedding(std::int64_t photo, std::string_view model, std::span<const float> vector) {
    const std::string blob = floats_to_blob(vector);
    return conn_->run("INSERT OR REPLACE INTO embedding(photo, model, rev, vector) VALUES (?1, ?2, 1, ?3)",
                         photo, model, sql::Blob{blob});
}

}  // namespace vantorel::catalog
