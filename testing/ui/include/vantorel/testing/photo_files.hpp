#pragma once

// Photo files and catalog SQL for the UI and executable tests.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/export_options.hpp"

namespace vantorel::testing {

// A small mid-grey JPEG written with the project's encoder.
inline void write_jpeg(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h) {
    std::vector<float> pixels(std::size_t{w} * h * 4, 0.5f);
    ASSERT_TRUE(codecs::export_::encode_file(path, w, h, pixels, ExportOptions(), true));
}

// Runs SQL on the catalog file through a connection of its own.
inline void exec_sql(const std::filesystem::path& catalog, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(catalog.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

}  // namespace vantorel::testing
