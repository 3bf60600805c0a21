// The merged composite of Photoshop files.

#include "fuzz_input.hpp"
#include "vantorel/codecs/decode/psd_in.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)vantorel::codecs::psd_in::read_composite(vantorel::fuzz::bytes(data, size));
    return 0;
}
