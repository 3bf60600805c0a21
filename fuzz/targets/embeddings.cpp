// Embedding vectors as the catalog keeps and compares them: faces with vectors of any length (and
// BLOBs of any byte count) grouped into people, and the per-model vectors stored and read back.

#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz_input.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/faces.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using namespace vantorel::catalog;

// One catalog for the whole run with two photos; each input replaces their faces.
Catalog& shared_catalog() {
    static const vantorel::testing::TempDir scratch("vantorel-fuzz-embeddings");
    static std::optional<Catalog> cat = [] {
        auto opened = Catalog::open(scratch.path() / "catalog.sqlite");
        if (!opened) std::abort();
        (void)opened->conn().exec(
            "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, width, height) VALUES "
            "(1, '/p/a.jpg','a.jpg','a.jpg','jpg','/p','image',40,30), (2, '/p/b.jpg','b.jpg','b.jpg','jpg','/p','image',40,30);");
        return std::optional<Catalog>(std::move(*opened));
    }();
    return *cat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantorel::fuzz::Taker in(data, size);
    Catalog& cat = shared_catalog();
    (void)cat.conn().exec("DELETE FROM face; DELETE FROM person; DELETE FROM embedding;");
    for (std::int64_t photo : {1, 2}) {
        std::vector<FaceRecord> faces(in.count(4));
        for (FaceRecord& f : faces) f.embedding = in.floats(in.count(600));
        (void)cat.store_faces(photo, faces);
    }
    // A stored vector whose BLOB is not a whole number of floats.
    const std::size_t odd = in.count(40);
    std::string blob;
    for (std::size_t i = 0; i < odd; ++i) blob.push_back(static_cast<char>(in.take<std::uint8_t>()));
    (void)cat.conn().run("INSERT INTO face(photo, person, box, vector) VALUES (1, NULL, '[0,0,1,1]', ?1)",
                         vantorel::catalog::sql::Blob{blob});
    (void)faces::cluster_faces(cat);
    (void)faces::cluster_faces(cat);  // now with people whose sums it extends
    (void)cat.store_embedding(2, "clip", in.floats(in.count(800)));
    for (const auto& [photo, vector] : cat.embeddings("clip")) (void)vector;
    return 0;
}
