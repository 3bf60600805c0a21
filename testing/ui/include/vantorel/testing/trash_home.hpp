#pragma once

// A freedesktop recycle bin under XDG_DATA_HOME (and HOME) in a temporary folder on the photos'
// file system. GLib reads both once per process, so every test of the program shares the one
// folder, which lives as long as the program.

#include <cstdlib>
#include <filesystem>

#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::testing {

inline const std::filesystem::path& trash_home() {
    static const std::filesystem::path home = [] {
        static TempDir dir("vantorel-trash-home");
        setenv("HOME", dir.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        return dir.path();
    }();
    return home;
}

// The bin's folder: "files" and "info" inside.
inline std::filesystem::path trash_folder() { return trash_home() / "data" / "Trash"; }

}  // namespace vantorel::testing
