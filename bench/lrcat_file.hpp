/*
 * Builds one SQL script in memory and runs it once to make a catalog file in a temporary folder,
 * then hands out its path. The first call pays for the build, so callers fetch the path before
 * their timed loop. Later calls return the same file, which the benchmarks only read.
 */
#pragma once

// The Lightroom catalog of the benchmarks: the 10,000 JPEGs of the folder import benchmark, each
// with develop settings, two keywords and a collection membership.

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "exif_photos.hpp"
#include "vantorel/testing/lightroom_catalog.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace bench_lrcat {

namespace fs = std::filesystem;
using bench_photos::kFiles;
using vantorel::testing::TempDir;

// Also parsed directly by the conversion and recipe-save benchmarks, so an edit here changes their
// work as well as the import's.
inline constexpr const char* kSettings = "s = { Exposure2012 = 0.35, Contrast2012 = 12, Highlights2012 = -30, "
                                         "Shadows2012 = 20, Vibrance = 10, Clarity2012 = 5, WhiteBalance = \"As Shot\" }";

// The Lightroom catalog of the folder, made once per process.
inline const fs::path& lightroom_file() {
    // Declared before the path because the initialiser below uses it, and static so that it
    // outlives every use of the returned reference.
    static TempDir dir("vantorel-bench-lrcat");
    static const fs::path file = [] {
        const fs::path out = dir / "bench.lrcat";
        // One transaction spans all the inserts, which spares SQLite a commit per statement.
        std::string sql = std::string("BEGIN;") + vantorel::testing::kLightroomImageTables +
                          vantorel::testing::kLightroomOptionalTables +
                          fmt::format("INSERT INTO AgLibraryRootFolder VALUES (1, {});"
                                      "INSERT INTO AgLibraryFolder VALUES (1, 1, '');"
                                      "INSERT INTO AgLibraryKeyword VALUES (1, 'Places', NULL), (2, 'Harbour', 1),"
                                      "(3, 'Summer', NULL);",
                                      vantorel::testing::sql_text(bench_photos::photo_folder().native() + "/"));
        for (int c = 1; c <= 10; ++c)
            sql += fmt::format("INSERT INTO AgLibraryCollection VALUES ({0}, 'Shoot {0}', 'com.adobe.ag.library.collection', 0);", c);
        // The explicit length 4 keeps the zero bytes; built from the bare literal, the string
        // would end at the first one. The blob is made once and shared by all rows.
        const std::string settings = vantorel::testing::sql_blob(std::string("\0\0\0\1", 4) + vantorel::testing::zlib_compress(kSettings));
        for (int i = 0; i < kFiles; ++i) {
            const int id = i + 1;
            // Ids count from 1 but file names from 0: i = 0 gives id 1, IMG_00000.JPG and
            // collection 1 % 10 + 1 = 2. The remainder plus one stays within the ten collections
            // inserted above.
            sql += fmt::format(
                "INSERT INTO AgLibraryFile VALUES ({0}, 1, 'IMG_{1:05}.JPG', NULL, NULL);"
                "INSERT INTO Adobe_images VALUES ({0}, {0}, {2}, 0, 'Red', NULL);"
                "INSERT INTO Adobe_imageDevelopSettings(image, text) VALUES ({0}, {3});"
                "INSERT INTO AgLibraryKeywordImage(image, tag) VALUES ({0}, 2), ({0}, 3);"
                "INSERT INTO AgLibraryCollectionImage(collection, image, positionInCollection) VALUES ({4}, {0}, {0});",
                id, i, id % 6, settings, id % 10 + 1);
        }
        sql += "COMMIT;";
        // A failure is only printed, and the path is returned either way, so callers check their
        // own open or import.
        if (auto error = vantorel::testing::run_sql(out, sql); !error.empty()) fmt::print(stderr, "{}\n", error);
        return out;
    }();
    return file;
}

}  // namespace bench_lrcat
