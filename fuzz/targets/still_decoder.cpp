// The still decoder over every format of the format table, full size and as a thumbnail.

#include "decode/formats.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorel::codecs;
    if (size < 1) return 0;
    // The first byte picks the format; the rest is the file.
    const Bytes file = vantorel::fuzz::bytes(data + 1, size - 1);
    std::vector<const FileFormat*> readers;
    for (const FileFormat& f : file_formats())
        if (f.decode) readers.push_back(&f);
    if (readers.empty()) return 0;
    const FileFormat& format = *readers[data[0] % readers.size()];
    (void)format.decode(file, DecodeHints{});
    (void)format.decode(file, DecodeHints{256, {}, true});
    return 0;
}
