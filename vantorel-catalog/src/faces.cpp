#include "vantorel/catalog/faces.hpp"

#include <algorithm>
#include <cmath>

#include "float_blob.hpp"
#include "quick_sql.hpp"
#include "sqlite.hpp"

namespace vantorel::catalog::faces {
namespace {

// A face joins a person only above this cosine.
constexpr float kJoinSimilarity = 0.45f;

// Visible faces with a vector, by id; unreadable rows skipped.
Result<std::vector<FaceRow>> read_faces(sql::Connection& conn) {
    auto stmt = conn.prepare("SELECT id, photo, person, vector FROM face WHERE vector IS NOT NULL AND hidden = 0 ORDER BY id");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<FaceRow> rows;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return rows;
        auto id = stmt->integer(0);
        auto photo = stmt->integer(1);
        auto person = stmt->optional_integer(2);
        auto blob = stmt->blob(3);
        if (id && photo && person && blob) rows.push_back({*id, *photo, *person, blob_to_floats(*blob)});
    }
}

// Sums in index order, in 32-bit floats.
float length_of(const std::vector<float>& v) {
    float squares = 0.0f;
    for (float x : v) squares += x * x;
    return std::sqrt(squares);
}

// Four dot products at once, each summed in index order: the same values as one at a time, with
// four independent chains for the processor to overlap.
void dot4(const float* face, const float* const sums[4], std::size_t n, float out[4]) {
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    for (std::size_t k = 0; k < n; ++k) {
        a += face[k] * sums[0][k];
        b += face[k] * sums[1][k];
        c += face[k] * sums[2][k];
        d += face[k] * sums[3][k];
    }
    out[0] = a, out[1] = b, out[2] = c, out[3] = d;
}

float dot(const float* face, const float* sum, std::size_t n) {
    float total = 0.0f;
    for (std::size_t k = 0; k < n; ++k) total += face[k] * sum[k];
    return total;
}

class Clusters {
public:
    void add(std::int64_t person, std::int64_t photo, std::span<const float> vector) {
        add_to_cluster(list_, person, photo, vector);
        const auto found = std::find_if(list_.begin(), list_.end(), [&](const FaceCluster& c) { return c.person == person; });
        const std::size_t at = static_cast<std::size_t>(found - list_.begin());
        lengths_.resize(list_.size());
        lengths_[at] = std::max(length_of(list_[at].sum), 1e-9f);
    }

    // The candidate with the greatest similarity above the threshold (the later one on a tie).
    std::optional<std::int64_t> best_person(const FaceRow& face) const {
        // Candidates first, so that their dot products can be taken four at a time.
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < list_.size(); ++i) {
            const FaceCluster& c = list_[i];
            if (c.sum.size() == face.vector.size() &&
                std::find(c.photos.begin(), c.photos.end(), face.photo) == c.photos.end())
                candidates.push_back(i);
        }
        const std::size_t n = face.vector.size();
        std::optional<std::int64_t> best;
        float best_similarity = 0.0f;
        auto consider = [&](std::size_t i, float product) {
            const float similarity = product / lengths_[i];
            if (similarity > kJoinSimilarity && (!best || similarity >= best_similarity)) {
                best = list_[i].person;
                best_similarity = similarity;
            }
        };
        std::size_t k = 0;
        for (; k + 4 <= candidates.size(); k += 4) {
            const float* sums[4] = {list_[candidates[k]].sum.data(), list_[candidates[k + 1]].sum.data(),
                                    list_[candidates[k + 2]].sum.data(), list_[candidates[k + 3]].sum.data()};
            float products[4];
            dot4(face.vector.data(), sums, n, products);
            for (std::size_t j = 0; j < 4; ++j) consider(candidates[k + j], products[j]);
        }
        for (; k < candidates.size(); ++k) consider(candidates[k], dot(face.vector.data(), list_[candidates[k]].sum.data(), n));
        return best;
    }

private:
    std::vector<FaceCluster> list_;
    std::vector<float> lengths_;  // max(length of sum, 1e-9), per cluster
};

}  // namespace

void add_to_cluster(std::vector<FaceCluster>& clusters, std::int64_t person, std::int64_t photo,
                    std::span<const float> vector) {
    auto found = std::find_if(clusters.begin(), clusters.end(), [&](const FaceCluster& c) { return c.person == person; });
    if (found == clusters.end()) {
        clusters.push_back({person, std::vector<float>(vector.size(), 0.0f), {}});
        found = std::prev(clusters.end());
    }
    const std::size_t n = std::min(found->sum.size(), vector.size());
    for (std::size_t k = 0; k < n; ++k) found->sum[k] += vector[k];
    found->photos.push_back(photo);
}

Result<std::int64_t> cluster_faces(Catalog& catalog) {
    sql::Connection& conn = catalog.conn();
    auto rows = read_faces(conn);
    if (!rows) return std::unexpected(rows.error());

    Clusters clusters;
    for (const FaceRow& row : *rows)
        if (row.person) clusters.add(*row.person, row.photo, row.vector);

    // Each statement is committed on its own: faces assigned before a failure keep their person.
    std::int64_t assigned = 0;
    for (const FaceRow& row : *rows) {
        if (row.person) continue;
        std::optional<std::int64_t> person = clusters.best_person(row);
        if (!person) {
            if (auto made = conn.run("INSERT INTO person(name) VALUES ('')"); !made)
                return std::unexpected(made.error());
            person = conn.last_insert_rowid();
        }
        if (auto set = conn.run("UPDATE face SET person = ?1 WHERE id = ?2", *person, row.id); !set)
            return std::unexpected(set.error());
        clusters.add(*person, row.photo, row.vector);
        ++assigned;
    }
    return assigned;
}

}  // namespace vantorel::catalog::faces
