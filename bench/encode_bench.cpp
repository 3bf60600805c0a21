// Export encoding of an 18-megapixel photograph (5640 x 3172) from display-encoded f32 pixels:
// JPEG q90 against libjpeg-turbo's own encode of the same 8-bit pixels (TurboJPEG, 4:4:4, q90, to
// memory), PNG 8 and 16 bits, TIFF 16 bits, WebP q90 and lossless, JPEG XL q90 and lossless,
// AVIF q90 at 8 and 10 bits, DNG, and the sample conversion and resize on their own.
// bench/peers/encode.sh sets cwebp, cjxl and avifenc beside the WebP, JPEG XL and AVIF figures.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "vantorel/codecs/export/export.hpp"

namespace {

const std::filesystem::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

// Holds the decoded picture in both forms for all benchmarks here, and owns the directory their
// outputs go to. An empty rgb means that the picture could not be read.
struct Photo {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // 8-bit, 3 a pixel
    std::vector<float> rgba;         // the same as display-encoded floats
    std::filesystem::path out_dir;

    // Reads, decodes, converts and only then makes the directory. When the file is absent it
    // returns early, leaving the buffers and out_dir empty.
    Photo() {
        std::ifstream in(kPhoto, std::ios::binary);
        const std::vector<unsigned char> jpeg{std::istreambuf_iterator<char>(in), {}};
        if (jpeg.empty()) return;
        tjhandle d = tjInitDecompress();
        int sub = 0, cs = 0;
        tjDecompressHeader3(d, jpeg.data(), jpeg.size(), &width, &height, &sub, &cs);
        // Widened to size_t before multiplying, so the product is not computed in int. At 5640 x
        // 3172 this is 53,670,240 bytes, and the float buffer below takes about 286 MB.
        rgb.resize(std::size_t(width) * height * 3);
        // A pitch of 0 means rows packed without padding, width * 3 bytes each, which the indexing
        // below relies on.
        tjDecompress2(d, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0);
        tjDestroy(d);
        rgba.resize(std::size_t(width) * height * 4);
        for (std::size_t i = 0, n = std::size_t(width) * height; i < n; ++i) {
            // Only the scale changes: 0 to 255 becomes 0 to 1, with 128 giving about 0.502. The
            // transfer curve stays in, so the values are not linear light.
            for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = rgb[i * 3 + c] / 255.0f;
            rgba[i * 4 + 3] = 1.0f;
        }
        out_dir = std::filesystem::temp_directory_path() / "vantorel-encode-bench";
        std::filesystem::create_directories(out_dir);
    }
    // The error_code form does not throw on a failed removal, as a destructor must not. The test
    // for an empty path covers the early return of the constructor.
    ~Photo() {
        std::error_code ec;
        if (!out_dir.empty()) std::filesystem::remove_all(out_dir, ec);
    }
};

// Decoded at the first call, which ready() makes before any timed loop. The static is destroyed at
// program exit, and the output files go with it.
const Photo& photo() {
    static const Photo p;
    return p;
}

// Marks the benchmark as skipped and returns false when there is no picture; callers must return
// at once, as their setup uses the pixels.
bool ready(benchmark::State& state) {
    if (!photo().rgb.empty()) return true;
    state.SkipWithError("photo missing (mate-backgrounds)");
    return false;
}

void BM_TurboJpegQ90From8Bit(benchmark::State& state) {
    if (!ready(state)) return;
    const Photo& p = photo();
    // One compressor handle serves all iterations, so its setup is not in the time.
    tjhandle c = tjInitCompress();
    for (auto _ : state) {
        // A null pointer lets TurboJPEG allocate the output itself, so the time includes that
        // allocation, and each buffer has to go back through tjFree.
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(c, p.rgb.data(), p.width, 0, p.height, TJPF_RGB, &jpeg, &size, TJSAMP_444, 90, 0);
        benchmark::DoNotOptimize(size);
        tjFree(jpeg);
    }
    tjDestroy(c);
}
BENCHMARK(BM_TurboJpegQ90From8Bit)->Unit(benchmark::kMillisecond)->UseRealTime();

// Common body of the single-picture exports. The options are set once and each iteration writes
// the same path again, so the time covers encoding and the file. Each caller passes a name of its
// own, which keeps the outputs apart.
void encode(benchmark::State& state, vantorel::ExportFormat format, std::uint8_t bits, const char* name,
            std::optional<std::uint32_t> max_edge = std::nullopt, std::uint8_t quality = 90) {
    if (!ready(state)) return;
    const Photo& p = photo();
    vantorel::ExportOptions o;
    o.format = format;
    o.bits = bits;
    o.quality = quality;
    o.max_edge = max_edge;
    const auto path = p.out_dir / name;
    for (auto _ : state) {
        auto r = vantorel::codecs::export_::encode_file(path, p.width, p.height, p.rgba, o, true);
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
    }
    // Size of the last file written, in units of 1,000,000 bytes.
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_ExportJpegQ90FromF32(benchmark::State& s) { encode(s, vantorel::ExportFormat::Jpeg, 8, "a.jpg"); }
// Scaling down is part of this time: the long edge goes from 5640 to 2048 and the short one from
// 3172 to about 1152.
void BM_ExportJpegQ90Fit2048(benchmark::State& s) { encode(s, vantorel::ExportFormat::Jpeg, 8, "b.jpg", 2048); }
void BM_ExportPng8(benchmark::State& s) { encode(s, vantorel::ExportFormat::Png, 8, "a.png"); }
void BM_ExportPng16(benchmark::State& s) { encode(s, vantorel::ExportFormat::Png, 16, "b.png"); }
void BM_ExportTiff16(benchmark::State& s) { encode(s, vantorel::ExportFormat::Tiff, 16, "a.tif"); }
BENCHMARK(BM_ExportJpegQ90FromF32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportJpegQ90Fit2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportPng8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportPng16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportTiff16)->Unit(benchmark::kMillisecond)->UseRealTime();

using Format = vantorel::ExportFormat;
void BM_ExportWebpQ90(benchmark::State& s) { encode(s, Format::Webp, 8, "a.webp", std::nullopt, 90); }
// Quality 100 is what asks for lossless here; the options have no separate switch set. The JPEG XL
// case below does the same.
void BM_ExportWebpLossless(benchmark::State& s) { encode(s, Format::Webp, 8, "b.webp", std::nullopt, 100); }
void BM_ExportJxlQ90(benchmark::State& s) { encode(s, Format::Jxl, 8, "a.jxl", std::nullopt, 90); }
void BM_ExportJxlLossless(benchmark::State& s) { encode(s, Format::Jxl, 8, "b.jxl", std::nullopt, 100); }
void BM_ExportAvifQ90(benchmark::State& s) { encode(s, Format::Avif, 8, "a.avif", std::nullopt, 90); }
// Asks for 16 bits, and the AVIF export answers with ten-bit samples.
void BM_ExportAvifQ90TenBit(benchmark::State& s) { encode(s, Format::Avif, 16, "b.avif", std::nullopt, 90); }
void BM_ExportDng(benchmark::State& s) { encode(s, Format::Dng, 16, "a.dng", std::nullopt, 90); }
BENCHMARK(BM_ExportWebpQ90)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// A fixed count replaces the library's own choice of iterations, so the slow encoders stay
// bounded. A count of 1 means a single, unaveraged sample.
BENCHMARK(BM_ExportWebpLossless)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExportJxlQ90)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportJxlLossless)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExportAvifQ90)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportAvifQ90TenBit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportDng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SamplesU8(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(vantorel::codecs::export_::to_u8_samples(photo().rgba, 3));
}
BENCHMARK(BM_SamplesU8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeTo2048(benchmark::State& state) {
    if (!ready(state)) return;
    const Photo& p = photo();
    // The target size is worked out before the loop, so only the resampling is timed.
    const auto [w, h] = vantorel::codecs::export_::fit_to_max_edge(p.width, p.height, 2048);
    for (auto _ : state) benchmark::DoNotOptimize(vantorel::codecs::export_::resize(p.width, p.height, p.rgba, w, h));
}
BENCHMARK(BM_ResizeTo2048)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// ---- Layered PSD and HDR gain-map JPEG, on the same picture (a block of its own) ----

#include <cmath>

#include "vantorel/codecs/encode/gainmap.hpp"

namespace {

void BM_ExportPsd8(benchmark::State& s) { encode(s, vantorel::ExportFormat::Psd, 8, "a.psd"); }
void BM_ExportPsd16(benchmark::State& s) { encode(s, vantorel::ExportFormat::Psd, 16, "b.psd"); }
BENCHMARK(BM_ExportPsd8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportPsd16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The flat picture with a Background and one half-transparent layer of the full size.
void BM_ExportPsd8TwoLayers(benchmark::State& state) {
    if (!ready(state)) return;
    const Photo& p = photo();
    vantorel::ExportOptions o;
    o.format = vantorel::ExportFormat::Psd;
    std::vector<vantorel::codecs::PsdLayer> layers(2);
    // Each layer gets its own copy of the float pixels, about 286 MB apiece on top of the shared
    // picture. The copies are made before timing starts.
    for (auto& l : layers) {
        l.width = static_cast<std::uint32_t>(p.width);
        l.height = static_cast<std::uint32_t>(p.height);
        l.pixels = p.rgba;
    }
    layers[1].name = "Layer";
    // Alpha is every fourth float, starting at index 3. Both layers have the same colours, so the
    // upper one at half strength over the lower gives 0.5v + 0.5v = v, and the flat picture passed
    // along still matches.
    for (std::size_t a = 3; a < layers[1].pixels.size(); a += 4) layers[1].pixels[a] = 0.5f;
    const auto path = p.out_dir / "c.psd";
    for (auto _ : state) {
        auto r = vantorel::codecs::export_::write_export(path, p.width, p.height, p.rgba, o, layers);
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_ExportPsd8TwoLayers)->Unit(benchmark::kMillisecond)->UseRealTime();

// SDR base at q90 and a gain map from an HDR rendition twice as bright in linear light.
void BM_ExportGainMapJpeg(benchmark::State& state) {
    if (!ready(state)) return;
    const Photo& p = photo();
    // Built once before the loop, so the conversion to linear light is not part of the time.
    std::vector<float> hdr(p.rgba.size());
    for (std::size_t i = 0; i < hdr.size(); ++i) {
        const float v = p.rgba[i];
        // Undoes the sRGB curve and doubles the result, leaving alpha at 1. An encoded 0.5 is
        // about 0.214 linear and becomes 0.428; white becomes 2.0, beyond the SDR range. Values up
        // to 0.04045 take the straight part of the curve: 0.02 gives 0.0031.
        hdr[i] = i % 4 == 3 ? 1.0f : 2.0f * (v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f));
    }
    vantorel::ExportOptions o;
    o.quality = 90;
    const auto path = p.out_dir / "gain.jpg";
    for (auto _ : state) {
        // The two renditions use different scales: p.rgba is display-encoded and hdr is linear.
        // They must have the same size and pixel order.
        auto r = vantorel::codecs::gainmap::export_with_gain_map(path, p.width, p.height, p.rgba, hdr, o);
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_ExportGainMapJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
