// Duplicate search and face grouping on large catalogs, each beside the bare loop it must keep up
// with: the XOR and population count over every pair of difference hashes (built for the POPCNT
// instruction, and for plain x86-64), and the greedy face assignment done in plain memory.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/dups.hpp"
#include "vantorel/catalog/faces.hpp"
#include "vantorel/catalog/file_facts.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::catalog::Catalog;
using vantorel::testing::TempDir;

// With the faces below, the sizes give 20,000 / 2,000 = 10 faces for each person.
constexpr int kPhotos = 50'000;
constexpr int kFaces = 20'000;
constexpr int kPeople = 2'000;
constexpr int kDims = 128;

// Prints a failure to stderr and carries on, so callers get no sign of it. SQLite allocates the
// message, which is why it is released with sqlite3_free.
void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        fmt::print(stderr, "{}\n", err ? err : "sqlite failed");
        sqlite3_free(err);
    }
}

// Real pictures from the desktop backgrounds, found once.
std::vector<fs::path> real_pictures() {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code forms keep an absent or unreadable directory from throwing; the walk just
    // ends, and whatever was found so far is returned.
    for (auto it = fs::recursive_directory_iterator("/usr/share/backgrounds", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file(ec) && (ext == ".jpg" || ext == ".png" || ext == ".webp")) out.push_back(it->path());
    }
    // A fixed order matters because the catalog takes the first 40 pictures and pairs each with
    // its neighbour.
    std::sort(out.begin(), out.end());
    return out;
}

// Draws again until between 6 and 58 of the 64 bits are set. A value such as 0x1f, with five ones,
// is rejected, and so is one with fewer than six zeros. Random values average 32 ones, so a second
// draw is rare.
std::uint64_t random_dhash(std::mt19937_64& rng) {
    for (;;) {
        const std::uint64_t h = rng();
        const int ones = __builtin_popcountll(h);
        if (ones >= 6 && ones <= 58) return h;
    }
}

// 50,000 photos with random difference hashes; among them rows sharing the quick hashes of real
// files: each real file with three more names for it (links), and rows naming other real files
// under the same hash (compared and found different after one block).
struct DupsCatalog {
    TempDir dir{"vantorel-bench-dups"};
    fs::path path = dir / "catalog.sqlite";
    // The hash of each row in order of insertion. The bare loops read it, so they work on the same
    // values as the catalog, and its size serves as the row count while filling.
    std::vector<std::uint64_t> hashes;
    int real_rows = 0;

    // Opens the catalog once for its tables and closes it, then fills it over a plain connection
    // in one transaction: rows for real files first, random ones up to kPhotos after them.
    DupsCatalog() {
        { auto cat = Catalog::open(path); }
        const std::vector<fs::path> pictures = real_pictures();
        // The fixed seed gives the same sequence of hashes in every run.
        std::mt19937_64 rng(7);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        exec(db, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO photo(path, name, name_key, ext, folder, kind, hash, dhash, width, height, "
                           "bytes, added) VALUES (?1, 'x.jpg', 'x.jpg', 'jpg', '/p', 'image', ?2, ?3, 3000, 2000, "
                           "?4, ?5)",
                           -1, &insert, nullptr);
        // Adds one row with a fresh random difference hash, whatever file it names. Rows sharing a
        // file hash therefore do not share a dhash by design. The push comes first, so the size
        // bound to ?5 counts from 1.
        auto add = [&](const std::string& file, const std::string& hash, std::int64_t bytes) {
            const std::uint64_t h = random_dhash(rng);
            hashes.push_back(h);
            // Sixteen hex digits with leading zeros, so 255 is stored as 00000000000000ff.
            const std::string dhash = fmt::format("{:016x}", h);
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on
            // how long the string lives.
            sqlite3_bind_text(insert, 1, file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, dhash.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 4, bytes);
            sqlite3_bind_int64(insert, 5, static_cast<std::int64_t>(hashes.size()));
            sqlite3_step(insert);
            // A stepped statement must be reset before it can be bound and run for the next row.
            sqlite3_reset(insert);
        };
        for (std::size_t i = 0; i < pictures.size() && i < 40; ++i) {
            std::error_code ec;
            const auto size = fs::file_size(pictures[i], ec);
            auto hash = vantorel::catalog::hash_file(pictures[i], size);
            // A picture that cannot be hashed adds no rows at all, which keeps real_rows in step
            // with what was inserted.
            if (!hash) continue;
            add(pictures[i].string(), *hash, static_cast<std::int64_t>(size));
            for (int copy = 0; copy < 3; ++copy) {
                const fs::path link = dir / fmt::format("copy-{}-{}{}", i, copy, pictures[i].extension().string());
                fs::create_symlink(pictures[i], link, ec);
                add(link.string(), *hash, static_cast<std::int64_t>(size));
            }
            // The modulo pairs the last picture with the first.
            const fs::path& other = pictures[(i + 1) % pictures.size()];
            const fs::path named = dir / fmt::format("other-{}{}", i, other.extension().string());
            fs::create_symlink(other, named, ec);
            // This row carries the hash and size of picture i while its link leads to the next
            // picture, so equal columns alone do not prove equal content.
            add(named.string(), *hash, static_cast<std::int64_t>(size));
            // One original, three links and one misnamed link; 40 pictures give at most 200 rows.
            real_rows += 5;
        }
        // Path and hash are both formatted from the size before add pushes to it, so each filler
        // row is unique. After 200 real rows the first is /photos/000200.jpg, with a hash of zeros
        // ending in c8.
        while (static_cast<int>(hashes.size()) < kPhotos)
            add(fmt::format("/photos/{:06}.jpg", hashes.size()), fmt::format("{:032x}", hashes.size()), 1000);
        sqlite3_finalize(insert);
        exec(db, "COMMIT");
        sqlite3_close(db);
    }
};

// Built at the first call and then shared by the search and both bare loops. Callers fetch it
// ahead of their timed loop, so the filling is not measured.
DupsCatalog& dups_catalog() {
    static DupsCatalog catalog;
    return catalog;
}

// Every iteration searches the same catalog again; the counter shows the groups of the last
// search.
void BM_FindDuplicates50k(benchmark::State& state) {
    DupsCatalog& fixture = dups_catalog();
    auto cat = Catalog::open(fixture.path);
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    std::size_t groups = 0;
    for (auto _ : state) {
        auto found = vantorel::catalog::dups::find_duplicates(*cat);
        if (!found) return state.SkipWithError(found.error().text().c_str());
        groups = found->size();
    }
    state.counters["groups"] = static_cast<double>(groups);
    // Depends on the pictures installed, so it helps to explain a group count that differs between
    // machines.
    state.counters["real_file_rows"] = fixture.real_rows;
}
BENCHMARK(BM_FindDuplicates50k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Visits each unordered pair once: 50,000 hashes make 1,249,975,000 pairs. A pair counts when at
// most five bits differ; 1011 and 0001 differ in two, so they would.
std::size_t close_pairs(const std::vector<std::uint64_t>& h) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < h.size(); ++i)
        for (std::size_t j = i + 1; j < h.size(); ++j) n += __builtin_popcountll(h[i] ^ h[j]) < 6;
    return n;
}

