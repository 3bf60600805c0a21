// Folder import speed: 10,000 JPEGs with EXIF made from one real photograph under different
// names, imported into a fresh catalog, beside `exiftool -fast2` reading the same folder.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/testing/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vantorel::catalog::Catalog;
using vantorel::testing::TempDir;

constexpr int kFiles = 10'000;
// A real photograph (Debian's mate-backgrounds).
constexpr const char* kPhotograph = "/usr/share/backgrounds/mate/nature/FreshFlower.jpg";

void put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void entry(std::string& s, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    put16(s, tag);
    put16(s, type);
    put32(s, count);
    put32(s, value);
}

// An APP1 EXIF segment (little-endian TIFF): Make, Model, FNumber, ISO and DateTimeOriginal.
std::string exif_segment() {
    std::string t = "II*";
    t += '\0';
    put32(t, 8);
    put16(t, 3);  // IFD0 at 8, data from 50
    entry(t, 0x010F, 2, 6, 50);
    entry(t, 0x0110, 2, 7, 56);
    entry(t, 0x8769, 4, 1, 64);
    put32(t, 0);
    t += std::string("Canon\0", 6);
    t += std::string("EOS R5\0\0", 8);  // padded to 64
    put16(t, 3);  // Exif IFD at 64, data from 106
    entry(t, 0x829D, 5, 1, 126);
    entry(t, 0x8827, 3, 1, 400);
    entry(t, 0x9003, 2, 20, 106);
    put32(t, 0);
    t += std::string("2023:05:07 10:00:00\0", 20);
    put32(t, 28);
    put32(t, 10);  // f/2.8
    std::string seg = "\xFF\xE1";
    const std::size_t length = 2 + 6 + t.size();
    seg += static_cast<char>(length >> 8);
    seg += static_cast<char>(length & 0xFF);
    seg += std::string("Exif\0\0", 6);
    return seg + t;
}

// The folder of copies, made once per process.
const fs::path& photo_folder() {
    static TempDir dir("vantorel-bench-import");
    static const fs::path folder = [] {
        std::ifstream in(kPhotograph, std::ios::binary);
        const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const fs::path out = dir / "photos";
        fs::create_directories(out);
        if (jpeg.size() < 4) return out;
        const std::string bytes = jpeg.substr(0, 2) + exif_segment() + jpeg.substr(2);
        for (int i = 0; i < kFiles; ++i) {
            std::ofstream f(out / fmt::format("IMG_{:05}.JPG", i), std::ios::binary);
            f << bytes;
        }
        return out;
    }();
    return folder;
}

void BM_ImportFolder10000Jpegs(benchmark::State& state) {
    const fs::path& folder = photo_folder();
    if (!fs::exists(kPhotograph)) return state.SkipWithError("the photograph is missing");
    std::size_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir("vantorel-bench");
        auto cat = Catalog::open(dir / "catalog.sqlite");
        if (!cat) return state.SkipWithError(cat.error().text().c_str());
        state.ResumeTiming();
        fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied);
        std::vector<fs::path> files;
        while (auto next = vantorel::catalog::next_picture_file(walk)) files.push_back(std::move(*next));
        auto report = vantorel::catalog::import::import_files(*cat, files);
        if (!report) return state.SkipWithError(report.error().text().c_str());
        added = report->added.size();
        state.PauseTiming();
        cat = std::unexpected(vantorel::catalog::CatalogError::io("closed"));
        state.ResumeTiming();
    }
    state.counters["photos"] = static_cast<double>(added);
}
BENCHMARK(BM_ImportFolder10000Jpegs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The peer: exiftool's fast read of the same folder, output discarded.
void BM_ExiftoolFast2SameFolder(benchmark::State& state) {
    const fs::path& folder = photo_folder();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string dir = folder.native();
        std::array<char*, 6> argv{const_cast<char*>("exiftool"), const_cast<char*>("-fast2"), const_cast<char*>("-q"),
                                  const_cast<char*>("-r"), dir.data(), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "exiftool", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return state.SkipWithError("exiftool is not installed (libimage-exiftool-perl)");
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("exiftool failed");
    }
}
BENCHMARK(BM_ExiftoolFast2SameFolder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
