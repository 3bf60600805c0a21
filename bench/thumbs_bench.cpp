// 480-pixel thumbnails of real photographs (Debian's gnome-backgrounds and mate-backgrounds) made
// by load_thumbnail against vipsthumbnail on the same files, both timed as whole processes that
// read the photo and write a JPEG thumbnail. Camera raw files are DNGs written here (the mosaic of
// a photograph with that photograph as a full-size baseline JPEG preview); the peer reads no raws,
// so they are timed on their own, beside a DNG without preview whose thumbnail needs the mosaic.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <turbojpeg.h>

#include "vantorel/testing/dng_fixture.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/process.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::codecs::process::Child;
using vantorel::codecs::process::Output;

// Its presence alone decides the role of a run: ours() sets it around its timing loop, and a copy
// of this binary that finds it set makes one thumbnail and exits.
constexpr const char* kChildVariable = "VANTOREL_THUMBS_CHILD";
constexpr std::uint32_t kSide = 480;

// A row pitch of 0 means tightly packed rows, so rgba must hold w * h * 4 bytes. The null buffer
// makes TurboJPEG allocate the output itself, which is why tjFree releases it on success and
// failure alike.
bool write_jpeg(const fs::path& out, std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba, int quality) {
    tjhandle c = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const bool ok = tjCompress2(c, rgba, static_cast<int>(w), 0, static_cast<int>(h), TJPF_RGBA, &jpeg, &size,
                                TJSAMP_420, quality, 0) == 0;
    tjDestroy(c);
    if (ok) std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
    tjFree(jpeg);
    return ok;
}

// The child process: "<photo>\n<thumbnail.jpg>" in the variable; runs before main and exits.
const int kChildRun = [] {
    // Initialisers in one source file run from top to bottom, so a child leaves here before
    // kPhotos is built and register_all makes any DNG. Keep this above them, and use none of the
    // later globals in it.
    const char* job = std::getenv(kChildVariable);
    if (!job) return 0;
    const std::string text = job;
    // The first newline splits the job, so "/a/b.jpg\n/tmp/ours.jpg" gives "/a/b.jpg" and
    // "/tmp/ours.jpg". The photo's path must not contain a newline itself.
    const auto newline = text.find('\n');
    auto thumb = vantorel::codecs::load_thumbnail(text.substr(0, newline), kSide);
    const bool ok = thumb && write_jpeg(text.substr(newline + 1), thumb->width, thumb->height, thumb->pixels.data(), 90);
    // _Exit flushes no stdio buffers and runs no static destructors, so pending output is pushed
    // out first. The status is what run() checks in the parent.
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}();

struct Photo {
    std::string kind;
    fs::path path;
};

const fs::path& scratch() { return vantorel::bench::scratch_dir("vantorel-thumbs-bench"); }

