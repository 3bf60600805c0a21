// The agent server's handling of one message line, against a catalog that allows agents.

#include <cstdlib>
#include <filesystem>

#include "fuzz_input.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/app/mcp.hpp"
#include "sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorel;
    static const testing::TempDir scratch("vantorel-fuzz-agent");
    static const std::filesystem::path catalog = [] {
        const auto path = scratch.path() / "catalog.sqlite";
        auto cat = catalog::Catalog::open(path);
        if (!cat) std::abort();
        (void)cat->conn().exec("INSERT OR REPLACE INTO meta(key, value) VALUES ('mcp', '1');"
                               "INSERT INTO photo(path, name, name_key, ext, folder, kind, width, height) VALUES "
                               "('/nowhere/a.jpg','a.jpg','a.jpg','jpg','/nowhere','image',40,30);");
        return path;
    }();
    const std::string_view line = fuzz::text(data, size);
    if (!is_valid_utf8(line)) return 0;  // the server stops at such bytes before handling a line
    // Tools that write files outside the catalog are left to their own tests.
    if (line.find("export_photo") != std::string_view::npos || line.find("import_photos") != std::string_view::npos ||
        line.find("library_import") != std::string_view::npos)
        return 0;
    (void)app::mcp::handle_line(catalog, line);
    return 0;
}
