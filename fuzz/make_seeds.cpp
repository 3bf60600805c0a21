// Writes the seeds of the picture readers into <folder>/<target>/: a small picture in each format the
// project's encoders write, and a GIF and a BMP made byte by byte.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/formats.hpp"
#include "vantorel/codecs/export/export.hpp"

namespace fs = std::filesystem;
using namespace vantorel;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                       "\x02\x02\x44\x01\x00;",
                       35);
const std::string kBmp("BM>\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x08\0\0\0"
                       "\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\0\0\xff\0\xff\0\0\0",
                       62);

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantorel-fuzz-make-seeds <folder>\n");
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path scratch = out / "scratch";
    fs::create_directories(scratch);
    std::vector<float> pixels(16 * 12 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i % 97) / 96.0f;
    std::vector<std::pair<std::string, std::string>> files = {{"gif", kGif}, {"bmp", kBmp}};
    for (ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Png, ExportFormat::Tiff, ExportFormat::Webp,
                                ExportFormat::Psd, ExportFormat::Jxl}) {
        ExportOptions options;
        options.format = format;
        const fs::path path = scratch / (std::string("seed.") + std::string(file_extension(format)));
        if (!codecs::export_::encode_file(path, 16, 12, pixels, options, true)) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
        files.emplace_back(std::string(file_extension(format)), read_all(path));
    }
    // The decoder target's first byte picks the reader among the rows with one, in table order.
    std::vector<const codecs::FileFormat*> readers;
    for (const codecs::FileFormat& f : codecs::file_formats())
        if (f.decode) readers.push_back(&f);
    for (const auto& [ext, bytes] : files) {
        write(out / "still_headers" / ("seed-" + ext), bytes);
        if (ext == "psd") write(out / "psd_composite" / "seed-psd", bytes);
        for (std::size_t i = 0; i < readers.size(); ++i) {
            if (codecs::guess_format(codecs::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                     "x." + ext) != readers[i])
                continue;
            write(out / "still_decoder" / ("seed-" + ext), std::string(1, static_cast<char>(i)) + bytes);
        }
    }
    fs::remove_all(scratch);
    return 0;
}
