// Decoding a large real photograph: libjpeg-turbo's plain 8-bit decode against decode_still to a
// full-size linear Rec.2020 Picture and to one capped at 2560 pixels, on the progressive original
// and on a baseline copy made here with TurboJPEG (also with an embedded sRGB profile).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <turbojpeg.h>

#include "vantorel/codecs/decode/still.hpp"

namespace {

const std::filesystem::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

// The same JPEG twice over: the TurboJPEG benchmarks read it from bytes, the decode_still ones
// open it by path.
struct Photo {
    std::filesystem::path path;
    std::vector<unsigned char> bytes;
};

struct Photos {
    bool ok = false;
    Photo progressive, baseline, with_profile;

    // Removes only the two copies written here, never the installed original. The paths are empty
    // if make_photos returned early, and the error_code forms keep a failed removal from throwing
    // in a destructor.
    ~Photos() {
        std::error_code ec;
        if (!baseline.path.empty()) std::filesystem::remove(baseline.path, ec);
        if (!with_profile.path.empty()) std::filesystem::remove(with_profile.path, ec);
    }
};

// A file that cannot be opened gives an empty vector, which make_photos takes as "missing".
std::vector<unsigned char> read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void make_photos(Photos& out) {
    out.progressive = {kPhoto, read_all(kPhoto)};
    // Leaves ok false, which pick() turns into a skipped benchmark.
    if (out.progressive.bytes.empty()) return;
    tjhandle d = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    tjDecompressHeader3(d, out.progressive.bytes.data(), out.progressive.bytes.size(), &w, &h, &sub, &cs);
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    // Pitch 0 means tightly packed rows, which matches the w * h * 3 buffer: 53,670,240 bytes at
    // 5640 x 3172.
    tjDecompress2(d, out.progressive.bytes.data(), out.progressive.bytes.size(), rgb.data(), w, 0, h, TJPF_RGB, 0);
    tjDestroy(d);
    // Baseline (sequential) copy, quality 92, 4:2:0.
    tjhandle c = tjInitCompress();
    // A null buffer makes TurboJPEG allocate one itself, so the bytes are copied out and the
    // buffer is given back with tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(c, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 92, 0);
    out.baseline.bytes.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(c);
    out.baseline.path = std::filesystem::temp_directory_path() / "vantorel-bench-elephants-baseline.jpg";
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // decoded by path.
    std::ofstream(out.baseline.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.baseline.bytes.data()), static_cast<std::streamsize>(size));
    // The same baseline copy carrying an sRGB ICC profile in an APP2 segment, as camera files do.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number icc_size = 0;
    // The first call, with no buffer, only reports the size; the second fills the buffer.
    cmsSaveProfileToMem(srgb, nullptr, &icc_size);
    std::vector<unsigned char> icc(icc_size);
    cmsSaveProfileToMem(srgb, icc.data(), &icc_size);
    cmsCloseProfile(srgb);
    // A JPEG segment's length counts its own 2 bytes and the 14-byte ICC header, but not the
    // marker. It is written high byte first, so a 3,000-byte profile gives 3,016, stored as 0B C8.
    // Sixteen bits hold at most 65,535, which leaves room for 65,519 bytes of profile in this
    // single segment.
    const std::size_t length = icc.size() + 16;
    std::string segment = "\xFF\xE2";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    // The length is spelled out because the text contains a zero byte, at which a plain append
    // would stop. The 14 bytes are the name with its zero, then chunk 1 of 1.
    segment.append("ICC_PROFILE\0\x01\x01", 14);
    segment.append(reinterpret_cast<const char*>(icc.data()), icc.size());
    out.with_profile.bytes = out.baseline.bytes;
    // Offset 2 is just past the start-of-image marker, which has to stay first in the file.
    out.with_profile.bytes.insert(out.with_profile.bytes.begin() + 2, segment.begin(), segment.end());
    out.with_profile.path = std::filesystem::temp_directory_path() / "vantorel-bench-elephants-srgb-profile.jpg";
    std::ofstream(out.with_profile.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.with_profile.bytes.data()),
               static_cast<std::streamsize>(out.with_profile.bytes.size()));
    // Set last, so that ok means all three photos are filled in.
    out.ok = true;
}

// The photos are made at first use, so a run whose filter picks none of these benchmarks writes no
// files. The static's destructor removes the copies at exit.
const Photos& photos() {
    static Photos p;
    static std::once_flag made;
    std::call_once(made, [] { make_photos(p); });
    return p;
}