// A DNG of the photograph: its grey mosaic, with or without the photograph as the preview.
fs::path make_dng(const fs::path& photo, bool preview) {
    std::ifstream in(photo, std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    tjhandle d = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    tjDecompressHeader3(d, bytes.data(), bytes.size(), &w, &h, &sub, &cs);
    // Widening w first keeps the product out of int arithmetic; 3840 x 2160 pixels need 24,883,200
    // bytes.
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    tjDecompress2(d, bytes.data(), bytes.size(), rgb.data(), w, 0, h, TJPF_RGB, 0);
    tjDestroy(d);
    vantorel::codecs::dng_fixture::Dng dng;
    // Clearing the lowest bit rounds down to an even size, 4001 to 4000, so the mosaic has whole 2
    // x 2 cells. Only the dimensions are passed on, not the decoded pixels; the preview keeps the
    // unrounded size.
    dng.width = static_cast<std::uint32_t>(w) & ~1u;
    dng.height = static_cast<std::uint32_t>(h) & ~1u;
    if (preview) {
        tjhandle c = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(c, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 92, 0);
        dng.preview_jpeg.assign(jpeg, jpeg + size);
        tjFree(jpeg);
        tjDestroy(c);
        dng.preview_width = static_cast<std::uint32_t>(w);
        dng.preview_height = static_cast<std::uint32_t>(h);
    }
    // The suffix keeps the two variants of one photo apart, and the file name later becomes part
    // of the benchmark's name.
    const auto out = scratch() / (photo.stem().string() + (preview ? "-preview.dng" : "-mosaic.dng"));
    const auto file = vantorel::codecs::dng_fixture::dng_bytes(dng);
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return out;
}

// Runs a program to its end; false unless it exits with status 0.
bool run(const fs::path& program, const std::vector<std::string>& args) {
    auto child = Child::spawn(program, args, Output::Discard, Output::Discard);
    if (!child) return false;
    const int status = child->wait();
    // The exit code means something only after a normal exit, so a child killed by a signal counts
    // as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ours(benchmark::State& state, const Photo& photo) {
    if (!fs::exists(photo.path)) return state.SkipWithError(("missing " + photo.path.string()).c_str());
    const std::string job = photo.path.string() + "\n" + (scratch() / "ours.jpg").string();
    ::setenv(kChildVariable, job.c_str(), 1);
    for (auto _ : state) {
        // Starts this same binary again, so process start-up is timed as it is for the peer.
        if (!run("/proc/self/exe", {})) {
            state.SkipWithError("load_thumbnail failed");
            // Leaves the loop rather than the function, so that the variable is still unset below.
            break;
        }
    }
    ::unsetenv(kChildVariable);
    state.SetLabel(photo.kind);
}

void vips(benchmark::State& state, const Photo& photo) {
    if (!fs::exists(photo.path)) return state.SkipWithError(("missing " + photo.path.string()).c_str());
    // The bracketed suffix is a libvips save option; 90 matches the quality kChildRun passes to
    // write_jpeg.
    const std::string out = (scratch() / "vips.jpg").string() + "[Q=90]";
    for (auto _ : state) {
        if (!run("vipsthumbnail", {photo.path.string(), "-s", std::to_string(kSide), "-o", out})) {
            state.SkipWithError("vipsthumbnail failed");
            break;
        }
    }
    state.SetLabel(photo.kind);
}

// Must stay above kPhotos and kRegistered, whose initialisers read it before main.
const fs::path kRoot = "/usr/share/backgrounds";

const std::vector<Photo> kPhotos = {
    {"baseline JPEG", kRoot / "mate/nature/Aqua.jpg"},
    {"baseline JPEG", kRoot / "mate/nature/Storm.jpg"},
    {"baseline JPEG", kRoot / "mate/nature/Garden.jpg"},
    {"baseline JPEG", kRoot / "mate/desktop/GreenTraditional.jpg"},
    {"progressive JPEG", kRoot / "mate/abstract/Elephants_5640x3172.jpg"},
    {"progressive JPEG", kRoot / "mate/abstract/Elephants_3840x2160.jpg"},
    {"PNG", kRoot / "mate/abstract/Flow.png"},
    {"PNG", kRoot / "mate/desktop/Float-into-MATE.png"},
    {"WebP", kRoot / "gnome/adwaita-d.webp"},
    {"WebP", kRoot / "gnome/wood-l.webp"},
};

void register_all() {
    for (const Photo& p : kPhotos) {
        const std::string name = p.path.filename().string();
        // The work happens in child processes, so wall time is measured instead of this process's
        // CPU time.
        benchmark::RegisterBenchmark(("ours/" + name).c_str(), ours, p)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark(("vips/" + name).c_str(), vips, p)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    }
    const fs::path source = kRoot / "mate/abstract/Elephants_3840x2160.jpg";
    if (fs::exists(source)) {
        for (const bool preview : {true, false}) {
            // The DNG is written during registration, outside any timing. The benchmark keeps its
            // own copy of this local Photo.
            const Photo dng{preview ? "DNG with full-size preview" : "DNG without preview (mosaic)", make_dng(source, preview)};
            benchmark::RegisterBenchmark(("ours/" + dng.path.filename().string()).c_str(), ours, dng)
                ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(preview ? 5 : 2);
        }
    }
}

// The comma expression gives register_all an initialiser to run in, so the benchmarks are
// registered before main starts.
const int kRegistered = (register_all(), 0);

}  // namespace
