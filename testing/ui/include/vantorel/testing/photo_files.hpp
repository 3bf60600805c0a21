#pragma once

// Photo files and catalog SQL for the UI and executable tests.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/export_options.hpp"

namespace vantorel::testing {

// A small mid-grey JPEG written with the project's encoder.
inline void write_jpeg(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h) {
    std::vector<float> pixels(std::size_t{w} * h * 4, 0.5f);
    ASSERT_TRUE(codecs::export_::encode_file(path, w, h, pixels, ExportOptions(), true));
}

// The quadrants' colours: red, green / blue, light grey.
inline constexpr std::array<std::array<std::uint8_t, 3>, 4> kQuadrantColours = {
    std::array<std::uint8_t, 3>{200, 40, 40}, {40, 180, 60}, {40, 60, 200}, {220, 220, 220}};

// Opaque RGBA bytes of w x h in four coloured quadrants.
inline std::vector<std::uint8_t> quadrant_rgba(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto& c = kQuadrantColours[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    return rgba;
}

// A 600 x 400 JPEG of four coloured quadrants: red, green / blue, light grey.
inline void write_quadrants(const std::filesystem::path& path) {
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, 600, 400, quadrant_rgba(600, 400), ExportOptions()));
}

// The mean of the red channel of a picture file as the reader decodes it (linear light); -1 when
// it cannot be decoded.
inline double mean_red(const std::filesystem::path& path) {
    auto picture = codecs::decode_still(path);
    EXPECT_TRUE(picture) << picture.error().message();
    if (!picture) return -1;
    double sum = 0;
    for (std::size_t i = 0; i < picture->pixels.size(); i += 4) sum += picture->pixels[i];
    return sum / static_cast<double>(picture->pixels.size() / 4);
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

// Overwrites an inner page of a table made for it: the catalog still opens, its integrity check fails.
inline void damage_a_page(const std::filesystem::path& catalog) {
    exec_sql(catalog,
             "CREATE TABLE filler(x);"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
             " INSERT INTO filler SELECT randomblob(200) FROM n;"
             "PRAGMA wal_checkpoint(TRUNCATE);");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(catalog.c_str(), &db), SQLITE_OK);
    std::int64_t root = 0, page = 0;
    for (auto [sql, out] : {std::pair{"SELECT rootpage FROM sqlite_schema WHERE name = 'filler'", &root},
                            std::pair{"PRAGMA page_size", &page}}) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) *out = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    ASSERT_GT(root, 1);
    ASSERT_GT(page, 0);
    std::fstream file(catalog, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((root - 1) * page);
    const std::string junk(static_cast<std::size_t>(page), '\xA5');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    ASSERT_TRUE(file.good());
}

}  // namespace vantorel::testing
