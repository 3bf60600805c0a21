// What import reads of a still without decoding it: every format's header and ICC reader, the EXIF
// orientation, and the capture facts of a whole file.

#include <filesystem>
#include <fstream>

#include "decode/exif_orientation.hpp"
#include "decode/formats.hpp"
#include "fuzz_input.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/codecs/decode/open.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorel::codecs;
    const Bytes file = vantorel::fuzz::bytes(data, size);
    for (const FileFormat& format : file_formats()) {
        if (format.header)
            if (auto h = format.header(file)) (void)exif_orientation(h->exif);
        if (format.icc) (void)format.icc(file);
    }
    (void)exif_orientation(file);
    // The path reader as import calls it, on a file named by the format the bytes look like.
    static const vantorel::testing::TempDir scratch("vantorel-fuzz-headers");
    const std::filesystem::path& folder = scratch.path();
    const FileFormat* guessed = guess_format(file, "x.bin");
    const std::filesystem::path path = folder / (std::string("input.") + std::string(guessed && !guessed->extensions.empty()
                                                                                            ? guessed->extensions[0].text
                                                                                            : "jpg"));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    (void)read_photo_info(path);
    std::filesystem::remove(path);
    return 0;
}
