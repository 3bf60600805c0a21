#pragma once

// Large photo libraries for benchmarks, written with SQL into a catalog file: photos in folders
// under one root over years of capture days, every tenth shot a raw and JPEG pair in one stack,
// keywords on a third of the photos, plain and smart albums.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vantorel::testing {

struct LibraryShape {
    int photos = 10'000;
    int folders = 500;   // under `root`, ten photos after ten in turn; a folder's photos share a year
    int years = 5;       // capture days from 2021 on
    int albums = 50;     // the first ten smart (each rule family once, some with two rules), the others plain
    int keywords = 2'000;
    int trash_every = 100;  // every n-th photo in the trash; 0 for none
    // Added within the 3,000 hours before this (ms since 1970 UTC; 2026-01-01).
    std::int64_t now = 1'767'225'600'000;
    // The photos' folder; their files need not exist. With `make_folders` the photo folders are
    // made on disk, so that sidecars can be written beside them.
    std::filesystem::path root = "/photos";
    bool make_folders = false;
};

// Adds the shape's rows to a catalog file that Catalog::open made and that holds no photos yet;
// the error text of a statement that failed.
std::expected<void, std::string> fill_library_catalog(const std::filesystem::path& catalog, const LibraryShape& shape);

}  // namespace vantorel::testing