// Argument 0 is the progressive original, 1 the baseline copy and anything else the copy with the
// profile. label() repeats this mapping and must change with it.
const Photo* pick(benchmark::State& state) {
    const Photos& p = photos();
    if (!p.ok) {
        state.SkipWithError(("missing " + kPhoto.string()).c_str());
        return nullptr;
    }
    return state.range(0) == 0 ? &p.progressive : state.range(0) == 1 ? &p.baseline : &p.with_profile;
}

void label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "progressive" : state.range(0) == 1 ? "baseline" : "baseline, sRGB profile");
}

// The decompressor and the output buffer are made once and reused, so the loop times only the
// decode from memory.
void BM_TurboJpeg8Bit(benchmark::State& state) {
    const Photo* photo = pick(state);
    if (!photo) return;
    tjhandle d = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    tjDecompressHeader3(d, photo->bytes.data(), photo->bytes.size(), &w, &h, &sub, &cs);
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    for (auto _ : state) {
        tjDecompress2(d, photo->bytes.data(), photo->bytes.size(), rgb.data(), w, 0, h, TJPF_RGB, 0);
        benchmark::DoNotOptimize(rgb.data());
    }
    tjDestroy(d);
    label(state);
}

// DCT scaling to 1/2, the scale decode_still picks for 2560 pixels: entropy decoding stays whole.
void BM_TurboJpeg8BitHalf(benchmark::State& state) {
    const Photo* photo = pick(state);
    if (!photo) return;
    tjhandle d = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    tjDecompressHeader3(d, photo->bytes.data(), photo->bytes.size(), &w, &h, &sub, &cs);
    const tjscalingfactor half{1, 2};
    // tjDecompress2 takes no scale: it picks one from the width and height asked for. TJSCALED
    // rounds up as the library does, so 5640 x 3172 becomes 2820 x 1586.
    const int sw = TJSCALED(w, half), sh = TJSCALED(h, half);
    std::vector<unsigned char> rgb(std::size_t(sw) * sh * 3);
    for (auto _ : state) {
        tjDecompress2(d, photo->bytes.data(), photo->bytes.size(), rgb.data(), sw, 0, sh, TJPF_RGB, 0);
        benchmark::DoNotOptimize(rgb.data());
    }
    tjDestroy(d);
    label(state);
}

// The path is passed, so reading the file is part of the time here, unlike in the TurboJPEG
// benchmarks. With nullopt there is no cap on the size.
void decode(benchmark::State& state, std::optional<std::uint32_t> max_side) {
    const Photo* photo = pick(state);
    if (!photo) return;
    for (auto _ : state) {
        auto picture = vantorel::codecs::decode_still(photo->path, max_side);
        if (!picture) {
            state.SkipWithError(picture.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(picture->pixels.data());
        // Freeing the caller's picture is not part of decoding (the 8-bit baseline reuses its buffer).
        state.PauseTiming();
        // Assigning an error destroys the picture while the clock is stopped; left to the end of
        // the scope, the freeing would be timed.
        picture = std::unexpected(vantorel::codecs::CodecError::io("done"));
        state.ResumeTiming();
    }
    label(state);
}

void BM_DecodeStillFull(benchmark::State& state) { decode(state, std::nullopt); }
void BM_DecodeStillCapped2560(benchmark::State& state) { decode(state, 2560); }

// The export's decode: the file's 8-bit samples kept for the GPU (the progressive original's scans
// decoded on several threads), against BM_TurboJpeg8Bit's one decompressor.
void BM_DecodeStillKeeping8Bit(benchmark::State& state) {
    const Photo* photo = pick(state);
    if (!photo) return;
    for (auto _ : state) {
        auto picture = vantorel::codecs::decode_still_keeping_8bit(photo->path);
        // A picture without its 8-bit samples also counts as a failure, as the pass would then not
        // have measured what this benchmark is for. The message is taken from error() only when
        // there is no picture.
        if (!picture || !picture->encoded8) {
            state.SkipWithError(picture ? "no 8-bit samples kept" : picture.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(picture->encoded8->rgba.data());
        state.PauseTiming();
        picture = std::unexpected(vantorel::codecs::CodecError::io("done"));
        state.ResumeTiming();
    }
    label(state);
}

}  // namespace

// Arg chooses the photo as in pick(). Wall time is reported because the calling thread's CPU time
// would leave out work done on other threads.
BENCHMARK(BM_TurboJpeg8Bit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TurboJpeg8BitHalf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeStillFull)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeStillCapped2560)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeStillKeeping8Bit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
