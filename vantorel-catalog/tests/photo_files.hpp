#pragma once

// Photo files in a temporary folder with their catalog rows, for tests that rename or trash files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "catalog_fixture.hpp"
#include "vantorel/catalog/file_facts.hpp"
#include "vantorel/catalog/utf8.hpp"
#include "vantorel/contract/text.hpp"

namespace vantorel::catalog::test {

using Files = std::map<std::string, std::string>;  // name -> content

// The regular files of a folder by name with their contents; empty when it does not exist.
inline Files files_in(const std::filesystem::path& folder) {
    Files out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        out[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

class PhotoFilesTest : public CatalogTest {
protected:
    PhotoFilesTest() { std::filesystem::create_directories(folder); }

    // A file in the folder whose content is its own name unless given.
    void put(std::string_view name, std::string_view content = {}) {
        std::ofstream(folder / name, std::ios::binary) << (content.empty() ? name : content);
    }

    std::string path_of(std::string_view name) const { return (folder / name).string(); }

    // A catalog row for the file `name` of the folder, with the search text an import writes
    // (the name lowered, then the camera); returns its id.
    std::int64_t add(std::string_view name, std::string_view kind = "image") {
        const std::string text(name);
        const std::size_t dot = text.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : ascii_lower(text.substr(dot + 1));
        auto added = cat.conn().run(
            "INSERT INTO photo(path, name, name_key, ext, folder, kind, added, camera) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1000, 'Canon')",
            path_of(name), text, name_key(text), ext, folder.string(), kind);
        EXPECT_TRUE(added) << added.error().text();
        const std::int64_t id = cat.conn().last_insert_rowid();
        auto texted = cat.conn().run("INSERT INTO photo_text(id, text) VALUES (?1, ?2)", id, unicode_lower(text) + " canon");
        EXPECT_TRUE(texted) << texted.error().text();
        return id;
    }

    // put and add.
    std::int64_t add_file(std::string_view name, std::string_view kind = "image") {
        put(name);
        return add(name, kind);
    }

    std::filesystem::path folder = dir / "photos";
};

}  // namespace vantorel::catalog::test