// The attribute lets the compiler use POPCNT in this function alone, whatever the flags of the
// rest, so it must run on a processor that has the instruction. Keep the loop the same as in
// close_pairs, or the two times no longer compare.
__attribute__((target("popcnt"))) std::size_t close_pairs_popcnt(const std::vector<std::uint64_t>& h) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < h.size(); ++i)
        for (std::size_t j = i + 1; j < h.size(); ++j) n += __builtin_popcountll(h[i] ^ h[j]) < 6;
    return n;
}

void BM_BareXorPopcnt50k(benchmark::State& state) {
    const auto& hashes = dups_catalog().hashes;
    // The count has no other use, so without DoNotOptimize the compiler could drop the loop.
    for (auto _ : state) benchmark::DoNotOptimize(close_pairs_popcnt(hashes));
}
BENCHMARK(BM_BareXorPopcnt50k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_BareXorPlainX86_50k(benchmark::State& state) {
    const auto& hashes = dups_catalog().hashes;
    for (auto _ : state) benchmark::DoNotOptimize(close_pairs(hashes));
}
BENCHMARK(BM_BareXorPlainX86_50k)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Faces ----

// 20,000 unit vectors around 2,000 random directions (cosine to their own about 0.85, to others
// near 0), one face per photo, in random order.
struct FaceSet {
    std::vector<std::vector<float>> vectors;

    FaceSet() {
        std::mt19937 rng(11);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        // Scales to length 1. The floor of 1e-8 keeps an all-zero vector from being divided by
        // zero; it stays zero.
        auto unit = [](std::vector<float> v) {
            float len = 0.0f;
            for (float x : v) len += x * x;
            len = std::sqrt(len);
            for (float& x : v) x /= std::max(len, 1e-8f);
            return v;
        };
        std::vector<std::vector<float>> centres;
        for (int p = 0; p < kPeople; ++p) {
            std::vector<float> c(kDims);
            for (float& x : c) x = normal(rng);
            centres.push_back(unit(c));
        }
        for (int f = 0; f < kFaces; ++f) {
            // Faces p, p + 2,000, p + 4,000 and so on share centre p, ten in all.
            std::vector<float> v = centres[static_cast<std::size_t>(f % kPeople)];
            // Noise of 0.055 over 128 dimensions has a length near 0.055 * sqrt(128) = 0.62, so
            // the cosine to the centre is about 1 / sqrt(1 + 0.39) = 0.85.
            for (float& x : v) x += 0.055f * normal(rng);
            vectors.push_back(unit(v));
        }
        // Without the shuffle the first 2,000 faces would each come from a different person, in
        // the same order every round.
        std::shuffle(vectors.begin(), vectors.end(), rng);
    }
};

// One set for both face benchmarks, so the catalog and the plain loop meet the same vectors in the
// same order.
const FaceSet& face_set() {
    static FaceSet set;
    return set;
}

struct FaceCatalog {
    TempDir dir{"vantorel-bench-faces"};
    fs::path path = dir / "catalog.sqlite";

    FaceCatalog() {
        { auto cat = Catalog::open(path); }
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        exec(db, "BEGIN");
        sqlite3_stmt* photo = nullptr;
        sqlite3_stmt* face = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO photo(path, name, name_key, ext, folder, kind, added) VALUES (?1, 'x.jpg', 'x.jpg', 'jpg', '/p', 'image', 0)", -1, &photo, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO face(photo, box, vector) VALUES (?1, '[0.1,0.1,0.2,0.2]', ?2)", -1, &face, nullptr);
        int i = 0;
        for (const auto& v : face_set().vectors) {
            const std::string file = fmt::format("/photos/{:06}.jpg", i++);
            sqlite3_bind_text(photo, 1, file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(photo);
            sqlite3_reset(photo);
            // The row id must be read between the two inserts: it is that of the photo just added,
            // and the face insert replaces it.
            sqlite3_bind_int64(face, 1, sqlite3_last_insert_rowid(db));
            // x86-64 is little-endian: the floats' bytes are the stored form.
            sqlite3_bind_blob(face, 2, v.data(), static_cast<int>(v.size() * sizeof(float)), SQLITE_TRANSIENT);
            sqlite3_step(face);
            sqlite3_reset(face);
        }
        sqlite3_finalize(photo);
        sqlite3_finalize(face);
        exec(db, "COMMIT");
        sqlite3_close(db);
    }
};

void BM_ClusterFaces20k(benchmark::State& state) {
    static FaceCatalog fixture;
    auto cat = Catalog::open(fixture.path);
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    std::int64_t assigned = 0;
    for (auto _ : state) {
        // Each iteration starts with no person and no assigned face, since a second run over
        // grouped faces would be different work. The clearing uses its own connection, closed
        // before the timer resumes.
        state.PauseTiming();
        sqlite3* db = nullptr;
        sqlite3_open(fixture.path.c_str(), &db);
        // Faces let go of their person before the person rows are deleted.
        exec(db, "UPDATE face SET person = NULL; DELETE FROM person;");
        sqlite3_close(db);
        state.ResumeTiming();
        auto n = vantorel::catalog::faces::cluster_faces(*cat);
        if (!n) return state.SkipWithError(n.error().text().c_str());
        assigned = *n;
    }
    state.counters["assigned"] = static_cast<double>(assigned);
}
BENCHMARK(BM_ClusterFaces20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same greedy assignment over the vectors in memory: each face against every cluster's sum,
// joining the best above 0.45 that holds no face of its photo.
std::size_t greedy_in_memory(const std::vector<std::vector<float>>& faces) {
    struct Cluster {
        std::vector<float> sum;
        std::vector<std::size_t> photos;
        // Kept beside the sum so that a comparison needs one dot product and one division. The
        // floor keeps the divisor above zero.
        float length = 1e-9f;  // of sum, at least 1e-9
    };
    std::vector<Cluster> clusters;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const std::vector<float>& v = faces[f];
        // An index one past the end means that no cluster has qualified yet, which also covers the
        // first face, when there are none.
        std::size_t best = clusters.size();
        float best_similarity = 0.0f;
        for (std::size_t c = 0; c < clusters.size(); ++c) {
            const Cluster& cluster = clusters[c];
            // The face index doubles as the photo number. With one face per photo it is never
            // found here, so the search walks the whole list each time.
            if (std::find(cluster.photos.begin(), cluster.photos.end(), f) != cluster.photos.end()) continue;
            float dot = 0.0f;
            for (std::size_t k = 0; k < v.size(); ++k) dot += v[k] * cluster.sum[k];
            // The face has length 1, so dividing by the length of the sum gives the cosine: a dot
            // product of 1.7 against a sum of length 2 gives 0.85.
            const float similarity = dot / cluster.length;
            // On a tie the later cluster wins, because of the >=.
            if (similarity > 0.45f && (best == clusters.size() || similarity >= best_similarity)) {
                best = c;
                best_similarity = similarity;
            }
        }
        if (best == clusters.size()) clusters.push_back({std::vector<float>(v.size(), 0.0f), {}});
        // Taken after the push_back, which may move the clusters and would leave an earlier
        // reference dangling.
        Cluster& joined = clusters[best];
        // The squared length is gathered in the same loop that adds the face, so length matches
        // sum again before the next face is compared.
        float squares = 0.0f;
        for (std::size_t k = 0; k < v.size(); ++k) {
            joined.sum[k] += v[k];
            squares += joined.sum[k] * joined.sum[k];
        }
        joined.length = std::max(std::sqrt(squares), 1e-9f);
        joined.photos.push_back(f);
    }
    return clusters.size();
}

void BM_GreedyFacesInMemory20k(benchmark::State& state) {
    const auto& faces = face_set().vectors;
    std::size_t people = 0;
    for (auto _ : state) people = greedy_in_memory(faces);
    // Can be held against the 2,000 directions from which the faces were made.
    state.counters["people"] = static_cast<double>(people);
}
BENCHMARK(BM_GreedyFacesInMemory20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
