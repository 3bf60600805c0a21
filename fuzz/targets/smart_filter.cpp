// Smart-album filters: read, written again, and run as the album's condition against a catalog.

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "fuzz_input.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "sql_values.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/smart.hpp"

namespace {

using namespace vantorel::catalog;

// One catalog for the whole run, with a few photos and the album whose filter each input replaces.
Catalog& shared_catalog() {
    static const vantorel::testing::TempDir scratch("vantorel-fuzz-smart");
    static std::optional<Catalog> cat = [] {
        auto opened = Catalog::open(scratch.path() / "catalog.sqlite");
        if (!opened) std::abort();
        (void)opened->conn().exec(
            "INSERT INTO photo(path, name, name_key, ext, folder, kind, width, height, rating, camera) VALUES "
            "('/p/a.jpg','a.jpg','a.jpg','jpg','/p','image',40,30,3,'Cam'),"
            "('/p/b.nef','b.nef','b.nef','nef','/p','raw',60,40,5,'Other');"
            "INSERT INTO album(id, name, kind, filter) VALUES (1, 'fuzz', 'smart', '{}');");
        return std::optional<Catalog>(std::move(*opened));
    }();
    return *cat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = vantorel::fuzz::text(data, size);
    auto filter = Filter::read_json(text);
    if (filter) (void)Filter::read_json(filter->to_json());
    Catalog& cat = shared_catalog();
    auto update = cat.conn().prepare("UPDATE album SET filter = ?1 WHERE id = 1");
    if (!update || !update->bind_all(std::string(text)) || !update->run()) return 0;
    auto condition = Catalog::album_sql(cat.conn(), 1);
    if (!condition) return 0;
    auto query = cat.conn().prepare("SELECT COUNT(*) FROM photo p WHERE " + condition->sql);
    if (!query) std::abort();  // the condition is built by the program, never by the input
    if (!bind_values(*query, condition->params)) std::abort();
    (void)query->step();
    return 0;
}
