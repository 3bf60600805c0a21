// Lightroom Classic catalogs as the importer reads them. The input is SQL run on a fresh catalog
// file that already holds the tables the importer reads (it may drop, replace or fill them with
// values of any type); photos() names a folder with two small pictures. The file is then imported
// into a fresh catalog of this system.

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/catalog/lightroom/catalog_reader.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/lightroom_catalog.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;

// The input's work is bounded: no attached files, no pragmas, values of at most 1 MiB, and about
// ten million virtual-machine steps.
constexpr int kProgressSteps = 1000;
constexpr int kMaxProgressCalls = 10000;

struct Place {
    testing::TempDir dir{"vantorel-fuzz-lrcat"};
    fs::path photos = dir.path() / "photos";
    fs::path empty_catalog = dir.path() / "empty.sqlite";
    fs::path lrcat = dir.path() / "in.lrcat";
    fs::path catalog = dir.path() / "catalog.sqlite";

    Place() {
        fs::create_directories(photos);
        std::vector<float> pixels(4 * 3 * 4, 0.5f);
        for (const char* name : {"a.jpg", "b.png"}) {
            ExportOptions options;
            options.format = fs::path(name).extension() == ".jpg" ? ExportFormat::Jpeg : ExportFormat::Png;
            if (!codecs::export_::encode_file(photos / name, 4, 3, pixels, options, true)) std::abort();
        }
        if (!catalog::Catalog::open(empty_catalog)) std::abort();
    }
};

const Place& place() {
    static const Place p;
    return p;
}

int refuse_files_and_pragmas(void*, int action, const char*, const char*, const char*, const char*) {
    return action == SQLITE_ATTACH || action == SQLITE_DETACH || action == SQLITE_PRAGMA ? SQLITE_DENY : SQLITE_OK;
}

int stop_long_work(void* calls) { return ++*static_cast<int*>(calls) > kMaxProgressCalls; }

void photos_folder(sqlite3_context* context, int, sqlite3_value**) {
    const std::string folder = place().photos.string() + "/";
    sqlite3_result_text(context, folder.c_str(), static_cast<int>(folder.size()), SQLITE_TRANSIENT);
}

// The Lightroom catalog of the input; false when not even the tables could be made.
bool make_lrcat(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // A scratch file: no waiting for the disk.
    const std::string tables = std::string("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY;") +
                               testing::kLightroomImageTables + testing::kLightroomOptionalTables;
    const bool made = sqlite3_exec(db, tables.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_create_function(db, "photos", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, photos_folder, nullptr, nullptr);
    sqlite3_set_authorizer(db, refuse_files_and_pragmas, nullptr);
    int calls = 0;
    sqlite3_progress_handler(db, kProgressSteps, stop_long_work, &calls);
    // Statements run until the first that fails; what ran before stays.
    (void)sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return made;
}

void remove_with_journals(const fs::path& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path.string() + suffix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Place& p = place();
    remove_with_journals(p.lrcat);
    remove_with_journals(p.catalog);
    // Sidecars written by the last import would change what the next one finds.
    for (const fs::directory_entry& e : fs::directory_iterator(p.photos))
        if (e.path().extension() == ".xmp") fs::remove(e.path());
    if (!make_lrcat(p.lrcat, std::string(fuzz::text(data, size)))) std::abort();
    fs::copy_file(p.empty_catalog, p.catalog);
    auto cat = catalog::Catalog::open(p.catalog);
    if (!cat) std::abort();
    if (auto report = catalog::import::import_lightroom(*cat, p.lrcat)) (void)catalog::lightroom::import_summary(*report);
    return 0;
}
